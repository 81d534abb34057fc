#pragma once
// Тест → Параметры теста…: the test's own options (the results journal, the retake), written to
// its otsenka.ini when the teacher confirms. A damaged file is shown with its reason; confirming
// replaces it.

#include "quiz/testoptions.h"

#include <QDialog>

class QCheckBox;
class QLabel;

class TestOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    TestOptionsDialog(const QString &folder, QWidget *parent = nullptr);

    TestOptions::Options options() const;
    QCheckBox *journalBox() const { return m_journal; }
    QCheckBox *retakeBox() const { return m_retake; }
    QLabel *problemLabel() const { return m_problem; }

    // Writes the options; on failure says why and stays open, the file as it was.
    void accept() override;

private:
    QString m_folder;
    TestOptions::Loaded m_loaded;
    QCheckBox *m_journal;
    QCheckBox *m_retake;
    QLabel *m_problem;
};
