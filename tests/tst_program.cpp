// The student program as a whole over a copy of the bundled sample: the test window is the main
// window with the topic as caption, closing it ends the run with 0, and the files keep their bytes.

#include "windowtest.h"

#include "formcontrols.h"
#include "forms/program.h"
#include "forms/tform1.h"
#include "forms/tform2.h"
#include "tables/safewrite.h"
#include "widgets/application.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void runsTheSampleAndLeavesItUnchanged()
    {
        TApplication application;
        WorkDir dir;
        QVERIFY(copyBundledSample(dir.path()));
        const QStringList files = BundledSample;
        QMap<QString, QByteArray> before;
        for (const QString &name : files) {
            before[name] = dir.read(name);
        }
        MessageRecorder recorder;
        QString caption;
        bool editorHidden = false;
        bool editorIsSecond = false;
        QTimer::singleShot(0, [&] {
            caption = Form1->windowTitle();
            editorHidden = Form2 && !Form2->isVisible();
            editorIsSecond = Form2 && Form2->parent() == Form1;
            QVERIFY(Form1->isVisible());
            Form1->close();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
        watchdog.start(20000);
        QCOMPARE(Program::runStudent(), 0);
        QCOMPARE(caption, QStringLiteral("Информатика: основы"));
        QVERIFY(editorHidden);
        QVERIFY(editorIsSecond);
        QCOMPARE(Form1, nullptr);
        QCOMPARE(Form2, nullptr);
        for (const QString &name : files) {
            QCOMPARE(dir.read(name), before[name]);
        }
        QCOMPARE(recorder.messages, QStringList());
    }

    // A write left half-done that can't be finished nor read whole (its record damaged): the
    // reason once, and no window with an empty test.
    void unreadableTestShowsOnlyTheReason()
    {
        TApplication application;
        WorkDir dir;
        QVERIFY(copyBundledSample(dir.path()));
        dir.write(SafeWrite::CommitRecord, "otsenka-commit 1\nbroken");
        MessageRecorder recorder;
        QCOMPARE(Program::runStudent(), 1); // before any window is shown
        QCOMPARE(QApplication::topLevelWidgets(), QWidgetList());
        QCOMPARE(Form1, nullptr);
        QCOMPARE(Form2, nullptr);
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY2(recorder.messages[0].contains(QStringLiteral("запись была прервана")),
                 qPrintable(recorder.messages[0]));
    }

    // The editor, created hidden at start, opened by "Конструктор": its caption, the header's
    // topic and the first question as the test window has them.
    void editorOpenedFromTheTestWindowShowsTheTables()
    {
        TApplication application;
        WorkDir dir;
        QVERIFY(copyBundledSample(dir.path()));
        MessageRecorder recorder;
        QString studentTopic;
        QString studentQuestion;
        QString title;
        QString topic;
        QString question;
        QTimer::singleShot(0, [&] {
            studentTopic = Form1->windowTitle();
            studentQuestion = StudentControls(Form1).DBMemo1->Text();
            // The editor is modal: looked at and closed from inside its own loop.
            QTimer::singleShot(0, [&] {
                if (Form2 && Form2->isVisible()) {
                    title = Form2->windowTitle();
                    topic = EditorControls(Form2).DBEdit5->Text();
                    question = EditorControls(Form2).DBCtrlGrid1->panelText(0,
                                                                            QStringLiteral(
                                                                                "DBMemo1"));
                    Form2->close();
                }
            });
            QTest::mouseClick(StudentControls(Form1).Button3, Qt::LeftButton);
            Form1->close();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
        watchdog.start(20000);
        QCOMPARE(Program::runStudent(), 0);
        QCOMPARE(title, QStringLiteral("Добавление теста"));
        QCOMPARE(topic, studentTopic);
        QVERIFY(!studentQuestion.isEmpty());
        QCOMPARE(question, studentQuestion);
        QCOMPARE(recorder.messages, QStringList());
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
