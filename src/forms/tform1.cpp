#include "tform1.h"

#include "testwindowaccess.h"
#include "ui_tform1.h"

#include "desktop/shell.h"
#include "formsetup.h"
#include "questionpicture.h"
#include "quiz/grading.h"
#include "quiz/results.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "studentdialog.h"
#include "tables/clientdataset.h"
#include "tables/datasource.h"
#include "tables/exception.h"
#include "tables/numbers.h"
#include "tables/textfile.h"
#include "tform2.h"
#include "widgets/application.h"
#include "widgets/focusmark.h"
#include "widgets/fonts.h"

#include <QAccessible>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

// Set by the constructor before FormCreate(), which already reaches the window through it. The
// destructor clears it only if it still points to the window being destroyed.
TForm1 *Form1 = nullptr;

namespace {

const QString SetupScript = QStringLiteral("RegMidasDll.bat");

// A memo's whole text, line breaks as CR LF.
QString memoText(const QPlainTextEdit *memo)
{
    return TDBMemo::fromDisplay(TDBMemo::plainText(memo));
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    Fonts::usePixelHeights(this);
    // Dialog frame: fixed size, close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(655, 553);

    const FormSetup::Tables tables = FormSetup::createTables(this);
    ClientDataSet1 = tables.header;
    ClientDataSet2 = tables.questions;
    ClientDataSet2->setFiltered(true);
    DataSource1 = tables.headerSource;
    DataSource2 = tables.questionSource;

    Ui::TForm1 &ui = *m_ui;
    for (TDBEdit *edit : {ui.DBEdit1, ui.DBEdit5}) {
        edit->setDataSource(DataSource1);
    }
    for (TDBEdit *edit : {ui.DBEdit2, ui.DBEdit3, ui.DBEdit4, ui.DBEdit6}) {
        edit->setDataSource(DataSource2);
    }
    for (TDBMemo *memo : {ui.DBMemo1, ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5, ui.DBMemo6}) {
        memo->setDataSource(DataSource2);
    }
    m_picture = new QuestionPicture(ui.DBMemo1);
    connect(ClientDataSet2, &TClientDataSet::dataChanged, this, [this](const QString &field) {
        if (!field.isEmpty() && field.compare(QLatin1String("dop"), Qt::CaseInsensitive) != 0) {
            return;
        }
        const bool any = ClientDataSet2->Active() && !ClientDataSet2->IsEmpty();
        m_picture->showFor(QDir::currentPath(),
                           any ? ClientDataSet2->fieldText(QStringLiteral("dop")) : QString());
    });

    const auto bind = [this](QPushButton *button, void (TForm1::*handler)(QObject *)) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            Application->run([&] { (this->*handler)(button); });
            focusScreen();
        });
    };
    bind(ui.Button1, &TForm1::Button1Click);
    bind(ui.Button2, &TForm1::Button2Click);
    bind(ui.Button3, &TForm1::Button3Click);
    // With the journal on, the walk starts once the student has given a name.
    connect(ui.Button4, &QPushButton::clicked, this, [this] {
        if (m_options.journal) {
            askStudent();
            return;
        }
        Application->run([this] { Button4Click(m_ui->Button4); });
        focusScreen();
    });
    bind(ui.Button5, &TForm1::Button5Click);
    bind(ui.Button6, &TForm1::Button6Click);
    // A handler runs when the student checks a button that was not checked (mouse or keyboard);
    // the program only ever unchecks, which runs none.
    const auto bindRadio = [this](QRadioButton *radio, void (TForm1::*handler)(QObject *)) {
        connect(radio, &QRadioButton::toggled, this, [this, radio, handler](bool checked) {
            if (checked) {
                Application->run([&] { (this->*handler)(radio); });
            }
        });
    };
    bindRadio(ui.RadioButton1, &TForm1::RadioButton1Click);
    bindRadio(ui.RadioButton2, &TForm1::RadioButton2Click);
    bindRadio(ui.RadioButton3, &TForm1::RadioButton3Click);
    bindRadio(ui.RadioButton4, &TForm1::RadioButton4Click);

    // What can't be read in the options file stays as it always was; the teacher's tools say so.
    m_attemptWriter = new AttemptWriter(this);
    connect(m_attemptWriter, &AttemptWriter::written, this, &TForm1::attemptWritten);
    m_options = TestOptions::load(QDir::currentPath()).options;
    addOptionControls();
    Form1 = this;
    Application->run([this] {
        try {
            FormCreate(this);
        } catch (const TestFolder::EUnfinishedWrite &) {
            m_testUnreadable = true; // never an empty test: the message alone
            throw;
        }
    });
    // A table that failed to open stopped the creation before the walk: it walks what opened.
    if (!m_walkLoaded) {
        loadWalk();
    }
    FocusMark::install(this);
    TestWindowAccess::describe(*this);
    focusScreen();
}

TForm1::~TForm1()
{
    // This runs in the destructor's body, so the members and child controls still exist while the
    // tables close.
    FormSetup::closeTables(ClientDataSet1, ClientDataSet2);
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormSetup::centreOnce(this, m_centred);
}

// The marker is dealt with before the tables are opened, and the filter is set only after
// loadWalk(). The other way round the walk would be built from a narrowed table instead of the
// whole test.
void TForm1::FormCreate(QObject *Sender)
{
    m_ui->Button1->hide();
    setAlign(m_ui->Panel5, TAlign::alClient);
    Button6Click(Sender);
    TestFolder::current().open(*ClientDataSet1, *ClientDataSet2);
    loadWalk();
    showQuestion(m_ui->Edit1->text());
    Form1->setWindowTitle(m_ui->DBEdit1->Text());
}

void TForm1::loadWalk()
{
    // Every question as the table holds it, before the view narrows to one; the count as the
    // header's bound edit shows it.
    QList<TestTables::Question> questions;
    if (ClientDataSet2->Active()) {
        questions.reserve(ClientDataSet2->RecordCount());
        // Records are counted from 1. A closed table gives the walk an empty list, and a closed or
        // empty header an empty count.
        for (int r = 1; r <= ClientDataSet2->RecordCount(); ++r) {
            questions.append(TestTables::questionAt(*ClientDataSet2, r));
        }
    }
    const QString declared = ClientDataSet1->Active() && ClientDataSet1->RecordCount() > 0
                                 ? ClientDataSet1->fieldTextAt(1, QStringLiteral("id"))
                                 : QString();
    m_walk = StudentWalk(std::move(questions), declared, m_options);
    m_walkLoaded = true;
}

// Runs the setup script only when the marker's whole text is "0", then writes "1" in the encoding
// the file was read in. Later starts therefore skip the script until the marker is "0" again.
// FormCreate() calls this too, so it also runs without a click.
void TForm1::Button6Click(QObject *)
{
    const QString marker = TestFolder::current().filePath(TestFolder::MarkerFile);
    const TextFile::Text loaded = TextFile::load(marker);
    m_ui->Memo1->setPlainText(loaded.text);
    if (memoText(m_ui->Memo1) != QLatin1String("0")) {
        return;
    }
    Shell::execute(SetupScript);
    m_ui->Memo1->setPlainText(QStringLiteral("1"));
    TextFile::save(marker, memoText(m_ui->Memo1), loaded.encoding);
}

// Starts the walk and swaps the start screen for the question screen. Panel3 has to be shown
// before showWalk(), which shows the counter and the time only while that panel is visible.
void TForm1::Button4Click(QObject *)
{
    m_walk.start();
    // A planned order may start on any question, and end on the first.
    if (m_walk.planned()) {
        showQuestion(m_walk.numberText());
        m_ui->Button2->setVisible(m_walk.onLast());
    }
    // "Далее" is left out only when a planned order begins on its last question, as with a plan of
    // a single one; "Результат" then stands there from the start.
    m_ui->Button1->setVisible(!m_walk.planned() || !m_walk.onLast());
    m_ui->Panel3->show();
    m_ui->Panel5->hide();
    m_warned = false;
    showWalk();
    // This tests whether the walk has a time limit at all, not whether the seconds are above zero.
    if (m_walk.secondsLeft()) {
        m_clock->start();
    }
}

// The place is 0 to 3 as the answers stand on the screen, not the number of the answer in the
// table. Edit2 mirrors the choice as the walk gives it.
void TForm1::chooseAnswer(int place)
{
    m_walk.choose(place);
    m_ui->Edit2->setText(m_walk.choiceText());
}

// Each reads the flag of the answer shown at its place, as the bound flag control holds it.
void TForm1::RadioButton1Click(QObject *)
{
    chooseAnswer(0);
}

void TForm1::RadioButton2Click(QObject *)
{
    chooseAnswer(1);
}

void TForm1::RadioButton3Click(QObject *)
{
    chooseAnswer(2);
}

void TForm1::RadioButton4Click(QObject *)
{
    chooseAnswer(3);
}

void TForm1::Button1Click(QObject *)
{
    Ui::TForm1 &ui = *m_ui;
    const QString before = m_walk.numberText();
    const int position = m_walk.position();
    // The walk decides: with flag "0" (or a planned order) it moves on and counts the choice;
    // on a question flagged last "Результат" takes the place of "Далее".
    m_walk.next();
    // The walk may stay where it is. A change in either the question's number or the position
    // counts as a move, and only then are the number, the filter and the count renewed. The choice
    // and the radio buttons are renewed in both cases.
    if (m_walk.numberText() != before || m_walk.position() != position) {
        ui.Edit1->setText(m_walk.numberText());
        showQuestion(ui.Edit1->text());
        ui.Button1->show();
        ui.Button2->hide();
        ui.Edit3->setText(m_walk.countText());
    }
    // Checked after the move, so arriving on the last question undoes the button change made just
    // above.
    if (m_walk.onLast()) {
        ui.Button1->hide();
        ui.Button2->show();
    }
    ui.Edit2->setText(m_walk.choiceText());
    uncheckAnswers();
    showWalk();
}

void TForm1::Button2Click(QObject *)
{
    endAttempt(false);
}

void TForm1::endAttempt(bool timedOut)
{
    Ui::TForm1 &ui = *m_ui;
    m_walk.finish(timedOut);
    ui.Edit3->setText(m_walk.countText());
    ui.Panel3->hide();
    m_counter->hide();
    m_time->hide();
    m_clock->stop();
    setAlign(ui.Panel4, TAlign::alClient);
    QFont font = ui.Panel4->font();
    font.setPixelSize(19); // 14 points at 96 dpi
    ui.Panel4->setFont(font);
    ui.Panel4->setCaption(m_walk.message());
    ui.Panel4->show();
    ui.Button5->setVisible(m_options.retake);
    m_reviewButton->setVisible(m_options.review);
    // To the grade before the buttons go: hiding the focused one would pass the focus along
    // the chain first, and a screen reader says each stop on the way.
    focusScreen();
    ui.Button1->hide();
    ui.Button2->hide();
    keepAttempt();
}

// Goes back to the start screen, not straight into a new walk. The walk is reset before its texts
// are copied to the controls, and showWalk(), called with Panel3 hidden, also hides the counter
// and the time.
void TForm1::Button5Click(QObject *)
{
    Ui::TForm1 &ui = *m_ui;
    ui.Panel3->hide();
    ui.Panel4->hide();
    ui.Panel5->show();
    ui.Button5->hide();
    m_reviewButton->hide();
    m_walk.reset();
    ui.Edit1->setText(m_walk.numberText());
    ui.Edit2->setText(m_walk.choiceText());
    ui.Edit3->setText(m_walk.countText());
    uncheckAnswers();
    showQuestion(ui.Edit1->text());
    showWalk();
}

// Needs Form2 to exist already; runStudent() creates it right after this window and before the
// message loop.
void TForm1::Button3Click(QObject *)
{
    Form2->exec();
}

void TForm1::uncheckAnswers()
{
    // Exclusive buttons can't be unchecked one by one; this runs no handler (checked stays false).
    for (QRadioButton *radio :
         {m_ui->RadioButton1, m_ui->RadioButton2, m_ui->RadioButton3, m_ui->RadioButton4}) {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
}

// The first control in the list that is visible wins, so the order is the rule: with retakes off
// Button5 is hidden and Panel4 takes the focus. isVisibleTo() takes hidden parents into account
// and works before the window itself is shown, which the call in the constructor needs.
void TForm1::focusScreen()
{
    // The control the student needs next on the screen now shown: the start button, the first
    // answer (so a second Enter can't leave a question unanswered), then the bottom strip's.
    Ui::TForm1 &ui = *m_ui;
    for (QWidget *next : std::initializer_list<QWidget *>{ui.Button4,
                                                          ui.RadioButton1,
                                                          ui.Button5,
                                                          ui.Panel4, // the grade, with no retake
                                                          ui.Button2,
                                                          ui.Button1}) {
        if (next->isVisibleTo(this)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Narrows ClientDataSet2 to the question with this number; the controls bound to DataSource2 then
// show that record.
void TForm1::showQuestion(const QString &number)
{
    ClientDataSet2->setFilter(TestTables::questionFilter(number));
}

// Points each place at the fields of the answer the walk puts there. With the order 2, 0, 1, 3 the
// first memo shows the third answer and DBEdit2 holds that answer's flag. Text and flag must move
// together, or a flag would stand for another answer.
void TForm1::showWalk()
{
    Ui::TForm1 &ui = *m_ui;
    // The answer memos and their flag controls follow the walk's order of the answers; without
    // shuffling each stays on its own field.
    TDBMemo *texts[] = {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
    QWidget *flags[] = {ui.DBEdit2, ui.DBEdit3, ui.DBEdit4, ui.DBMemo6};
    const std::array<int, StudentWalk::Places> order = m_walk.answerOrder();
    for (int place = 0; place < StudentWalk::Places; ++place) {
        const int answer = order[std::size_t(place)];
        texts[place]->setDataField(QLatin1String(TestTables::AnswerFields[answer]));
        const QString flagField = QLatin1String(TestTables::FlagFields[answer]);
        // Three of the flag controls are edits and the fourth is a memo, so the type is tested
        // before the field is set.
        if (auto *edit = qobject_cast<TDBEdit *>(flags[place])) {
            edit->setDataField(flagField);
        } else {
            static_cast<TDBMemo *>(flags[place])->setDataField(flagField);
        }
    }
    const bool asking = ui.Panel3->isVisibleTo(this);
    m_counter->setVisible(asking && m_options.counter);
    m_counter->setText(
        QStringLiteral("Вопрос %1 из %2").arg(m_walk.position()).arg(m_walk.askedCount()));
    m_counter->setAccessibleName(m_counter->text());
    m_time->setVisible(asking && m_walk.secondsLeft().has_value());
    // Fills in the time at once instead of a second later, and stops the clock when there is no
    // limit or no question on the screen.
    tick();
}

void TForm1::addOptionControls()
{
    Ui::TForm1 &ui = *m_ui;
    // The top strip is empty on screen: the counter at its left, the time at its right.
    m_counter = FormSetup::counterLabel(ui.Panel1);
    m_time = FormSetup::timeLabel(ui.Panel1);
    // Read out at a key press, never every second: F2 takes the focus to the time (or counter).
    m_time->setFocusPolicy(Qt::ClickFocus);
    m_counter->setFocusPolicy(Qt::ClickFocus);
    auto *readOut = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(readOut, &QShortcut::activated, this, [this] {
        // The time goes before the counter; with neither visible the key does nothing.
        QLabel *shown = m_time->isVisible() ? m_time : m_counter->isVisible() ? m_counter : nullptr;
        if (shown) {
            shown->setFocus(Qt::ShortcutFocusReason);
        }
    });

    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("timeLimit"));
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &TForm1::tick);

    // The bottom strip's left end holds only buttons never shown.
    m_reviewButton = new QPushButton(QStringLiteral("Разбор ответов"), ui.Panel2);
    m_reviewButton->setObjectName(QStringLiteral("reviewButton"));
    m_reviewButton->setGeometry(8, 6, 175, 36);
    m_reviewButton->setFont(ui.Button5->font());
    m_reviewButton->hide();
    connect(m_reviewButton, &QPushButton::clicked, this, [this] {
        Application->run([this] { showReview(); });
    });
}

// The seconds left are asked of the walk each time, and no ticks are counted here. With 125
// seconds left the label reads 2:05, the seconds padded to two digits, while the accessible name
// says 2 min 5 s in words.
void TForm1::tick()
{
    const std::optional<int> left = m_walk.secondsLeft();
    if (!left || !m_ui->Panel3->isVisibleTo(this)) {
        m_clock->stop();
        return;
    }
    const QString text
        = QStringLiteral("Осталось %1:%2").arg(*left / 60).arg(*left % 60, 2, 10, QLatin1Char('0'));
    m_time->setText(text);
    m_time->setAccessibleName(
        QStringLiteral("Осталось времени: %1 мин %2 с").arg(*left / 60).arg(*left % 60));
    // The range is 60 down to 1, since at 0 the attempt ends anyway. Button4Click() clears
    // m_warned, so each new walk can warn again.
    if (*left <= 60 && *left > 0 && !m_warned) {
        // Told once, by colour and to a screen reader; never again each second.
        m_warned = true;
        QPalette palette = m_time->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
        m_time->setPalette(palette);
        m_time->setAccessibleDescription(QStringLiteral("Осталась одна минута"));
        QAccessibleEvent alert(m_time, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        emit lastMinute();
    }
    if (*left == 0) {
        m_clock->stop();
        Application->run([this] { endAttempt(true); });
        focusScreen();
    }
}

// Builds one paragraph for each answer of the walk, in the walk's order. open() doesn't wait for
// the dialog, so it is made on the heap and deletes itself on closing.
void TForm1::showReview()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("review"));
    dialog->setWindowTitle(QStringLiteral("Разбор ответов"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *view = new QTextBrowser(dialog);
    view->setObjectName(QStringLiteral("reviewText"));
    view->setAccessibleName(QStringLiteral("Разбор ответов"));
    QString html;
    const QList<TestTables::Question> &questions = m_walk.questions();
    int place = 0;
    for (const Attempts::Answer &answer : m_walk.answers()) {
        ++place;
        const TestTables::Question *question = nullptr;
        // Looked up by number, because the walk's order may differ from the table's. The first
        // question with that number is used; with none found the right answer reads "не отмечен".
        for (const TestTables::Question &q : questions) {
            if (TestTables::questionNumber(q.id) == answer.number) {
                question = &q;
                break;
            }
        }
        QStringList right;
        if (question) {
            for (int a = 0; a < StudentWalk::Places; ++a) {
                // An answer counts as right when its flag is exactly "1". Several can be flagged,
                // and they are then joined with "; ".
                if (question->flags.value(a) == QLatin1String("1")) {
                    right.append(question->answers.value(a).toHtmlEscaped());
                }
            }
        }
        const QString chosen = answer.chosen ? answer.chosenText.toHtmlEscaped()
                                             : QStringLiteral("нет ответа");
        // The four texts go into one arg() call, which fills their places in a single pass, so a
        // "%3" inside a question stays as typed. Texts are escaped first and line breaks replaced
        // after that, or the <br> itself would be escaped.
        html += QStringLiteral("<p><b>%1. %2</b><br>Ваш ответ: %3 — %4<br>Правильный ответ: "
                               "%5</p>")
                    .arg(place)
                    .arg(answer.question.toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                 QStringLiteral("<br>")),
                         chosen,
                         answer.correct ? QStringLiteral("верно") : QStringLiteral("неверно"),
                         right.isEmpty() ? QStringLiteral("не отмечен")
                                         : right.join(QStringLiteral("; ")));
    }
    view->setHtml(html);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog->resize(600, 450);
    dialog->open();
    view->setFocus(Qt::OtherFocusReason);
}

// Nothing is stored and no walk starts unless the dialog is accepted; giving up leaves the start
// screen as it was.
void TForm1::askStudent()
{
    auto *dialog = new StudentDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setKnownClasses(Results::knownClasses(QDir::currentPath()));
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        Attempts::Attempt attempt;
        attempt.name = dialog->name();
        attempt.className = dialog->className();
        attempt.started = QDateTime::currentDateTime();
        attempt.computer = Attempts::computerName();
        // Stored before the walk starts and held until endAttempt() calls keepAttempt(). The start
        // time is taken when the dialog is accepted, not when it opens.
        m_attempt = attempt;
        Application->run([this] { Button4Click(m_ui->Button4); });
        focusScreen();
    });
    dialog->open();
}

void TForm1::keepAttempt()
{
    if (!m_attempt) {
        return;
    }
    Attempts::Attempt attempt = std::move(*m_attempt);
    m_attempt.reset();
    attempt.topic = m_ui->DBEdit1->Text();
    attempt.finished = QDateTime::currentDateTime();
    attempt.correct = Numbers::StrToInt(m_walk.countText());
    attempt.total = Numbers::StrToInt(m_walk.denominatorText());
    attempt.grade = m_walk.grade();
    attempt.answers = m_walk.answers();
    attempt.options = m_options.toJson();
    attempt.timedOut = m_walk.timedOut();
    // Off this thread: the grade is on screen at once, whatever the share does meanwhile.
    m_attemptWriter->write(attempt, QDir::currentPath());
}

void TForm1::attemptWritten(const AttemptWriter::Outcome &outcome)
{
    if (outcome.refusal.isEmpty()) {
        return;
    }
    QString notice
        = QStringLiteral("Результат не сохранён в папке теста.\n%1.").arg(outcome.refusal);
    // The student keeps the grade on screen; the result is kept on this computer instead.
    if (outcome.keptError.isEmpty()) {
        notice += QStringLiteral("\n\nОн сохранён на этом компьютере в файле «%1»: передайте его "
                                 "учителю.")
                      .arg(QDir::toNativeSeparators(outcome.kept));
    } else {
        notice += QStringLiteral("\n\nСохранить его на этом компьютере тоже не удалось: %1. "
                                 "Сообщите учителю оценку с экрана.")
                      .arg(outcome.keptError);
    }
    auto *box
        = new QMessageBox(QMessageBox::Warning, Application->Title, notice, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("journalNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool TForm1::waitForAttempts(int ms)
{
    return m_attemptWriter->waitForWrites(ms);
}
