#pragma once
// The teacher's guide in Russian, shown in a window of its own beside the workbench (Справка →
// Руководство, F1). Its text is the guide the package installs, built into the program.

#include <QString>

class QWidget;
class QTextBrowser;

namespace Guide {

// The guide's text, Markdown.
QString text();
// Shows the guide's window (made once, then raised) over `parent`; returns its text view.
QTextBrowser *show(QWidget *parent);

} // namespace Guide
