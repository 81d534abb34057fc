#pragma once
// What assistive technology gets from the window-library stand-ins: their accessible interfaces
// (panels are panes with their caption as name, group boxes groupings, a window a window), and
// the controls a window keeps hidden for good, which expose no text at all: neither in the tree
// nor in the events their changes send.

#include <QAccessible>

class QAbstractItemView;
class QWidget;

namespace Accessibility {

// Installs the interfaces of the stand-ins; once per program, before its first window.
void install();

// `widget` takes `role` in the tree (a window, a pane), whatever its class would give.
void setRole(QWidget *widget, QAccessible::Role role);
// Hidden for good: no name, no text and no text events, and not among its parent's children.
void conceal(QWidget *widget);
// conceal() on every text control in `window` that is hidden now.
void concealHiddenText(QWidget *window);
bool isConcealed(const QWidget *widget);

// The name screen readers give the running program, whatever Qt's own application name (the
// student program leaves that empty for its captions).
inline constexpr char ProgramName[] = "Otsenka";

// Says `text` through `widget`, which should have the focus: it becomes the widget's accessible
// description for now, and a notification of no size shows it in the widget's window (Qt 6.4
// has no announcement event, and Orca says no description change of a Qt control: it says a
// notification as it appears). The usual description comes back, and the notification goes,
// when the focus leaves, so the text is not heard again on the next visit.
void announce(QWidget *widget, const QString &text);
// `widget`'s usual description, also the one an announcement gives way to.
void describe(QWidget *widget, const QString &description);

// Entering the list `view`, its current item takes the focus as a screen reader sees it, as
// when an item becomes current: otherwise it hears the list's name and no item.
void focusCurrentOnEntry(QAbstractItemView *view);

} // namespace Accessibility
