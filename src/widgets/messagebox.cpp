/*
 * Builds message boxes and returns the user's choice, or a choice queued in advance by a test.
 * Each ask builds its real box first, then tries presetAnswer, then unanswered, and runs the box
 * only if neither applies, so queued answers are matched against the buttons a user would get. The
 * queue, the list of asked texts and the last box are globals shared by all forms of ask.
 */
#include "messagebox.h"

#include "widgets/application.h"

#include <QPushButton>

#include <optional>

namespace MessageBox {

namespace {

// The button decides when it is set; NoButton means the text is compared instead.
struct Answer
{
    QString text;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
};

QList<Answer> g_answers;
QStringList g_asked;
Shown g_shown;
bool g_required = false;

QString applicationTitle()
{
    return Application ? Application->Title : QStringLiteral("Otsenka");
}

// The button a test chose in advance for `box` (null when the box has no such button), or
// nothing when the box is to be shown.
std::optional<QAbstractButton *> presetAnswer(QMessageBox &box, const QStringList &order)
{
    if (g_answers.isEmpty()) {
        return std::nullopt;
    }
    // Recorded and taken off the queue before any match is tried, so an answer that fits no button
    // is still listed and used up.
    g_asked.append(box.text());
    g_shown = {box.windowTitle(), box.text(), order, box.standardButtons(), box.textFormat()};
    const Answer answer = g_answers.takeFirst();
    if (answer.button != QMessageBox::NoButton) {
        return box.button(answer.button);
    }
    for (QAbstractButton *button : box.buttons()) {
        // The comparison is exact, so a shortcut mark counts: a button labelled "&Yes" is not
        // found by "Yes".
        if (button->text() == answer.text) {
            return button;
        }
    }
    return nullptr;
}

// A test forgot to answer: nothing shown, the ask listed as unanswered.
bool unanswered(const QString &text)
{
    if (!g_required) {
        return false;
    }
    g_asked.append(QStringLiteral("unanswered: ") + text);
    return true;
}

} // namespace

int ask(QWidget *parent,
        QMessageBox::Icon icon,
        const QString &text,
        const QStringList &buttons,
        int defaultButton,
        int escape)
{
    QList<Button> own;
    for (const QString &label : buttons) {
        // Only the text is given, so the role stays ActionRole.
        own.append({label});
    }
    return ask(parent, icon, text, own, defaultButton, escape);
}

int ask(QWidget *parent,
        QMessageBox::Icon icon,
        const QString &text,
        const QList<Button> &buttons,
        int defaultButton,
        int escape)
{
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::NoButton, parent);
    // Otherwise Qt could take text that looks like markup for rich text.
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> made;
    QStringList labels;
    for (const Button &button : buttons) {
        // The result is an index into this list, not into the box's own, since the platform may
        // arrange the buttons differently.
        made.append(box.addButton(button.text, button.role));
        labels.append(button.text);
    }
    // An index outside the list, such as -1, leaves the choice of default to Qt.
    if (defaultButton >= 0 && defaultButton < made.size()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(made[defaultButton]));
    }
    if (escape >= 0 && escape < made.size()) {
        box.setEscapeButton(made[escape]);
    }
    if (const auto preset = presetAnswer(box, labels)) {
        // A null preset is not in the list, so indexOf gives the -1 that marks a failed answer.
        return int(made.indexOf(*preset));
    }
    if (unanswered(text)) {
        return escape;
    }
    box.exec();
    // With no clicked button the index is -1 and the caller's escape value is returned, even when
    // it names no button.
    const int chosen = int(made.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : escape;
}

QMessageBox::StandardButton ask(QWidget *parent,
                                QMessageBox::Icon icon,
                                const QString &title,
                                const QString &text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton,
                                QMessageBox::StandardButton escape)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(escape);
    QStringList labels;
    for (QAbstractButton *button : box.buttons()) {
        labels.append(button->text());
    }
    if (const auto preset = presetAnswer(box, labels)) {
        return *preset ? box.standardButton(*preset) : QMessageBox::NoButton;
    }
    if (unanswered(text)) {
        return escape;
    }
    box.exec();
    const QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
    return chosen != QMessageBox::NoButton ? chosen : escape;
}

void setNextAnswer(const QString &buttonText)
{
    // The button stays NoButton, which makes presetAnswer go by the text.
    g_answers.append({buttonText});
}

void setNextAnswer(QMessageBox::StandardButton button)
{
    g_answers.append({QString(), button});
}

QStringList takeAsked()
{
    QStringList asked;
    // The swap hands over the list and empties it in one step, so the next call gives only later
    // asks.
    asked.swap(g_asked);
    return asked;
}

int pendingAnswers()
{
    return int(g_answers.size());
}

void requireAnswers(bool required)
{
    g_required = required;
}

Shown lastShown()
{
    return g_shown;
}

} // namespace MessageBox
