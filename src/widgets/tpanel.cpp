/*
 * Places widgets along their parent's edges and paints a panel with bevels and a caption. setAlign
 * stores the alignment as a dynamic property on the widget, then finds or makes the parent's
 * single AlignLayout and runs it, so any QWidget can be aligned, not just a TPanel. That object
 * also filters the parent's events and lays the children out again on a resize or a layout
 * request. A panel keeps its caption and inner bevel flag for paintEvent, while its colour lives
 * in the palette.
 */
#include "tpanel.h"

#include "alignnames.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

namespace {

const char *const AlignProperty = "otsenkaAlign";

// Lays out the aligned children of one parent; installed once per parent.
class AlignLayout : public QObject
{
public:
    // Being a child of the parent widget, the layout is deleted with it and can be found again by
    // of().
    explicit AlignLayout(QWidget *parent)
        : QObject(parent)
    {
        parent->installEventFilter(this);
    }

    static AlignLayout *of(QWidget *parent)
    {
        // Not findChild: without Q_OBJECT it would take any child for the layout.
        for (QObject *child : parent->children()) {
            if (auto *existing = dynamic_cast<AlignLayout *>(child)) {
                return existing;
            }
        }
        return new AlignLayout(parent);
    }

    // Gives each aligned child a strip of `area` and shrinks `area` by it. In a 200×100 parent, an
    // alTop child 20 high leaves 200×80 from y = 20; an alLeft child 50 wide then gets 50×80, and
    // alClient the remaining 150×80.
    void apply()
    {
        auto *parent = static_cast<QWidget *>(this->parent());
        QRect area = parent->contentsRect();
        // The window library aligns top and bottom first, then left and right, then the client.
        for (TAlign pass :
             {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
            // Within one pass the order of children() decides: the earlier child lies nearer the
            // edge.
            for (QObject *object : parent->children()) {
                auto *child = qobject_cast<QWidget *>(object);
                if (!child || child->isWindow() || align(child) != pass) {
                    continue;
                }
                switch (pass) {
                case TAlign::alTop:
                    child->setGeometry(area.left(), area.top(), area.width(), child->height());
                    // The height is read after setGeometry, which may have bounded it by the
                    // child's minimum or maximum size.
                    area.setTop(area.top() + child->height());
                    break;
                case TAlign::alBottom:
                    // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 99 and
                    // a height of 20 the child starts at 80, and the area then ends at 79.
                    child->setGeometry(area.left(),
                                       area.bottom() - child->height() + 1,
                                       area.width(),
                                       child->height());
                    area.setBottom(area.bottom() - child->height());
                    break;
                case TAlign::alLeft:
                    child->setGeometry(area.left(), area.top(), child->width(), area.height());
                    area.setLeft(area.left() + child->width());
                    break;
                case TAlign::alRight:
                    child->setGeometry(area.right() - child->width() + 1,
                                       area.top(),
                                       child->width(),
                                       area.height());
                    area.setRight(area.right() - child->width());
                    break;
                case TAlign::alClient:
                    // The area isn't reduced here, so several alClient children would all get the
                    // same rectangle.
                    child->setGeometry(area);
                    break;
                case TAlign::alNone:
                    break;
                }
            }
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent()
            && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            apply();
        }
        // False lets the parent go on to handle the event itself.
        return false;
    }
};

} // namespace

void setAlign(QWidget *widget, TAlign alignment)
{
    widget->setProperty(AlignProperty, int(alignment));
    // Without a parent only the property is set. Calling this with an unchanged alignment still
    // lays the parent out again, which TSplitter relies on after resizing a control.
    if (QWidget *parent = widget->parentWidget()) {
        AlignLayout::of(parent)->apply();
    }
}

TAlign align(const QWidget *widget)
{
    // The property is invalid on a widget that setAlign never touched.
    const QVariant value = widget->property(AlignProperty);
    return value.isValid() ? TAlign(value.toInt()) : TAlign::alNone;
}

TPanel::TPanel(QWidget *parent)
    : QFrame(parent)
{
    // paintEvent draws no background; Qt fills it beforehand with the palette's Window colour, the
    // one setColor changes.
    setAutoFillBackground(true);
}

void TPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
    // The caption is the panel's accessible name.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QColor TPanel::color() const
{
    return palette().color(QPalette::Window);
}

void TPanel::setColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TPanel::setBevelInnerLowered(bool lowered)
{
    m_innerLowered = lowered;
    update();
}

QString TPanel::alignName() const
{
    return AlignNames::toName(align(this));
}

void TPanel::setAlignName(const QString &name)
{
    setAlign(this, AlignNames::fromName(name));
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // The second colour is drawn last, so it takes the two corners that both pairs of lines share.
    const auto bevel = [&](QRect r, const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    QRect r = rect();
    bevel(r, light, dark); // raised outer bevel
    if (m_innerLowered) {
        // One pixel further in and with the colours swapped, which makes the edge look sunken.
        bevel(r.adjusted(1, 1, -1, -1), dark, light);
    }
    if (!m_caption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, m_caption);
    }
}
