#pragma once
// Тест → Результаты…: every attempt of the open test's results journal in a sortable table,
// filtered by class and date; at a glance the grades and each question's share of right answers
// as charts, and the question statistics of the chosen attempts (the selected rows, or all shown
// when none is selected), hardest first, with the whole question in a pane; the files that could
// not be read; export to CSV and the class's results sheet on paper or PDF.

#include "quiz/results.h"

#include <QDialog>

class ChartWidget;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class AttemptModel;
class AttemptFilter;

class ResultsView : public QDialog
{
    Q_OBJECT

public:
    ResultsView(const QString &testFolder, QWidget *parent = nullptr);
    ~ResultsView() override;

    // The filters' row, class and period with their labels, as this window and the class view
    // show it.
    static QHBoxLayout *filterRow(QWidget *parent, QComboBox *klass, QDateEdit *from, QDateEdit *to);

    // Reads the results folder again; the filters keep what they can.
    void reload();
    // The shown attempts, in the order shown, as CSV at `path` through the safe write. Errors go
    // to the general error handler; false then.
    bool exportCsv(const QString &path);
    // The question statistics shown, as CSV, the same way.
    bool exportStatistics(const QString &path);
    // The class's results sheet of the shown attempts as PDF, the same way.
    bool exportPdf(const QString &path);

    QString folder() const { return m_folder; }
    QTableView *attemptsTable() const { return m_attempts; }
    QTableWidget *statisticsTable() const { return m_statistics; }
    QPlainTextEdit *details() const { return m_details; }
    ChartWidget *gradeChart() const { return m_gradeChart; }
    ChartWidget *shareChart() const { return m_shareChart; }
    QComboBox *classFilter() const { return m_class; }
    QDateEdit *fromDate() const { return m_from; }
    QDateEdit *toDate() const { return m_to; }
    QLabel *skippedLabel() const { return m_skipped; }
    QWidget *journalOffNotice() const { return m_journalOff; }
    QPushButton *journalOnButton() const { return m_journalOn; }
    QLabel *summary() const { return m_summary; }
    // The attempts the statistics are about.
    QList<Attempts::Attempt> chosenAttempts() const;
    QList<Attempts::Attempt> shownAttempts() const;
    // The attempt in a row of the table as shown.
    const Attempts::Attempt &attemptAt(int row) const;

private:
    void applyFilter();
    void updateStatistics();
    void showDetails();
    void switchJournalOn();
    void chooseExport();
    void chooseStatisticsExport();
    void choosePdf();
    void print();
    QString topic() const;

    QString m_folder;
    Results::Folder m_results;
    QList<Results::QuestionStats> m_stats; // as the table shows them
    AttemptModel *m_model;
    AttemptFilter *m_filter;
    QTableView *m_attempts;
    QTableWidget *m_statistics;
    QPlainTextEdit *m_details;
    ChartWidget *m_gradeChart;
    ChartWidget *m_shareChart;
    QComboBox *m_class;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QLabel *m_summary;
    QLabel *m_skipped;
    QWidget *m_journalOff;
    QPushButton *m_journalOn;
};
