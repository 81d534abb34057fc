#pragma once
// TForm1, the test window and the program's main window: start screen, question screen, result
// screen. Its whole run-time state is in hidden controls: the question number, the choice flag
// and the correct count in Edit1..Edit3, the current question's flags in hidden bound controls.

#include "quiz/attempt.h"
#include "quiz/testoptions.h"

#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TForm1;
}
class TClientDataSet;
class TDataSource;
class QRadioButton;
class QuestionPicture;

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override; // closes the tables (write-back rule) under the error handler

    Ui::TForm1 *ui() const { return m_ui.get(); }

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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseAnswer(const QString &flag);
    void uncheckAnswers();
    void showQuestion(const QString &number);
    // After a button's handler: the focus to the first control the screen now shown needs.
    void focusScreen();

    // The results journal, when the test's options switch it on: the student's name before the
    // walk, each answer as the walk leaves its question, the attempt's file with the result.
    void askStudent();
    void noteAnswer();
    void keepAttempt();

    std::unique_ptr<Ui::TForm1> m_ui;
    QuestionPicture *m_picture = nullptr; // the question's picture beside its text, if it has one
    bool m_centred = false;
    TestOptions::Options m_options;
    std::optional<Attempts::Attempt> m_attempt; // the attempt under way, journal on
};

extern TForm1 *Form1;
