/*
 * Shows a test's options as check boxes and spin boxes and stores them through one path, accept().
 * The constructor loads the options file into m_loaded, fills the controls from it and reports a
 * load problem at the top. While the teacher edits, explainScale() turns the percentages and the
 * number of drawn questions into a plain description. On confirming, accept() checks the scale,
 * compares the choice with m_loaded, writes the file and only then pushes an OptionsChange holding
 * the bytes before and after. Undo and redo work on those bytes alone, so they need neither the
 * dialog nor its controls.
 */
#include "testoptionsdialog.h"

#include "quiz/attempt.h"
#include "quiz/testchecker.h"
#include "tables/exception.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"
#include "widgets/application.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <optional>

namespace {

// The options file as it was and as it became: undoing puts its bytes back (or removes a file
// that was not there), so a damaged file comes back as the teacher had it.
class OptionsChange : public QUndoCommand
{
public:
    OptionsChange(const QString &folder,
                  std::optional<QByteArray> before,
                  QByteArray after,
                  const QString &text,
                  std::function<void()> onChange)
        : QUndoCommand(text)
        , m_path(QDir(folder).filePath(TestOptions::FileName))
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_onChange(std::move(onChange))
    {}

    void undo() override { put(m_before); }
    // QUndoStack::push() calls redo() at once, when the dialog has just written the file. That
    // first call only sets m_written; a redo after an undo finds it set and puts the new bytes
    // back.
    void redo() override
    {
        // The dialog wrote the file already; later redos write it again.
        if (m_written) {
            put(m_after);
        }
        m_written = true;
    }

private:
    // Shared by undo and redo: bytes given are written whole, while an empty optional means the
    // file must not exist. A file already gone is then no error; only a removal that fails throws,
    // inside Application->run, which reports it.
    void put(const std::optional<QByteArray> &bytes)
    {
        Application->run([&] {
            if (bytes) {
                SafeWrite::writeAtomically(m_path, *bytes);
            } else if (QFileInfo::exists(m_path) && !QFile::remove(m_path)) {
                throw EInOutError(QStringLiteral("Не удаётся удалить файл \"%1\"")
                                      .arg(QDir::toNativeSeparators(m_path)));
            }
        });
        // Both directions change the file behind the listener's back, so it is told after undo as
        // well as after redo.
        if (m_onChange) {
            m_onChange();
        }
    }

    QString m_path;
    // No value means there was no options file, so undo deletes it. That differs from an empty
    // byte array, which would be written back as a file of zero bytes.
    std::optional<QByteArray> m_before;
    QByteArray m_after;
    // The step's own copy, taken when it is pushed: it is still there after the dialog is gone,
    // but a callback set on the dialog later does not reach it.
    std::function<void()> m_onChange;
    bool m_written = false;
};

// What changed, in the teacher's words, for the undo menu.
QString changeName(const TestOptions::Options &a, const TestOptions::Options &b)
{
    // Options are grouped as the teacher sees them, so several changes in one group give one word:
    // a new draw together with the counter adds "вопросы" once.
    QStringList parts;
    if (a.grades != b.grades) {
        parts.append(QStringLiteral("шкала оценок"));
    }
    if (a.shuffleQuestions != b.shuffleQuestions || a.draw != b.draw || a.counter != b.counter) {
        parts.append(QStringLiteral("вопросы"));
    }
    if (a.shuffleAnswers != b.shuffleAnswers) {
        parts.append(QStringLiteral("ответы"));
    }
    if (a.minutes != b.minutes) {
        parts.append(QStringLiteral("время"));
    }
    if (a.journal != b.journal || a.retake != b.retake || a.review != b.review) {
        parts.append(QStringLiteral("результаты"));
    }
    // A new scale and a new time limit give "параметры теста: шкала оценок, время". With no
    // difference the bare "параметры теста" remains, which happens when a damaged file is replaced
    // by the very options that were shown for it.
    return QStringLiteral("параметры теста")
           + (parts.isEmpty() ? QString() : QStringLiteral(": ") + parts.join(QStringLiteral(", ")));
}

// The range is set here, before any value, because QSpinBox moves a value outside its range to the
// nearest bound. The object name lets the box be found among the dialog's children.
QSpinBox *spin(QWidget *parent, const char *name, int lowest, int highest, const QString &suffix)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(lowest, highest);
    box->setSuffix(suffix);
    return box;
}

} // namespace

TestOptionsDialog::TestOptionsDialog(const QString &folder,
                                     QWidget *parent,
                                     int questions,
                                     QUndoStack *undo)
    : QDialog(parent)
    , m_folder(folder)
    , m_questions(questions)
    , m_undo(undo)
    , m_five(spin(this, "five", 0, 100, QStringLiteral(" %")))
    , m_four(spin(this, "four", 0, 100, QStringLiteral(" %")))
    , m_three(spin(this, "three", 0, 100, QStringLiteral(" %")))
    , m_meaning(new QLabel(this))
    , m_shuffleQuestions(
          new QCheckBox(QStringLiteral("&Перемешивать вопросы: у каждого ученика свой порядок"),
                        this))
    , m_draw(spin(this, "draw", 0, TestOptions::MaxDraw, QString()))
    , m_counter(new QCheckBox(QStringLiteral("Показывать &номер вопроса: «Вопрос 3 из 10»"), this))
    , m_shuffleAnswers(new QCheckBox(QStringLiteral("Перемешивать &ответы в каждом вопросе"), this))
    , m_minutes(spin(this, "minutes", 0, TestOptions::MaxMinutes, QStringLiteral(" мин")))
    , m_journal(
          new QCheckBox(QStringLiteral("Спрашивать &имя и класс ученика и сохранять результаты"),
                        this))
    , m_retake(new QCheckBox(QStringLiteral("&Разрешить пройти тест повторно"), this))
    , m_review(new QCheckBox(QStringLiteral(
                                 "После оценки показывать ра&збор: ответ ученика и правильный"),
                             this))
    , m_problem(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Параметры теста"));
    m_shuffleQuestions->setObjectName(QStringLiteral("shuffleQuestions"));
    m_counter->setObjectName(QStringLiteral("counter"));
    m_shuffleAnswers->setObjectName(QStringLiteral("shuffleAnswers"));
    m_journal->setObjectName(QStringLiteral("journal"));
    m_retake->setObjectName(QStringLiteral("retake"));
    m_review->setObjectName(QStringLiteral("review"));
    m_problem->setObjectName(QStringLiteral("problem"));
    m_meaning->setObjectName(QStringLiteral("scaleMeaning"));
    // The reason for a failed load can be long and can contain any characters, so the label wraps
    // it and shows it literally instead of taking it for markup.
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_meaning->setTextFormat(Qt::PlainText);
    // QSpinBox shows the special text in place of its lowest value. Both boxes start at 0, so a
    // draw of 0 reads "все" and a limit of 0 minutes reads "без ограничения"; raising either
    // minimum would move the text to another value.
    m_draw->setSpecialValueText(QStringLiteral("все"));
    m_minutes->setSpecialValueText(QStringLiteral("без ограничения"));

    // m_loaded keeps the options as they were on opening. accept() needs them later to see whether
    // anything changed, to name the change and to stand in for the old bytes if these cannot be
    // read.
    m_loaded = TestOptions::load(folder);
    setOptions(m_loaded.options);
    m_problem->setText(m_loaded.problem.isEmpty()
                           ? QString()
                           : QStringLiteral("Файл параметров не прочитан (%1); показаны обычные "
                                            "параметры, «ОК» запишет файл заново.")
                                 .arg(m_loaded.problem));
    m_problem->setVisible(!m_loaded.problem.isEmpty());

    auto *grades = new QGroupBox(QStringLiteral("Оценка: сколько процентов верных ответов нужно"),
                                 this);
    auto *gradeForm = new QFormLayout(grades);
    gradeForm->addRow(QStringLiteral("На «&5» — не меньше"), m_five);
    gradeForm->addRow(QStringLiteral("На «&4» — не меньше"), m_four);
    gradeForm->addRow(QStringLiteral("На «&3» — не меньше"), m_three);
    gradeForm->addRow(m_meaning);

    auto *asked = new QGroupBox(QStringLiteral("Вопросы и ответы"), this);
    auto *askedForm = new QFormLayout(asked);
    askedForm->addRow(m_shuffleQuestions);
    askedForm->addRow(QStringLiteral("Задавать &случайные вопросы, сколько"), m_draw);
    askedForm->addRow(m_counter);
    askedForm->addRow(m_shuffleAnswers);
    askedForm->addRow(QStringLiteral("&Время на весь тест"), m_minutes);

    auto *results = new QGroupBox(QStringLiteral("Результаты"), this);
    auto *resultsLayout = new QVBoxLayout(results);
    auto *hint = new QLabel(QStringLiteral("Результаты сохраняются в папке «results» рядом с "
                                           "тестом, по файлу на каждую попытку."),
                            this);
    hint->setWordWrap(true);
    resultsLayout->addWidget(m_journal);
    resultsLayout->addWidget(hint);
    resultsLayout->addWidget(m_retake);
    resultsLayout->addWidget(m_review);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TestOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The draw box is here with the three grades because the number of questions asked decides
    // what a percentage means in right answers.
    for (QSpinBox *box : {m_five, m_four, m_three, m_draw}) {
        connect(box, &QSpinBox::valueChanged, this, &TestOptionsDialog::explainScale);
    }
    // setOptions() ran before these connections were made, so no signal has filled the label yet;
    // this call gives the first text.
    explainScale();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_problem);
    layout->addWidget(grades);
    layout->addWidget(asked);
    layout->addWidget(results);
    layout->addStretch();
    layout->addWidget(buttons);
    // The results journal comes first, as it did before the other options.
    setTabOrder(m_journal, m_retake);
    m_journal->setFocus(Qt::OtherFocusReason);
}

TestOptions::Options TestOptionsDialog::options() const
{
    TestOptions::Options o;
    o.journal = m_journal->isChecked();
    o.retake = m_retake->isChecked();
    // Filled by position: five, four, three. explainScale() builds its scale in the same order,
    // and swapping two of them would still compile.
    o.grades = {m_five->value(), m_four->value(), m_three->value()};
    o.shuffleQuestions = m_shuffleQuestions->isChecked();
    o.draw = m_draw->value();
    o.counter = m_counter->isChecked();
    o.shuffleAnswers = m_shuffleAnswers->isChecked();
    o.minutes = m_minutes->value();
    o.review = m_review->isChecked();
    return o;
}

// The counterpart of options(): an option added to one must be added to the other, or confirming
// would lose it. Once the dialog is built, changed grades or draw also refresh the scale's
// explanation through valueChanged.
void TestOptionsDialog::setOptions(const TestOptions::Options &o)
{
    m_journal->setChecked(o.journal);
    m_retake->setChecked(o.retake);
    m_five->setValue(o.grades.five);
    m_four->setValue(o.grades.four);
    m_three->setValue(o.grades.three);
    m_shuffleQuestions->setChecked(o.shuffleQuestions);
    m_draw->setValue(o.draw);
    m_counter->setChecked(o.counter);
    m_shuffleAnswers->setChecked(o.shuffleAnswers);
    m_minutes->setValue(o.minutes);
    m_review->setChecked(o.review);
}

// Only describes the current values and blocks nothing: while the teacher is typing, the scale may
// be out of order for a moment. accept() is where such a scale is refused.
void TestOptionsDialog::explainScale()
{
    const Grading::Scale scale{m_five->value(), m_four->value(), m_three->value()};
    if (!scale.descending()) {
        m_meaning->setText(QStringLiteral("За «5» нужно не меньше процентов, чем за «4», а за «4» "
                                          "— не меньше, чем за «3»."));
        return;
    }
    const int draw = m_draw->value();
    // The number really asked is the draw if it is set and smaller than the test, otherwise the
    // whole test. With 20 questions a draw of 5 gives 5, while 0 or 30 gives 20. If the number of
    // questions is unknown (0), a draw of 5 is taken as it is, and without a draw nothing can be
    // explained.
    const int asked = draw > 0 && (m_questions == 0 || draw < m_questions) ? draw : m_questions;
    if (asked <= 0) {
        m_meaning->setText(QString());
        return;
    }
    QString text = TestChecker::scaleMeaning(scale, asked).join(QLatin1Char('\n'));
    // With 20 questions and a draw of 30 the explanation above is for 20, and this line tells the
    // teacher why.
    if (m_questions > 0 && draw > m_questions) {
        text += QStringLiteral("\nВ тесте только %1 вопросов: будут заданы все.").arg(m_questions);
    }
    m_meaning->setText(text);
}

void TestOptionsDialog::accept()
{
    const TestOptions::Options chosen = options();
    // Checked before the comparison with the loaded options, so a scale that is out of order keeps
    // the dialog open even if the teacher did not touch it.
    if (!chosen.grades.descending()) {
        Application->ShowException(QStringLiteral("Шкала оценок не сходится: за «5» нужно не "
                                                  "меньше процентов, чем за «4», а за «4» — не "
                                                  "меньше, чем за «3»"));
        m_five->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing changed, nothing written: a test is not rewritten for looking at its options.
    const bool sound = m_loaded.problem.isEmpty();
    // After a damaged file this shortcut is closed even if the choice equals the options shown:
    // confirming has to replace the file.
    if (sound && chosen == m_loaded.options) {
        QDialog::accept();
        return;
    }
    const QString path = QDir(m_folder).filePath(TestOptions::FileName);
    // Taken before the write below replaces the file, since undo needs the old bytes. It stays
    // without a value if there was no file, and undo then removes the new one.
    std::optional<QByteArray> before;
    if (m_loaded.present) {
        try {
            before = RegularFile::read(path, 64 * 1024);
        } catch (const Exception &) {
            before = TestOptions::serialize(m_loaded.options); // what was in force
        }
    }
    const QByteArray after = TestOptions::serialize(chosen);
    // Application->run reports an exception itself instead of passing it on, so this flag is the
    // only sign of success here. If it stays false, the dialog remains open and no undo step is
    // made.
    bool written = false;
    Application->run([&] {
        SafeWrite::writeAtomically(path, after);
        written = true;
    });
    if (!written) {
        return;
    }
    if (chosen.journal) {
        // Made by the teacher, for every student's account: one made by the first student would
        // take that account's rights alone. The option stands either way.
        Application->run([&] { Attempts::makeResultsFolder(m_folder); });
    }
    if (m_undo) {
        // The file is written already: the step does not make the test's tables unsaved.
        const bool clean = m_undo->isClean();
        // The stack takes ownership of the step and calls its redo() at once, which only marks it
        // as written.
        m_undo->push(new OptionsChange(m_folder,
                                       before,
                                       after,
                                       changeName(m_loaded.options, chosen),
                                       m_onChange));
        // Pushing makes a clean stack unclean, so the clean mark is moved past this step. If the
        // tables already had unsaved edits, the mark stays where it was and they still count as
        // unsaved.
        if (clean) {
            m_undo->setClean();
        }
    }
    // Called here because the redo() made by the push skips put(), and with it the callback.
    if (m_onChange) {
        m_onChange();
    }
    QDialog::accept();
}
