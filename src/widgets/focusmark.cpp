/*
 * A transparent overlay draws a frame around the focused widget and moves from parent to parent
 * with it. Each focus change in the application runs follow, which shifts the event filter to the
 * new target and then calls place to position the ring. Between focus changes the filter calls
 * place again whenever the target moves, resizes, shows, hides or changes parent.
 */
#include "focusmark.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

FocusMark::FocusMark(QWidget *window)
    : QWidget(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("FocusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, &FocusMark::follow);
}

FocusMark *FocusMark::install(QWidget *window)
{
    auto *mark = new FocusMark(window);
    mark->follow();
    return mark;
}

void FocusMark::follow()
{
    // The window's own focus child: it keeps it while another window is active.
    QWidget *focused = m_window->focusWidget();
    if (focused == this) {
        return;
    }
    if (focused != m_target) {
        // A target destroyed meanwhile reads null through the QPointer, so there is no filter to
        // remove.
        if (m_target) {
            m_target->removeEventFilter(this);
        }
        m_target = focused;
        if (m_target) {
            m_target->installEventFilter(this);
        }
    }
    place();
}

void FocusMark::place()
{
    QWidget *parent = m_target ? m_target->parentWidget() : nullptr;
    if (!parent || !m_target->isVisibleTo(m_window)) {
        hide();
        return;
    }
    // The ring must be a sibling: a child of the target would be clipped to it, and the target's
    // geometry is in its parent's coordinates.
    if (parentWidget() != parent) {
        setParent(parent); // hides it
    }
    // A target at (10, 10) of 100 x 20 gives a ring at (8, 8) of 104 x 24.
    setGeometry(m_target->geometry().adjusted(-Width, -Width, Width, Width));
    raise();
    show();
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            place();
            break;
        default:
            break;
        }
    }
    // False lets the target handle its events as usual.
    return false;
}

void FocusMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = m_window->palette().color(QPalette::WindowText);
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), Width), color);
    // QRect::bottom() is the last row inside: at height 24 it is 23, so the strip starts at 22 and
    // covers two rows.
    painter.fillRect(QRect(r.left(), r.bottom() - Width + 1, r.width(), Width), color);
    painter.fillRect(QRect(r.left(), r.top(), Width, r.height()), color);
    painter.fillRect(QRect(r.right() - Width + 1, r.top(), Width, r.height()), color);
}
