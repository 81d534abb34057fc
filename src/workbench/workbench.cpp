/*
 * Runs the teacher's main window: a start page or the question editor in one stack, with menus, a
 * toolbar and a title that follow the open test. Opening goes through leaveTest(), closeTest() and
 * TestSession::open(), after which loadEditor() hands the session's reading to the editor. A save
 * goes the other way: questions to the teacher first, then pictures, the document into the tables,
 * the tables to disk and the marker. After each write the editor reads the tables back. The
 * session holds the test, the editor its unsaved document and undo history, and two timers that
 * run only while a test is open look after both.
 */
#include "workbench.h"

#include "folderdialog.h"
#include "guide.h"
#include "startpage.h"
#include "testsession.h"
#include "toolicons.h"

#include "desktop/shortcut.h"
#include "quiz/charactersupport.h"
#include "quiz/testdocument.h"
#include "quiz/testfolder.h"
#include "quiz/testoptions.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/sharelock.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"
#include "workbench/printing.h"
#include "workbench/questioncommands.h"
#include "workbench/questionmodel.h"
#include "workbench/testoptionsdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One name for the program everywhere: its titles, its message boxes ("Otsenka"), its menu
// entry and the guide.
const QString ProgramName = QStringLiteral("Otsenka");
// The whole title while no test is open; with one, updateTitle() builds the title from ProgramName
// instead.
const QString NoTestTitle = QStringLiteral("Otsenka — редактор тестов");
constexpr QSize PreferredSize(1100, 720);
// The frame a window manager puts around a window, at most: title bar and borders.
constexpr QMargins FrameAllowance(8, 40, 8, 8);
constexpr int ListedErrors = 12;         // a confirmation lists at most this many
constexpr int RecoveryIntervalMs = 3000; // the most a crash can lose of the teacher's work

// The launcher the constructor puts into m_launcher. The program gets no arguments: the test's
// folder reaches it only as its working directory. Being detached, it goes on running when the
// workbench closes.
bool startDetached(const QString &program, const QString &folder)
{
    return QProcess::startDetached(program, {}, folder);
}

// A folder with a table is opened, so that a missing one is named as every program names it.
bool holdsTable(const QString &folder)
{
    const TestFolder::Contents contents = TestFolder(folder).contents();
    return contents == TestFolder::Contents::Test || contents == TestFolder::Contents::Partial;
}

} // namespace

// Builds the start page, the editor and the timers, but opens no test: start() or a command does
// that. createMenus() has to come before placeOnScreen() and updateTitle(), since resizeEvent()
// uses the toolbar it makes. The timers are only set up here; openFolder() starts them and
// closeTest() stops them.
Workbench::Workbench(QWidget *parent)
    : QMainWindow(parent)
    , m_stack(new QStackedWidget(this))
    , m_editor(new QuestionEditor(this))
    , m_session(std::make_unique<TestSession>())
    , m_launcher(startDetached)
{
    auto *startPage = new StartPage(this);
    connect(startPage, &StartPage::createRequested, this, &Workbench::newTest);
    connect(startPage, &StartPage::classRequested, this, [this] { showClassView(); });
    // An empty folder from the start page means that the teacher wants to pick one, so the dialog
    // opens; a folder with a name is opened directly.
    connect(startPage, &StartPage::openRequested, this, [this](const QString &folder) {
        if (folder.isEmpty()) {
            chooseFolder();
        } else {
            openFolder(folder);
        }
    });
    m_placeholder = startPage;
    // A QStackedWidget shows the first widget added to it, so the start page goes in before the
    // editor.
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_editor);
    setCentralWidget(m_stack);
    // Each edit is counted for the recovery copy as well as shown in the title. The title also
    // follows cleanChanged below, because undoing back to the saved state takes the asterisk away
    // again.
    connect(m_editor, &QuestionEditor::changed, this, [this] {
        m_session->noteChange();
        updateTitle();
    });
    m_recoveryTimer = new QTimer(this);
    m_recoveryTimer->setInterval(RecoveryIntervalMs);
    connect(m_recoveryTimer, &QTimer::timeout, this, &Workbench::keepRecovery);
    m_shareTimer = new QTimer(this);
    m_shareTimer->setInterval(ShareLock::RefreshSeconds * 1000);
    connect(m_shareTimer, &QTimer::timeout, this, &Workbench::refreshShare);
    connect(m_editor->undoStack(), &QUndoStack::cleanChanged, this, &Workbench::updateTitle);

    createMenus();
    placeOnScreen();
    updateTitle();
}

// The first size: the preferred one, or less where the screen is smaller, leaving room for the
// window's frame, so nothing starts off-screen on a small one (1024 × 600 with a taskbar).
void Workbench::placeOnScreen()
{
    const QScreen *screen = this->screen();
    if (!screen) {
        resize(PreferredSize);
        m_placedSize = PreferredSize;
        return;
    }
    const QRect free = screen->availableGeometry();
    // The margins add up to 16 across and 48 down. With 1024 × 600 free the window gets 1008 × 552
    // and its frame fills the space exactly; with 1920 × 1080 free it keeps 1100 × 720, framed
    // 1116 × 768, and the frame goes 402 from the left and 156 from the top.
    const QSize size = PreferredSize.boundedTo(free.size().shrunkBy(FrameAllowance));
    resize(size);
    // Kept for keepOnScreen(), which moves and shrinks the window only while it still has this
    // size.
    m_placedSize = size;
    const QSize framed = size.grownBy(FrameAllowance);
    // A window's position is its frame's.
    move(free.left() + (free.width() - framed.width()) / 2,
         free.top() + (free.height() - framed.height()) / 2);
}

// The frame is known once the window is shown: a window manager's larger one still keeps the
// window on the screen.
void Workbench::keepOnScreen()
{
    const QScreen *screen = this->screen();
    // A size someone chose since is theirs.
    if (!screen || isMaximized() || isFullScreen() || size() != m_placedSize) {
        return;
    }
    const QRect free = screen->availableGeometry();
    QRect frame = frameGeometry();
    if (free.contains(frame)) {
        return;
    }
    // What the real frame adds to the window, measured now instead of taken from FrameAllowance.
    // The inner size may be at most the free space less this, and boundedTo() sees to it that the
    // window only shrinks here.
    const QSize margins = frame.size() - size();
    const QSize fitting = (free.size() - margins).boundedTo(size());
    resize(fitting);
    frame = frameGeometry();
    // QRect::right() is the last column inside the rectangle, not the one after it, hence the + 1.
    // With columns 0 to 1023 free and a frame 1000 wide, the left edge may lie from 0 to 24. The
    // rows below follow the same rule with bottom().
    frame.moveLeft(std::clamp(frame.left(), free.left(), free.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), free.top(), free.bottom() - frame.height() + 1));
    move(frame.topLeft());
}

// Chooses the toolbar's look by the window's new width against the width createMenus() measured
// with all texts showing. It reads m_toolbar without a check, so the toolbar must exist before the
// first resize event arrives.
void Workbench::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_toolbar->setToolButtonStyle(width() >= m_toolbarTextWidth ? Qt::ToolButtonTextBesideIcon
                                                                : Qt::ToolButtonIconOnly);
}

// Only the first showing checks the place; m_placed keeps a later hide and show from moving the
// window. The check waits for the event loop through a zero timer, because the frame's size isn't
// reliable yet inside the show event.
void Workbench::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        QTimer::singleShot(0, this, &Workbench::keepOnScreen);
    }
}

// Closes without asking: the question belongs to closeEvent() or finish()'s caller. It has to
// happen in the destructor's body, while the session, the editor and the actions closeTest()
// touches still exist.
Workbench::~Workbench()
{
    closeTest();
}

// Creates the actions, menus and toolbar once. Commands that need an open test are collected in
// m_testActions, which openFolder() enables and closeTest() disables together; a new command of
// that kind has to be appended there, or it stays available on the start page.
void Workbench::createMenus()
{
    // Adds one menu command. The object name is more than a label: the toolbar code below finds
    // "save" and "check" by it. An empty key sequence leaves the command without a shortcut.
    const auto action = [this](QMenu *menu,
                               const QString &text,
                               const QKeySequence &keys,
                               const char *name,
                               std::function<void()> handler) {
        QAction *a = menu->addAction(text);
        a->setShortcut(keys);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, std::move(handler));
        return a;
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("&Файл"));
    action(file, QStringLiteral("&Новый тест…"), QKeySequence::New, "newTest", [this] {
        newTest();
    });
    action(file, QStringLiteral("&Открыть папку теста…"), QKeySequence::Open, "openFolder", [this] {
        chooseFolder();
    });
    m_testActions.append(
        action(file, QStringLiteral("&Сохранить"), QKeySequence::Save, "save", [this] { save(); }));
    m_testActions.append(action(file,
                                QStringLiteral("Сохранить &как…"),
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                "saveAs",
                                [this] { chooseSaveAs(); }));
    m_testActions.append(
        action(file, QStringLiteral("&Вернуться к сохранённому"), {}, "revert", [this] {
            revert();
        }));
    file->addSeparator();
    m_testActions.append(
        action(file, QStringLiteral("&Запустить тест"), Qt::Key_F5, "runTest", [this] {
            runTest();
        }));
    file->addSeparator();
    m_testActions.append(action(file, QStringLiteral("&Импорт вопросов…"), {}, "import", [this] {
        chooseImport();
    }));
    m_testActions.append(action(file, QStringLiteral("&Экспорт вопросов…"), {}, "export", [this] {
        chooseExport();
    }));
    m_testActions.append(
        action(file, QStringLiteral("Создать &ярлык для учеников…"), {}, "studentShortcut", [this] {
            chooseShortcut();
        }));
    file->addSeparator();
    // Goes through close(), so closeEvent() asks about unsaved work just as it does for the
    // window's own button.
    action(file, QStringLiteral("В&ыход"), QKeySequence::Quit, "quit", [this] { close(); });

    // One undo history for the whole test: typing, the list's edits, the topic.
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Правка"));
    // The undo stack enables and disables these two actions and completes their texts itself, so
    // they stay out of m_testActions.
    QAction *undo = m_editor->undoStack()->createUndoAction(this, QStringLiteral("Отменить"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction *redo = m_editor->undoStack()->createRedoAction(this, QStringLiteral("Повторить"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addAction(undo);
    edit->addAction(redo);
    // The stack connected its own undo to this action when creating it, and Qt calls slots in the
    // order they were connected, so sayStep() runs when the step has already been taken.
    connect(undo, &QAction::triggered, m_editor, [this] { m_editor->sayStep(true); });
    connect(redo, &QAction::triggered, m_editor, [this] { m_editor->sayStep(false); });

    QMenu *question = menuBar()->addMenu(QStringLiteral("&Вопрос"));
    auto *toolbar = addToolBar(QStringLiteral("Вопросы"));
    toolbar->setObjectName(QStringLiteral("questionToolbar"));
    toolbar->setMovable(false);
    // A null entry in the editor's list stands for a separator in the menu. An action without an
    // icon goes into the menu only, the others into the toolbar as well.
    for (QAction *a : m_editor->questionActions()) {
        if (!a) {
            question->addSeparator();
            continue;
        }
        // Window-wide, now that a menu shows them.
        a->setShortcutContext(Qt::WindowShortcut);
        question->addAction(a);
        if (!a->icon().isNull()) {
            toolbar->addAction(a);
        }
        m_testActions.append(a);
    }

    QMenu *test = menuBar()->addMenu(QStringLiteral("&Тест"));
    m_testActions.append(
        action(test, QStringLiteral("&Проверить"), Qt::Key_F7, "check", [this] { check(); }));
    test->addSeparator();
    m_testActions.append(
        action(test, QStringLiteral("П&араметры теста…"), {}, "testOptions", [this] {
            editOptions();
        }));
    m_testActions.append(action(test,
                                QStringLiteral("&Результаты…"),
                                QKeySequence(Qt::CTRL | Qt::Key_R),
                                "results",
                                [this] { showResults(); }));
    // Not tied to the open test: a class's tests are many.
    action(test, QStringLiteral("&Класс по тестам…"), {}, "classView", [this] { showClassView(); });
    test->addSeparator();
    m_testActions.append(action(test,
                                QStringLiteral("П&ечать вопросов…"),
                                QKeySequence::Print,
                                "printQuestions",
                                [this] { choosePrint(false, false); }));
    m_testActions.append(
        action(test, QStringLiteral("Печать к&люча ответов…"), {}, "printKey", [this] {
            choosePrint(true, false);
        }));
    m_testActions.append(action(test, QStringLiteral("Вопросы в P&DF…"), {}, "questionsPdf", [this] {
        choosePrint(false, true);
    }));
    m_testActions.append(action(test, QStringLiteral("Ключ ответов в PD&F…"), {}, "keyPdf", [this] {
        choosePrint(true, true);
    }));
    // Disabled until a test is open; a disabled action's shortcut does nothing either, so F5 or F7
    // on the start page has no effect.
    for (QAction *a : m_testActions) {
        a->setEnabled(false);
    }

    // The toolbar: saving and checking around the question commands.
    const auto tool = [this](const char *name, ToolIcons::Kind kind, const QString &shortText) {
        QAction *a = findChild<QAction *>(QLatin1String(name));
        a->setIcon(ToolIcons::icon(kind));
        a->setIconText(shortText);
        return a;
    };
    // Saving and a separator go before the first question command, checking after the last. Were
    // the toolbar still empty, value(0) would give null, and inserting before null appends.
    QAction *first = toolbar->actions().value(0);
    toolbar->insertAction(first, tool("save", ToolIcons::Kind::Save, QStringLiteral("Сохранить")));
    toolbar->insertSeparator(first);
    toolbar->addSeparator();
    toolbar->addAction(tool("check", ToolIcons::Kind::Check, QStringLiteral("Проверить")));
    m_toolbar = toolbar;
    // Text beside the icons where the window has room for it, else the icons alone (their
    // tooltips still name them).
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Measured only now, with the last button added and the texts switched on; any earlier it
    // would come out too small, and resizeEvent() would show texts that don't fit.
    m_toolbarTextWidth = toolbar->sizeHint().width();
    // A screen reader says the command in full, not its short text.
    for (QAction *a : toolbar->actions()) {
        // Separators and actions without a widget are passed over. The name is the menu text
        // without its mnemonic sign and ellipsis: "&Проверить" is read as "Проверить".
        if (QWidget *button = a->isSeparator() ? nullptr : toolbar->widgetForAction(a)) {
            button->setAccessibleName(
                QString(a->text()).remove(QLatin1Char('&')).remove(QChar(0x2026)));
        }
    }

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Справка"));
    action(help, QStringLiteral("&Руководство"), QKeySequence::HelpContents, "guide", [this] {
        Guide::show(this);
    });

    // F10 opens the menu bar, as everywhere on the desktop.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        menuBar()->setActiveAction(menuBar()->actions().value(0));
    });
}

// The editor's part is an undo history away from its clean state; the session adds what the tables
// hold unsaved themselves. So this can be true although the teacher has nothing to undo.
bool Workbench::isModified() const
{
    return m_session->isModified(hasTest() && !m_editor->undoStack()->isClean());
}

QListWidget *Workbench::findings() const
{
    return m_editor->findingsList();
}

QPlainTextEdit *Workbench::gradeTable() const
{
    return m_editor->gradeLabel();
}

// Deals with the folder given at startup. An empty one leaves the start page, a missing one is
// reported, one with at least one of the two tables is opened, and for any other the teacher is
// asked. Only the first two buttons do something; cancelling leaves the start page showing.
void Workbench::start(const QString &folder)
{
    if (folder.isEmpty()) {
        return; // the start page: the teacher chooses where to work
    }
    if (!QFileInfo(folder).isDir()) {
        Application->ShowException(
            QStringLiteral("Папка \"%1\" не найдена").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    if (holdsTable(folder)) {
        openFolder(folder);
        return;
    }
    // Started from the desktop's menu, the folder is the home folder: opening another test is
    // offered beside creating one here.
    const int answer
        = MessageBox::ask(this,
                          QMessageBox::Question,
                          QStringLiteral("В папке \"%1\" нет теста. Создать в ней новый тест?")
                              .arg(QDir::toNativeSeparators(QDir(folder).absolutePath())),
                          {QStringLiteral("Создать тест здесь"),
                           QStringLiteral("Открыть папку теста…"),
                           QStringLiteral("Отмена")},
                          0,
                          2);
    if (answer == 0) {
        createTestIn(folder);
    } else if (answer == 1) {
        chooseFolder();
    }
}

void Workbench::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this,
                                                             QStringLiteral("Открыть папку теста"),
                                                             dialogFolder());
    if (folder.isEmpty()) {
        return;
    }
    // The parent is remembered, not the test's own folder, so the next dialog starts among the
    // neighbouring tests: after choosing /tests/one it starts in /tests. This happens even when
    // the folder turns out to hold no test.
    rememberDialogFolder(QFileInfo(folder).absolutePath());
    if (!holdsTable(folder)) {
        Application->ShowException(
            QStringLiteral("В папке \"%1\" нет теста (файлов \"%2\" и \"%3\"). Новый тест "
                           "создаётся командой \"Файл → Новый тест…\"")
                .arg(QDir::toNativeSeparators(folder),
                     TestFolder::HeaderFile,
                     TestFolder::QuestionFile));
        return;
    }
    openFolder(folder);
}

void Workbench::newTest()
{
    bool made = false;
    const QString folder = FolderDialog::choose(this,
                                                QStringLiteral("Папка для нового теста"),
                                                dialogFolder(),
                                                &made);
    if (!folder.isEmpty()) {
        rememberDialogFolder(QFileInfo(folder).absolutePath());
        // createTestIn() is also false when the test was created but could not be opened. rmdir()
        // removes only an empty folder, so the new test's files survive that case.
        if (!createTestIn(folder) && made) {
            QDir().rmdir(folder); // made for this test only, and still empty
        }
    }
}

// Asks for the topic, creates the test and opens it; true only when it is open in the end. The
// steps go from harmless to lasting: refusal, topic, leaving the open test, and only then the
// files.
bool Workbench::createTestIn(const QString &folder)
{
    // Refused before the teacher types anything: the folder's test is never overwritten.
    if (const QString refusal = TestFolder(folder).refusalToCreate(); !refusal.isEmpty()) {
        Application->ShowException(refusal);
        return false;
    }
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Новый тест"));
    // Where the test goes, said before the teacher types: a long path shortened in its middle.
    const QFontMetrics metrics(dialog.font());
    // Room for about sixty average characters, used both to shorten the path and as the least
    // width of the topic field, so the two line up.
    const int width = metrics.averageCharWidth() * 60;
    dialog.setLabelText(
        QStringLiteral("Новый тест в папке\n%1\n\nТема теста:")
            .arg(metrics.elidedText(QDir::toNativeSeparators(QDir(folder).absolutePath()),
                                    Qt::ElideMiddle,
                                    width)));
    dialog.setOkButtonText(QStringLiteral("Создать"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
        // Limits typing to the topic's length in the tables, so nothing is cut off afterwards.
        edit->setMaxLength(TestTables::TopicLength);
        edit->setMinimumWidth(width);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // Asked before anything is written: a cancel here leaves the chosen folder as it was.
    if (!leaveTest()) {
        return false;
    }
    // The flag is set as the last statement of the block, so it stays false when an exception ends
    // the block early. The other calls of Application->run() in this class tell success from
    // failure in the same way.
    bool created = false;
    Application->run([&] {
        TestFolder(folder).create(dialog.textValue().trimmed());
        created = true;
    });
    return created && openFolder(folder);
}

// Leaves and closes the present test, then opens the one in the folder; false leaves the window on
// the start page, or with the old test if the teacher cancelled leaving it. Closing comes before
// opening, so a failed opening doesn't bring the previous test back.
bool Workbench::openFolder(const QString &folder)
{
    if (!leaveTest()) {
        return false;
    }
    closeTest();
    bool opened = false;
    // Filled only when another program holds the folder for editing. That case is caught inside
    // the block and carried out of it, because it leads to a question and not to an error message;
    // other errors pass on to Application->run().
    std::optional<ShareLock::Owner> holder;
    Application->run([&] {
        try {
            m_session->open(folder);
            opened = true;
        } catch (const ShareLock::EHeld &held) {
            holder = held.owner;
        }
    });
    if (holder) {
        // Another teacher edits it on another computer: it can still be looked at, printed,
        // run and saved elsewhere.
        const int answer = MessageBox::ask(
            this,
            QMessageBox::Question,
            QStringLiteral("Тест в папке \"%1\" открыт для правки %2.\n\nОткрыть его только для "
                           "чтения? Изменения можно будет сохранить лишь в другую папку.")
                .arg(QDir::toNativeSeparators(folder), holder->describe()),
            {QStringLiteral("Открыть только для чтения"), QStringLiteral("Отмена")},
            0,
            1);
        if (answer == 0) {
            Application->run([&] {
                m_session->open(folder, TestSession::Access::ReadOnly);
                opened = true;
            });
        }
    }
    if (!opened) {
        return false;
    }
    loadEditor(false);
    offerRecovery();
    // Has to follow both the loading and the recovery: changed signals from filling the editor
    // would otherwise count as the teacher's edits. The recovery timer starts after it, from a
    // count of zero.
    m_session->resetChanges();
    m_recoveryTimer->start();
    m_shareLostTold = false;
    m_shareTimer->start();
    m_stack->setCurrentWidget(m_editor);
    for (QAction *a : m_testActions) {
        a->setEnabled(true);
    }
    m_editor->list()->setFocus(Qt::OtherFocusReason);
    updateTitle();
    // The list of recent tests is a convenience: failing to write it is mentioned in the status
    // bar, and the test stays open.
    try {
        StartPage::remember(m_session->folder());
    } catch (const std::exception &error) {
        statusBar()->showMessage(QStringLiteral("Список недавних тестов не записан: %1")
                                     .arg(QString::fromUtf8(error.what())),
                                 10000);
    }
    // Shown without a time limit, so it stays until another message takes its place, because the
    // usual settings apply as long as the problem lasts.
    if (const QString problem = m_session->options().problem; !problem.isEmpty()) {
        statusBar()->showMessage(
            QStringLiteral("Параметры теста не прочитаны, действуют обычные: %1").arg(problem));
    }
    return true;
}

// The editor over what the tables hold now: a new history for a test just opened, the same one
// after the document went into the tables.
void Workbench::loadEditor(bool keepHistory)
{
    // The new reading comes first, since the records in the editor's document refer to it. The
    // folder is set again each time because a save may have moved the test. Keeping the history
    // lets the teacher undo past a save; dropping it suits a document that has nothing to do with
    // the earlier steps.
    const TestDocument::Document document = m_session->read();
    const TestChecker::Test onDisk = m_session->onDisk();
    m_editor->setTestFolder(m_session->folder());
    if (keepHistory) {
        m_editor->reloadAfterSave(document, onDisk);
    } else {
        m_editor->load(document, onDisk, m_session->renumbering(document));
    }
}

// Work a crashed workbench left unsaved in this test, offered back.
void Workbench::offerRecovery()
{
    QString topic;
    if (!m_session->hasRecovery(&topic)) {
        return;
    }
    const int answer = MessageBox::ask(
        this,
        QMessageBox::Question,
        QStringLiteral("Восстановить несохранённые изменения теста «%1»?\n\nРедактор закрылся, не "
                       "сохранив их.")
            .arg(topic.isEmpty() ? QDir::toNativeSeparators(m_session->folder()) : topic),
        {QStringLiteral("Восстановить"), QStringLiteral("Отбросить")},
        0,
        1);
    // Any answer but the first, closing the question included, gives up the copy, so it isn't
    // offered again.
    if (answer != 0) {
        m_session->discardRecovery();
        return;
    }
    Application->run([&] {
        // The copy is read before the editor's load() is entered, so when reading it fails the
        // editor keeps the saved test loaded just before. The renumbering is worked out from the
        // test as saved, because it describes what a save will change in the files.
        m_editor->load(m_session->recovered(),
                       m_session->onDisk(),
                       m_session->renumbering(m_session->saved()));
        // Not saved yet: the window says so, and leaving asks.
        m_editor->undoStack()->resetClean();
    });
}

// Runs every three seconds while a test is open, and once more from writeTest() when the teacher
// gives up saving. The session writes only if edits came since the last copy, so idle ticks cost
// little. A failure goes to the status bar: a message box on each tick would make typing
// impossible.
void Workbench::keepRecovery()
{
    if (!hasTest() || !isModified()) {
        return;
    }
    try {
        m_session->keepRecovery(topic(), m_editor->document());
    } catch (const Exception &e) {
        statusBar()->showMessage(QStringLiteral("Копия несохранённых изменений не записана: %1")
                                     .arg(e.message()),
                                 10000);
    }
}

// Takes the window back to the start page without asking or saving; callers settle that first
// through leaveTest(). Calling it with no test open does nothing, so finish() followed by the
// destructor is fine. The timers stop first, so that no tick meets a closed session.
void Workbench::closeTest()
{
    if (!hasTest()) {
        return;
    }
    m_recoveryTimer->stop();
    m_shareTimer->stop();
    m_session->close();
    // The results view shows this test's folder and goes with it; the class view isn't tied to the
    // open test and stays.
    if (m_results) {
        delete m_results;
    }
    m_editor->load({}, {}, {});
    m_stack->setCurrentWidget(m_placeholder);
    for (QAction *a : m_testActions) {
        a->setEnabled(false);
    }
    updateTitle();
}

// True when the save may go on: there are no blocking errors, or the teacher saves in spite of
// them. The findings are shown before the question, so they are there to work on after going back.
// Going back is also what cancelling means, so saving a faulty test takes a deliberate click.
bool Workbench::confirmDespiteErrors()
{
    const TestSession::Blocking blocking = TestSession::blockingFindings(m_editor->result(),
                                                                         ListedErrors);
    if (blocking.count == 0) {
        return true;
    }
    QStringList listed = blocking.listed;
    // With 15 errors and a limit of 12, twelve are listed and the last line says "… и ещё 3".
    if (blocking.count > listed.size()) {
        listed.append(QStringLiteral("… и ещё %1").arg(blocking.count - listed.size()));
    }
    m_editor->showFindings();
    return MessageBox::ask(this,
                           QMessageBox::Warning,
                           QStringLiteral("В тесте есть ошибки: ученик застрянет или получит "
                                          "неверную оценку.\n\n%1\n\nСохранить тест с ошибками?")
                               .arg(listed.join(QLatin1Char('\n'))),
                           {QStringLiteral("Сохранить всё равно"),
                            QStringLiteral("Вернуться к тесту")},
                           1,
                           1)
           == 0;
}

// A test read with slips is renumbered by its first save: said once, before it happens.
bool Workbench::confirmRenumbering()
{
    const QStringList changes = m_session->renumberingToTell(m_editor->renumbering());
    if (changes.isEmpty()) {
        return true;
    }
    const int answer
        = MessageBox::ask(this,
                          QMessageBox::Information,
                          QStringLiteral(
                              "При сохранении порядок вопросов станет таким, как в списке:\n• %1.")
                              .arg(changes.join(QStringLiteral(";\n• "))),
                          {QStringLiteral("Сохранить"), QStringLiteral("Отмена")},
                          0,
                          1);
    // Counts as told only when the teacher agreed; after a cancel the next save asks again.
    m_session->setRenumberingTold(answer == 0);
    return answer == 0;
}

// Asks about characters that older programs can't show, and replaces them if the teacher wants. It
// can change the document, so save() and saveAs() call it before writeDocument(); a replacement
// made later would miss the tables.
bool Workbench::confirmCharacters()
{
    const TestDocument::Document &document = m_editor->document();
    const QStringList added = m_session->charactersToTell(document);
    if (added.isEmpty()) {
        return true;
    }
    const bool replaceable = std::any_of(added.begin(), added.end(), [](const QString &ch) {
        return CharacterSupport::hasStandIn(ch);
    });
    QStringList buttons{QStringLiteral("Сохранить как есть")};
    if (replaceable) {
        buttons.append(QStringLiteral("Заменить и сохранить"));
    }
    buttons.append(QStringLiteral("Отмена"));
    // The cancel button is always last, but its index varies: 1 with two buttons, 2 when replacing
    // is offered.
    const int cancel = int(buttons.size()) - 1;
    const int answer = MessageBox::ask(this,
                                       QMessageBox::Information,
                                       CharacterSupport::olderProgramNotice(added),
                                       buttons,
                                       0,
                                       cancel);
    if (answer == cancel) {
        return false;
    }
    m_session->setCharactersTold();
    // Cancelling has returned already, so 1 can only mean replacing here: with two buttons 1 was
    // the cancel index.
    if (answer == 1) {
        // One undo step: every text with its stand-ins.
        QUndoStack *undo = m_editor->undoStack();
        QuestionModel *model = m_editor->model();
        // Between beginMacro() and endMacro() the pushed commands become a single step. Each
        // push() carries out its command at once and hands it to the stack, which deletes it in
        // time.
        undo->beginMacro(QStringLiteral("замена знаков"));
        const QString topicText = CharacterSupport::withStandIns(document.topic);
        if (topicText != document.topic) {
            undo->push(new QuestionCommands::SetTopic(model, topicText));
        }
        for (int row = 0; row < document.questions.size(); ++row) {
            const TestDocument::Question q = document.questions[row];
            // Pushes a command only for a text that really changes. The field is -1 for the
            // question's own text, otherwise the answer's index from 0 up.
            const auto replace = [&](int field, const QString &before) {
                const QString after = CharacterSupport::withStandIns(before);
                if (after != before) {
                    undo->push(new QuestionCommands::EditText(model, row, field, before, after));
                }
            };
            replace(-1, q.text);
            for (int a = 0; a < TestDocument::AnswerCount; ++a) {
                replace(a, q.answers.value(a));
            }
        }
        undo->endMacro();
    }
    return true;
}

// Copies the pictures into the folder the test is about to be saved in, which for saveAs() isn't
// the open one. It runs before the tables are written, so that a saved test doesn't name a picture
// still to come; false stops the save.
bool Workbench::storePictures(const QString &folder)
{
    bool stored = false;
    Application->run([&] {
        m_session->storePictures(folder, m_editor->document(), m_editor->pendingPictures());
        stored = true;
    });
    return stored;
}

// The editor's document into the open tables; the editor then reads them back, so the records
// it refers to are the tables' own again.
bool Workbench::writeDocument()
{
    bool written = false;
    Application->run([&] {
        m_session->writeDocument(m_editor->document());
        written = true;
    });
    return written;
}

// The one place the test is written: both tables as one unit; a file changed on disk, or a
// failed write, is asked about (retry, another folder, quit without saving, back to editing).
WriteBack::Outcome Workbench::writeTest()
{
    WriteBack::Prompts prompts = WriteBack::dialogs(this);
    // A new folder typed by its name there too.
    prompts.otherFolder = [this] {
        return FolderDialog::choose(this, QStringLiteral("Сохранить тест в папку"), dialogFolder());
    };
    const WriteBack::Outcome outcome = m_session->write(prompts);
    // The editor still holds the unsaved document here, so the copy must be made before
    // closeTest() empties it.
    if (outcome == WriteBack::Outcome::Discarded) {
        // The teacher quits because the test can't be written: the edits are kept in the
        // recovery copy, offered back next time.
        m_session->leaveUnsaved();
        // Raises the edit count so that the session makes a copy even if no edit came since the
        // last one. Work just recovered, for example, counts as zero edits, and without this no
        // copy would be written.
        m_session->noteChange();
        keepRecovery();
        closeTest();
        return outcome;
    }
    // Back to editing with nothing left to write in either table is taken to mean that they were
    // read again from disk. If one still needs writing, the teacher's document is in them and
    // keeps its history.
    const bool reopened = outcome == WriteBack::Outcome::Editing
                          && !m_session->header().needsWrite()
                          && !m_session->questions().needsWrite();
    if (reopened) {
        // The teacher kept the other program's version: that is the test now.
        loadEditor(false);
    } else {
        loadEditor(true);
        if (outcome != WriteBack::Outcome::Saved) {
            // Still unsaved: the history must not say otherwise.
            m_editor->undoStack()->resetClean();
        }
    }
    updateTitle();
    return outcome;
}

// True when the test can't be written into its folder, and then the teacher has already been told
// why; callers just stop.
bool Workbench::refuseWrite()
{
    const QString refusal = m_session->refusalToWrite();
    if (refusal.isEmpty()) {
        return false;
    }
    Application->ShowException(refusal);
    return true;
}

// The session is asked before the flag is looked at, so the owner file is checked on each tick
// even after the loss was announced. The flag only keeps the message from coming back, until
// openFolder() clears it for the next test.
void Workbench::refreshShare()
{
    if (!hasTest() || m_session->refreshShare() || m_shareLostTold) {
        return;
    }
    // Said once, as soon as it is known, not first when a save is refused.
    m_shareLostTold = true;
    refuseWrite();
}

// True when the test on disk is what the editor shows, including when there was nothing to save.
// False covers refusal, a cancelled question, a failed write and quitting without saving; in the
// last case the test is closed, which leaveTest() tells apart by hasTest().
bool Workbench::save()
{
    if (!hasTest() || refuseWrite()) {
        return false;
    }
    // A test read with slips, or without its marker, is worth saving even unchanged: the save
    // mends them.
    if (!isModified() && m_editor->renumbering().isEmpty() && !m_session->markerMissing()) {
        return true;
    }
    // The order matters: questions first, so a cancel changes nothing on disk, then the pictures,
    // then the document into the tables. The first "no" ends the chain, and writeTest() isn't
    // reached.
    if (!confirmDespiteErrors() || !confirmRenumbering() || !confirmCharacters()
        || !storePictures(m_session->folder()) || !writeDocument()) {
        return false;
    }
    switch (writeTest()) {
    case WriteBack::Outcome::Saved:
        return writeMarker();
    case WriteBack::Outcome::Discarded:
        // writeTest() has closed the test by now, so closeEvent() finds nothing to ask about and
        // lets the window go.
        close(); // the teacher chose to quit without saving
        return false;
    case WriteBack::Outcome::Editing:
        return false;
    }
    return false;
}

// The student program refuses a test without its marker: the first save writes it, and says so.
bool Workbench::writeMarker()
{
    // Two flags for three results: an error, a marker that was there already, and one written now.
    // An error makes the save return false although the tables are on disk; markerMissing() then
    // lets the next save try again even without edits.
    bool written = false;
    bool failed = true;
    Application->run([&] {
        written = m_session->writeMissingMarker();
        failed = false;
    });
    if (failed) {
        return false;
    }
    if (!written) {
        statusBar()->showMessage(QStringLiteral("Тест сохранён."), 5000);
        return true;
    }
    // The folder has changed since the last reading, so the editor gets a new one; the undo
    // history stays.
    loadEditor(true);
    statusBar()->showMessage(QStringLiteral("Тест сохранён. Файла «%1» не было: он записан со "
                                            "значением «1», иначе программа ученика не откроет "
                                            "тест.")
                                 .arg(TestFolder::MarkerFile),
                             15000);
    return true;
}

// Saves the test into another folder, where it then lives. There is no refuseWrite() here on
// purpose of use: a test opened only for reading, or one whose owner file was lost, can still be
// saved this way.
bool Workbench::saveAs(const QString &folder)
{
    if (!hasTest()) {
        return false;
    }
    if (const QString refusal = TestSession::refusalToSaveAs(folder); !refusal.isEmpty()) {
        Application->ShowException(refusal);
        return false;
    }
    if (!confirmDespiteErrors() || !confirmCharacters() || !storePictures(folder)
        || !writeDocument()) {
        return false;
    }
    bool saved = false;
    Application->run([&] {
        m_session->saveAs(folder);
        saved = true;
    });
    if (!saved) {
        // The tables took the document but no new test came of it. The editor is put over the
        // tables again, and the history is marked unsaved so that the title and leaveTest() still
        // know of the work.
        loadEditor(true);
        m_editor->undoStack()->resetClean();
        return false;
    }
    loadEditor(true);
    statusBar()->showMessage(QStringLiteral("Тест сохранён в папку \"%1\".")
                                 .arg(QDir::toNativeSeparators(m_session->folder())),
                             10000);
    updateTitle();
    return true;
}

void Workbench::chooseSaveAs()
{
    bool made = false;
    const QString folder = FolderDialog::choose(this,
                                                QStringLiteral("Сохранить тест в папку"),
                                                dialogFolder(),
                                                &made);
    if (!folder.isEmpty()) {
        rememberDialogFolder(QFileInfo(folder).absolutePath());
        // A folder made in the dialog is removed after a failed save only if it is empty: once
        // pictures have been copied into it, rmdir() fails and it stays.
        if (!saveAs(folder) && made) {
            QDir().rmdir(folder);
        }
    }
}

// Goes back to the files on disk and asks first only if something would be lost. The editor is
// loaded with a new history, so the dropped edits can't be reached by undo. When reading fails,
// the editor is left as it was.
bool Workbench::revert()
{
    if (!hasTest()) {
        return false;
    }
    if (isModified()
        && MessageBox::ask(this,
                           QMessageBox::Question,
                           QStringLiteral("Отменить все изменения теста «%1» и вернуться к "
                                          "сохранённому?")
                               .arg(topic()),
                           {QStringLiteral("Вернуться к сохранённому"), QStringLiteral("Отмена")},
                           1,
                           1)
               != 0) {
        return false;
    }
    bool reopened = false;
    Application->run([&] {
        m_session->revert();
        reopened = true;
    });
    if (reopened) {
        loadEditor(false);
    }
    updateTitle();
    return reopened;
}

// Closes without a question and reports whether work was left unsaved during the run; the session
// keeps that mark after the test is closed.
bool Workbench::finish()
{
    closeTest();
    return m_session->leftUnsaved();
}

// True when the open test may be left; it doesn't close the test after the first two answers,
// which is up to the caller. False, after a cancel or a save that didn't succeed, must stop
// whatever the caller was about to do.
bool Workbench::leaveTest()
{
    if (!hasTest() || !isModified()) {
        return true;
    }
    const int answer
        = MessageBox::ask(this,
                          QMessageBox::Question,
                          QStringLiteral("Сохранить изменения в тесте «%1»?").arg(topic()),
                          {QStringLiteral("Сохранить"),
                           QStringLiteral("Не сохранять"),
                           QStringLiteral("Отмена")},
                          0,
                          2);
    if (answer == 0) {
        // A save that ended in quitting without saving has closed the test: leaving is done.
        return save() || !hasTest();
    }
    // The teacher gave the changes up, so the recovery copy goes too; otherwise the next opening
    // would offer them as work lost in a crash.
    if (answer == 1) {
        m_session->leaveUnsaved();
        m_session->discardRecovery();
        return true;
    }
    return false;
}

void Workbench::editOptions()
{
    if (!hasTest() || refuseWrite()) {
        return;
    }
    // The dialog gets the folder and the undo history, not the tables, so options don't pass
    // through save(); that is why writing is checked here first. It is told how many questions the
    // editor holds now, unsaved ones included.
    auto *dialog = new TestOptionsDialog(m_session->folder(),
                                         this,
                                         int(m_editor->document().questions.size()),
                                         m_editor->undoStack());
    // After each change the options are read anew through the session, so the editor works with
    // what was really stored.
    dialog->setOnChange([this] { m_editor->setOptions(m_session->options()); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        statusBar()->showMessage(QStringLiteral("Параметры теста сохранены."), 10000);
    });
    // open() returns at once and leaves the dialog on screen, so it lives on the heap and deletes
    // itself when closed.
    dialog->open();
}

void Workbench::showResults()
{
    if (!hasTest()) {
        return;
    }
    // One view per test: another test's view is closed, the same test's brought up to date.
    if (m_results && m_results->folder() != m_session->folder()) {
        delete m_results;
    }
    if (!m_results) {
        m_results = new ResultsView(m_session->folder(), this);
        m_results->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_results->reload();
    }
    m_results->show();
    m_results->raise();
    m_results->activateWindow();
}

// Picks the folders in turn: those passed in, those around the open test, or one the teacher
// chooses. An existing view is reused with the new folders.
void Workbench::showClassView(const QStringList &folders)
{
    QStringList chosen = folders;
    if (chosen.isEmpty() && hasTest()) {
        // A teacher keeps a class's tests side by side: the open test's own folder holds them.
        const QString parent = QFileInfo(m_session->folder()).absolutePath();
        // With /class/one open and another test beside it, the view gets /class and covers both;
        // if /class/one is the only test there, it gets just that folder.
        chosen = ClassBook::testFolders(parent).size() > 1 ? QStringList{parent}
                                                           : QStringList{m_session->folder()};
    }
    if (chosen.isEmpty()) {
        const QString folder = QFileDialog::getExistingDirectory(this,
                                                                 QStringLiteral(
                                                                     "Папка с тестами класса"),
                                                                 dialogFolder());
        if (folder.isEmpty()) {
            return;
        }
        // The folder itself is remembered here, not its parent as for a single test, because it is
        // the one that holds the tests.
        rememberDialogFolder(folder);
        chosen = {folder};
    }
    if (!m_classView) {
        m_classView = new ClassView(this);
        m_classView->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_classView->showTests(chosen);
    m_classView->show();
    m_classView->raise();
    m_classView->activateWindow();
}

// Prints the document as the editor has it, unsaved edits included, with the options stored for
// the test. The key and the question sheet must be given the same number of variants to match.
void Workbench::printTest(bool key, int variants)
{
    if (!hasTest()) {
        return;
    }
    Application->run([&] {
        const TestDocument::Document &test = m_editor->document();
        const TestOptions::Options options = m_session->options().options;
        Printing::preview(key ? Printing::answerKey(test, variants, options)
                              : Printing::questionSheet(test, variants, options),
                          this);
    });
}

// Makes the same pages as printTest() but writes them to the path without a preview. True only
// when savePdf() ended without an exception.
bool Workbench::testToPdf(bool key, int variants, const QString &path)
{
    if (!hasTest()) {
        return false;
    }
    bool written = false;
    Application->run([&] {
        const TestDocument::Document &test = m_editor->document();
        const TestOptions::Options options = m_session->options().options;
        Printing::savePdf(key ? Printing::answerKey(test, variants, options)
                              : Printing::questionSheet(test, variants, options),
                          path);
        written = true;
    });
    return written;
}

void Workbench::choosePrint(bool key, bool toPdf)
{
    bool ok = false;
    // Starts at 1 and accepts 1 to 99, so the printing code gets at least one variant from here.
    // Cancelling shows only in the flag, because the number returned then is the starting value.
    const int variants
        = QInputDialog::getInt(this,
                               key ? QStringLiteral("Ключ ответов")
                                   : QStringLiteral("Вопросы теста"),
                               QStringLiteral(
                                   "Сколько вариантов (1 — вопросы и ответы по порядку теста;\n"
                                   "больше — в каждом варианте свой порядок, по номеру варианта):"),
                               1,
                               1,
                               99,
                               1,
                               &ok);
    if (!ok) {
        return;
    }
    if (!toPdf) {
        printTest(key, variants);
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this,
                                                      QStringLiteral("Сохранить в PDF"),
                                                      QDir(m_session->folder())
                                                          .filePath(
                                                              key ? QStringLiteral("ключ.pdf")
                                                                  : QStringLiteral("вопросы.pdf")),
                                                      QStringLiteral("Документ PDF (*.pdf)"));
    if (!path.isEmpty()) {
        testToPdf(key, variants, path);
    }
}

void Workbench::check()
{
    if (hasTest()) {
        m_editor->showFindings();
    }
}

// A path that isn't absolute counts as not found and becomes an empty string, the one sign
// runTest() checks for.
QString Workbench::studentProgram()
{
    const QString program = Shortcut::studentProgram();
    return QFileInfo(program).isAbsolute() ? program : QString();
}

// The topic as it stands in the editor, which may not be saved yet.
QString Workbench::topic() const
{
    return m_editor->document().topic;
}

// Runs what is on disk, so an editable test is saved first; with nothing to save, save() is true
// at once. A read-only test without edits skips the save. A read-only one with edits goes into
// save(), which tells why it can't be written, and nothing is started.
void Workbench::runTest()
{
    // A test open only for reading runs as it is on disk.
    if (!hasTest() || (!(m_session->readOnly() && !isModified()) && !save())) {
        return;
    }
    const QString program = studentProgram();
    if (program.isEmpty()) {
        Application->ShowException(QStringLiteral("Программа ученика \"otsenka\" не найдена ни "
                                                  "рядом с редактором, ни в PATH"));
        return;
    }
    if (!m_launcher(program, m_session->folder())) {
        // The launcher only says yes or no, so the likely reason is looked up afterwards: the file
        // is gone, it isn't marked executable, or else the system refused.
        const QFileInfo info(program);
        Application->ShowException(QStringLiteral("Не удаётся запустить \"%1\": %2")
                                       .arg(QDir::toNativeSeparators(program),
                                            !info.exists() ? QStringLiteral("файла нет")
                                            : !info.isExecutable()
                                                ? QStringLiteral("файл не отмечен как исполняемый")
                                                : QStringLiteral("система отказала в запуске")));
    }
}

// The window closes only if leaveTest() agrees; ignoring the event keeps it open with the test
// untouched.
void Workbench::closeEvent(QCloseEvent *event)
{
    if (leaveTest()) {
        closeTest();
        event->accept();
    } else {
        event->ignore();
    }
}

void Workbench::updateTitle()
{
    if (!hasTest()) {
        setWindowTitle(NoTestTitle);
        return;
    }
    QString shownTopic = topic();
    if (shownTopic.isEmpty()) {
        shownTopic = QStringLiteral("Без темы");
    }
    QString state = isModified() ? QStringLiteral(" *") : QString();
    if (m_session->readOnly()) {
        state += QStringLiteral(" — только чтение");
    }
    // Gives, for example, "Otsenka — Дроби — /tests/one * — только чтение" for a read-only test
    // with edits. The four texts go into one arg() call, which fills the places in a single pass,
    // so a "%1" typed in the topic stays as it is.
    setWindowTitle(
        QStringLiteral("%1 — %2 — %3%4")
            .arg(ProgramName, shownTopic, QDir::toNativeSeparators(m_session->folder()), state));
}
