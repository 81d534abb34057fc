// The workbench's exchange with files beside the test: questions imported from a file (its
// format recognised from the content) and exported into one, the report of what could not come
// in, student shortcuts, and the folder the file dialogs start in.

#include "workbench.h"

#include "startpage.h"

#include "desktop/shortcut.h"
#include "quiz/formatguess.h"
#include "quiz/testdocument.h"
#include "tables/exception.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"
#include "workbench/questioncommands.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// The product is worked out as int before it widens to qint64: 64 * 1024 * 1024 = 67108864 bytes
// fits, while a first factor of 2048 would already overflow. The limit is handed to the read that
// recognises a format; importQuestions passes no limit to its own read.
constexpr qint64 ImportLimit = 64 * 1024 * 1024;

// The file dialogs' filters, one per exchange format.
struct FormatFilter
{
    Exchange::Format format;
    // UTF-8 text shown in the dialog and also the key filterNamed looks up, so it is compared
    // whole, wildcard part included.
    const char *filter;
    // Holds its own dot, because chooseExport appends it to a name as it stands.
    const char *suffix;
};
// The order matters: the first entry is the filter and suffix chooseExport suggests, and the
// fallback of filterNamed. Text and Aiken share .txt, so a suffix alone can't tell the formats
// apart.
const FormatFilter FormatFilters[] = {
    {Exchange::Format::Text, "Вопросы, простой текст (*.txt)", ".txt"},
    {Exchange::Format::Gift, "GIFT (*.gift *.txt)", ".gift"},
    {Exchange::Format::Aiken, "Aiken (*.txt)", ".txt"},
    {Exchange::Format::MoodleXml, "Moodle XML (*.xml)", ".xml"},
};

// Joins the table's filters with ";;", the separator Qt's file dialogs expect between filters.
QString filterList()
{
    QStringList filters;
    for (const FormatFilter &f : FormatFilters) {
        filters.append(QString::fromUtf8(f.filter));
    }
    return filters.join(QStringLiteral(";;"));
}

// Finds the entry whose filter text equals the one the dialog gave back. A text that matches none,
// such as an empty one, yields the first entry. The reference points into the static table, so it
// stays valid after the call.
const FormatFilter &filterNamed(const QString &filter)
{
    for (const FormatFilter &f : FormatFilters) {
        if (filter == QString::fromUtf8(f.filter)) {
            return f;
        }
    }
    return FormatFilters[0];
}

} // namespace

// What passed over, for the teacher to see: the list in the window itself, however long, where
// it can be read and copied; nothing to say, no window. It does not hold the workbench.
void Workbench::report(const QString &title,
                       const QString &summary,
                       const QList<Exchange::Note> &notes)
{
    // Comes before the early return, so the summary shows for 10 seconds even when there are no
    // notes and no window opens.
    statusBar()->showMessage(summary, 10000);
    if (notes.isEmpty()) {
        return;
    }
    QStringList lines;
    for (const Exchange::Note &note : notes) {
        lines.append(note.where + QStringLiteral(": ") + note.reason);
    }
    auto *box = new QDialog(this);
    box->setObjectName(QStringLiteral("exchangeReport"));
    // The dialog is shown with show() and outlives this call, so it must be on the heap; this
    // attribute frees it when it is closed, by the OK button too.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    auto *text = new QLabel(summary, box);
    // The summary can contain a file path; without this the label could take a name with tag-like
    // characters for rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    auto *listLabel
        = new QLabel(QStringLiteral("&Пропущено или требует внимания (%1):").arg(notes.size()), box);
    auto *list = new QPlainTextEdit(lines.join(QLatin1Char('\n')), box);
    list->setObjectName(QStringLiteral("notes"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Makes the "&" in the label's text work: Alt with that letter moves the focus to the list,
    // which has no caption of its own.
    listLabel->setBuddy(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addWidget(listLabel);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    // Wants 640 by 360 but takes no more than the screen offers: on an available area of 1024 by
    // 300 it opens at 640 by 300.
    box->resize(QSize(640, 360).boundedTo(screen()->availableGeometry().size()));
    box->show();
    list->setFocus();
}

// Reads the whole file first, then appends its questions through the undo stack, so the editor's
// document changes but the test's tables do not. The result turns true only after the last
// question is in.
bool Workbench::importQuestions(Exchange::Format format, const QString &path)
{
    // The order counts: refuseWrite is asked only when a test is open.
    if (!hasTest() || refuseWrite()) {
        return false;
    }
    bool imported = false;
    Application->run([&] {
        const Exchange::Bank bank = Exchange::importFile(format, path);
        // Thrown before the macro begins, so a file without usable questions leaves no empty step
        // on the undo stack.
        if (bank.items.isEmpty()) {
            throw Exception(QStringLiteral("В файле \"%1\" нет ни одного вопроса, подходящего "
                                           "для теста")
                                .arg(QDir::toNativeSeparators(path)));
        }
        // Must run before the inserts, while the size is still the old one. The second argument is
        // the number the first new question will get: with 10 questions in the test, 11.
        const QList<Exchange::Note> symbols
            = Exchange::beyondCodePage(bank.items, m_editor->document().questions.size() + 1);
        // One undo step for the whole file.
        QUndoStack *undo = m_editor->undoStack();
        undo->beginMacro(QStringLiteral("импорт вопросов"));
        // Zero-based row for the next insert, taken once and advanced by the loop: with 10
        // questions in the test, three imported ones go to rows 10, 11 and 12.
        int row = int(m_editor->document().questions.size());
        for (const Exchange::Item &item : bank.items) {
            const TestTables::Question stored = Exchange::questionOf(item);
            TestDocument::Question q;
            q.text = stored.text;
            q.answers = stored.answers;
            q.flags = stored.flags;
            // The picture is handed to the editor before the question is pushed, since the command
            // is given q with its extra already filled in.
            if (!item.picture.isEmpty()) {
                q.extra = m_editor->holdPicture(item.picture);
            }
            undo->push(
                new QuestionCommands::Insert(m_editor->model(), row++, q, QStringLiteral("импорт")));
        }
        undo->endMacro();
        imported = true;
        // Set only while importRecognised is running; a direct call of importQuestions finds it
        // empty and the report leaves the format out.
        const QString found = m_importFormat.isEmpty()
                                  ? QString()
                                  : QStringLiteral("Формат файла: %1. ").arg(m_importFormat);
        report(QStringLiteral("Импорт вопросов"),
               found
                   + QStringLiteral("Добавлено вопросов: %1, в конец списка.").arg(bank.items.size()),
               bank.skipped + bank.lost + bank.warnings + symbols);
    });
    // Outside the guarded block, so the title is brought up to date whether or not anything came
    // in.
    updateTitle();
    return imported;
}

// Works from the editor's document, so unsaved edits are exported too. It doesn't ask refuseWrite,
// unlike the import.
bool Workbench::exportQuestions(Exchange::Format format, const QString &path)
{
    if (!hasTest()) {
        return false;
    }
    bool exported = false;
    Application->run([&] {
        QList<Exchange::Note> skipped;
        QList<Exchange::Item> items;
        const TestDocument::Document &document = m_editor->document();
        for (int i = 0; i < document.questions.size(); ++i) {
            const TestDocument::Question &q = document.questions[i];
            Exchange::Item item = Exchange::itemOf({QString(), q.text, q.answers, q.flags, {}, {}});
            // Questions are titled by position counted from 1, so the notes about pictures name
            // the same numbers.
            item.title = QStringLiteral("Вопрос %1").arg(i + 1);
            if (!q.picture().isEmpty()) {
                item.picture = m_editor->pictureBytes(q.picture());
                item.pictureName = q.picture();
                // A picture without bytes costs only the picture: a note is added, and the
                // question itself is still exported with the picture's name.
                if (item.picture.isEmpty()) {
                    skipped.append(
                        {item.title,
                         QStringLiteral("рисунок «%1» не выгружен: его нет в папке теста")
                             .arg(q.picture())});
                }
            }
            items.append(item);
        }
        // The whole output is built in memory before the file is touched, so a failure while
        // rendering leaves an existing file as it was. The note list is passed on so that
        // rendering can add to the missing pictures already noted.
        const QByteArray bytes = Exchange::render(format, topic(), items, &skipped);
        SafeWrite::writeAtomically(path, bytes);
        exported = true;
        report(QStringLiteral("Экспорт вопросов"),
               QStringLiteral("Вопросы записаны в \"%1\".").arg(QDir::toNativeSeparators(path)),
               skipped);
    });
    return exported;
}

// Returns whether the shortcut was written; the warning about access that may follow does not
// change the result.
bool Workbench::makeStudentShortcut(const QString &path)
{
    if (!hasTest()) {
        return false;
    }
    bool made = false;
    Application->run([&] {
        Shortcut::write(path, Shortcut::studentLauncher(m_session->folder(), topic()));
        made = true;
        statusBar()->showMessage(QStringLiteral("Ярлык \"%1\" создан.")
                                     .arg(QDir::toNativeSeparators(path)),
                                 10000);
    });
    // A test in the teacher's own folder works for her, not for students who log in as
    // themselves: said while she can still move it.
    if (const QString closed = made ? Shortcut::closedToOthers(m_session->folder()) : QString();
        !closed.isEmpty()) {
        // The path found may be a folder or a file, and the wording follows which it is. The
        // brackets around the choice make arg() fill in the path for either text before the common
        // advice is added.
        MessageBox::ask(this,
                        QMessageBox::Warning,
                        (QFileInfo(closed).isDir()
                             ? QStringLiteral(
                                 "Ярлык создан, но ученики, которые входят в систему под "
                                 "своими именами, не смогут открыть тест: в папку \"%1\" "
                                 "другие пользователи компьютера войти не могут.")
                             : QStringLiteral(
                                 "Ярлык создан, но ученики, которые входят в систему под "
                                 "своими именами, не смогут открыть тест: файл \"%1\" "
                                 "другие пользователи компьютера прочитать не могут."))
                                .arg(QDir::toNativeSeparators(closed))
                            + QStringLiteral(
                                "\n\nПоложите тест в общую папку, которую все могут читать "
                                "(Файл → Сохранить как…, затем создайте ярлык заново), или "
                                "откройте к нему доступ."),
                        {QStringLiteral("Понятно")},
                        0,
                        0);
    }
    return made;
}

void Workbench::chooseImport()
{
    const QString any = QStringLiteral("Вопросы в любом из форматов (*.txt *.gift *.xml)");
    QString filter = any;
    const QString path = QFileDialog::getOpenFileName(this,
                                                      QStringLiteral("Импорт вопросов"),
                                                      dialogFolder(),
                                                      any + QStringLiteral(";;") + filterList()
                                                          + QStringLiteral(";;Все файлы (*)"),
                                                      &filter);
    if (path.isEmpty()) {
        return;
    }
    // Done before the import, so the folder is remembered even if the file turns out to be
    // unusable.
    rememberDialogFolder(QFileInfo(path).absolutePath());
    // The two general filters say nothing about the format and pass none. A specific filter is
    // only a fallback: with GIFT selected, a file recognised as Moodle XML is still imported as
    // Moodle XML.
    importRecognised(path,
                     filter == any || filter.startsWith(QStringLiteral("Все файлы"))
                         ? std::nullopt
                         : std::optional(filterNamed(filter).format));
}

bool Workbench::importRecognised(const QString &path, std::optional<Exchange::Format> chosen)
{
    std::optional<Exchange::Format> format;
    Application->run([&] { format = Exchange::guessFormat(RegularFile::read(path, ImportLimit)); });
    // The content decides first; the caller's choice counts only when no format was recognised.
    if (!format) {
        format = chosen;
    }
    if (!format) {
        Application->ShowException(
            QStringLiteral("Не удаётся узнать формат файла \"%1\": в нём нет вопросов ни "
                           "простым текстом, ни в GIFT, Aiken или Moodle XML")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // Passed to the report through the member, as importQuestions has no parameter for it. It is
    // cleared right after the call, or a later direct import would report this file's format.
    m_importFormat = Exchange::formatTitle(*format);
    const bool imported = importQuestions(*format, path);
    m_importFormat.clear();
    return imported;
}

QString Workbench::dialogFolder() const
{
    return StartPage::lastFolder();
}

// Failing to store the folder is only told in the status bar; the exception stops here, so the
// import or export that called this goes on.
void Workbench::rememberDialogFolder(const QString &folder)
{
    try {
        StartPage::setLastFolder(folder);
    } catch (const std::exception &error) {
        statusBar()->showMessage(QStringLiteral("Папка диалогов не запомнена: %1")
                                     .arg(QString::fromUtf8(error.what())),
                                 10000);
    }
}

void Workbench::chooseExport()
{
    QString filter = QString::fromUtf8(FormatFilters[0].filter);
    QString name = topic().isEmpty() ? QStringLiteral("вопросы") : topic();
    // A slash in the topic would be read as a folder separator in the suggested path: "7/8"
    // becomes "7-8".
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    const QString suggested
        = QDir(dialogFolder()).filePath(name + QString::fromUtf8(FormatFilters[0].suffix));
    QString path = QFileDialog::getSaveFileName(this,
                                                QStringLiteral("Экспорт вопросов"),
                                                suggested,
                                                filterList(),
                                                &filter);
    if (path.isEmpty()) {
        return;
    }
    rememberDialogFolder(QFileInfo(path).absolutePath());
    // The selected filter decides the format, not the typed suffix: a name ending in .xml under
    // the GIFT filter is written as GIFT.
    const FormatFilter &chosen = filterNamed(filter);
    // Only a name without a suffix gets one: "test" under the GIFT filter becomes "test.gift".
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QString::fromUtf8(chosen.suffix);
    }
    exportQuestions(chosen.format, path);
}

// Starts from the path Shortcut suggests for the topic, not from the remembered dialog folder, and
// leaves that folder unchanged. A cancelled dialog gives an empty path and nothing is made.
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
