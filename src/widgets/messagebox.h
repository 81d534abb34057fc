#pragma once
// The one way a window asks the user something: a message box with the application's title,
// plain text and buttons of its own. A test answers the coming questions in advance, so it never
// waits for a modal box.

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace MessageBox {

// Shows `text` with the buttons, in order; returns the index of the one chosen, or `escape`
// when the box is closed or Esc pressed.
int ask(QWidget *parent,
        QMessageBox::Icon icon,
        const QString &text,
        const QStringList &buttons,
        int defaultButton,
        int escape);

// Tests: the next ask() shows nothing and returns the button with this text (as the box would
// give it; unknown text fails the ask with -1). Answers queue up in order.
void setNextAnswer(const QString &buttonText);
// The texts the answered asks showed, oldest first; cleared by takeAsked().
QStringList takeAsked();
// Answers still waiting for their ask.
int pendingAnswers();
// Tests: an ask with no answer waiting shows nothing either; it gives `escape` and is listed by
// takeAsked() as "unanswered: TEXT", so a forgotten answer fails the test instead of hanging it.
void requireAnswers(bool required);

} // namespace MessageBox
