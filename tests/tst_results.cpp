// The results journal's files: a test's options, an attempt's JSON and file name, a class's
// results folder with its damaged files, the question statistics, the CSV, and `cdstool results`.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/attempt.h"
#include "quiz/classbook.h"
#include "quiz/results.h"
#include "quiz/testchecker.h"
#include "quiz/testfolder.h"
#include "quiz/testoptions.h"
#include "tables/exception.h"
#include "tables/safewrite.h"
#include "tables/writefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Attempts::Answer;
using Attempts::Attempt;

// Reads an ISO text and keeps the offset written in it, so "…T10:40:00+05:00" and
// "…T10:40:00+03:00" are two different moments. A text Qt can't read gives an invalid QDateTime
// rather than a failure, so a mistyped fixture shows up only in a later comparison.
QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// Builds one answer with texts made from its numbers: answer(2, 3, false) has the question "Вопрос
// 2" and the chosen text "Ответ 3". The statistics and JSON tests look for exactly these words, so
// changing them here changes what those tests must expect.
Answer answer(int number, std::optional<int> chosen, bool correct, const QString &text = {})
{
    Answer a;
    a.number = number;
    a.question = QStringLiteral("Вопрос %1").arg(number);
    a.chosen = chosen;
    // With no choice the text stays empty even when the caller passed one, so an unanswered
    // question never carries the words of an answer.
    a.chosenText = chosen ? (text.isEmpty() ? QStringLiteral("Ответ %1").arg(*chosen) : text)
                          : QString();
    a.correct = correct;
    return a;
}

// A finished attempt with fixed figures: 9 of 10, grade 4, class 7Б, topic Дроби. They are not
// counted from the answers passed in, which may be none. notAnAttempt_data searches the JSON for
// these very numbers, and the CSV and cdstool tests expect them in their rows, so they can't be
// altered on their own.
Attempt attempt(const QString &name, const QString &finished, QList<Answer> answers = {})
{
    Attempt a;
    a.name = name;
    a.className = QStringLiteral("7Б");
    a.topic = QStringLiteral("Дроби");
    // Started 150 seconds before the finish: 10:20:30 becomes 10:18:00 in the JSON test, and the
    // CSV test reads the same gap as 2,5 minutes.
    a.started = at(finished).addSecs(-150);
    a.finished = at(finished);
    a.total = 10;
    a.correct = 9;
    a.grade = 4;
    a.computer = QStringLiteral("class-pc-07");
    a.answers = std::move(answers);
    return a;
}

// Writes each UTF-16 code unit as two bytes in the order asked: д (U+0434) becomes 34 04, or 04 34
// when big-endian. No byte order mark is added; a caller that wants one puts it in front, and the
// row without it is a case of its own.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

// Puts an attempt under a file name the test chooses, past Attempts::write, which makes up its
// own. A known name lets a test set the order of names against the order of times, or remove the
// file later. The path spelled out here has to stay the same folder as Attempts::ResultsFolder.
void writeAttempt(const QString &folder, const QString &file, const Attempt &a)
{
    QDir(folder).mkpath(Attempts::ResultsFolder);
    putFile(folder + QStringLiteral("/results/") + file, Attempts::toJson(a));
}

} // namespace

// Qt Test calls the private slots one after another and feeds a slot from the rows of the slot
// named the same with _data. The class has no members, so no test depends on what an earlier one
// left in it; those that need files make temporary folders of their own.
class TestResults : public QObject
{
    Q_OBJECT

private slots:
    // A file typed by hand or written by the workbench: what it switches on, or why it is
    // taken as the defaults.
    void optionsParse_data()
    {
        // Each row must stream its values in the order and with the types of these columns, and
        // optionsParse fetches them by the same names. In the rows that report a problem the
        // expected switches are the defaults: journal off, retake on.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<bool>("retake");
        QTest::addColumn<QString>("problem"); // a piece of the reason; empty when none

        QTest::newRow("empty") << QByteArray() << false << true << QString();
        QTest::newRow("as written") << TestOptions::serialize({.journal = true, .retake = false})
                                    << true << false << QString();
        QTest::newRow("by hand") << QByteArray("\xEF\xBB\xBF; учитель\r\n[other]\r\njournal=1\r\n"
                                               "\r\n[results]\r\n  Journal = TRUE \r\nnew=5\r\n")
                                 << false << true << QString();
        // The values are read whatever their case, and 1 and 0 stand for on and off. The journal
        // is set on and the retake off, the reverse of both defaults, so a value passed over would
        // be noticed.
        QTest::newRow("case and 1/0")
            << QByteArray("[results]\njournal = True\nretake=0\n") << true << false << QString();
        // What people type for yes and no, and a comment after the value.
        QTest::newRow("yes, on, comment")
            << QByteArray("[results]\njournal=yes ; ask names\nretake=Off # no retake\n") << true
            << false << QString();
        // The capital Д needs case folding beyond ASCII: a comparison that lowers only Latin
        // letters would refuse "Да" while still taking "True".
        QTest::newRow("да/нет") << QByteArray("[results]\njournal=Да\nretake=нет\n") << true
                                << false << QString();
        // The mark tells the reader both the encoding and the byte order. The Latin letters here
        // have a zero byte each, which survives because QByteArray carries its length; read as a C
        // string, the text would end at the first of them.
        QTest::newRow("UTF-16 LE from Notepad")
            << "\xFF\xFE" + utf16(QStringLiteral("[results]\r\njournal=да\r\n"), false) << true
            << true << QString();
        QTest::newRow("UTF-16 BE")
            << "\xFE\xFF" + utf16(QStringLiteral("[results]\njournal=on\n"), true) << true << true
            << QString();
        QTest::newRow("not a boolean") << QByteArray("[results]\njournal=возможно\n") << false
                                       << true << QStringLiteral("строка 2");
        QTest::newRow("UTF-16 without its mark")
            << utf16(QStringLiteral("[results]\njournal=on\n"), false) << false << true
            << QStringLiteral("строка 1");
        // The group is never closed, so the journal=true below it belongs to no known group and is
        // not taken either.
        QTest::newRow("open group") << QByteArray("[results\njournal=true\n") << false << true
                                    << QStringLiteral("строка 1");
        QTest::newRow("no equals") << QByteArray("[results]\njournal true\n") << false << true
                                   << QStringLiteral("имя=значение");
        // The bad bytes stand in a comment, yet the whole file is refused: CF opens a two-byte
        // UTF-8 sequence and F0 can't continue it. The valid journal=true on the next line
        // therefore has no effect.
        QTest::newRow("not UTF-8") << QByteArray("[results]\n; \xCF\xF0\xE8\njournal=true\n")
                                   << false << true << QStringLiteral("UTF-8");
        // A damaged file switches nothing on, not even what came before the damage.
        QTest::newRow("damage after a value") << QByteArray("[results]\njournal=true\nretake=?\n")
                                              << false << true << QStringLiteral("строка 3");
    }
    void optionsParse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, journal);
        QFETCH(bool, retake);
        QFETCH(QString, problem);
        const TestOptions::Loaded loaded = TestOptions::parse(bytes);
        QCOMPARE(loaded.options.journal, journal);
        QCOMPARE(loaded.options.retake, retake);
        // Two checks, because an empty piece is contained in every text: with contains() alone, a
        // row that expects no problem would pass whatever was reported.
        if (problem.isEmpty()) {
            QCOMPARE(loaded.problem, QString());
        } else {
            QVERIFY2(loaded.problem.contains(problem), qPrintable(loaded.problem));
        }
    }

    // Every key read back as written; every bad line named, and then nothing taken.
    void optionsEveryKey()
    {
        // The options are compared whole after the round trip, so a key that serialize leaves out
        // or parse passes over leaves that field at its default and fails the comparison wherever
        // the value set here differs from it.
        TestOptions::Options o;
        o.journal = true;
        o.retake = false;
        o.grades = {85, 70, 50};
        o.shuffleQuestions = true;
        o.draw = 7;
        o.counter = true;
        o.shuffleAnswers = true;
        o.minutes = 25;
        o.review = true;
        TestOptions::Loaded loaded = TestOptions::parse(TestOptions::serialize(o));
        QCOMPARE(loaded.problem, QString());
        QCOMPARE(loaded.options, o);
        // Options left at their defaults must come back as defaults too, whether serialize writes
        // them out or leaves them to be understood.
        QCOMPARE(TestOptions::parse(TestOptions::serialize({})).options, TestOptions::Options{});

        loaded = TestOptions::parse("[grades]\nfive=101\nfour=80\n[questions]\ndraw=-1\n"
                                    "counter=1\n[time]\nminutes=полчаса\n[answers]\n"
                                    "shuffle=true\n");
        QCOMPARE(loaded.problems.size(), 3);
        QVERIFY2(loaded.problems[0].contains(QStringLiteral("строка 2")),
                 qPrintable(loaded.problem));
        QVERIFY2(loaded.problems[1].contains(QStringLiteral("строка 5")),
                 qPrintable(loaded.problem));
        QVERIFY2(loaded.problems[2].contains(QStringLiteral("строка 8")),
                 qPrintable(loaded.problem));
        // four=80, counter=1 and shuffle=true are good lines among the bad ones and are dropped
        // with them: the result is either the whole file or the defaults.
        QCOMPARE(loaded.options, TestOptions::Options{});

        // A better grade for fewer answers is no scale.
        loaded = TestOptions::parse("[grades]\nfive=70\nfour=80\nthree=60\n[results]\n"
                                    "journal=yes\n");
        // Each percentage is in range by itself; only together are they wrong, since 70 percent
        // would earn a five and 80 a four. One problem is reported for the scale as a whole, and
        // the journal=yes in the other group is lost with it.
        QCOMPARE(loaded.options, TestOptions::Options{});
        QCOMPARE(loaded.problems.size(), 1);
        QVERIFY2(loaded.problem.contains(QStringLiteral("пять=70, четыре=80")),
                 qPrintable(loaded.problem));
    }

    void optionsFile()
    {
        QTemporaryDir dir;
        // Missing: the defaults, nothing to report.
        TestOptions::Loaded loaded = TestOptions::load(dir.path());
        // present is what tells a folder without the file from one whose file holds nothing but
        // defaults, as the options and the empty problem are the same in both.
        QVERIFY(!loaded.present);
        QCOMPARE(loaded.options, TestOptions::Options{});
        QCOMPARE(loaded.problem, QString());

        TestOptions::save(dir.path(), {.journal = true, .retake = false});
        loaded = TestOptions::load(dir.path());
        QCOMPARE(loaded.options, (TestOptions::Options{.journal = true, .retake = false}));
        QCOMPARE(loaded.problem, QString());

        // A read-only folder refuses the change with its reason and keeps the old file.
        const QByteArray before = fileBytes(dir.filePath(TestOptions::FileName));
        // On a POSIX system nothing can be created, renamed or removed in a folder without the
        // write permission on it. Reading and entering stay allowed, so the old file can still be
        // opened and compared afterwards.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        {
            // Permission bits don't stop the superuser, so the save has to be tried within the
            // scope of this object; run as root without it, the save could succeed and the
            // expected reason would be missing. The block closes before the folder is made
            // writable again.
            Unprivileged user;
            const QString error = errorOf([&] { TestOptions::save(dir.path(), {}); });
            QVERIFY2(error.contains(QStringLiteral("нет прав доступа")), qPrintable(error));
        }
        // Has to come before the steps below, which remove the options file and make other things
        // in its place, and before QTemporaryDir deletes the folder at the end.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fileBytes(dir.filePath(TestOptions::FileName)), before);

        // Something that is not a file at all is reported, not waited on or crashed over.
        QFile::remove(dir.filePath(TestOptions::FileName));
        // A folder under the file's name: it exists, so it is not the missing case, and yet can't
        // be read as a file. load must give the defaults and some reason; which reason is left
        // open here.
        QDir(dir.path()).mkdir(TestOptions::FileName);
        loaded = TestOptions::load(dir.path());
        QCOMPARE(loaded.options, TestOptions::Options{});
        QVERIFY(!loaded.problem.isEmpty());
        // The name must be free first, as mkfifo fails when anything already stands at the path.
        QDir(dir.path()).rmdir(TestOptions::FileName);
        // Opening a named pipe for reading waits until someone opens it for writing, and here
        // nobody does. A load that simply opened the path would hang this test instead of failing
        // it.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(TestOptions::FileName)).constData(), 0600)
                == 0);
        loaded = TestOptions::load(dir.path());
        QVERIFY(!loaded.problem.isEmpty());
    }

    // The checker and cdstool check report a damaged file as a warning only.
    void checkerWarnsOfDamagedOptions()
    {
        QTemporaryDir dir;
        putFile(dir.filePath(QStringLiteral("test.dat")), "1");
        writeTest(dir.path(), QStringLiteral("Тема"), QStringLiteral("10"), numberedQuestions(10));
        // Reads the folder anew on each call, so each count reflects the options file as it is at
        // that moment. Only findings with the code "options" are kept: whatever else the checker
        // says of this small test does not disturb the counts.
        const auto optionsFindings = [&] {
            QList<TestChecker::Finding> found;
            for (const auto &f : TestChecker::check(TestChecker::readFolder(dir.path())).findings) {
                if (f.code == QLatin1String("options")) {
                    found.append(f);
                }
            }
            return found;
        };
        // No file and a sound file are both silent; only after these two is the damaged one
        // written, so the single finding below can come from nothing else.
        QCOMPARE(optionsFindings().size(), 0);
        putFile(dir.filePath(TestOptions::FileName), "[results]\njournal=true\n");
        QCOMPARE(optionsFindings().size(), 0);

        putFile(dir.filePath(TestOptions::FileName), "[results]\njournal=возможно\n");
        const QList<TestChecker::Finding> found = optionsFindings();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].severity, TestChecker::Severity::Warning);
        QVERIFY(found[0].message.contains(QStringLiteral("journal")));

        const ToolRun run = runTool({QStringLiteral("check"), dir.path()});
        // A warning alone leaves the exit code at 0, so a script that checks tests doesn't fail
        // one for its options file, although the warning is printed.
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QString::fromUtf8(run.out).contains(
                     QStringLiteral("предупреждение: Параметры теста не прочитаны")),
                 run.out.constData());
    }

    void attemptJsonRoundTrip()
    {
        // The texts hold what a careless writer breaks: quotes and a semicolon in the name, a line
        // break in an answer. The three answers cover a right choice, no choice and a wrong
        // choice.
        Attempt a = attempt(QStringLiteral("Иванова \"Маша\"; 7"),
                            QStringLiteral("2026-12-15T10:20:30+03:00"),
                            {answer(1, 2, true),
                             answer(2, std::nullopt, false),
                             answer(3, 4, false, QStringLiteral("Строка\nдве"))});
        const QByteArray json = Attempts::toJson(a);
        QCOMPARE(Attempts::fromJson(json), a);

        const QJsonObject object = QJsonDocument::fromJson(json).object();
        const QStringList keys{"name",
                               "class",
                               "topic",
                               "started",
                               "finished",
                               "correct",
                               "total",
                               "grade",
                               "computer",
                               "answers"};
        const QStringList present = object.keys();
        // Compared as sets because the order of keys in a QJsonObject is not the order they were
        // written in. Equality catches both a key that went missing and one that was added; a new
        // field has to be listed here.
        QCOMPARE(QSet<QString>(present.cbegin(), present.cend()),
                 QSet<QString>(keys.cbegin(), keys.cend()));
        QCOMPARE(object.value("finished").toString(), QStringLiteral("2026-12-15T10:20:30+03:00"));
        QCOMPARE(object.value("started").toString(), QStringLiteral("2026-12-15T10:18:00+03:00"));
        const QJsonObject unanswered = object.value("answers").toArray().at(1).toObject();
        // The key must be there with the value null. For an absent key value() gives an undefined
        // value, for which isNull() is false, so leaving the key out would fail here.
        QVERIFY(unanswered.value("chosen").isNull());
        // The fallback is true on purpose: if "correct" were absent or not a boolean, toBool would
        // return it and the comparison with false would fail.
        QCOMPARE(unanswered.value("correct").toBool(true), false);
        QCOMPARE(object.value("answers").toArray().at(0).toObject().value("chosen").toInt(), 2);
    }

    void isoTimeCarriesTheOffset_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("Moscow") << 3 * 3600 << QStringLiteral("2026-03-01T08:05:09+03:00");
        // Zero offset is written as digits, +00:00, where Qt's own ISO text for UTC ends in Z.
        // Every time in the journal thus has the same length and shape.
        QTest::newRow("UTC") << 0 << QStringLiteral("2026-03-01T08:05:09+00:00");
        // A negative offset with a half hour: -(10800 + 1800) is -12600 seconds, which must become
        // -03:30. Taking hours and minutes from the negative number separately could give a wrong
        // sign or a wrong hour.
        QTest::newRow("west, half hour")
            << -(3 * 3600 + 1800) << QStringLiteral("2026-03-01T08:05:09-03:30");
    }
    void isoTimeCarriesTheOffset()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        const QDateTime time(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::OffsetFromUTC, offset);
        // The text is compared first because equality of two QDateTime values looks only at the
        // moment: the line below would pass for another offset that names the same instant, while
        // this one would not.
        QCOMPARE(Attempts::isoTime(time), text);
        QCOMPARE(QDateTime::fromString(text, Qt::ISODate), time);
    }

    void notAnAttempt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The rows damage this valid text by replacing pieces of it, so they depend on how toJson
        // spaces its output, as in "grade": 4. A piece that is not found leaves the attempt valid;
        // then no reason is given and the row fails, rather than passing unnoticed.
        const QByteArray good = Attempts::toJson(
            attempt(QStringLiteral("А"),
                    QStringLiteral("2026-12-15T10:20:30+03:00"),
                    {answer(1, 1, true)}));
        QTest::newRow("cut short") << good.left(good.size() / 2) << QStringLiteral("не JSON");
        QTest::newRow("array") << QByteArray("[]") << QStringLiteral("не объект");
        QTest::newRow("no name") << QByteArray(good).replace("\"name\"", "\"nom\"")
                                 << QStringLiteral("«name»");
        // The right digit in the wrong type: a number in quotes is refused, not converted.
        QTest::newRow("grade as text")
            << QByteArray(good).replace("\"grade\": 4", "\"grade\": \"4\"")
            << QStringLiteral("«grade»");
        // A question has four answers, so a choice is 1 to 4 or null. Five is the nearest value
        // above the range.
        QTest::newRow("chosen 5") << QByteArray(good).replace("\"chosen\": 1", "\"chosen\": 5")
                                  << QStringLiteral("«chosen» от 1 до 4");
        // Beyond int: no int value to take (undefined behaviour before).
        QTest::newRow("correct 1e300")
            << QByteArray(good).replace("\"correct\": 9", "\"correct\": 1e300")
            << QStringLiteral("«correct»");
        // Fits an int once the fraction is cut off, which is why it has to be refused: rounding it
        // would put a grade in the journal that nobody was given.
        QTest::newRow("grade 4.5") << QByteArray(good).replace("\"grade\": 4", "\"grade\": 4.5")
                                   << QStringLiteral("«grade»");
        // One less than the smallest 32-bit int, so it fails both as a count below zero and as a
        // number that int can't hold.
        QTest::newRow("total below 0")
            << QByteArray(good).replace("\"total\": 10", "\"total\": -2147483649")
            << QStringLiteral("«total»");
        // Texts bounded as typed and as written.
        QTest::newRow("name of 61")
            << QByteArray(good).replace("\"А\"", '"' + QByteArray(61, 'x') + '"')
            << QStringLiteral("«name» длиннее 60");
        // One character beyond the bound of 10 000. The filler is plain ASCII, so its length is
        // the same in bytes and in characters.
        QTest::newRow("question of 10 001")
            << QByteArray(good).replace("\"Вопрос 1\"", '"' + QByteArray(10001, 'q') + '"')
            << QStringLiteral("«question» длиннее 10000");
        QByteArray many = good;
        // The smallest answer the reader would accept, with every key present, so that the row is
        // refused for the number of answers and not for one of them. The comma at its end joins
        // the copies.
        const QByteArray one = "{\"number\": 1, \"question\": \"\", \"chosen\": null, "
                               "\"chosen_text\": \"\", \"correct\": false},";
        QByteArray list;
        // The <= makes one copy more than the limit: 20 001 for a MaxAnswers of 20 000.
        for (int i = 0; i <= Attempts::MaxAnswers; ++i) {
            list += one;
        }
        list.chop(1);
        // The 12 is the length of the text searched for, so open points just after the bracket.
        // The copies go in there with a comma after them, ahead of the answer the attempt already
        // had; the last copy's own comma was chopped off, as two in a row would be broken JSON.
        const qsizetype open = many.indexOf("\"answers\": [") + 12;
        many.insert(open, list + ',');
        QTest::newRow("20 001 answers") << many << QStringLiteral("ответов больше 20000");
        // Only the finish is damaged: the start is 150 seconds earlier, at 10:18:00, and doesn't
        // contain the replaced text. That is why the reason must name «finished».
        QTest::newRow("bad date") << QByteArray(good).replace("2026-12-15T10:20:30", "вчера")
                                  << QStringLiteral("«finished»");
    }
    void notAnAttempt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString error = errorOf([&] { Attempts::fromJson(bytes); });
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // What one program writes the other reads: texts beyond the reader's bounds are cut.
    void writtenWithinTheBounds()
    {
        // Every text is longer than its bound: the name 100 and the class 70 against 60, the topic
        // 12 000, the question 15 000 and the chosen text 20 000 against 10 000. Unless toJson cut
        // them, fromJson would refuse the attempt, and the student's result would be lost to the
        // reader.
        Attempt a = attempt(QString(100, u'Я'),
                            QStringLiteral("2026-12-15T10:20:30+03:00"),
                            {answer(1, 2, false, QString(20000, u'о'))});
        a.className = QString(70, u'Б');
        a.topic = QString(12000, u'т');
        a.answers[0].question = QString(15000, u'в');
        const Attempt read = Attempts::fromJson(Attempts::toJson(a));
        // The name is compared by content, which shows that the beginning is what stays. The
        // letters are Cyrillic, two bytes each in UTF-8, so a bound counted in bytes would leave
        // half as many and fail.
        QCOMPARE(read.name, a.name.left(Attempts::MaxNameLength));
        QCOMPARE(read.className.size(), Attempts::MaxNameLength);
        QCOMPARE(read.topic.size(), Attempts::MaxTextLength);
        QCOMPARE(read.answers[0].question.size(), Attempts::MaxTextLength);
        QCOMPARE(read.answers[0].chosenText.size(), Attempts::MaxTextLength);
    }

    // Student text on one line of a terminal: nothing the terminal would act on, nothing that
    // starts a line of its own, nothing that turns the line around; the rest as typed.
    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Ёлкина Анна 7Б")
                               << QStringLiteral("Ёлкина Анна 7Б");
        // ESC ] 0 ; up to BEL sets a terminal's title and ESC [2J clears its screen. Only the
        // control characters are replaced by visible escapes; the brackets and letters after them
        // do nothing without the ESC and stay as they are.
        QTest::newRow("title and clear") << QStringLiteral("\x1b]0;взлом\x07\x1b[2J")
                                         << QStringLiteral("\\x1b]0;взлом\\x07\\x1b[2J");
        QTest::newRow("line break") << QStringLiteral("Иванов\n10.12.2026 5 из 5")
                                    << QStringLiteral("Иванов\\n10.12.2026 5 из 5");
        QTest::newRow("CR and tab") << QStringLiteral("a\rb\tc") << QStringLiteral("a\\rb\\tc");
        // U+009B is the single-character form of ESC [, which some terminals obey as well, so
        // escaping only the characters below 32 would not be enough.
        QTest::newRow("C1 control") << QStringLiteral("a\u009bb") << QStringLiteral("a\\x9bb");
        QTest::newRow("right-to-left override")
            << QStringLiteral("abc\u202Edef") << QStringLiteral("abc\\u{202e}def");
        // A typed backslash is doubled so that the shown text has one meaning: \n on the line is a
        // line break that was escaped, \\n is a backslash and an n that the student typed.
        QTest::newRow("backslash doubled") << QStringLiteral("a\\n") << QStringLiteral("a\\\\n");
        // The bound counts the characters kept; the ellipsis comes on top, so 61 letters are shown
        // as 60 and the mark.
        QTest::newRow("cut") << QString(61, u'ж') << QString(60, u'ж') + QChar(0x2026);
    }

    void printable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Results::printable(text, 60), shown);
    }

    // Many attempts of one computer in one second still get names of their own, made only of
    // characters every file system takes.
    void fileNamesNeverCollide()
    {
        // All 2000 names come from one and the same attempt, so the time and the computer can't
        // tell them apart and the rest of the name has to. The computer's name brings a step to
        // the parent folder, both kinds of slash, a colon, a space and Cyrillic letters, none of
        // which may reach the file system.
        Attempt a = attempt(QStringLiteral("А"), QStringLiteral("2026-12-15T10:20:30+03:00"));
        a.computer = QStringLiteral("../Кабинет 12\\ПК:3");
        const QRegularExpression form(
            QStringLiteral("^20261215-102030_Kabinet-12-3|^20261215-102030_[A-Za-z0-9-]+_\\d+_"
                           "[0-9a-f]{8}\\.json$"));
        QSet<QString> names;
        for (int i = 0; i < 2000; ++i) {
            const QString name = Attempts::fileName(a);
            QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
            // A name starting with a dot would be hidden on Unix, and a plain listing of the
            // results folder would leave the attempt out.
            QVERIFY(!name.startsWith(QLatin1Char('.')));
            names.insert(name);
        }
        // A set keeps equal names once, so its size reaches 2000 only if no two were the same.
        QCOMPARE(names.size(), 2000);
    }

    void writeMakesTheFolderOrSaysWhy()
    {
        QTemporaryDir dir;
        const Attempt a = attempt(QStringLiteral("Петров"),
                                  QStringLiteral("2026-12-15T10:20:30+03:00"),
                                  {answer(1, 3, false)});
        // The folder has no results/ yet, so write has to make it. The returned path is then read
        // back, which checks the place and the content together.
        const QString path = Attempts::write(a, dir.path());
        QCOMPARE(QFileInfo(path).dir().dirName(), Attempts::ResultsFolder);
        QCOMPARE(Attempts::fromJson(fileBytes(path)), a);

        // results/ is a file: no folder can be made there, and the reason says so.
        QTemporaryDir other;
        putFile(other.filePath(Attempts::ResultsFolder), "x");
        const QString error = errorOf([&] { Attempts::write(a, other.path()); });
        // Both parts are wanted: what could not be done, and why. The first alone would leave a
        // teacher guessing between missing rights and a file in the way.
        QVERIFY2(error.contains(QStringLiteral("Не удаётся создать папку"))
                     && error.contains(QStringLiteral("не является папкой")),
                 qPrintable(error));
    }

    // A class's folder: every readable attempt oldest first, the rest named with the reason;
    // the safe write's hidden temporaries are attempts still being written, not damage.
    void readFolder()
    {
        // The file names run against the times: a.json is the latest and c.json the earliest. A
        // list in the order of names would give Третий, Второй, Первый, so the expected order can
        // come only from the finish times.
        QTemporaryDir dir;
        writeAttempt(dir.path(),
                     QStringLiteral("b.json"),
                     attempt(QStringLiteral("Второй"), QStringLiteral("2026-12-15T10:30:00+03:00")));
        writeAttempt(dir.path(),
                     QStringLiteral("a.json"),
                     attempt(QStringLiteral("Третий"), QStringLiteral("2026-12-15T11:00:00+03:00")));
        // Earlier in absolute time although later on the clock face.
        writeAttempt(dir.path(),
                     QStringLiteral("c.json"),
                     attempt(QStringLiteral("Первый"), QStringLiteral("2026-12-15T10:40:00+05:00")));
        putFile(dir.filePath(QStringLiteral("results/broken.json")), "{\"name\": ");
        putFile(dir.filePath(QStringLiteral("results/notes.txt")), "список класса");
        putFile(dir.filePath(QStringLiteral("results/.x.json.tmp")), "{");
        // A folder inside results/ is neither read nor counted as skipped.
        QDir(dir.path()).mkpath(QStringLiteral("results/old"));

        const Results::Folder folder = Results::read(dir.path());
        QStringList names;
        for (const Results::Entry &entry : folder.entries) {
            names.append(entry.attempt.name);
        }
        // In UTC the finishes are 05:40 for Первый (10:40 at +05:00), 07:30 for Второй and 08:00
        // for Третий. Sorted by the clock face, Второй would come first.
        QCOMPARE(names, (QStringList{"Первый", "Второй", "Третий"}));
        // Only the two visible files that hold no attempt are named, in the order of their names:
        // neither the hidden temporary nor the folder old is among them.
        QCOMPARE(folder.skipped.size(), 2);
        QCOMPARE(folder.skipped[0].file, QStringLiteral("broken.json"));
        QCOMPARE(folder.skipped[1].file, QStringLiteral("notes.txt"));
        QVERIFY(folder.skipped[1].reason.contains(QStringLiteral("не JSON")));

        QTemporaryDir empty;
        // A test without results/ is simply one nobody has sat, so the list is empty and no error
        // is raised. Only a test folder that doesn't exist is an error.
        QCOMPARE(Results::read(empty.path()).entries.size(), 0);
        const QString error = errorOf([&] { Results::read(empty.filePath("нет")); });
        QVERIFY2(error.contains(QStringLiteral("не найдена")), qPrintable(error));
    }

    // Writers killed while writing their attempts: the next reader (or writer) puts every
    // whole attempt left as a temporary in place and removes the broken ones, a line each, and
    // nothing hidden stays behind. First at the steps that matter, then at random moments.
    void killedWritersLeaveNothingHidden()
    {
        QTemporaryDir dir;
        const QString results = dir.filePath(Attempts::ResultsFolder);
        QVERIFY(QDir().mkpath(results));
        // Starts a child that writes attempts without end, and returns its pid to the parent. The
        // child never leaves the loop, so it can't go on to run the rest of this test a second
        // time; it ends only by a signal, either sent by the parent or raised at the step in
        // dieAt.
        const auto writer = [&](int n, std::optional<WriteFaults::Step> dieAt) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (dieAt) {
                    // Set after the fork, so the fault exists only in the child's copy of memory
                    // and the parent's own reads and writes are untouched.
                    WriteFaults::inject(*dieAt, WriteFaults::Killed);
                }
                for (int i = 0;; ++i) {
                    Attempts::writeInto(attempt(QStringLiteral("Ученик %1-%2").arg(n).arg(i),
                                                QStringLiteral("2026-12-15T10:20:30+03:00"),
                                                {answer(1, 1, true), answer(2, 3, false)}),
                                        results);
                }
            }
            return pid;
        };
        // Two hundred kills at random, each landing somewhere in a writer's loop of attempts
        // (well under a second). Each writer settles what the one before left.
        int n = 0;
        // The counter hides the function of the same name inside the loop, which is why the call
        // below is written with ::. Waiting for each child after the kill means that it is really
        // gone before the next writer starts to settle what it left.
        for (int kill = 0; kill < 200; ++kill) {
            const pid_t pid = writer(n++, std::nullopt);
            // Between 500 and 5999 microseconds, about 3 milliseconds on average, so 200 rounds
            // sleep for some 0.65 seconds. The varied pause is what spreads the kills over
            // different steps of a write.
            QThread::usleep(QRandomGenerator::global()->bounded(500, 6000));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Then killed with the temporary empty, whole but not synced, whole and synced; the
        // last one's is left for the reader.
        for (const WriteFaults::Step step :
             {WriteFaults::Step::Write, WriteFaults::Step::Sync, WriteFaults::Step::Rename}) {
            // No signal is sent here: the child must die by itself at the given step, and waitpid
            // waits for that. If the step were never reached, the child would write on and the
            // wait would not end.
            const pid_t pid = writer(n++, step);
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            // Shows that the child was ended by a signal and did not leave in an ordinary way, for
            // instance after an exception, which could have cleaned up the temporary this test
            // needs.
            QVERIFY(WIFSIGNALED(status));
        }
        QStringList temps;
        // Hidden entries have to be asked for, as QDir leaves out names that start with a dot by
        // default.
        for (const QString &name :
             QDir(results).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (SafeWrite::isTemporary(name)) {
                temps.append(name);
            }
        }
        // Without a leftover the checks below would hold with nothing to settle. The writer killed
        // just before its rename is there to provide one.
        QVERIFY(!temps.isEmpty());
        QSet<QString> whole;
        for (const QString &temp : temps) {
            try {
                // The same parser the reader uses decides what counts as whole: a cut or empty
                // temporary throws and is left out, a complete one is noted under the name it was
                // meant to get.
                Attempts::fromJson(fileBytes(QDir(results).filePath(temp)));
                whole.insert(SafeWrite::temporaryTarget(temp));
            } catch (const Exception &) {
            }
        }
        QVERIFY(!whole.isEmpty());
        const qsizetype before = QDir(results).entryList(QDir::Files).size() - temps.size();

        const Results::Folder folder = Results::read(dir.path());
        // A broken temporary is removed and reported in settled, not listed in skipped: skipped is
        // for files a person may have to look at, and here there is nothing left to see.
        QCOMPARE(folder.skipped.size(), 0);
        QCOMPARE(folder.settled.size(), temps.size());
        QCOMPARE(folder.entries.size(), before + whole.size());
        QSet<QString> listed;
        for (const Results::Entry &entry : folder.entries) {
            listed.insert(entry.file);
        }
        // Asks whether every name in whole is among those listed, so each complete temporary is
        // now an attempt under its intended name.
        QVERIFY(listed.contains(whole));
        // Counts hidden files too: the folder holds the listed attempts and nothing more, so
        // neither kind of leftover stayed.
        QCOMPARE(QDir(results).entryList(QDir::Files | QDir::Hidden).size(), listed.size());

        // The next writer settles too.
        putFile(QDir(results).filePath(QStringLiteral(".x.json.0123abcd.tmp")), "{\"name\"");
        Attempts::writeInto(attempt(QStringLiteral("Последний"),
                                    QStringLiteral("2026-12-15T11:00:00+03:00")),
                            results);
        // One more file, the new attempt. The cut temporary planted above would have made it two
        // if this writer had not removed it.
        QCOMPARE(QDir(results).entryList(QDir::Files | QDir::Hidden).size(), listed.size() + 1);
    }

    // A temporary still being written (its writer alive, holding it) is left alone.
    void livingWriterLeftAlone()
    {
        QTemporaryDir dir;
        const QString results = dir.filePath(Attempts::ResultsFolder);
        QVERIFY(QDir().mkpath(results));
        // The pipe is how the child tells that its temporary is open. Without it the parent might
        // read the folder before there was anything to leave alone, and the test would pass
        // without testing it.
        int channel[2];
        QVERIFY(::pipe(channel) == 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(channel[0]);
            SafeWrite::AtomicBatch batch;
            // The lock marks the temporary as in use. The system drops a process's locks when it
            // dies, so a reader can tell a writer still at work from one that was killed, with
            // nothing to clean up.
            batch.setLockTemporaries(true);
            // The content is produced by a function that writes a first piece, reports through the
            // pipe and then sleeps for good. It never returns, so the batch can't get as far as
            // giving the file its final name.
            batch.add(QDir(results).filePath(QStringLiteral("a.json")),
                      [&](const std::function<void(std::string_view)> &write) {
                          write("{\"name\": ");
                          [[maybe_unused]] const ssize_t n = ::write(channel[1], "w", 1);
                          for (;;) {
                              ::pause();
                          }
                      });
            ::_exit(0);
        }
        ::close(channel[1]);
        char said = 0;
        // Waits for the child's byte. The parent has closed its own writing end, so if the child
        // dies first the read returns 0 and the check fails, instead of waiting on a pipe that the
        // parent itself keeps open.
        QCOMPARE(::read(channel[0], &said, 1), ssize_t(1));
        ::close(channel[0]);
        const Results::Folder folder = Results::read(dir.path());
        QCOMPARE(folder.settled, QStringList());
        QCOMPARE(folder.skipped.size(), 0); // nor listed as a damaged attempt
        // The one file is the temporary, still in its place after the read.
        QCOMPARE(QDir(results).entryList(QDir::Files | QDir::Hidden).size(), 1);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Nothing changed but the writer's death: the same file is now settled with one line, and
        // as it holds only the beginning of an attempt, it is removed and the folder is left
        // empty.
        QCOMPARE(Results::read(dir.path()).settled.size(), 1);
        QCOMPARE(QDir(results).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    // Three students, four questions, worked out by hand:
    //   q1: right, right, right            -> 3 of 3, no wrong answer
    //   q2: 2 (wrong), 2 (wrong), 3 (wrong) -> 0 of 3, answer 2 twice
    //   q3: right, none, 4 (wrong)          -> 1 of 3, one unanswered, answer 4 once
    //   q4: only the third student got it (an older version of the test): 3 wrong, 1 wrong
    //       tie between answers 1 and 3 -> answer 1
    void statisticsByHand()
    {
        const QString when = QStringLiteral("2026-12-15T10:00:00+03:00");
        const QList<Attempt> attempts{
            attempt(QStringLiteral("А"),
                    when,
                    {answer(1, 1, true), answer(2, 2, false), answer(3, 1, true)}),
            attempt(QStringLiteral("Б"),
                    when,
                    {answer(1, 1, true), answer(2, 2, false), answer(3, std::nullopt, false)}),
            attempt(QStringLiteral("В"),
                    when,
                    {answer(1, 1, true),
                     answer(2, 3, false),
                     answer(3, 4, false),
                     answer(4, 3, false),
                     answer(4, 1, false)}),
        };
        // Answers are grouped by question number, not by their place in an attempt. That is why
        // question 4, which only one attempt holds, has figures of its own, and asked counts its
        // two answers rather than the students.
        const QList<Results::QuestionStats> stats = Results::statistics(attempts);
        QCOMPARE(stats.size(), 4);
        QCOMPARE(stats[0].number, 1);
        QCOMPARE(stats[0].asked, 3);
        QCOMPARE(stats[0].right, 3);
        QCOMPARE(stats[0].rightShare(), 1.0);
        // 0 stands for no wrong answer at all; real answers are numbered from 1.
        QCOMPARE(stats[0].commonWrong, 0);
        QCOMPARE(stats[1].right, 0);
        QCOMPARE(stats[1].commonWrong, 2);
        QCOMPARE(stats[1].commonWrongCount, 2);
        QCOMPARE(stats[1].commonWrongText, QStringLiteral("Ответ 2"));
        QCOMPARE(stats[2].right, 1);
        // A question left blank counts as asked and not as right, but has no answer to blame:
        // answer 4, chosen once, is the common wrong one.
        QCOMPARE(stats[2].unanswered, 1);
        QCOMPARE(stats[2].commonWrong, 4);
        QCOMPARE(stats[2].commonWrongCount, 1);
        // One third has no exact binary value, so the shares are compared with a tolerance; 3 of 3
        // gives exactly 1.0 and needs none.
        QVERIFY(qFuzzyCompare(stats[2].rightShare(), 1.0 / 3));
        QCOMPARE(stats[3].asked, 2);
        // Answer 3 comes before answer 1 in the attempt, so taking the first one met would give 3.
        // In a tie the lower number wins, which keeps the table the same whatever order the
        // attempts are read in.
        QCOMPARE(stats[3].commonWrong, 1);
        QCOMPARE(Results::statistics({}).size(), 0);

        // Hardest first: q2 and q4 with none right (by number), then q3 (1 of 3), then q1.
        QList<int> order;
        for (const Results::QuestionStats &q : Results::hardestFirst(stats)) {
            order.append(q.number);
        }
        QCOMPARE(order, (QList<int>{2, 4, 3, 1}));

        // Grades: three 4s; then a 5, a 2, a 4 and a grade no rule gives (0).
        QList<Attempt> graded = attempts;
        graded[0].grade = 5;
        graded[1].grade = 2;
        graded.append(attempt(QStringLiteral("Г"), when));
        graded.back().grade = 0;
        // The third count is the fours. In the second list four attempts give counts that add up
        // to three: the grade 0 belongs to no column and is left out instead of being put with the
        // lowest.
        QCOMPARE(Results::gradeCounts(attempts), (Results::GradeCounts{0, 0, 3, 0}));
        QCOMPARE(Results::gradeCounts(graded), (Results::GradeCounts{1, 0, 1, 1}));
    }

    // Classes and names typed on either keyboard layout, in either case, with spaces.
    void folding_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("isClass");
        QTest::addColumn<bool>("same");
        QTest::newRow("Latin A, Cyrillic А") << "7A"
                                             << "7А" << true << true;
        QTest::newRow("space and lower case") << "7 а"
                                              << "7А" << true << true;
        QTest::newRow("Latin lower case") << "7a"
                                          << "7А" << true << true;
        // Latin B is matched by its look, with Cyrillic В, not by its sound, with Б: the two keys
        // are mistaken for each other because the letters look the same on the screen.
        QTest::newRow("Latin B is Cyrillic В") << "7B"
                                               << "7В" << true << true;
        QTest::newRow("Б has no Latin twin") << "7Б"
                                             << "7В" << true << false;
        QTest::newRow("other classes") << "7А"
                                       << "8А" << true << false;
        QTest::newRow("a Latin class stays Latin") << "10IT"
                                                   << "10 it" << true << true;
        QTest::newRow("name case and spaces") << "иванова  анна"
                                              << " Иванова Анна" << false << true;
        QTest::newRow("name with ё") << "Пётр Орлов"
                                     << "Петр Орлов" << false << true;
        // The C and both o are Latin among Cyrillic letters. The Cyrillic ones show what the word
        // is meant to be, so the look-alikes are read as Cyrillic.
        QTest::newRow("name with a Latin o") << "Coкoлов"
                                             << "Соколов" << false << true;
        // Every letter of the first name is Latin and has a Cyrillic twin, yet it is left alone:
        // with no Cyrillic letter in it, nothing says that it was typed on the wrong layout.
        QTest::newRow("Latin name is no Cyrillic one") << "Tom"
                                                       << "Том" << false << false;
    }
    void folding()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, isClass);
        QFETCH(bool, same);
        const auto key = isClass ? &Results::classKey : &Results::nameKey;
        QCOMPARE(key(a) == key(b), same);
        // Spellings that share a key must also be shown alike, or one class would appear under two
        // headings. The shown form is asked for classes only; a student keeps a spelling that was
        // typed.
        if (isClass && same) {
            QCOMPARE(Results::shownClass(a), Results::shownClass(b));
        }
    }

    // A cell a spreadsheet would run as a formula is text, as a CSV reader gets it back.
    void csvNeutralisesFormulas()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            QSKIP("python3 is not installed: its CSV reader checks the file");
        }
        const QStringList names{QStringLiteral("=2+2"),
                                QStringLiteral("+7"),
                                QStringLiteral("-x"),
                                QStringLiteral("@SUM(A1)"),
                                QStringLiteral("\tx"),
                                QStringLiteral("\r=1+1"),
                                QStringLiteral("Иванова; \"Аня\"")};
        QList<Attempt> attempts;
        for (const QString &name : names) {
            attempts.append(attempt(name, QStringLiteral("2026-12-15T09:05:00+03:00")));
            attempts.back().className = QStringLiteral("=HYPERLINK(\"x\")");
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("results.csv"));
        putFile(file, Results::csv(attempts));
        QProcess reader;
        // A CSV reader of another make judges the file, so a mistake made alike in writing and
        // checking can't hide. utf-8-sig takes off the byte order mark, and newline='' hands line
        // breaks to the reader unchanged, which the cell with a carriage return needs.
        reader.start(python,
                     {QStringLiteral("-c"),
                      QStringLiteral(
                          "import csv, json, sys\n"
                          "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                          "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                      file});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        // One row more than the names, for the headings. A carriage return that broke out of its
        // cell would change this count.
        QCOMPARE(rows.size(), names.size() + 1);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QJsonArray row = rows[i + 1].toArray();
            // Every name but the last starts with a character that can open a formula and comes
            // back with an apostrophe in front. The last has only a semicolon and quotes, which
            // quoting handles, so it must come back exactly as typed.
            const QString expected = i + 1 < names.size() ? QLatin1Char('\'') + names[i] : names[i];
            QCOMPARE(row[1].toString(), expected);
            QCOMPARE(row[2].toString(), QStringLiteral("'=HYPERLINK(\"x\")"));
            QCOMPARE(row[5].toString(), QStringLiteral("4")); // numbers stay numbers
        }
    }

    // Three tests of one class, the class and the names typed each their own way: one row per
    // student, her last and best grade and count, and the averages, worked out by hand.
    void classBook()
    {
        QTemporaryDir parent;
        // One sitting: the folder of the test, the student and class as typed that day, the finish
        // and the grade. The folder name starts with a digit and a space, which fixes the order of
        // the tests; the topic is the rest, so "2 проценты" has the topic "проценты".
        struct Sat
        {
            const char *test;
            QString name;
            QString className;
            const char *finished;
            int grade;
        };
        const QList<Sat> sittings{
            {"1 дроби",
             QStringLiteral("Иванова Анна"),
             QStringLiteral("7А"),
             "2026-12-01T09:00:00+03:00",
             3},
            {"1 дроби",
             QStringLiteral("Иванова Анна"),
             QStringLiteral("7А"),
             "2026-12-02T09:00:00+03:00",
             5},
            {"1 дроби",
             QStringLiteral("Петров Пётр"),
             QStringLiteral("7A"),
             "2026-12-01T09:05:00+03:00",
             4},
            {"2 проценты",
             QStringLiteral("иванова  анна"),
             QStringLiteral("7 а"),
             "2026-12-08T09:00:00+03:00",
             4},
            {"2 проценты",
             QStringLiteral("Петров Петр"),
             QStringLiteral("7а"),
             "2026-12-08T09:01:00+03:00",
             2},
            {"2 проценты",
             QStringLiteral("Петров Петр"),
             QStringLiteral("7а"),
             "2026-12-09T09:01:00+03:00",
             3},
            {"3 уравнения",
             QStringLiteral("Сидоров Иван"),
             QStringLiteral("7Б"),
             "2026-12-15T09:00:00+03:00",
             5},
            {"3 уравнения",
             QStringLiteral("ИВАНОВА АННА"),
             QStringLiteral("7A"),
             "2026-12-15T09:02:00+03:00",
             5},
            {"3 уравнения",
             QStringLiteral("Иванова Анна"),
             QStringLiteral("7А"),
             "2026-12-16T09:02:00+03:00",
             3},
        };
        int file = 0;
        for (const Sat &sat : sittings) {
            const QString folder = parent.filePath(QString::fromUtf8(sat.test));
            QDir().mkpath(folder);
            // An empty header file is enough: a folder counts as a test because the file is there,
            // and its content is not needed to gather the results. The folder "не тест" below has
            // none and is passed over.
            putFile(folder + QLatin1Char('/') + TestFolder::HeaderFile, "");
            Attempt a = attempt(sat.name, QString::fromLatin1(sat.finished));
            a.className = sat.className;
            a.grade = sat.grade;
            a.topic = QString::fromUtf8(sat.test).mid(2);
            // The numbering runs on across all the tests, so no two sittings share a file name.
            writeAttempt(folder, QStringLiteral("%1.json").arg(++file), a);
        }
        QDir(parent.path()).mkdir(QStringLiteral("не тест"));

        const QStringList folders = ClassBook::testFolders(parent.path());
        QCOMPARE(folders.size(), 3);
        // A folder that is a test itself gives just itself, so a caller may hand over either one
        // test or a folder of tests.
        QCOMPARE(ClassBook::testFolders(folders[0]), QStringList{folders[0]});
        const QList<ClassBook::Source> sources = ClassBook::read(folders);
        ClassBook::Book book = ClassBook::build(sources);
        QCOMPARE(book.classes, (QStringList{"7А", "7Б"}));
        QCOMPARE(book.tests.size(), 3);
        QCOMPARE(book.tests[1]->topic, QStringLiteral("проценты"));
        // Nine sittings typed in several ways come down to three students. Case, doubled spaces, ё
        // and the Latin A must all be folded, or Иванова and Петров would each take several rows.
        QCOMPARE(book.students.size(), 3);

        // anna and petr refer into book.students, so they must not be used once book is built anew
        // further down.
        const ClassBook::Student &anna = book.students[0];
        QCOMPARE(anna.name, QStringLiteral("Иванова Анна")); // her latest spelling
        QCOMPARE(anna.className, QStringLiteral("7А"));
        QCOMPARE(anna.cells[0]->count, 2);
        // The later sitting counts, not the first: 3 on 1 December and 5 on the 2nd give 5. In the
        // third test it goes the other way, 5 and then 3, so the last grade differs from the best
        // and both are shown.
        QCOMPARE(anna.cells[0]->lastGrade, 5);
        QCOMPARE(anna.cells[1]->count, 1);
        QCOMPARE(anna.cells[2]->lastGrade, 3);
        QCOMPARE(anna.cells[2]->bestGrade, 5);
        QCOMPARE(ClassBook::shownCell(*anna.cells[2]), QStringLiteral("3 (лучшая 5, попыток: 2)"));
        // The mean of the last grades, (5 + 4 + 3) / 3. With the best grades it would be 4.67, and
        // over all five sittings 4.0 again, so it is Петров's figure below that tells those two
        // apart.
        QCOMPARE(anna.average(), 4.0); // 5, 4, 3
        const ClassBook::Student &petr = book.students[1];
        QCOMPARE(petr.className, QStringLiteral("7А"));
        QCOMPARE(petr.cells[1]->lastGrade, 3);
        // A test he did not sit is an empty cell, not a zero, and his average is over two tests:
        // (4 + 3) / 2 = 3.5.
        QVERIFY(!petr.cells[2]);
        QCOMPARE(petr.average(), 3.5);
        QCOMPARE(book.students[2].name, QStringLiteral("Сидоров Иван"));
        QCOMPARE(book.students[2].className, QStringLiteral("7Б"));
        // Down the columns, again from the last grades: (5 + 4) / 2, (4 + 3) / 2 and (3 + 5) / 2.
        // A student without the test is left out of its count.
        QCOMPARE(book.average(0), 4.5);
        QCOMPARE(book.average(1), 3.5);
        QCOMPARE(book.average(2), 4.0);

        // One class, typed the Latin way; then one period.
        book = ClassBook::build(sources, {QStringLiteral("7a"), {}, {}});
        QCOMPARE(book.students.size(), 2);
        book = ClassBook::build(sources, {{}, QDate(2026, 12, 1), QDate(2026, 12, 1)});
        // Both ends of the period belong to it: with the same day as first and last, the two
        // sittings of 1 December remain. The 5 that Иванова got the next day is outside, so her
        // last grade here is the earlier 3.
        QCOMPARE(book.students.size(), 2);
        QCOMPARE(book.students[0].cells[0]->lastGrade, 3);
        QVERIFY(!book.students[0].cells[1]);

        // The CSV carries the same figures, a student a row and the tests' averages last.
        const QStringList rows = QString::fromUtf8(ClassBook::csv(ClassBook::build(sources)))
                                     .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The headings, three students and the line of averages.
        QCOMPARE(rows.size(), 5);
        // For the last test: last grade 3, best 5, two sittings and the time of the latest; then
        // her average with a decimal comma and two digits.
        QVERIFY2(rows[1].endsWith(QStringLiteral(";3;5;2;16.12.2026 09:02;4,00")),
                 qPrintable(rows[1]));
        QVERIFY2(rows[4].startsWith(QStringLiteral("Средняя по тесту;;4,50;")), qPrintable(rows[4]));
    }

    void csvQuoting()
    {
        Attempt quoted = attempt(QStringLiteral("Ким \"Лёва\"; мл."),
                                 QStringLiteral("2026-12-15T09:05:00+03:00"));
        quoted.className = QStringLiteral("8;А");
        // 750 seconds, to give 12,5 minutes with a fraction. The other attempt keeps the usual 150
        // seconds, or 2,5.
        quoted.started = quoted.finished.addSecs(-(12 * 60 + 30));
        Attempt plain = attempt(QStringLiteral("Ёлкина Анна"),
                                QStringLiteral("2026-12-15T09:07:00+03:00"));
        plain.className = QStringLiteral("8\nБ");
        plain.correct = 3;
        plain.grade = 2;
        // The whole file byte for byte: the UTF-8 mark, CRLF after each row, and quotes only
        // around cells with a semicolon, a quote or a line break. Quotes inside are doubled. The
        // line break in the class stays a bare \n within its cell, unlike the row endings.
        const QByteArray expected
            = QByteArray("\xEF\xBB\xBF")
              + QStringLiteral("Дата;Ученик;Класс;Верно;Вопросов;Оценка;Время (мин)\r\n"
                               "15.12.2026 09:05;\"Ким \"\"Лёва\"\"; мл.\";\"8;А\";9;10;4;12,5\r\n"
                               "15.12.2026 09:07;Ёлкина Анна;\"8\nБ\";3;10;2;2,5\r\n")
                    .toUtf8();
        QCOMPARE(Results::csv({quoted, plain}), expected);
    }

    // cdstool results over a class's folder: the rows, the forms and the exit codes.
    void toolResults()
    {
        QTemporaryDir dir;
        TestOptions::save(dir.path(), {.journal = true});
        // The %4 in the name looks like a placeholder of QString::arg. A row put together by one
        // arg call after another would fill it with a later value, so the name must come out of
        // the tool unchanged. This file, named 2.json, is also the later of the two attempts.
        writeAttempt(dir.path(),
                     QStringLiteral("2.json"),
                     attempt(QStringLiteral("Орлов; \"Орёл\" %4"),
                             QStringLiteral("2026-12-15T10:30:00+03:00"),
                             {answer(1, 1, true)}));
        writeAttempt(dir.path(),
                     QStringLiteral("1.json"),
                     attempt(QStringLiteral("Белова"), QStringLiteral("2026-12-15T10:10:00+03:00")));

        ToolRun run = runTool({QStringLiteral("results"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(QStringLiteral("Белова")), qPrintable(lines[0]));
        QVERIFY(lines[1].contains(QStringLiteral("Орлов; \"Орёл\" %4  7Б  9 из 10")));

        const Results::Folder folder = Results::read(dir.path());
        // Taken from the library's own reading of the folder, so the comparisons below also hold
        // the tool to its order, oldest first.
        QList<Attempt> attempts{folder.entries[0].attempt, folder.entries[1].attempt};
        run = runTool({QStringLiteral("results"), QStringLiteral("--csv"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, Results::csv(attempts));

        run = runTool({QStringLiteral("results"), QStringLiteral("--json"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray array = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(array.size(), 2);
        // An element of the array has the same form as an attempt's file: cut out and written
        // again, it is read by the same parser.
        QCOMPARE(Attempts::fromJson(QJsonDocument(array[1].toObject()).toJson()), attempts[1]);

        // A damaged file and a foreign one: the rest still listed, each skipped file named.
        putFile(dir.filePath(QStringLiteral("results/3.json")), "{]");
        putFile(dir.filePath(QStringLiteral("results/readme.txt")), "hello");
        run = runTool({QStringLiteral("results"), QStringLiteral("--csv"), dir.path()});
        // Exit code 1 says that something was left out, though the output is complete for all
        // readable attempts. The names go to stderr, so a CSV sent to a file stays the same as
        // without the damage.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, Results::csv(attempts));
        QVERIFY2(run.err.contains(QStringLiteral("«3.json»"))
                     && run.err.contains(QStringLiteral("«readme.txt»")),
                 qPrintable(run.err));

        // A name that would retitle the terminal, clear it and forge a line of its own: one
        // line per attempt, the controls shown escaped.
        QFile::remove(dir.filePath(QStringLiteral("results/3.json")));
        QFile::remove(dir.filePath(QStringLiteral("results/readme.txt")));
        writeAttempt(dir.path(),
                     QStringLiteral("4.json"),
                     attempt(QStringLiteral("\x1b]0;x\x07\x1b[2J\n01.01.2026 Липа 5 из 5"),
                             QStringLiteral("2026-12-15T10:40:00+03:00")));
        run = runTool({QStringLiteral("results"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains('\x1b') && !run.out.contains('\x07'));
        const QStringList shown = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
        // Three attempts and three lines: a line break printed as it is would have made a fourth,
        // looking like the result of another student.
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[2].contains(QStringLiteral("\\x1b]0;x\\x07\\x1b[2J\\n01.01.2026 Липа")),
                 qPrintable(shown[2]));

        // No folder, or no arguments to speak of: 2.
        run = runTool({QStringLiteral("results"), dir.filePath(QStringLiteral("нет"))});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains(QStringLiteral("не найдена")));
        run = runTool({QStringLiteral("results"), QStringLiteral("--xml"), dir.path()});
        // An unknown option is refused with the same code as a missing folder, although the folder
        // given here exists.
        QCOMPARE(run.exitCode, 2);

        // The per-question table, as CSV and as JSON.
        QFile::remove(dir.filePath(QStringLiteral("results/3.json")));
        // The attempt with the control characters has to go, so that the folder holds again just
        // what attempts holds; the statistics below are worked out from that list.
        QFile::remove(dir.filePath(QStringLiteral("results/4.json")));
        QFile::remove(dir.filePath(QStringLiteral("results/readme.txt")));
        const QList<Results::QuestionStats> stats = Results::statistics(attempts);
        run = runTool({QStringLiteral("results"), QStringLiteral("--stats"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, Results::statisticsCsv(stats));
        run = runTool({QStringLiteral("results"),
                       QStringLiteral("--json"),
                       QStringLiteral("--stats"),
                       dir.path()});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray rows = QJsonDocument::fromJson(run.out).array();
        // Only one of the two attempts has answers, and just one, so the table has a single row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][QStringLiteral("right")].toInt(), 1);
        // The JSON says null where the statistics hold 0. An absent key would give an undefined
        // value, which is not equal to null, so the key itself is checked as well.
        QCOMPARE(rows[0][QStringLiteral("common_wrong")], QJsonValue(QJsonValue::Null));

        // A test nobody has sat yet, or one whose journal is off: said on stderr, exit 1.
        QTemporaryDir fresh;
        TestOptions::save(fresh.path(), {.journal = true});
        run = runTool({QStringLiteral("results"), fresh.path()});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.contains(QStringLiteral("нет ни одной попытки")), qPrintable(run.err));
        // The journal is on here, so the message must not send the teacher to switch it on; the
        // two causes of an empty list are told apart.
        QVERIFY(!run.err.contains(QStringLiteral("выключен")));
        TestOptions::save(dir.path(), {});
        run = runTool({QStringLiteral("results"), dir.path()});
        QCOMPARE(run.exitCode, 1);
        // Switching the journal off hides nothing already written: both rows are printed, and only
        // the exit code and stderr tell that no new ones will be added.
        QCOMPARE(QString::fromUtf8(run.out).count(QLatin1Char('\n')), 2); // still listed
        QVERIFY2(run.err.contains(QStringLiteral("журнал результатов этого теста выключен")),
                 qPrintable(run.err));
    }

    // cdstool results --class: the class across the tests of a folder, each form.
    void toolClass()
    {
        QTemporaryDir parent;
        for (const QString &test : {QStringLiteral("a"), QStringLiteral("b")}) {
            const QString folder = parent.filePath(test);
            QDir().mkpath(folder);
            putFile(folder + QLatin1Char('/') + TestFolder::HeaderFile, "");
            Attempt one = attempt(QStringLiteral("Орлов"),
                                  QStringLiteral("2026-12-15T10:30:00+03:00"));
            // One student with her class in Latin capitals in one test and in Cyrillic with a
            // space in the other, so a single row comes out only if the tool folds classes as the
            // library does.
            one.className = test == QLatin1String("a") ? QStringLiteral("7A")
                                                       : QStringLiteral("7 а");
            writeAttempt(folder, QStringLiteral("1.json"), one);
        }
        const QList<ClassBook::Source> sources = ClassBook::read(
            ClassBook::testFolders(parent.path()));
        ToolRun run = runTool({QStringLiteral("results"), QStringLiteral("--class"), parent.path()});
        QCOMPARE(run.exitCode, 0);
        // One line for the student, with a grade for each test under its topic. The class is shown
        // in its evened-out Cyrillic form, which neither of the two files holds.
        QCOMPARE(run.out, QStringLiteral("Орлов  7А  Дроби: 4  Дроби: 4  средняя 4,00\n").toUtf8());
        run = runTool({QStringLiteral("results"),
                       QStringLiteral("--class"),
                       QStringLiteral("--csv"),
                       parent.filePath(QStringLiteral("a")),
                       parent.filePath(QStringLiteral("b"))});
        QCOMPARE(run.exitCode, 0);
        // Two test folders named one by one give the same book as the folder above them, from
        // which sources was read.
        QCOMPARE(run.out, ClassBook::csv(ClassBook::build(sources)));
        run = runTool({QStringLiteral("results"),
                       QStringLiteral("--class"),
                       QStringLiteral("--json"),
                       parent.path()});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject object = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(object[QStringLiteral("students")].toArray().size(), 1);
        QCOMPARE(object[QStringLiteral("tests")].toArray().size(), 2);

        // No tests there, or no folder at all.
        QTemporaryDir empty;
        run = runTool({QStringLiteral("results"), QStringLiteral("--class"), empty.path()});
        // A folder without tests gives 1, a folder that isn't there gives 2: the first request was
        // sound and found nothing, the second couldn't be carried out.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("нет тестов")), qPrintable(run.err));
        run = runTool({QStringLiteral("results"),
                       QStringLiteral("--class"),
                       empty.filePath(QStringLiteral("нет"))});
        QCOMPARE(run.exitCode, 2);
        run = runTool({QStringLiteral("results"),
                       QStringLiteral("--stats"),
                       QStringLiteral("--class"),
                       empty.path()});
        // The folder exists, so the 2 comes from asking for --stats and --class together; by
        // itself, --class on this same folder ended with 1 above.
        QCOMPARE(run.exitCode, 2);
    }
};

// Makes a QCoreApplication only, so the tests run without a display. The moc output is included
// after the class because a class with Q_OBJECT defined in a .cpp file needs its generated code in
// the same file.
QTEST_GUILESS_MAIN(TestResults)
#include "tst_results.moc"
