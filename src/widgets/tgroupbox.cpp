#include "tgroupbox.h"

#include "alignnames.h"
#include "syscolors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

TGroupBox::TGroupBox(QWidget *parent)
    : QGroupBox(parent)
{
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
    if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange || event->type() == QEvent::Polish) {
        applyClientArea();
    }
    return done;
}

void TGroupBox::applyClientArea()
{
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

void TGroupBox::paintEvent(QPaintEvent *)
{
    // The background is filled already (autoFillBackground), in the box's own colour: the style's
    // frame would lay a shade over it and put the caption above the frame.
    QPainter painter(this);
    const int textHeight = fontMetrics().height();
    const int top = textHeight / 2 - 1;
    // Etched: a highlight frame one pixel down and right, a shadow frame over it. (A pen's
    // rectangle covers width + 1 pixels.)
    painter.setPen(SysColors::BtnHighlight);
    painter.drawRect(QRect(1, top + 1, width() - 2, height() - 2 - top));
    painter.setPen(SysColors::BtnShadow);
    painter.drawRect(QRect(0, top, width() - 2, height() - 2 - top));
    if (title().isEmpty()) {
        return;
    }
    const QRect text(8, 0, fontMetrics().horizontalAdvance(title()), textHeight);
    painter.fillRect(text, color());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}
