// The results journal's files: a test's options, an attempt's JSON and file name, a class's
// results folder with its damaged files, the question statistics, the CSV, and `cdstool results`.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/attempt.h"
#include "quiz/results.h"
#include "quiz/testchecker.h"
#include "quiz/testoptions.h"
#include "tables/exception.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sys/stat.h>

namespace {

using Attempts::Answer;
using Attempts::Attempt;

QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

Answer answer(int number, std::optional<int> chosen, bool correct, const QString &text = {})
{
    Answer a;
    a.number = number;
    a.question = QStringLiteral("Вопрос %1").arg(number);
    a.chosen = chosen;
    a.chosenText = chosen ? (text.isEmpty() ? QStringLiteral("Ответ %1").arg(*chosen) : text)
                          : QString();
    a.correct = correct;
    return a;
}

Attempt attempt(const QString &name, const QString &finished, QList<Answer> answers = {})
{
    Attempt a;
    a.name = name;
    a.className = QStringLiteral("7Б");
    a.topic = QStringLiteral("Дроби");
    a.started = at(finished).addSecs(-150);
    a.finished = at(finished);
    a.total = 10;
    a.correct = 9;
    a.grade = 4;
    a.computer = QStringLiteral("class-pc-07");
    a.answers = std::move(answers);
    return a;
}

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

void writeAttempt(const QString &folder, const QString &file, const Attempt &a)
{
    QDir(folder).mkpath(Attempts::ResultsFolder);
    putFile(folder + QStringLiteral("/results/") + file, Attempts::toJson(a));
}

} // namespace

class TestResults : public QObject
{
    Q_OBJECT

private slots:
    // A file typed by hand or written by the workbench: what it switches on, or why it is
    // taken as the defaults.
    void optionsParse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<bool>("retake");
        QTest::addColumn<QString>("problem"); // a piece of the reason; empty when none

        QTest::newRow("empty") << QByteArray() << false << true << QString();
        QTest::newRow("as written")
            << TestOptions::serialize({true, false}) << true << false << QString();
        QTest::newRow("by hand") << QByteArray("\xEF\xBB\xBF; учитель\r\n[other]\r\njournal=1\r\n"
                                               "\r\n[results]\r\n  Journal = TRUE \r\nnew=5\r\n")
                                 << false << true << QString();
        QTest::newRow("case and 1/0")
            << QByteArray("[results]\njournal = True\nretake=0\n") << true << false << QString();
        // What people type for yes and no, and a comment after the value.
        QTest::newRow("yes, on, comment")
            << QByteArray("[results]\njournal=yes ; ask names\nretake=Off # no retake\n") << true
            << false << QString();
        QTest::newRow("да/нет") << QByteArray("[results]\njournal=Да\nretake=нет\n") << true
                                << false << QString();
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
        QTest::newRow("open group") << QByteArray("[results\njournal=true\n") << false << true
                                    << QStringLiteral("строка 1");
        QTest::newRow("no equals") << QByteArray("[results]\njournal true\n") << false << true
                                   << QStringLiteral("имя=значение");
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
        if (problem.isEmpty()) {
            QCOMPARE(loaded.problem, QString());
        } else {
            QVERIFY2(loaded.problem.contains(problem), qPrintable(loaded.problem));
        }
    }

    // Every key read back as written; every bad line named, and then nothing taken.
    void optionsEveryKey()
    {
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
        QCOMPARE(loaded.options, TestOptions::Options{});

        // A better grade for fewer answers is no scale.
        loaded = TestOptions::parse("[grades]\nfive=70\nfour=80\nthree=60\n[results]\n"
                                    "journal=yes\n");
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
        QVERIFY(!loaded.present);
        QCOMPARE(loaded.options, TestOptions::Options{});
        QCOMPARE(loaded.problem, QString());

        TestOptions::save(dir.path(), {true, false});
        loaded = TestOptions::load(dir.path());
        QCOMPARE(loaded.options, (TestOptions::Options{true, false}));
        QCOMPARE(loaded.problem, QString());

        // A read-only folder refuses the change with its reason and keeps the old file.
        const QByteArray before = fileBytes(dir.filePath(TestOptions::FileName));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        {
            Unprivileged user;
            const QString error = errorOf([&] { TestOptions::save(dir.path(), {}); });
            QVERIFY2(error.contains(QStringLiteral("нет прав доступа")), qPrintable(error));
        }
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fileBytes(dir.filePath(TestOptions::FileName)), before);

        // Something that is not a file at all is reported, not waited on or crashed over.
        QFile::remove(dir.filePath(TestOptions::FileName));
        QDir(dir.path()).mkdir(TestOptions::FileName);
        loaded = TestOptions::load(dir.path());
        QCOMPARE(loaded.options, TestOptions::Options{});
        QVERIFY(!loaded.problem.isEmpty());
        QDir(dir.path()).rmdir(TestOptions::FileName);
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
        const auto optionsFindings = [&] {
            QList<TestChecker::Finding> found;
            for (const auto &f : TestChecker::check(TestChecker::readFolder(dir.path())).findings) {
                if (f.code == QLatin1String("options")) {
                    found.append(f);
                }
            }
            return found;
        };
        QCOMPARE(optionsFindings().size(), 0);
        putFile(dir.filePath(TestOptions::FileName), "[results]\njournal=true\n");
        QCOMPARE(optionsFindings().size(), 0);

        putFile(dir.filePath(TestOptions::FileName), "[results]\njournal=возможно\n");
        const QList<TestChecker::Finding> found = optionsFindings();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].severity, TestChecker::Severity::Warning);
        QVERIFY(found[0].message.contains(QStringLiteral("journal")));

        const ToolRun run = runTool({QStringLiteral("check"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("warning options"), run.out.constData());
    }

    void attemptJsonRoundTrip()
    {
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
        QCOMPARE(QSet<QString>(present.cbegin(), present.cend()),
                 QSet<QString>(keys.cbegin(), keys.cend()));
        QCOMPARE(object.value("finished").toString(), QStringLiteral("2026-12-15T10:20:30+03:00"));
        QCOMPARE(object.value("started").toString(), QStringLiteral("2026-12-15T10:18:00+03:00"));
        const QJsonObject unanswered = object.value("answers").toArray().at(1).toObject();
        QVERIFY(unanswered.value("chosen").isNull());
        QCOMPARE(unanswered.value("correct").toBool(true), false);
        QCOMPARE(object.value("answers").toArray().at(0).toObject().value("chosen").toInt(), 2);
    }

    void isoTimeCarriesTheOffset_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("Moscow") << 3 * 3600 << QStringLiteral("2026-03-01T08:05:09+03:00");
        QTest::newRow("UTC") << 0 << QStringLiteral("2026-03-01T08:05:09+00:00");
        QTest::newRow("west, half hour")
            << -(3 * 3600 + 1800) << QStringLiteral("2026-03-01T08:05:09-03:30");
    }
    void isoTimeCarriesTheOffset()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        const QDateTime time(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::OffsetFromUTC, offset);
        QCOMPARE(Attempts::isoTime(time), text);
        QCOMPARE(QDateTime::fromString(text, Qt::ISODate), time);
    }

    void notAnAttempt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = Attempts::toJson(
            attempt(QStringLiteral("А"),
                    QStringLiteral("2026-12-15T10:20:30+03:00"),
                    {answer(1, 1, true)}));
        QTest::newRow("cut short") << good.left(good.size() / 2) << QStringLiteral("не JSON");
        QTest::newRow("array") << QByteArray("[]") << QStringLiteral("не объект");
        QTest::newRow("no name") << QByteArray(good).replace("\"name\"", "\"nom\"")
                                 << QStringLiteral("«name»");
        QTest::newRow("grade as text")
            << QByteArray(good).replace("\"grade\": 4", "\"grade\": \"4\"")
            << QStringLiteral("«grade»");
        QTest::newRow("chosen 5") << QByteArray(good).replace("\"chosen\": 1", "\"chosen\": 5")
                                  << QStringLiteral("выбран ответ 5");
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

    // Many attempts of one computer in one second still get names of their own, made only of
    // characters every file system takes.
    void fileNamesNeverCollide()
    {
        Attempt a = attempt(QStringLiteral("А"), QStringLiteral("2026-12-15T10:20:30+03:00"));
        a.computer = QStringLiteral("../Кабинет 12\\ПК:3");
        const QRegularExpression form(
            QStringLiteral("^20261215-102030_Kabinet-12-3|^20261215-102030_[A-Za-z0-9-]+_\\d+_"
                           "[0-9a-f]{8}\\.json$"));
        QSet<QString> names;
        for (int i = 0; i < 2000; ++i) {
            const QString name = Attempts::fileName(a);
            QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
            QVERIFY(!name.startsWith(QLatin1Char('.')));
            names.insert(name);
        }
        QCOMPARE(names.size(), 2000);
    }

    void writeMakesTheFolderOrSaysWhy()
    {
        QTemporaryDir dir;
        const Attempt a = attempt(QStringLiteral("Петров"),
                                  QStringLiteral("2026-12-15T10:20:30+03:00"),
                                  {answer(1, 3, false)});
        const QString path = Attempts::write(a, dir.path());
        QCOMPARE(QFileInfo(path).dir().dirName(), Attempts::ResultsFolder);
        QCOMPARE(Attempts::fromJson(fileBytes(path)), a);

        // results/ is a file: no folder can be made there, and the reason says so.
        QTemporaryDir other;
        putFile(other.filePath(Attempts::ResultsFolder), "x");
        const QString error = errorOf([&] { Attempts::write(a, other.path()); });
        QVERIFY2(error.contains(QStringLiteral("Не удаётся создать папку"))
                     && error.contains(QStringLiteral("не является папкой")),
                 qPrintable(error));
    }

    // A class's folder: every readable attempt oldest first, the rest named with the reason;
    // the safe write's hidden temporaries are attempts still being written, not damage.
    void readFolder()
    {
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
        QDir(dir.path()).mkpath(QStringLiteral("results/old"));

        const Results::Folder folder = Results::read(dir.path());
        QStringList names;
        for (const Results::Entry &entry : folder.entries) {
            names.append(entry.attempt.name);
        }
        QCOMPARE(names, (QStringList{"Первый", "Второй", "Третий"}));
        QCOMPARE(folder.skipped.size(), 2);
        QCOMPARE(folder.skipped[0].file, QStringLiteral("broken.json"));
        QCOMPARE(folder.skipped[1].file, QStringLiteral("notes.txt"));
        QVERIFY(folder.skipped[1].reason.contains(QStringLiteral("не JSON")));

        QTemporaryDir empty;
        QCOMPARE(Results::read(empty.path()).entries.size(), 0);
        const QString error = errorOf([&] { Results::read(empty.filePath("нет")); });
        QVERIFY2(error.contains(QStringLiteral("не найдена")), qPrintable(error));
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
        const QList<Results::QuestionStats> stats = Results::statistics(attempts);
        QCOMPARE(stats.size(), 4);
        QCOMPARE(stats[0].number, 1);
        QCOMPARE(stats[0].asked, 3);
        QCOMPARE(stats[0].right, 3);
        QCOMPARE(stats[0].rightShare(), 1.0);
        QCOMPARE(stats[0].commonWrong, 0);
        QCOMPARE(stats[1].right, 0);
        QCOMPARE(stats[1].commonWrong, 2);
        QCOMPARE(stats[1].commonWrongCount, 2);
        QCOMPARE(stats[1].commonWrongText, QStringLiteral("Ответ 2"));
        QCOMPARE(stats[2].right, 1);
        QCOMPARE(stats[2].unanswered, 1);
        QCOMPARE(stats[2].commonWrong, 4);
        QCOMPARE(stats[2].commonWrongCount, 1);
        QVERIFY(qFuzzyCompare(stats[2].rightShare(), 1.0 / 3));
        QCOMPARE(stats[3].asked, 2);
        QCOMPARE(stats[3].commonWrong, 1);
        QCOMPARE(Results::statistics({}).size(), 0);
    }

    void csvQuoting()
    {
        Attempt quoted = attempt(QStringLiteral("Ким \"Лёва\"; мл."),
                                 QStringLiteral("2026-12-15T09:05:00+03:00"));
        quoted.className = QStringLiteral("8;А");
        quoted.started = quoted.finished.addSecs(-(12 * 60 + 30));
        Attempt plain = attempt(QStringLiteral("Ёлкина Анна"),
                                QStringLiteral("2026-12-15T09:07:00+03:00"));
        plain.className = QStringLiteral("8\nБ");
        plain.correct = 3;
        plain.grade = 2;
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
        QList<Attempt> attempts{folder.entries[0].attempt, folder.entries[1].attempt};
        run = runTool({QStringLiteral("results"), QStringLiteral("--csv"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, Results::csv(attempts));

        run = runTool({QStringLiteral("results"), QStringLiteral("--json"), dir.path()});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray array = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(array.size(), 2);
        QCOMPARE(Attempts::fromJson(QJsonDocument(array[1].toObject()).toJson()), attempts[1]);

        // A damaged file and a foreign one: the rest still listed, each skipped file named.
        putFile(dir.filePath(QStringLiteral("results/3.json")), "{]");
        putFile(dir.filePath(QStringLiteral("results/readme.txt")), "hello");
        run = runTool({QStringLiteral("results"), QStringLiteral("--csv"), dir.path()});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, Results::csv(attempts));
        QVERIFY2(run.err.contains(QStringLiteral("«3.json»"))
                     && run.err.contains(QStringLiteral("«readme.txt»")),
                 qPrintable(run.err));

        // No folder, or no arguments to speak of: 2.
        run = runTool({QStringLiteral("results"), dir.filePath(QStringLiteral("нет"))});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains(QStringLiteral("не найдена")));
        run = runTool({QStringLiteral("results"), QStringLiteral("--xml"), dir.path()});
        QCOMPARE(run.exitCode, 2);

        // A test nobody has sat yet: nothing, and that is success.
        QTemporaryDir fresh;
        run = runTool({QStringLiteral("results"), fresh.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestResults)
#include "tst_results.moc"
