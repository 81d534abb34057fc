#pragma once
// The one way a window asks the user something: a message box with plain text and buttons of
// its own or Qt's standard ones. A test answers the coming questions in advance, so it never
// waits for a modal box.

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace MessageBox {

// A button of the box's own; the role places it where the platform puts such buttons.
struct Button
{
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
};

// Shows `text` under the application's title with the buttons, in order; returns the index of
// the one chosen, or `escape` when the box is closed or Esc pressed.
int ask(QWidget *parent,
        QMessageBox::Icon icon,
        const QString &text,
        const QStringList &buttons,
        int defaultButton,
        int escape);
int ask(QWidget *parent,
        QMessageBox::Icon icon,
        const QString &text,
        const QList<Button> &buttons,
        int defaultButton,
        int escape);

// The same with Qt's standard buttons (their texts in the user's language) and a title of its
// own; returns the button chosen, `escape` when the box is closed.
QMessageBox::StandardButton ask(QWidget *parent,
                                QMessageBox::Icon icon,
                                const QString &title,
                                const QString &text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton,
                                QMessageBox::StandardButton escape);

// Tests: the next ask() shows nothing and returns the button with this text, or this standard
// button (as the box would give it; a button the box lacks fails the ask: -1, NoButton).
// Answers queue up in order.
void setNextAnswer(const QString &buttonText);
void setNextAnswer(QMessageBox::StandardButton button);
// The texts the answered asks showed, oldest first; cleared by takeAsked().
QStringList takeAsked();
// Answers still waiting for their ask.
int pendingAnswers();
// Tests: an ask with no answer waiting shows nothing either; it gives `escape` and is listed by
// takeAsked() as "unanswered: TEXT", so a forgotten answer fails the test instead of hanging it.
void requireAnswers(bool required);

// Tests: the box the latest answered ask built, as it would have been shown.
struct Shown
{
    QString title;
    QString text;
    QStringList buttons; // in the order given; standard ones in Qt's order
    QMessageBox::StandardButtons standardButtons;
    Qt::TextFormat textFormat = Qt::AutoText;
};
Shown lastShown();

} // namespace MessageBox
