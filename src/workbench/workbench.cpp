#include "workbench.h"

#include "add_test/tform2.h"
#include "recovery.h"
#include "ui_tform2.h"

#include "data/testtables.h"
#include "desktop/shortcut.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/textfile.h"
#include "widgets/application.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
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
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

namespace {

const QString NoTestTitle = QStringLiteral("Конструктор тестов");
constexpr int RecoveryIntervalMs = 3000; // the most a crash can lose of the teacher's work
constexpr int TopicLength = 100;         // the header's `name_test` as new tests write it
constexpr int ListedErrors = 12;         // a confirmation lists at most this many

bool startDetached(const QString &program, const QString &folder)
{
    return QProcess::startDetached(program, {}, folder);
}

// The file dialogs' filters, one per exchange format.
struct FormatFilter
{
    Exchange::Format format;
    const char *filter;
    const char *suffix;
};
const FormatFilter FormatFilters[] = {
    {Exchange::Format::Text, "Вопросы, простой текст (*.txt)", ".txt"},
    {Exchange::Format::Gift, "GIFT (*.gift *.txt)", ".gift"},
    {Exchange::Format::Aiken, "Aiken (*.txt)", ".txt"},
    {Exchange::Format::MoodleXml, "Moodle XML (*.xml)", ".xml"},
};

QString filterList()
{
    QStringList filters;
    for (const FormatFilter &f : FormatFilters) {
        filters.append(QString::fromUtf8(f.filter));
    }
    return filters.join(QStringLiteral(";;"));
}

const FormatFilter &filterNamed(const QString &filter)
{
    for (const FormatFilter &f : FormatFilters) {
        if (filter == QString::fromUtf8(f.filter)) {
            return f;
        }
    }
    return FormatFilters[0];
}

bool holdsTable(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo::exists(dir.filePath(TestTables::HeaderFile))
           || QFileInfo::exists(dir.filePath(TestTables::QuestionFile));
}

} // namespace

Workbench::Workbench(QWidget *parent)
    : QMainWindow(parent)
    , m_launcher(startDetached)
{
    m_placeholder
        = new QLabel(QStringLiteral(
                         "Откройте папку теста (Ctrl+O) или создайте новый тест (Ctrl+N)."),
                     this);
    static_cast<QLabel *>(m_placeholder)->setAlignment(Qt::AlignCenter);
    setCentralWidget(m_placeholder);

    m_checkPanel = new QDockWidget(QStringLiteral("Проверка теста"), this);
    m_checkPanel->setObjectName(QStringLiteral("checkPanel"));
    m_checkPanel->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto *panel = new QWidget(m_checkPanel);
    auto *layout = new QVBoxLayout(panel);
    m_findings = new QListWidget(panel);
    m_findings->setObjectName(QStringLiteral("findings"));
    m_findings->setWordWrap(true);
    m_grades = new QLabel(panel);
    m_grades->setObjectName(QStringLiteral("grades"));
    m_grades->setWordWrap(true);
    layout->addWidget(m_findings, 1);
    layout->addWidget(m_grades);
    m_checkPanel->setWidget(panel);
    addDockWidget(Qt::RightDockWidgetArea, m_checkPanel);
    m_checkPanel->hide();
    connect(m_findings, &QListWidget::itemActivated, this, &Workbench::goToFinding);

    m_recoveryTimer = new QTimer(this);
    m_recoveryTimer->setInterval(RecoveryIntervalMs);
    connect(m_recoveryTimer, &QTimer::timeout, this, &Workbench::keepRecovery);
    m_askRestore = [this](const QString &test) {
        QMessageBox box(QMessageBox::Question,
                        Application->Title,
                        QStringLiteral("Восстановить несохранённые изменения теста «%1»?\n\n"
                                       "Редактор закрылся, не сохранив их.")
                            .arg(test),
                        QMessageBox::NoButton,
                        this);
        box.setTextFormat(Qt::PlainText);
        QPushButton *restore = box.addButton(QStringLiteral("Восстановить"),
                                             QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Отбросить"), QMessageBox::DestructiveRole);
        box.setDefaultButton(restore);
        box.exec();
        return box.clickedButton() == restore;
    };

    createMenus();
    // The editor form's client area between the menu bar and the status bar, which tells what an
    // import, export or shortcut did.
    resize(896, 599 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    updateTitle();
}

Workbench::~Workbench()
{
    closeTest();
}

void Workbench::createMenus()
{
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
    action(file, QStringLiteral("В&ыход"), QKeySequence::Quit, "quit", [this] { close(); });

    QMenu *test = menuBar()->addMenu(QStringLiteral("&Тест"));
    m_testActions.append(
        action(test, QStringLiteral("&Проверить"), Qt::Key_F7, "check", [this] { check(); }));
    m_testActions.append(
        action(test, QStringLiteral("Пере&нумеровать вопросы"), {}, "renumber", [this] {
            renumber();
        }));
    for (QAction *a : m_testActions) {
        a->setEnabled(false);
    }
}

QList<TClientDataSet *> Workbench::tables() const
{
    QList<TClientDataSet *> open;
    if (m_form) {
        for (TClientDataSet *table : {m_form->ClientDataSet1, m_form->ClientDataSet2}) {
            if (table->Active()) {
                open.append(table);
            }
        }
    }
    return open;
}

bool Workbench::isModified() const
{
    for (TClientDataSet *table : tables()) {
        if (table->ChangeCount() > 0 || table->State() == TDataSetState::Edit
            || table->State() == TDataSetState::Insert) {
            return true;
        }
    }
    return false;
}

void Workbench::start(const QString &folder)
{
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
    QMessageBox box(QMessageBox::Question,
                    Application->Title,
                    QStringLiteral("В папке \"%1\" нет теста. Создать в ней новый тест?")
                        .arg(QDir::toNativeSeparators(QDir(folder).absolutePath())),
                    QMessageBox::NoButton,
                    this);
    QPushButton *create = box.addButton(QStringLiteral("Создать тест здесь"),
                                        QMessageBox::AcceptRole);
    QPushButton *open = box.addButton(QStringLiteral("Открыть папку теста…"),
                                      QMessageBox::ActionRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(create);
    box.exec();
    if (box.clickedButton() == create) {
        createTestIn(folder);
    } else if (box.clickedButton() == open) {
        chooseFolder();
    }
}

void Workbench::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this,
                                                             QStringLiteral("Открыть папку теста"),
                                                             m_folder.isEmpty()
                                                                 ? QDir::currentPath()
                                                                 : m_folder);
    if (folder.isEmpty()) {
        return;
    }
    if (!holdsTable(folder)) {
        Application->ShowException(
            QStringLiteral("В папке \"%1\" нет теста (файлов \"%2\" и \"%3\"). Новый тест "
                           "создаётся командой \"Файл → Новый тест…\"")
                .arg(QDir::toNativeSeparators(folder),
                     TestTables::HeaderFile,
                     TestTables::QuestionFile));
        return;
    }
    openFolder(folder);
}

void Workbench::newTest()
{
    const QString folder
        = QFileDialog::getExistingDirectory(this,
                                            QStringLiteral("Папка для нового теста"),
                                            m_folder.isEmpty() ? QDir::currentPath() : m_folder);
    if (!folder.isEmpty()) {
        createTestIn(folder);
    }
}

bool Workbench::createTestIn(const QString &folder)
{
    // Refused before the teacher types anything: the folder's test is never overwritten.
    if (holdsTable(folder)) {
        Application->run([&] { TestTables::createTest(folder, {}); });
        return false;
    }
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Новый тест"));
    dialog.setLabelText(QStringLiteral("Тема теста:"));
    dialog.setOkButtonText(QStringLiteral("Создать"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (auto *edit = dialog.findChild<QLineEdit *>()) {
        edit->setMaxLength(TopicLength);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    if (!leaveTest()) {
        return false;
    }
    bool created = false;
    Application->run([&] {
        TestTables::createTest(folder, dialog.textValue().trimmed());
        created = true;
    });
    return created && openFolder(folder);
}

bool Workbench::openFolder(const QString &folder)
{
    if (!leaveTest()) {
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        const int error = errno;
        Application->ShowException(QStringLiteral("Не удаётся перейти в папку \"%1\": %2")
                                       .arg(QDir::toNativeSeparators(folder),
                                            !QFileInfo::exists(folder) ? QStringLiteral("её нет")
                                            : !QFileInfo(folder).isDir()
                                                ? QStringLiteral("это не папка")
                                                : TextFile::reason(error)));
        return false;
    }
    closeTest();
    m_folder = QDir::currentPath();
    // The form opens the tables of the current folder, as the student program does.
    m_form = new TForm2(this);
    m_form->setWindowFlags(Qt::Widget);
    takeCentralWidget(); // the placeholder stays ours, hidden
    m_placeholder->hide();
    setCentralWidget(m_form);
    m_form->show();
    for (TClientDataSet *table : {m_form->ClientDataSet1, m_form->ClientDataSet2}) {
        connect(table, &TClientDataSet::stateChanged, this, &Workbench::updateTitle);
        connect(table, &TClientDataSet::dataChanged, this, &Workbench::updateTitle);
        connect(table, &TClientDataSet::dataChanged, this, [this] { ++m_changes; });
    }
    // Work a crashed workbench left unsaved in this test, offered back.
    QString recovered;
    if (Recovery::exists(m_folder, &recovered)) {
        if (m_askRestore(recovered.isEmpty() ? QDir::toNativeSeparators(m_folder) : recovered)) {
            Application->run([&] {
                Recovery::restore(m_folder, *m_form->ClientDataSet1, *m_form->ClientDataSet2);
                m_form->ClientDataSet2->First();
            });
        } else {
            Recovery::discard(m_folder);
        }
    }
    m_changes = m_keptChanges = 0;
    m_recoveryTimer->start();
    for (QAction *a : m_testActions) {
        a->setEnabled(true);
    }
    m_findings->clear();
    m_grades->clear();
    m_checkPanel->hide();
    updateTitle();
    return true;
}

void Workbench::closeTest()
{
    if (!m_form) {
        return;
    }
    // Written by leaveTest already: closing finds nothing changed, unless a file was removed.
    m_recoveryTimer->stop();
    TForm2 *form = m_form;
    m_form = nullptr;
    form->disconnect(this);
    for (TClientDataSet *table : {form->ClientDataSet1, form->ClientDataSet2}) {
        table->disconnect(this);
    }
    if (centralWidget() == form) {
        takeCentralWidget();
    }
    delete form;
    setCentralWidget(m_placeholder);
    m_placeholder->show();
    for (QAction *a : m_testActions) {
        a->setEnabled(false);
    }
    m_folder.clear();
    updateTitle();
}

bool Workbench::storeRecords()
{
    bool stored = true;
    for (TClientDataSet *table : tables()) {
        bool done = false;
        Application->run([table, &done] {
            table->CheckBrowseMode();
            done = true;
        });
        stored = stored && done;
    }
    updateTitle();
    return stored;
}

bool Workbench::confirmDespiteErrors(const QString &action)
{
    const TestChecker::Result result = TestChecker::check(
        TestChecker::fromTables(*m_form->ClientDataSet1, *m_form->ClientDataSet2, m_folder));
    // The panel opens by itself only when there is something to mend.
    showResult(result, result.errorCount() > 0);
    if (result.errorCount() == 0) {
        return true;
    }
    QStringList listed;
    for (const TestChecker::Finding &finding : result.findings) {
        if (finding.severity == TestChecker::Severity::Error && listed.size() < ListedErrors) {
            listed.append(QStringLiteral("• ") + finding.message);
        }
    }
    if (result.errorCount() > listed.size()) {
        listed.append(QStringLiteral("… и ещё %1").arg(result.errorCount() - listed.size()));
    }
    QMessageBox box(QMessageBox::Warning,
                    Application->Title,
                    QStringLiteral("В тесте есть ошибки: ученик застрянет или получит неверную "
                                   "оценку.\n\n%1\n\n%2")
                        .arg(listed.join(QLatin1Char('\n')), action),
                    QMessageBox::NoButton,
                    this);
    QPushButton *anyway = box.addButton(QStringLiteral("Сохранить всё равно"),
                                        QMessageBox::AcceptRole);
    QPushButton *back = box.addButton(QStringLiteral("Вернуться к тесту"), QMessageBox::RejectRole);
    box.setTextFormat(Qt::PlainText); // findings quote the test's texts
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    return box.clickedButton() == anyway;
}

// The one place the test is written: both tables as one unit; a file changed on disk, or a
// failed write, is asked about (retry, another folder, quit without saving, back to editing).
WriteBack::Outcome Workbench::writeTest()
{
    TClientDataSet &header = *m_form->ClientDataSet1;
    TClientDataSet &questions = *m_form->ClientDataSet2;
    const WriteBack::Outcome outcome = WriteBack::save(header, questions, WriteBack::dialogs(this));
    if (outcome != WriteBack::Outcome::Editing) {
        Recovery::discard(m_folder); // saved, or the teacher chose to drop it
    }
    if (outcome == WriteBack::Outcome::Discarded) {
        header.closeWithoutWriting();
        questions.closeWithoutWriting();
        m_unsaved = true;
    }
    // Saved into another folder: the test lives there now.
    const QString folder = header.FileName().isEmpty()
                               ? m_folder
                               : QFileInfo(header.FileName()).absolutePath();
    if (folder != m_folder && QDir::setCurrent(folder)) {
        m_folder = folder;
    }
    updateTitle();
    return outcome;
}

bool Workbench::finish()
{
    if (m_form) {
        TClientDataSet &header = *m_form->ClientDataSet1;
        TClientDataSet &questions = *m_form->ClientDataSet2;
        if (header.needsWrite() || questions.needsWrite()) {
            Application->run([&] { TestTables::writeBack(header, questions); });
            if (header.needsWrite() || questions.needsWrite()) {
                m_unsaved = true;
                keepRecovery(); // nothing lost: offered back next time
                header.closeWithoutWriting();
                questions.closeWithoutWriting();
            } else {
                Recovery::discard(m_folder);
            }
        }
    }
    closeTest();
    return m_unsaved;
}

void Workbench::keepRecovery()
{
    if (!m_form || m_changes == m_keptChanges || !isModified()) {
        return;
    }
    try {
        Recovery::keep(m_folder, *m_form->ClientDataSet1, *m_form->ClientDataSet2);
        m_keptChanges = m_changes;
    } catch (const Exception &e) {
        statusBar()->showMessage(QStringLiteral("Копия несохранённых изменений не записана: %1")
                                     .arg(e.message()),
                                 10000);
    }
}

bool Workbench::leaveTest()
{
    if (!m_form) {
        return true;
    }
    if (!storeRecords()) {
        return false;
    }
    if (!isModified()) {
        return true;
    }
    // "Quit without saving" leaves the test as the teacher asked.
    return confirmDespiteErrors(QStringLiteral("Сохранить изменения теста с ошибками?"))
           && writeTest() != WriteBack::Outcome::Editing;
}

bool Workbench::save()
{
    if (!m_form || !storeRecords()) {
        return false;
    }
    if (!isModified()) {
        return true;
    }
    if (!confirmDespiteErrors(QStringLiteral("Сохранить тест с ошибками?"))) {
        return false;
    }
    switch (writeTest()) {
    case WriteBack::Outcome::Saved:
        return true;
    case WriteBack::Outcome::Discarded:
        close(); // the teacher chose to quit without saving
        return false;
    case WriteBack::Outcome::Editing:
        return false;
    }
    return false;
}

void Workbench::check()
{
    if (!m_form || !storeRecords()) {
        return;
    }
    showResult(TestChecker::check(TestChecker::fromTables(*m_form->ClientDataSet1,
                                                          *m_form->ClientDataSet2,
                                                          m_folder)),
               true);
}

void Workbench::showResult(const TestChecker::Result &result, bool reveal)
{
    m_findings->clear();
    const QIcon errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const TestChecker::Finding &finding : result.findings) {
        const bool error = finding.severity == TestChecker::Severity::Error;
        auto *item = new QListWidgetItem(error ? errorIcon : warningIcon, finding.message);
        item->setData(Qt::UserRole, finding.record);
        item->setData(Qt::UserRole + 1, finding.code);
        item->setToolTip(finding.code);
        m_findings->addItem(item);
    }
    if (result.findings.isEmpty()) {
        m_findings->addItem(QStringLiteral("Ошибок не найдено."));
    }
    if (result.count) {
        m_grades->setText(QStringLiteral("Оценки при %1 вопросах (верных ответов):\n%2")
                              .arg(*result.count)
                              .arg(TestChecker::gradeTableText(result).join(QLatin1Char('\n'))));
    } else {
        m_grades->setText(QStringLiteral("Оценки не посчитать: нет количества вопросов."));
    }
    if (reveal && !m_checkPanel->isVisible()) {
        // The form keeps its size; the window grows by the panel.
        const int formWidth = centralWidget()->width();
        m_checkPanel->show();
        layout()->activate();
        resize(width() + formWidth - centralWidget()->width(), height());
    }
}

void Workbench::goToFinding(QListWidgetItem *item)
{
    if (!m_form || !item) {
        return;
    }
    Ui::TForm2 &ui = *m_form->ui();
    const QString code = item->data(Qt::UserRole + 1).toString();
    if (code.startsWith(QLatin1String("header-")) || code == QLatin1String("count-mismatch")) {
        ui.DBEdit6->setFocus();
        return;
    }
    const int record = item->data(Qt::UserRole).toInt();
    if (record < 1 || !storeRecords()) {
        return;
    }
    Application->run([&] { m_form->ClientDataSet2->setRecNo(record); });
    ui.DBCtrlGrid1->setFocus();
}

void Workbench::renumber()
{
    if (!m_form || !storeRecords()) {
        return;
    }
    TClientDataSet &questions = *m_form->ClientDataSet2;
    TClientDataSet &header = *m_form->ClientDataSet1;
    const int count = questions.Active() ? questions.RecordCount() : 0;
    if (count == 0) {
        Application->ShowException(QStringLiteral("В тесте нет вопросов"));
        return;
    }
    const auto answer = QMessageBox::question(
        this,
        Application->Title,
        QStringLiteral("Пронумеровать вопросы от 1 до %1 в том порядке, в каком они стоят в "
                       "списке, отметить последним вопрос %1 и записать в заголовок количество "
                       "вопросов %1?\n\nИзменения будут видны сразу и запишутся при сохранении.")
            .arg(count),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        return;
    }
    Application->run([&] { TestTables::renumber(header, questions); });
    updateTitle();
    if (m_checkPanel->isVisible()) {
        check();
    }
}

QString Workbench::studentProgram()
{
    const QString program = Shortcut::studentProgram();
    return QFileInfo(program).isAbsolute() ? program : QString();
}

QString Workbench::topic() const
{
    const TClientDataSet &header = *m_form->ClientDataSet1;
    return header.Active() && header.RecordCount() > 0
               ? header.fieldTextAt(1, QStringLiteral("name_test"))
               : QString();
}

// What passed over, for the teacher to see; nothing to say, no box.
void Workbench::report(const QString &title,
                       const QString &summary,
                       const QList<Exchange::Note> &notes)
{
    statusBar()->showMessage(summary, 10000);
    if (notes.isEmpty()) {
        return;
    }
    QStringList lines;
    for (const Exchange::Note &note : notes) {
        lines.append(note.where + QStringLiteral(": ") + note.reason);
    }
    QMessageBox box(QMessageBox::Information, title, summary, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("Пропущено или требует внимания:"));
    box.setDetailedText(lines.join(QLatin1Char('\n')));
    box.exec();
}

bool Workbench::importQuestions(Exchange::Format format, const QString &path)
{
    if (!m_form || !storeRecords()) {
        return false;
    }
    bool imported = false;
    Application->run([&] {
        const Exchange::Bank bank = Exchange::importFile(format, path);
        if (bank.items.isEmpty()) {
            throw Exception(QStringLiteral("В файле \"%1\" нет ни одного вопроса, подходящего "
                                           "для теста")
                                .arg(QDir::toNativeSeparators(path)));
        }
        Exchange::appendToOpenTest(*m_form->ClientDataSet1, *m_form->ClientDataSet2, bank.items);
        imported = true;
        report(QStringLiteral("Импорт вопросов"),
               QStringLiteral("Добавлено вопросов: %1; вопросы перенумерованы.")
                   .arg(bank.items.size()),
               bank.skipped + bank.warnings);
    });
    updateTitle();
    if (imported && m_checkPanel->isVisible()) {
        check();
    }
    return imported;
}

bool Workbench::exportQuestions(Exchange::Format format, const QString &path)
{
    if (!m_form || !storeRecords()) {
        return false;
    }
    bool exported = false;
    Application->run([&] {
        QList<Exchange::Note> skipped;
        const QByteArray bytes = Exchange::render(format,
                                                  topic(),
                                                  Exchange::itemsOf(*m_form->ClientDataSet2),
                                                  &skipped);
        TextFile::writeAtomically(path, bytes);
        exported = true;
        report(QStringLiteral("Экспорт вопросов"),
               QStringLiteral("Вопросы записаны в \"%1\".").arg(QDir::toNativeSeparators(path)),
               skipped);
    });
    return exported;
}

bool Workbench::makeStudentShortcut(const QString &path)
{
    if (!m_form) {
        return false;
    }
    bool made = false;
    Application->run([&] {
        Shortcut::write(path, Shortcut::studentLauncher(m_folder, topic()));
        made = true;
        statusBar()->showMessage(QStringLiteral("Ярлык \"%1\" создан.")
                                     .arg(QDir::toNativeSeparators(path)),
                                 10000);
    });
    return made;
}

void Workbench::chooseImport()
{
    QString filter;
    const QString path = QFileDialog::getOpenFileName(this,
                                                      QStringLiteral("Импорт вопросов"),
                                                      m_folder,
                                                      filterList(),
                                                      &filter);
    if (!path.isEmpty()) {
        importQuestions(filterNamed(filter).format, path);
    }
}

void Workbench::chooseExport()
{
    QString filter = QString::fromUtf8(FormatFilters[0].filter);
    QString name = topic().isEmpty() ? QStringLiteral("вопросы") : topic();
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    const QString suggested = QDir(m_folder).filePath(name
                                                      + QString::fromUtf8(FormatFilters[0].suffix));
    QString path = QFileDialog::getSaveFileName(this,
                                                QStringLiteral("Экспорт вопросов"),
                                                suggested,
                                                filterList(),
                                                &filter);
    if (path.isEmpty()) {
        return;
    }
    const FormatFilter &chosen = filterNamed(filter);
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QString::fromUtf8(chosen.suffix);
    }
    exportQuestions(chosen.format, path);
}

void Workbench::chooseShortcut()
{
    const QString path
        = QFileDialog::getSaveFileName(this,
                                       QStringLiteral("Ярлык для учеников"),
                                       Shortcut::defaultPath(topic()),
                                       QStringLiteral("Ярлык (*%1)").arg(Shortcut::fileSuffix()));
    if (!path.isEmpty()) {
        makeStudentShortcut(path);
    }
}

void Workbench::runTest()
{
    if (!m_form || !save()) {
        return;
    }
    const QString program = studentProgram();
    if (program.isEmpty()) {
        Application->ShowException(QStringLiteral("Программа ученика \"otsenka\" не найдена ни "
                                                  "рядом с редактором, ни в PATH"));
        return;
    }
    if (!m_launcher(program, m_folder)) {
        const QFileInfo info(program);
        Application->ShowException(QStringLiteral("Не удаётся запустить \"%1\": %2")
                                       .arg(QDir::toNativeSeparators(program),
                                            !info.exists() ? QStringLiteral("файла нет")
                                            : !info.isExecutable()
                                                ? QStringLiteral("файл не отмечен как исполняемый")
                                                : QStringLiteral("система отказала в запуске")));
    }
}

void Workbench::closeEvent(QCloseEvent *event)
{
    if (leaveTest()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void Workbench::updateTitle()
{
    if (!m_form) {
        setWindowTitle(NoTestTitle);
        return;
    }
    const TClientDataSet &header = *m_form->ClientDataSet1;
    QString topic = header.Active() && header.RecordCount() > 0
                        ? header.fieldTextAt(1, QStringLiteral("name_test"))
                        : QString();
    if (topic.isEmpty()) {
        topic = QStringLiteral("Без темы");
    }
    setWindowTitle(QStringLiteral("%1 — %2%3")
                       .arg(topic,
                            QDir::toNativeSeparators(m_folder),
                            isModified() ? QStringLiteral(" *") : QString()));
}
