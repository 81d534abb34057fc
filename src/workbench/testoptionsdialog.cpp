#include "testoptionsdialog.h"

#include "tables/exception.h"
#include "widgets/application.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TestOptionsDialog::TestOptionsDialog(const QString &folder, QWidget *parent)
    : QDialog(parent)
    , m_folder(folder)
    , m_journal(
          new QCheckBox(QStringLiteral("&Спрашивать имя и класс ученика и сохранять результаты"),
                        this))
    , m_retake(new QCheckBox(QStringLiteral("&Разрешить пройти тест повторно"), this))
    , m_problem(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Параметры теста"));
    m_journal->setObjectName(QStringLiteral("journal"));
    m_retake->setObjectName(QStringLiteral("retake"));
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);

    m_loaded = TestOptions::load(folder);
    const TestOptions::Loaded &loaded = m_loaded;
    m_journal->setChecked(loaded.options.journal);
    m_retake->setChecked(loaded.options.retake);
    m_problem->setText(loaded.problem.isEmpty()
                           ? QString()
                           : QStringLiteral("Файл параметров не прочитан (%1); показаны обычные "
                                            "параметры, «ОК» запишет файл заново.")
                                 .arg(loaded.problem));
    m_problem->setVisible(!loaded.problem.isEmpty());

    auto *hint = new QLabel(QStringLiteral("Результаты сохраняются в папке «results» рядом с "
                                           "тестом, по файлу на каждую попытку."),
                            this);
    hint->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TestOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_problem);
    layout->addWidget(m_journal);
    layout->addWidget(hint);
    layout->addWidget(m_retake);
    layout->addStretch();
    layout->addWidget(buttons);
    m_journal->setFocus(Qt::OtherFocusReason);
}

TestOptions::Options TestOptionsDialog::options() const
{
    return {m_journal->isChecked(), m_retake->isChecked()};
}

void TestOptionsDialog::accept()
{
    // Nothing changed, nothing written: a test is not rewritten for looking at its options.
    const bool sound = m_loaded.problem.isEmpty();
    if (sound && options() == m_loaded.options) {
        QDialog::accept();
        return;
    }
    bool written = false;
    Application->run([&] {
        TestOptions::save(m_folder, options());
        written = true;
    });
    if (written) {
        QDialog::accept();
    }
}
