#pragma once
// The teacher's workbench: the editor form (TForm2, unchanged) as the central widget of a main
// window with a menu bar, over the test of one folder at a time. It opens and creates tests, saves
// without closing, checks the test (findings beside the form), renumbers the questions and starts
// the student program on the test. Every write of the test goes through writeTest().

#include "add_test/writeback.h"
#include "data/exchange.h"
#include "data/testchecker.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QDockWidget;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTimer;
class TClientDataSet;
class TForm2;

class Workbench : public QMainWindow
{
    Q_OBJECT

public:
    // Starts the student program in a folder without waiting; false when it can't be started.
    using Launcher = std::function<bool(const QString &program, const QString &folder)>;

    explicit Workbench(QWidget *parent = nullptr);
    ~Workbench() override;

    // The start-up folder: opens its test, or offers to create one there when it has none.
    void start(const QString &folder);
    // Leaves the current test (writing it) and opens the one in `folder`; false when the teacher
    // stays on the current test or the folder can't be used.
    bool openFolder(const QString &folder);
    // Asks for the topic and writes a new empty test into `folder`, then opens it.
    bool createTestIn(const QString &folder);

    bool save();     // stores the record being edited and writes the changed tables
    void check();    // shows the findings and the grade table beside the form
    void renumber(); // 1..N in table order, the last flag on the last, the count in the header
    void runTest();  // saves, then starts the student program in the test's folder

    // The questions of a file in `format` appended to the open test and all renumbered; what could
    // not come in is listed. False when nothing came in.
    bool importQuestions(Exchange::Format format, const QString &path);
    // The open test as the window holds it, written to `path` in `format`.
    bool exportQuestions(Exchange::Format format, const QString &path);
    // A shortcut at `path` that starts the student program in the open test's folder.
    bool makeStudentShortcut(const QString &path);

    // At the program's end: one more try to write what is left unsaved, without asking; true
    // when work was left unsaved (here, or by the teacher's choice to quit without saving).
    bool finish();

    TForm2 *form() const { return m_form; }
    QString folder() const { return m_folder; }
    bool isModified() const;
    QListWidget *findings() const { return m_findings; }
    QLabel *gradeTable() const { return m_grades; }
    QDockWidget *checkPanel() const { return m_checkPanel; }
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // Keeps the open test's unsaved state in the recovery copy (Recovery), if it changed since
    // the last time; a timer calls it every few seconds.
    void keepRecovery();
    // Asks whether to restore the recovery copy of the test named; replaceable for tests.
    using RestoreQuestion = std::function<bool(const QString &test)>;
    void setRestoreQuestion(RestoreQuestion ask) { m_askRestore = std::move(ask); }
    // The student program beside the editor, else the one on PATH; empty when there is none.
    static QString studentProgram();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    void chooseImport();
    void chooseExport();
    void chooseShortcut();
    QString topic() const;
    void report(const QString &title, const QString &summary, const QList<Exchange::Note> &notes);
    void chooseFolder();
    void newTest();
    bool leaveTest();
    bool storeRecords();
    bool confirmDespiteErrors(const QString &action);
    WriteBack::Outcome writeTest();
    void closeTest();
    void showResult(const TestChecker::Result &result, bool reveal);
    void goToFinding(QListWidgetItem *item);
    void updateTitle();
    QList<TClientDataSet *> tables() const;

    TForm2 *m_form = nullptr;
    QString m_folder;
    QWidget *m_placeholder = nullptr;
    QDockWidget *m_checkPanel = nullptr;
    QListWidget *m_findings = nullptr;
    QLabel *m_grades = nullptr;
    QList<QAction *> m_testActions; // only with a test open
    Launcher m_launcher;
    bool m_unsaved = false; // the teacher left work unsaved
    QTimer *m_recoveryTimer = nullptr;
    RestoreQuestion m_askRestore;
    int m_changes = 0;     // table changes seen since the test was opened
    int m_keptChanges = 0; // of those, what the recovery copy holds
};
