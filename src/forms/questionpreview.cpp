#include "questionpreview.h"

#include "ui_tform1.h"

#include "formsetup.h"

#include "questionpicture.h"

#include "quiz/studentwalk.h"
#include "widgets/fonts.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

QuestionPreview::QuestionPreview(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TForm1>())
    , m_window(new QWidget(this))
    , m_counter(nullptr)
    , m_time(nullptr)
{
    m_ui->setupUi(m_window);
    Fonts::usePixelHeights(m_window);
    m_picture = new QuestionPicture(m_ui->DBMemo1);
    m_window->setFixedSize(655, 553);
    // The question screen as "Начать тестирование" leaves it.
    Ui::TForm1 &ui = *m_ui;
    ui.Panel5->hide();
    setAlign(ui.Panel3, TAlign::alClient);
    ui.Panel3->show();
    for (QWidget *hidden : std::initializer_list<QWidget *>{ui.Button3, ui.Button5, ui.Button6}) {
        hidden->hide();
    }
    // The counter and the time stand in the top strip, as in the student's window.
    m_counter = FormSetup::counterLabel(ui.Panel1);
    m_time = FormSetup::timeLabel(ui.Panel1);
    // Only shown: nothing takes input; the keyboard reads the question and its answers.
    m_window->setEnabled(true);
    for (QWidget *child : m_window->findChildren<QWidget *>()) {
        child->setFocusPolicy(Qt::NoFocus);
    }
    ui.Label1->setBuddy(ui.DBMemo1);
    TDBMemo *memos[] = {ui.DBMemo1, ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
    for (int i = 0; i < 5; ++i) {
        memos[i]->setFocusPolicy(Qt::TabFocus);
        if (i > 0) {
            memos[i]->setAccessibleName(QStringLiteral("Ответ %1").arg(i));
            setTabOrder(memos[i - 1], memos[i]);
        }
    }
    setFocusProxy(ui.DBMemo1);
    m_window->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_window);
}

QuestionPreview::~QuestionPreview() = default;

void QuestionPreview::showQuestion(const QString &topic,
                                   const QString &text,
                                   const QStringList &answers,
                                   bool last)
{
    Ui::TForm1 &ui = *m_ui;
    setWindowTitle(QStringLiteral("Просмотр — %1").arg(topic));
    // Unbound, a memo would take back any text it was given as an edit it can't store.
    const auto show = [](TDBMemo *memo, const QString &fieldText) {
        const QSignalBlocker quiet(memo);
        memo->setPlainText(TDBMemo::toDisplay(fieldText));
    };
    show(ui.DBMemo1, text);
    TDBMemo *memos[] = {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
    for (int a = 0; a < 4; ++a) {
        show(memos[a], answers.value(a));
    }
    // Each "Выбрать" named by its answer, as the student's screen reader names it.
    QRadioButton *radios[] = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
    for (int a = 0; a < 4; ++a) {
        radios[a]->setAccessibleName(radios[a]->text() + QStringLiteral(": ")
                                     + memos[a]->toPlainText().simplified());
    }
    ui.DBMemo1->setFocus(Qt::OtherFocusReason);
    ui.Button1->setVisible(!last);
    ui.Button2->setVisible(last);
}

void QuestionPreview::showWalk(const QString &topic,
                               const QList<TestTables::Question> &questions,
                               int row,
                               const TestOptions::Options &options)
{
    if (row < 0 || row >= questions.size()) {
        return;
    }
    // The whole test's walk says how many are asked; the question's own, where its answers go.
    StudentWalk test(questions, QString::number(questions.size()), options);
    test.start();
    TestTables::Question alone = questions[row];
    alone.id = QStringLiteral("1");
    alone.last = QStringLiteral("1");
    StudentWalk walk({alone}, QStringLiteral("1"), options);
    walk.start();
    QStringList placed;
    for (const int answer : walk.answerOrder()) {
        placed.append(alone.answers.value(answer));
    }
    const int asked = test.askedCount();
    showQuestion(topic, alone.text, placed, row + 1 >= asked);
    m_counter->setText(QStringLiteral("Вопрос %1 из %2").arg(std::min(row + 1, asked)).arg(asked));
    m_counter->setVisible(options.counter);
    m_time->setText(QStringLiteral("Осталось %1:00").arg(options.minutes));
    m_time->setVisible(options.minutes > 0);
}

void QuestionPreview::setPicture(const QByteArray &bytes)
{
    m_picture->showBytes(bytes);
}
