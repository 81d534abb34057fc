#pragma once
// One question as the student will see it: the test window's question screen, with its layout,
// fonts and colours, filled with the question's texts instead of a table's record. Nothing in it
// answers; it only shows.

#include <QDialog>
#include <QStringList>

#include "quiz/testoptions.h"
#include "quiz/testtables.h"

#include <memory>

namespace Ui {
class TForm1;
}

class QuestionPreview : public QDialog
{
    Q_OBJECT

public:
    explicit QuestionPreview(QWidget *parent = nullptr);
    ~QuestionPreview() override;

    // Texts as the tables hold them (CR LF line breaks); `last` shows "Результат" for "Далее".
    void showQuestion(const QString &topic,
                      const QString &text,
                      const QStringList &answers,
                      bool last);
    // Question `row` (0-based, the list's order) of `questions` as the student's walk with the
    // test's options shows it: its answers in the walk's order, the counter and the time limit
    // where the options switch them on.
    void showWalk(const QString &topic,
                  const QList<TestTables::Question> &questions,
                  int row,
                  const TestOptions::Options &options);

    // The question's picture beside its text; empty bytes: none.
    void setPicture(const QByteArray &bytes);

    Ui::TForm1 *ui() const { return m_ui.get(); }

private:
    class QuestionPicture *m_picture;
    std::unique_ptr<Ui::TForm1> m_ui;
    QWidget *m_window;
    class QLabel *m_counter;
    class QLabel *m_time;
};
