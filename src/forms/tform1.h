#pragma once
// TForm1, the test window and the program's main window: start screen, question screen, result
// screen. It shows the student's walk (StudentWalk) and keeps its hidden controls in step with
// it: the question number, the choice flag and the correct count in Edit1..Edit3, the question
// on screen's flags in hidden bound controls. What the test's options add (counter, time, review)
// stands where the window has nothing of its own.

#include "quiz/attempt.h"
#include "quiz/attemptwriter.h"
#include "quiz/studentwalk.h"
#include "quiz/testoptions.h"

#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TForm1;
}
class TForm1;
namespace TestWindowAccess {
void describe(TForm1 &form);
}
class TClientDataSet;
class TDataSource;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class QuestionPicture;

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override; // closes the tables (write-back rule) under the error handler

    // The walk the window shows; a test fixes its random source and clock here.
    StudentWalk &walk() { return m_walk; }
    const TestOptions::Options &options() const { return m_options; }
    // The test's folder holds a write left half-done that this program can't finish nor read
    // whole: the message was shown, and the window is not to be shown.
    bool testUnreadable() const { return m_testUnreadable; }
    // Waits at most `ms` for the attempts being written (and shows a refusal's notice); true when
    // none is left. Closing the window waits for them too, a few seconds at most.
    bool waitForAttempts(int ms);

    TClientDataSet *ClientDataSet1; // header
    TClientDataSet *ClientDataSet2; // questions, filtered
    TDataSource *DataSource1;
    TDataSource *DataSource2;

    void FormCreate(QObject *Sender);
    void Button1Click(QObject *Sender); // "Далее"
    void Button2Click(QObject *Sender); // "Результат"
    void Button3Click(QObject *Sender); // "Конструктор"
    void Button4Click(QObject *Sender); // "Начать тестирование"
    void Button5Click(QObject *Sender); // "Пройти тест повторно"
    void Button6Click(QObject *Sender); // first-run set-up
    void RadioButton1Click(QObject *Sender);
    void RadioButton2Click(QObject *Sender);
    void RadioButton3Click(QObject *Sender);
    void RadioButton4Click(QObject *Sender);

signals:
    // A minute of the time limit is left; once per attempt.
    void lastMinute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The accessible names and descriptions go on the window's own controls.
    friend void TestWindowAccess::describe(TForm1 &form);
    Ui::TForm1 *ui() const { return m_ui.get(); }

    void chooseAnswer(int place);
    void uncheckAnswers();
    void showQuestion(const QString &number);
    // The walk's state into the hidden edits, its answer order into the bound controls, the
    // counter and the time on screen.
    void showWalk();
    // The options' own controls, made in code: the specified form stays as it is.
    void addOptionControls();
    void loadWalk();
    void tick(); // the time limit's clock
    void endAttempt(bool timedOut);
    void showReview();
    // After a button's handler: the focus to the first control the screen now shown needs.
    void focusScreen();

    // The results journal, when the test's options switch it on: the student's name before the
    // walk, each answer as the walk leaves its question, the attempt's file with the result.
    void askStudent();
    void keepAttempt();
    void attemptWritten(const AttemptWriter::Outcome &outcome);

    std::unique_ptr<Ui::TForm1> m_ui;
    QuestionPicture *m_picture = nullptr; // the question's picture beside its text, if it has one
    bool m_centred = false;
    TestOptions::Options m_options;
    StudentWalk m_walk;
    bool m_walkLoaded = false;
    bool m_testUnreadable = false;
    std::optional<Attempts::Attempt> m_attempt; // the attempt under way, journal on
    AttemptWriter *m_attemptWriter = nullptr;
    QLabel *m_counter = nullptr; // "Вопрос N из M"
    QLabel *m_time = nullptr;    // the time left
    QPushButton *m_reviewButton = nullptr;
    QTimer *m_clock = nullptr;
    bool m_warned = false; // told of the last minute
};

extern TForm1 *Form1;
