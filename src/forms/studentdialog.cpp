/*
 * Builds a small form with two text fields and a start button, and lets it close as accepted only
 * when both fields hold more than spaces. The readers trim what was typed, and className() also
 * swaps in the spelling of a known class. accept() shows the message for a missing field, and
 * updateButton() takes it away again as the fields are edited.
 */
#include "studentdialog.h"

#include "quiz/attempt.h"
#include "quiz/results.h"
#include "widgets/accessibility.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StudentDialog::StudentDialog(QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_class(new QLineEdit(this))
    , m_problem(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Ученик"));
    m_name->setObjectName(QStringLiteral("studentName"));
    m_class->setObjectName(QStringLiteral("studentClass"));
    for (QLineEdit *edit : {m_name, m_class}) {
        edit->setMaxLength(Attempts::MaxNameLength);
        connect(edit, &QLineEdit::textChanged, this, &StudentDialog::updateButton);
    }
    m_name->setMinimumWidth(260);

    auto *form = new QFormLayout;
    auto *nameLabel = new QLabel(QStringLiteral("&Фамилия и имя:"), this);
    nameLabel->setBuddy(m_name);
    auto *classLabel = new QLabel(QStringLiteral("&Класс:"), this);
    classLabel->setBuddy(m_class);
    form->addRow(nameLabel, m_name);
    form->addRow(classLabel, m_class);

    auto *buttons = new QDialogButtonBox(this);
    m_start = buttons->addButton(QStringLiteral("Начать"), QDialogButtonBox::AcceptRole);
    m_start->setObjectName(QStringLiteral("startTest"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // accept() is virtual, so this connection reaches the override below and its check, not the
    // plain closing of the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    setTabOrder(m_name, m_class);
    m_start->setDefault(true);
    updateButton();
    m_name->setFocus(Qt::OtherFocusReason);
}

QString StudentDialog::name() const
{
    return m_name->text().trimmed();
}

// Two spellings are one class when Results::classKey() gives the same key for both. The first
// known class that matches wins; without a match the trimmed text is returned.
QString StudentDialog::className() const
{
    const QString typed = m_class->text().trimmed();
    const QString key = Results::classKey(typed);
    for (const QString &known : m_known) {
        if (Results::classKey(known) == key) {
            return known;
        }
    }
    return typed;
}

void StudentDialog::setKnownClasses(const QStringList &classes)
{
    m_known = classes;
    auto *completer = new QCompleter(classes, m_class);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The popup lists all known classes whatever has been typed, not only those that begin with
    // it.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_class->setCompleter(completer);
}

// Runs at each change of either field. It only hides the message, and only once both are filled;
// showing it is left to accept().
void StudentDialog::updateButton()
{
    // "Начать" stays a Tab stop: pressed too early, it says what is missing.
    if (!name().isEmpty() && !className().isEmpty()) {
        m_problem->hide();
    }
}

// The name is checked first, so with both fields empty the name is asked for and the class at the
// next try. The dialog stays open until neither is empty.
void StudentDialog::accept()
{
    QLineEdit *empty = name().isEmpty() ? m_name : className().isEmpty() ? m_class : nullptr;
    if (!empty) {
        QDialog::accept();
        return;
    }
    const QString problem = empty == m_name ? QStringLiteral("Введите фамилию и имя.")
                                            : QStringLiteral("Введите класс.");
    m_problem->setText(problem);
    m_problem->show();
    Accessibility::announce(empty, problem);
    empty->setFocus(Qt::OtherFocusReason);
}
