#pragma once
// Тест → Параметры теста…: the test's own options (grade scale, which questions and in what
// order, the counter, the time limit, the results journal, the retake, the review), written to
// its otsenka.ini when the teacher confirms. Each confirmed change is one step of the
// workbench's undo history. A damaged file is shown with its reason; confirming replaces it.

#include "quiz/testoptions.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QSpinBox;
class QUndoStack;

class TestOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    // `questions`: how many the test has, for what the scale means.
    TestOptionsDialog(const QString &folder,
                      QWidget *parent = nullptr,
                      int questions = 0,
                      QUndoStack *undo = nullptr);

    TestOptions::Options options() const;
    void setOptions(const TestOptions::Options &options);
    QCheckBox *journalBox() const { return m_journal; }
    QCheckBox *retakeBox() const { return m_retake; }
    QLabel *problemLabel() const { return m_problem; }
    QLabel *scaleLabel() const { return m_meaning; }

    // Run after the file changed: on confirming, and on undoing or redoing that change.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Writes the options; on failure says why and stays open, the file as it was.
    void accept() override;

private:
    void explainScale();

    QString m_folder;
    int m_questions;
    QUndoStack *m_undo;
    std::function<void()> m_onChange;
    TestOptions::Loaded m_loaded;
    QSpinBox *m_five;
    QSpinBox *m_four;
    QSpinBox *m_three;
    QLabel *m_meaning;
    QCheckBox *m_shuffleQuestions;
    QSpinBox *m_draw;
    QCheckBox *m_counter;
    QCheckBox *m_shuffleAnswers;
    QSpinBox *m_minutes;
    QCheckBox *m_journal;
    QCheckBox *m_retake;
    QCheckBox *m_review;
    QLabel *m_problem;
};
