#pragma once
// Тест → Результаты…: every attempt of the open test's results journal in a sortable table,
// filtered by class and date; the question statistics of the chosen attempts (the selected rows,
// or all shown when none is selected); the files that could not be read; export to CSV.

#include "quiz/results.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QTableWidget;

class ResultsView : public QDialog
{
    Q_OBJECT

public:
    ResultsView(const QString &testFolder, QWidget *parent = nullptr);

    // Reads the results folder again; the filters keep what they can.
    void reload();
    // The shown attempts, in the order shown, as CSV at `path` through the safe write. Errors go
    // to the general error handler; false then.
    bool exportCsv(const QString &path);

    QString folder() const { return m_folder; }
    QTableWidget *attemptsTable() const { return m_attempts; }
    QTableWidget *statisticsTable() const { return m_statistics; }
    QComboBox *classFilter() const { return m_class; }
    QDateEdit *fromDate() const { return m_from; }
    QDateEdit *toDate() const { return m_to; }
    QLabel *skippedLabel() const { return m_skipped; }
    // The attempts the statistics are about.
    QList<Attempts::Attempt> chosenAttempts() const;
    QList<Attempts::Attempt> shownAttempts() const;

private:
    void fillAttempts();
    void applyFilter();
    void updateStatistics();
    void chooseExport();
    const Attempts::Attempt &attemptOf(int row) const;

    QString m_folder;
    Results::Folder m_results;
    QTableWidget *m_attempts;
    QTableWidget *m_statistics;
    QComboBox *m_class;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QLabel *m_summary;
    QLabel *m_skipped;
};
