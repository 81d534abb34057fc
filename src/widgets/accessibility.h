#pragma once
// What assistive technology gets from the window-library stand-ins: their accessible interfaces
// (panels are panes with their caption as name, group boxes groupings, a window a window), and
// the controls a window keeps hidden for good, which expose no text at all: neither in the tree
// nor in the events their changes send.

#include <QAccessible>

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

} // namespace Accessibility
