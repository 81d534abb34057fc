#pragma once
// The teacher's workbench: the question editor over the test of one folder at a time, under a
// main window with menus and a toolbar. It opens, creates and saves tests (nothing is written
// unless the teacher saves; leaving a changed test asks), checks them as the teacher types,
// imports and exports questions, keeps the test's options and shows its results journal, and
// starts the student program on the test. The open test itself (its tables, saving, recovery) is a
// TestSession; the tables are written only by save() and saveAs().

#include "forms/writeback.h"
#include "quiz/exchange.h"
#include "quiz/testchecker.h"
#include "workbench/classview.h"
#include "workbench/questioneditor.h"
#include "workbench/resultsview.h"
#include "workbench/testsession.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QToolBar;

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
    // Leaves the current test (asking about unsaved changes) and opens the one in `folder`;
    // false when the teacher stays on the current test or the folder can't be used.
    bool openFolder(const QString &folder);
    // Asks for the topic and writes a new empty test into `folder`, then opens it.
    bool createTestIn(const QString &folder);

    bool save();                        // the test as the editor holds it, into its tables
    bool saveAs(const QString &folder); // the test into another folder, which becomes its own
    bool revert();                      // back to the saved test, after asking
    void check();                       // shows the findings and gives them the focus
    void runTest();                     // saves, then starts the student program on the test

    // The questions of a file in `format` appended to the test (one undo step); what could not
    // come in is listed. False when nothing came in.
    bool importQuestions(Exchange::Format format, const QString &path);
    // The same, in the format the file's content shows, else in `chosen`; the report names the
    // format found.
    bool importRecognised(const QString &path, std::optional<Exchange::Format> chosen = {});
    // The test as the editor holds it, written to `path` in `format`.
    bool exportQuestions(Exchange::Format format, const QString &path);
    // A shortcut at `path` that starts the student program in the open test's folder.
    bool makeStudentShortcut(const QString &path);
    // The test's own options (the results journal), in a dialog that writes them when confirmed.
    void editOptions();
    // The results journal of the open test, in a window of its own beside the workbench.
    void showResults();
    ResultsView *resultsView() const { return m_results; }
    // A class across tests over `folders` (each a test or a folder of tests); without any, over
    // the folder holding the open test, else a folder the teacher chooses.
    void showClassView(const QStringList &folders = {});
    ClassView *classView() const { return m_classView; }
    // The open test as question sheets (`variants` shuffled variants, 1: as written) or as the
    // answer key, into print preview or a PDF file.
    void printTest(bool key, int variants);
    bool testToPdf(bool key, int variants, const QString &path);

    // At the program's end: true when work was left unsaved by the teacher's choice.
    bool finish();
    // Keeps the open test's unsaved state in the recovery copy (Recovery), if it changed since
    // the last time; a timer calls it every few seconds.
    void keepRecovery();

    QString folder() const { return m_session->folder(); }
    bool hasTest() const { return m_session->isOpen(); }
    // The open test apart from the windows.
    const TestSession &session() const { return *m_session; }
    bool isModified() const;
    QuestionEditor *editor() const { return m_editor; }
    QListWidget *findings() const;
    QPlainTextEdit *gradeTable() const;
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // The student program beside the editor, else the one on PATH; empty when there is none.
    static QString studentProgram();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenus();
    void placeOnScreen();
    void keepOnScreen();
    void chooseImport();
    void chooseExport();
    void chooseShortcut();
    void chooseSaveAs();
    QString topic() const;
    void report(const QString &title, const QString &summary, const QList<Exchange::Note> &notes);
    void chooseFolder();
    void choosePrint(bool key, bool toPdf);
    QString dialogFolder() const;
    void rememberDialogFolder(const QString &folder);
    void newTest();
    bool leaveTest();
    bool confirmDespiteErrors();
    bool confirmRenumbering();
    // Characters beyond the 8-bit code page that the files don't hold yet: what that means for
    // the older program, said once, with the stand-ins offered. False: not saved.
    bool confirmCharacters();
    // The pictures the test names that are not in `folder` yet, put there before the tables.
    bool storePictures(const QString &folder);
    bool writeDocument();
    WriteBack::Outcome writeTest();
    bool writeMarker();
    void loadEditor(bool keepHistory);
    void offerRecovery();
    void closeTest();
    void updateTitle();
    // The session's refusal to write into the test's folder said; false when it may.
    bool refuseWrite();
    // The owner file of a test on a share kept fresh; its loss said once.
    void refreshShare();

    QStackedWidget *m_stack = nullptr;
    QWidget *m_placeholder = nullptr; // the start page
    QuestionEditor *m_editor = nullptr;
    std::unique_ptr<TestSession> m_session;
    QList<QAction *> m_testActions; // only with a test open
    Launcher m_launcher;
    QPointer<ResultsView> m_results;
    QPointer<ClassView> m_classView;
    QTimer *m_recoveryTimer = nullptr;
    QTimer *m_shareTimer = nullptr; // keeps a share's owner file fresh
    bool m_shareLostTold = false;
    QString m_importFormat; // the format an import found, for its report
    bool m_placed = false;  // kept on the screen once, when first shown
    QSize m_placedSize;     // the size it was first given
    QToolBar *m_toolbar = nullptr;
    int m_toolbarTextWidth = 0; // the toolbar's width with text beside its icons
};
