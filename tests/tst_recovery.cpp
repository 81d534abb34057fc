// The workbench killed with unsaved edits: started again on the test, it offers them back and
// restores them exactly; saving or discarding removes the copy.

#include "testsupport.h"

#include "add_test/tform2.h"
#include "data/exchange.h"
#include "data/testtables.h"
#include "tables/clientdataset.h"
#include "widgets/application.h"
#include "workbench/recovery.h"
#include "workbench/workbench.h"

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
    TestTables::openIn(folder, header, questions);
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

class TestRecovery : public QObject
{
    Q_OBJECT

private:
    // A workbench in a child process opens the test, edits it and is killed after its recovery
    // copy was kept; returns what its tables held.
    QStringList editAndKill(const QString &folder)
    {
        const QString dump = m_scratch.filePath(QStringLiteral("dump"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            Workbench workbench;
            workbench.setRestoreQuestion([](const QString &) { return false; });
            workbench.openFolder(folder);
            TClientDataSet &header = *workbench.form()->ClientDataSet1;
            TClientDataSet &questions = *workbench.form()->ClientDataSet2;
            header.Edit();
            header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Новая тема"));
            header.setFieldText(QStringLiteral("id"), QStringLiteral("4"));
            header.Post();
            questions.setFiltered(false);
            questions.setRecNo(2);
            questions.Edit();
            questions.setFieldText(QStringLiteral("vopros"), QStringLiteral("Изменённый\r\nвопрос"));
            questions.Post();
            TestTables::appendQuestion(questions,
                                       {QStringLiteral("4"),
                                        QStringLiteral("Новый вопрос"),
                                        {QStringLiteral("а"), QStringLiteral("б")},
                                        {QStringLiteral("0"), QStringLiteral("1")},
                                        QStringLiteral("1")});
            TestTables::renumber(header, questions); // a test without errors, saved unasked
            workbench.keepRecovery();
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
        m_application = std::make_unique<TApplication>();
    }

    void init()
    {
        m_recorder.emplace();
        QDir(Recovery::folder()).removeRecursively();
    }

    void cleanup() { verifyNoMessagesLeft(m_recorder); }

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
        QStringList asked;
        workbench.setRestoreQuestion([&](const QString &test) {
            asked.append(test);
            return true;
        });
        QVERIFY(workbench.openFolder(folder));
        QCOMPARE(asked, QStringList{QStringLiteral("Новая тема")});
        TClientDataSet &header = *workbench.form()->ClientDataSet1;
        TClientDataSet &questions = *workbench.form()->ClientDataSet2;
        questions.setFiltered(false);
        QCOMPARE(contents(header, questions), edited);
        QVERIFY(workbench.isModified());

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
        workbench.setRestoreQuestion([](const QString &) { return false; });
        QVERIFY(workbench.openFolder(folder));
        QVERIFY(!Recovery::exists(folder));
        QVERIFY(!workbench.isModified());
        workbench.finish();
        QCOMPARE(onDisk(folder), before);
    }

private:
    QTemporaryDir m_scratch;
    std::unique_ptr<TApplication> m_application;
    std::optional<MessageRecorder> m_recorder;
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
