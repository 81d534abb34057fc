/*
 * A group box with fixed inner margins and a background colour of its own. Qt's style keeps
 * setting its margins, so event() lets the base class finish and then applyClientArea puts this
 * class's margins back and asks for a new layout.
 */
#include "tgroupbox.h"

#include "alignnames.h"

#include <QCoreApplication>
#include <QEvent>

TGroupBox::TGroupBox(QWidget *parent)
    : QGroupBox(parent)
{
    // Without this a child widget does not paint its palette's Window colour, and setColor would
    // show nothing.
    setAutoFillBackground(true);
    applyClientArea();
}

QColor TGroupBox::color() const
{
    return palette().color(QPalette::Window);
}

void TGroupBox::setColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

QString TGroupBox::alignName() const
{
    return AlignNames::toName(align(this));
}

void TGroupBox::setAlignName(const QString &name)
{
    setAlign(this, AlignNames::fromName(name));
}

bool TGroupBox::event(QEvent *event)
{
    const bool done = QGroupBox::event(event);
    // The style sets its own margins on font, style and title changes; ours win.
    if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange || event->type() == QEvent::Polish) {
        applyClientArea();
    }
    return done;
}

// The top margin leaves room for the title: a font 15 pixels high gives 17, the other sides stay
// at 2.
void TGroupBox::applyClientArea()
{
    // setContentsMargins sends ContentsRectChange at once, which leads back here through event();
    // the flag stops that inner call.
    if (m_applying) {
        return;
    }
    const QMargins margins(2, fontMetrics().height() + 2, 2, 2);
    if (contentsMargins() == margins) {
        return;
    }
    m_applying = true;
    setContentsMargins(margins);
    m_applying = false;
    // The aligned children follow the new client area.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}
