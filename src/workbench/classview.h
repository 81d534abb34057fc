#pragma once
// A class across tests: students × tests over a folder of tests (or tests chosen one by one),
// with each student's last grade, her best and how many attempts, the averages per student and
// per test, filters by class and period, and export to CSV.

#include "quiz/classbook.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QTableWidget;

class ClassView : public QDialog
{
    Q_OBJECT

public:
    explicit ClassView(QWidget *parent = nullptr);

    // Reads the tests in `folders` (each a test or a folder of tests) and shows them.
    void showTests(const QStringList &folders);
    // Adds the tests of `folder` to those shown.
    void add(const QString &folder);
    // The table as shown, as CSV at `path` through the safe write; errors go to the general
    // error handler, false then.
    bool exportCsv(const QString &path);

    QTableWidget *table() const { return m_table; }
    QComboBox *classFilter() const { return m_class; }
    QDateEdit *fromDate() const { return m_from; }
    QDateEdit *toDate() const { return m_to; }
    const ClassBook::Book &book() const { return m_book; }

private:
    void rebuild();
    void chooseFolder();
    void chooseExport();

    QStringList m_folders;
    QList<ClassBook::Source> m_sources;
    ClassBook::Book m_book;
    QTableWidget *m_table;
    QComboBox *m_class;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QLabel *m_summary;
    QLabel *m_problems;
};
