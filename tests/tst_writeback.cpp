// Saving a test without losing work: tables saved while open, unsigned 8-byte values kept exact,
// field names in the table's code page, files changed by another program noticed, the editor
// window kept open with its edits when the disk is full, two editors on one folder, and error
// boxes that show file text as plain text.

#include "editorwindow.h"
#include "quizfixtures.h"
#include "windowtest.h"

#include "formcontrols.h"
#include "forms/tform2.h"
#include "forms/writeback.h"
#include "packet/datapacket.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/ansitext.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/safewrite.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace datapacket;

namespace {

// A table of an 8-byte unsigned `big` and a string `name`, as another program may have made it.
QByteArray bigTable(const std::string &bigName, const std::vector<quint64> &values)
{
    Field big;
    big.name = bigName;
    big.size = 8;
    big.type = UInt;
    Field name;
    name.name = "name";
    name.size = 1;
    name.type = 0x49;
    name.properties = {Property{"WIDTH", 2, 0x02, std::string("\x14\0", 2)}};
    Writer writer({big, name}, {});
    for (const quint64 value : values) {
        std::string raw(8, '\0');
        for (int i = 0; i < 8; ++i) {
            raw[i] = char((value >> (8 * i)) & 0xFF);
        }
        const Cell cells[] = {{CellState::Value, raw}, {CellState::Value, "x"}};
        writer.addRow(cells);
    }
    const std::string bytes = writer.finish();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString topicIn(const QString &folder)
{
    TClientDataSet header;
    header.setFileName(QDir(folder).filePath(TestFolder::HeaderFile));
    header.Open();
    return header.fieldText(QStringLiteral("name_test"));
}

// The working directory for a scope.
class InFolder
{
public:
    explicit InFolder(const QString &path)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~InFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

// Prompts that answer from lists and record what they were asked.
struct Answers
{
    QList<WriteBack::Failure> failures;
    QList<WriteBack::Conflict> conflicts;
    QString folder;
    QStringList reasons;
    QList<QStringList> conflictFiles;

    WriteBack::Prompts prompts()
    {
        WriteBack::Prompts p;
        p.failure = [this](const QString &reason) {
            reasons.append(reason);
            return failures.isEmpty() ? WriteBack::Failure::Cancel : failures.takeFirst();
        };
        p.conflict = [this](const QStringList &files) {
            conflictFiles.append(files);
            return conflicts.isEmpty() ? WriteBack::Conflict::Cancel : conflicts.takeFirst();
        };
        p.otherFolder = [this] { return folder; };
        return p;
    }
};

} // namespace

class TestWriteBack : public WindowTest
{
    Q_OBJECT

private slots:
    // Values from 2^63 up read, show, edit and write back exactly; text that is no such value
    // is refused.
    void unsigned64Exact()
    {
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.cds"));
        putFile(path, bigTable("big", {9223372036854775813ull, 18446744073709551615ull, 7}));
        TClientDataSet table;
        table.setFileName(path);
        table.Open();
        QCOMPARE(table.fieldText(QStringLiteral("big")), QStringLiteral("9223372036854775813"));
        table.Next();
        QCOMPARE(table.fieldText(QStringLiteral("big")), QStringLiteral("18446744073709551615"));
        table.Edit();
        QVERIFY(errorOf([&] {
                    table.setFieldText(QStringLiteral("big"), QStringLiteral("-1"));
                }).contains(QStringLiteral("18446744073709551615")));
        QVERIFY(!errorOf([&] {
                     table.setFieldText(QStringLiteral("big"),
                                        QStringLiteral("18446744073709551616"));
                 }).isEmpty());
        table.setFieldText(QStringLiteral("big"), QStringLiteral("18446744073709551614"));
        table.setFieldText(QStringLiteral("name"), QStringLiteral("y"));
        table.Post();
        table.Save();
        QCOMPARE(table.ChangeCount(), 0);
        QVERIFY(table.Active());

        const QByteArray written = fileBytes(path);
        const Packet packet = read(std::string_view(written.constData(), written.size()));
        QCOMPARE(packet.rowCount(), std::size_t(3));
        const auto bigAt = [&](std::size_t row) {
            return quint64(readInteger(packet.fields[0], packet.row(row)[0].bytes));
        };
        QCOMPARE(bigAt(0), 9223372036854775813ull);
        QCOMPARE(bigAt(1), 18446744073709551614ull);
        QCOMPARE(bigAt(2), quint64(7));
    }

    // Field names are stored in the table's code page, as its texts are, and read so also in
    // messages.
    void fieldNamesInCodePage()
    {
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("names.cds"));
        putFile(path, bigTable(AnsiText::encode(QStringLiteral("Сумма")), {1}));
        TClientDataSet table;
        table.setFileName(path);
        table.Open();
        QCOMPARE(table.Fields(0).FieldName, QStringLiteral("Сумма"));
        QCOMPARE(table.fieldText(QStringLiteral("Сумма")), QStringLiteral("1"));
        // The packet layer's messages quote such names as they are stored.
        const std::string message = "поле «" + AnsiText::encode(QStringLiteral("Сумма")) + "»";
        QCOMPARE(AnsiText::decodeMessage(message), QStringLiteral("поле «Сумма»"));
    }

    // A file another program replaced, or wrote in place, since it was read or saved.
    void changedOnDisk()
    {
        TestDir dir({.topic = QStringLiteral("Тема"), .questions = 2, .marker = QByteArray()});
        TClientDataSet header;
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        TestFolder::current().open(header, questions);
        QVERIFY(TestFolder::changedOnDisk(header, questions).isEmpty());
        TestTables::writeHeader(dir.file(TestFolder::HeaderFile),
                                QStringLiteral("Их тема"),
                                QStringLiteral("2"));
        QCOMPARE(TestFolder::changedOnDisk(header, questions), QStringList{TestFolder::HeaderFile});
        // Saving makes the file on disk this table's own again.
        header.Save();
        QVERIFY(TestFolder::changedOnDisk(header, questions).isEmpty());
        {
            QFile file(dir.file(TestFolder::QuestionFile));
            QVERIFY(file.open(QIODevice::Append));
            file.write("x");
        }
        QCOMPARE(TestFolder::changedOnDisk(header, questions),
                 QStringList{TestFolder::QuestionFile});
    }

    // The editor closing on a full disk: the window stays with its edits and the reason; saving
    // into another folder then works and closes it; the old files are as they were.
    void editorCloseOnFullDisk()
    {
        const SmallDisk disk(1024);
        if (!disk.mounted()) {
            QSKIP("no tmpfs can be mounted here (not root); the fault tests cover the write");
        }
        writeTest(disk.path(), QStringLiteral("Тема"), QStringLiteral("3"), numberedQuestions(3));
        const QByteArray oldHeader = fileBytes(disk.file(TestFolder::HeaderFile));
        const QByteArray oldQuestions = fileBytes(disk.file(TestFolder::QuestionFile));
        const QTemporaryDir other;
        InFolder folder(disk.path());
        TForm2 form;
        Answers answers;
        answers.failures = {WriteBack::Failure::Cancel, WriteBack::Failure::OtherFolder};
        answers.folder = other.path();
        auto unsaved = std::make_shared<bool>(true);
        EditorWindow::saveOnClose(form, answers.prompts(), unsaved);
        QVERIFY(showExposed(&form));
        const EditorControls ui(&form);
        QTest::mouseClick(ui.DBEdit5, Qt::LeftButton);
        QTest::keyClick(ui.DBEdit5, Qt::Key_A, Qt::ControlModifier);
        typeText(ui.DBEdit5, QStringLiteral("Новая тема"));
        disk.fill();

        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(answers.reasons.size(), 1);
        QVERIFY2(answers.reasons[0].contains(QStringLiteral("нет места на диске")),
                 qPrintable(answers.reasons[0]));
        QCOMPARE(ui.DBEdit5->Text(), QStringLiteral("Новая тема"));
        QVERIFY(form.ClientDataSet1->needsWrite());

        QVERIFY(form.close());
        QCOMPARE(answers.reasons.size(), 2);
        QVERIFY(!*unsaved);
        QCOMPARE(topicIn(other.path()), QStringLiteral("Новая тема"));
        QCOMPARE(fileBytes(disk.file(TestFolder::HeaderFile)), oldHeader);
        QCOMPARE(fileBytes(disk.file(TestFolder::QuestionFile)), oldQuestions);
        QCOMPARE(disk.entries(),
                 QStringList(
                     {QStringLiteral("filler"), TestFolder::QuestionFile, TestFolder::HeaderFile}));
        QCOMPARE(form.ClientDataSet1->FileName(), other.filePath(TestFolder::HeaderFile));
    }

    // Two editors on one folder: the first to close saves; the second is asked, and keeps the
    // window on cancel, takes the disk's test on "theirs", or writes both its tables on "mine".
    void twoEditors_data()
    {
        QTest::addColumn<WriteBack::Conflict>("answer");
        QTest::newRow("cancel") << WriteBack::Conflict::Cancel;
        QTest::newRow("keep theirs") << WriteBack::Conflict::KeepTheirs;
        QTest::newRow("keep mine") << WriteBack::Conflict::KeepMine;
    }

    void twoEditors()
    {
        QFETCH(WriteBack::Conflict, answer);
        TestDir dir({.topic = QStringLiteral("Тема"), .questions = 3, .marker = QByteArray()});
        TForm2 first;
        TForm2 second;
        Answers firstAnswers;
        Answers secondAnswers;
        secondAnswers.conflicts = {answer};
        auto unsaved = std::make_shared<bool>(false);
        EditorWindow::saveOnClose(first, firstAnswers.prompts(), unsaved);
        EditorWindow::saveOnClose(second, secondAnswers.prompts(), unsaved);
        first.show();
        second.show();
        const auto editTopic = [](TForm2 &form, const QString &topic) {
            form.ClientDataSet1->Edit();
            form.ClientDataSet1->setFieldText(QStringLiteral("name_test"), topic);
        };
        editTopic(first, QStringLiteral("Первая"));
        editTopic(second, QStringLiteral("Вторая"));
        second.ClientDataSet2->Edit();
        second.ClientDataSet2->setFieldText(QStringLiteral("vopros"), QStringLiteral("Второй"));

        QVERIFY(first.close());
        QVERIFY(firstAnswers.conflictFiles.isEmpty());
        QCOMPARE(topicIn(dir.path()), QStringLiteral("Первая"));
        const QByteArray firstQuestions = dir.read(TestFolder::QuestionFile);

        const bool closed = second.close();
        QCOMPARE(secondAnswers.conflictFiles,
                 QList<QStringList>{QStringList{TestFolder::HeaderFile}});
        QCOMPARE(closed, answer == WriteBack::Conflict::KeepMine);
        if (answer == WriteBack::Conflict::KeepMine) {
            QCOMPARE(topicIn(dir.path()), QStringLiteral("Вторая"));
            QVERIFY(dir.read(TestFolder::QuestionFile) != firstQuestions);
            return;
        }
        QCOMPARE(topicIn(dir.path()), QStringLiteral("Первая"));
        QCOMPARE(dir.read(TestFolder::QuestionFile), firstQuestions);
        QCOMPARE(second.ClientDataSet1->fieldText(QStringLiteral("name_test")),
                 answer == WriteBack::Conflict::KeepTheirs ? QStringLiteral("Первая")
                                                           : QStringLiteral("Вторая"));
        // Nothing more to ask: theirs is now this window's, or mine waits for the next close.
        if (answer == WriteBack::Conflict::KeepTheirs) {
            QVERIFY(second.close());
            QCOMPARE(secondAnswers.conflictFiles.size(), 1);
        } else {
            second.ClientDataSet1->closeWithoutWriting();
            second.ClientDataSet2->closeWithoutWriting();
        }
    }

    // The student program's editor form writes back when it goes, like every other writer: a
    // test another program saved meanwhile (a question deleted, the rest renumbered, the header
    // counting them) is asked about, and the folder ends as one whole test, never this form's
    // header beside the other program's questions.
    void editorFormSeesSavedChange_data()
    {
        QTest::addColumn<WriteBack::Conflict>("answer");
        QTest::newRow("keep theirs") << WriteBack::Conflict::KeepTheirs;
        QTest::newRow("keep mine") << WriteBack::Conflict::KeepMine;
    }

    void editorFormSeesSavedChange()
    {
        QFETCH(WriteBack::Conflict, answer);
        TestDir dir({.topic = QStringLiteral("Тема"), .questions = 3, .marker = QByteArray()});
        const QByteArray oldQuestions = dir.read(TestFolder::QuestionFile);
        auto form = std::make_unique<TForm2>();
        Answers answers;
        answers.conflicts = {answer};
        form->setWriteBackPrompts(answers.prompts());
        form->ClientDataSet1->Edit();
        form->ClientDataSet1->setFieldText(QStringLiteral("name_test"), QStringLiteral("Моя"));
        form->ClientDataSet1->Post();

        {
            TClientDataSet header;
            TClientDataSet questions;
            TestTables::declareQuestionFields(questions);
            TestFolder(dir.path()).open(header, questions);
            questions.setRecNo(2);
            questions.Delete();
            questions.setRecNo(2);
            questions.Edit();
            questions.setFieldText(QStringLiteral("id"), QStringLiteral("2"));
            questions.Post();
            header.Edit();
            header.setFieldText(QStringLiteral("id"), QStringLiteral("2"));
            header.Post();
            TestFolder::writeBack(header, questions);
        }
        const QByteArray theirHeader = dir.read(TestFolder::HeaderFile);
        const QByteArray theirQuestions = dir.read(TestFolder::QuestionFile);

        form.reset();
        QCOMPARE(answers.conflictFiles.size(), 1);
        QVERIFY(answers.conflictFiles[0].contains(TestFolder::QuestionFile));
        TClientDataSet header;
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        TestFolder(dir.path()).open(header, questions);
        if (answer == WriteBack::Conflict::KeepTheirs) {
            QCOMPARE(dir.read(TestFolder::HeaderFile), theirHeader);
            QCOMPARE(dir.read(TestFolder::QuestionFile), theirQuestions);
        } else {
            QCOMPARE(header.fieldText(QStringLiteral("name_test")), QStringLiteral("Моя"));
            QCOMPARE(dir.read(TestFolder::QuestionFile), oldQuestions);
        }
        // Either way the header counts the questions beside it.
        QCOMPARE(header.fieldText(QStringLiteral("id")), QString::number(questions.RecordCount()));
        QVERIFY(!SafeWrite::commitPending(dir.path()));
    }

    // The teacher's program ends with work unsaved (the disk full, "quit without saving"
    // chosen in its box): exit code 1, the box said why, the files are as they were.
    void editorProgramUnsavedExitCode()
    {
        const SmallDisk disk(1024);
        if (!disk.mounted()) {
            QSKIP("no tmpfs can be mounted here (not root)");
        }
        writeTest(disk.path(), QStringLiteral("Тема"), QStringLiteral("3"), numberedQuestions(3));
        const QByteArray oldHeader = fileBytes(disk.file(TestFolder::HeaderFile));
        InFolder folder(disk.path());
        QTimer::singleShot(0, [&] {
            const auto closeForm = qScopeGuard([] {
                if (Form2) {
                    Form2->close();
                }
            });
            if (!Form2) {
                return;
            }
            Form2->ClientDataSet1->Edit();
            Form2->ClientDataSet1->setFieldText(QStringLiteral("name_test"),
                                                QStringLiteral("Не сохранится"));
            disk.fill();
            // The box the close brings up.
            MessageBox::setNextAnswer(QStringLiteral("Выйти без сохранения"));
        });
        QCOMPARE(EditorWindow::run(), 1);
        const QStringList asked = MessageBox::takeAsked();
        QCOMPARE(asked.size(), 1);
        const QString shown = asked.first();
        QCOMPARE(MessageBox::lastShown().textFormat, Qt::PlainText);
        QVERIFY2(shown.contains(QStringLiteral("нет места на диске")), qPrintable(shown));
        QCOMPARE(fileBytes(disk.file(TestFolder::HeaderFile)), oldHeader);
    }

    // The general error box shows a text from a file as it is, never as markup.
    void errorBoxShowsPlainText()
    {
        const QString crafted = QStringLiteral(
            "Нет поля \"<b>Всё хорошо, файл сохранён</b><img src=x>\"");
        TApplication application;
        MessageBox::setNextAnswer(QMessageBox::Ok);
        application.HandleException(std::make_exception_ptr(EDatabaseError(crafted)));
        QCOMPARE(MessageBox::takeAsked(), QStringList{crafted}); // ends in a quote: no full stop
        QCOMPARE(MessageBox::lastShown().textFormat, Qt::PlainText);
        Application = m_application.get();
    }
};

QTEST_MAIN(TestWriteBack)
#include "tst_writeback.moc"
