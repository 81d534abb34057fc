#include "messagebox.h"

#include "widgets/application.h"

#include <QPushButton>

namespace MessageBox {

namespace {

QStringList g_answers;
QStringList g_asked;
bool g_required = false;

} // namespace

int ask(QWidget *parent,
        QMessageBox::Icon icon,
        const QString &text,
        const QStringList &buttons,
        int defaultButton,
        int escape)
{
    if (!g_answers.isEmpty()) {
        g_asked.append(text);
        const QString answer = g_answers.takeFirst();
        return int(buttons.indexOf(answer));
    }
    if (g_required) {
        g_asked.append(QStringLiteral("unanswered: ") + text);
        return escape;
    }
    QMessageBox box(icon,
                    Application ? Application->Title : QStringLiteral("Otsenka"),
                    text,
                    QMessageBox::NoButton,
                    parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton *> made;
    for (const QString &label : buttons) {
        made.append(box.addButton(label, QMessageBox::ActionRole));
    }
    if (defaultButton >= 0 && defaultButton < made.size()) {
        box.setDefaultButton(made[defaultButton]);
    }
    if (escape >= 0 && escape < made.size()) {
        box.setEscapeButton(made[escape]);
    }
    box.exec();
    const int chosen = int(made.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
    return chosen >= 0 ? chosen : escape;
}

void setNextAnswer(const QString &buttonText)
{
    g_answers.append(buttonText);
}

QStringList takeAsked()
{
    QStringList asked;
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

} // namespace MessageBox
