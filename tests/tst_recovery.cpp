// The workbench killed with unsaved edits: started again on the test, it offers them back and
// restores them exactly; saving or discarding removes the copy.

#include "windowtest.h"

#include "quiz/exchange.h"
#include "quiz/testdocument.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"
#include "workbench/recovery.h"
#include "workbench/workbench.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every field of every record, as the tables hold them.
QStringList contents(TClientDataSet &header, TClientDataSet &questions)
{
    QStringList out;
    for (TClientDataSet *table : {&header, &questions}) {
        for (int r = 1; r <= table->RecordCount(); ++r) {
            QStringList fields;
            for (int f = 0; f < table->FieldCount(); ++f) {
                fields.append(table->fieldTextAt(r, table->Fields(f).FieldName));
            }
            out.append(fields.join(QLatin1Char('|')));
        }
    }
    return out;
}

QStringList onDisk(const QString &folder)
{
    TClientDataSet header;
    TClientDataSet questions;
    TestTables::declareQuestionFields(questions);
    TestFolder(folder).open(header, questions);
    return contents(header, questions);
}

QList<Exchange::Item> items(int count)
{
    QList<Exchange::Item> list;
    for (int i = 1; i <= count; ++i) {
        Exchange::Item item;
        item.text = QStringLiteral("Вопрос %1").arg(i);
        item.answers = {QStringLiteral("да"), QStringLiteral("нет")};
        item.right = {true, false};
        list.append(item);
    }
    return list;
}

} // namespace

class TestRecovery : public WindowTest
{
    Q_OBJECT

public:
    TestRecovery()
        : WindowTest({.tahoma = false, .answersRequired = false})
    {}

private:
    // A workbench in a child process opens the test, edits it in its question editor as a
    // teacher would (the topic, a question's text with a line break, a new question with its
    // right answer, a question moved), and is killed after its recovery copy was kept; returns
    // what saving that work would write.
    QStringList editAndKill(const QString &folder)
    {
        const QString dump = m_scratch.filePath(QStringLiteral("dump"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            MessageBox::requireAnswers(true);
            Workbench workbench;
            workbench.openFolder(folder);
            QuestionEditor &editor = *workbench.editor();
            QLineEdit *topic = editor.topicEdit();
            topic->selectAll();
            typeText(topic, QStringLiteral("Новая тема"));
            editor.selectRow(1);
            editor.textEdit()->selectAll();
            typeText(editor.textEdit(), QStringLiteral("Изменённый\nвопрос"));
            editor.addAtEnd();
            typeText(editor.textEdit(), QStringLiteral("Новый вопрос"));
            typeText(editor.answerEdit(0), QStringLiteral("а"));
            typeText(editor.answerEdit(1), QStringLiteral("б"));
            editor.setCorrect(1);
            editor.moveCurrent(-1);
            workbench.keepRecovery();
            // What a save would write, into a copy of the folder.
            const QString copy = m_scratch.filePath(QStringLiteral("copy"));
            QDir().mkpath(copy);
            for (const QString &name : {TestFolder::HeaderFile, TestFolder::QuestionFile}) {
                QFile::copy(QDir(folder).filePath(name), QDir(copy).filePath(name));
            }
            TClientDataSet header;
            TClientDataSet questions;
            TestTables::declareQuestionFields(questions);
            TestFolder(copy).open(header, questions);
            TestDocument::write(editor.document(), header, questions);
            putFile(dump, contents(header, questions).join(QChar(0x1e)).toUtf8());
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) {
            return {};
        }
        return QString::fromUtf8(fileBytes(dump)).split(QChar(0x1e));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        WindowTest::initTestCase();
        requireBoxAnswers(); // each function checks the boxes it was asked
    }

    void init()
    {
        WindowTest::init();
        QDir(Recovery::folder()).removeRecursively();
    }

    // Restored exactly, offered by the test's new topic; saved, the copy goes.
    void restoredAfterKill()
    {
        const QString folder = m_scratch.filePath(QStringLiteral("restored"));
        Exchange::writeNewTest(folder, QStringLiteral("Тема"), items(3));
        const QStringList before = onDisk(folder);
        const QStringList edited = editAndKill(folder);
        QVERIFY(!edited.isEmpty());
        QCOMPARE(onDisk(folder), before); // the kill lost nothing on disk, and wrote nothing

        Workbench workbench;
        MessageBox::setNextAnswer(QStringLiteral("Восстановить"));
        QVERIFY(workbench.openFolder(folder));
        QCOMPARE(MessageBox::takeAsked(),
                 QStringList{QStringLiteral("Восстановить несохранённые изменения теста «Новая "
                                            "тема»?\n\nРедактор закрылся, не сохранив их.")});
        QVERIFY(workbench.isModified());
        QCOMPARE(workbench.editor()->document().topic, QStringLiteral("Новая тема"));

        QVERIFY(workbench.save());
        QVERIFY(!Recovery::exists(folder));
        QCOMPARE(onDisk(folder), edited);
        workbench.finish();
    }

    // Not restored: the copy goes, the test stays as it was saved.
    void discardedAfterKill()
    {
        const QString folder = m_scratch.filePath(QStringLiteral("discarded"));
        Exchange::writeNewTest(folder, QStringLiteral("Тема"), items(3));
        const QStringList before = onDisk(folder);
        QVERIFY(!editAndKill(folder).isEmpty());
        QVERIFY(Recovery::exists(folder));

        Workbench workbench;
        MessageBox::setNextAnswer(QStringLiteral("Отбросить"));
        QVERIFY(workbench.openFolder(folder));
        QCOMPARE(MessageBox::takeAsked().size(), 1);
        QVERIFY(!Recovery::exists(folder));
        QVERIFY(!workbench.isModified());
        workbench.finish();
        QCOMPARE(onDisk(folder), before);
    }

private:
    QTemporaryDir m_scratch;
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
