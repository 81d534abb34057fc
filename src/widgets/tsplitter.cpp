/*
 * Resizes a neighbouring control while the splitter is dragged. A press finds the control and
 * records its width and the mouse position, each move computes the new width from those two, and
 * the release forgets the control. The alignment functions of the panel code then move the
 * splitter and the other children.
 */
#include "tsplitter.h"

#include "alignnames.h"

#include <QMouseEvent>

TSplitter::TSplitter(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
}

QString TSplitter::alignName() const
{
    return AlignNames::toName(align(this));
}

void TSplitter::setAlignName(const QString &name)
{
    setAlign(this, AlignNames::fromName(name));
}

QWidget *TSplitter::control() const
{
    QWidget *parent = parentWidget();
    if (!parent) {
        return nullptr;
    }
    const TAlign side = align(this);
    for (QWidget *sibling : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (sibling == this || sibling->isHidden() || align(sibling) != side) {
            continue;
        }
        // right() is the last column inside: a control at x = 0 and 100 wide has right() = 99 and
        // touches a splitter at x = 100.
        if ((side == TAlign::alLeft && sibling->geometry().right() + 1 == x())
            || (side == TAlign::alRight && sibling->x() == geometry().right() + 1)) {
            return sibling;
        }
    }
    return nullptr;
}

void TSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragged = control();
    // Global, because the splitter itself moves during the drag.
    m_startX = int(event->globalPosition().x());
    m_startWidth = m_dragged ? m_dragged->width() : 0;
}

void TSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragged || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const TAlign side = align(this);
    int delta = int(event->globalPosition().x()) - m_startX;
    if (side == TAlign::alRight) {
        // A control on the right grows when the mouse goes left.
        delta = -delta;
    }
    // The room on the splitter's other side, where the rest of the parent is.
    const QRect area = parentWidget()->contentsRect();
    const int otherSide = side == TAlign::alLeft ? area.right() - geometry().right()
                                                 : x() - area.left();
    // With a width of 100, 200 pixels beyond the splitter and a minimum of 30, the limit is 270,
    // which leaves 30 there.
    const int maxWidth = m_dragged->width() + otherSide - m_minSize;
    const int width = qBound(m_minSize, m_startWidth + delta, qMax(m_minSize, maxWidth));
    if (width != m_dragged->width()) {
        m_dragged->resize(width, m_dragged->height());
        setAlign(m_dragged, side); // lays the parent's aligned children out again
    }
}

void TSplitter::mouseReleaseEvent(QMouseEvent *)
{
    m_dragged = nullptr;
}
