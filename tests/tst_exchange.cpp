// Questions in and out: a fixture per format with every construct it has, imported to exactly the
// expected questions and skip list; round trips through every format; text encodings; the new
// test folder, appending to an open test, export of a folder; cdstool import and export as a
// person runs them.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/exchange.h"
#include "quiz/pictures.h"
#include "quiz/testdocument.h"
#include "quiz/testfolder.h"
#include "tables/exception.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using Exchange::Format;
using Exchange::Item;

// The tests feed question banks through Exchange's parse and render, its folder functions and the
// cdstool program, then compare what comes back. Questions and notes are flattened to strings by
// the shown() overloads first, so a mismatch prints as readable text. Qt Test runs a slot named X
// once for each row that X_data builds, or once if there is no such slot, and X reads the row's
// columns by name. Folders a test writes to are temporary ones, while fixtures and the bundled
// sample are read straight from the source tree. Several rows and tests lean on the same fixture
// files and on sampleItems(), so a change there moves expected values in more than one place.
Q_DECLARE_METATYPE(Exchange::Format)

namespace {

// The directory macro is a string literal from the build that the compiler joins to the rest of
// the path, so fixtures are found whatever folder the test is started from.
QString fixture(const QString &name)
{
    return QStringLiteral(OTSENKA_SOURCE_DIR "/tests/fixtures/exchange/") + name;
}

// A file that can't be opened reads as empty bytes, the same as an empty file. Where that
// difference matters the caller checks for emptiness first, as importFixture does.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a question with one right answer, given by its index from 0. The flags run parallel to
// the answers: four answers with right = 1 give {false, true, false, false}. An index outside the
// list leaves the question with no right answer.
Item item(const QString &text, const QStringList &answers, int right)
{
    Item i;
    i.text = text;
    i.answers = answers;
    for (int a = 0; a < answers.size(); ++a) {
        i.right.append(a == right);
    }
    return i;
}

// A question as "text | answer | *right answer", for readable comparisons.
QString shown(const Item &i)
{
    // Only the text, the answers and their flags go into the string; the picture and the source
    // line don't, so tests that care about those compare them separately. A question from
    // sampleItems() shows as "Сколько бит в байте? | 4 | *8 | 16 | 32".
    QString s = i.text;
    for (int a = 0; a < i.answers.size(); ++a) {
        // value(a) gives false where the flag list is shorter than the answers, so an incomplete
        // question still prints instead of running off the end of the list.
        s += (i.right.value(a) ? QStringLiteral(" | *") : QStringLiteral(" | ")) + i.answers[a];
    }
    return s;
}

// A 2 × 1 PNG, whole.
QByteArray tinyPng()
{
    // The two literals join before decoding, so the break between them has no meaning. Tests
    // compare these bytes exactly after storing, exporting and importing the picture.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4"
                                  "z8DAwMDAAAMRAQEn6nYtAAAAAElFTkSuQmCC");
}

// Comparing string lists makes QCOMPARE report the first index that differs and both texts there,
// which a comparison of the question structs wouldn't do by itself.
QStringList shown(const QList<Item> &items)
{
    QStringList out;
    for (const Item &i : items) {
        out.append(shown(i));
    }
    return out;
}

// Gives the form used in the expected skip lists: the place, a colon and the reason, as in "строка
// 24: нет верного ответа". A change to the wording of either part shows up in those rows.
QStringList shown(const QList<Exchange::Note> &notes)
{
    QStringList out;
    for (const Exchange::Note &n : notes) {
        out.append(n.where + QStringLiteral(": ") + n.reason);
    }
    return out;
}

// Questions every format can hold (Aiken: one line each).
QList<Item> sampleItems(bool multiline)
{
    // An Aiken question has to fit on one line, so for that format the second sample's two parts
    // are joined by a space instead of a line break.
    const QString nl = multiline ? QStringLiteral("\n") : QStringLiteral(" ");
    // The awkward texts are deliberate. The second question holds the characters GIFT uses as
    // markup, with a backslash; the third and its answers begin with the brackets, dashes, stars
    // and hashes that plain text could take for its own marks. The four questions have 4, 3, 2 and
    // 2 answers and right indexes 1, 2, 0 and 0, and later tests rely on these numbers.
    return {item(QStringLiteral("Сколько бит в байте?"), {"4", "8", "16", "32"}, 1),
            item(QStringLiteral("Знаки {=~#:} и \\ в тексте:") + nl
                     + QStringLiteral("вторая строка"),
                 {"Первый", "Второй: с двоеточием", "Третий"},
                 2),
            item(QStringLiteral("[в скобках] - * # начало"), {"- минус", "* звезда"}, 0),
            item(QStringLiteral("Земля круглая?"), {"Верно", "Неверно"}, 0)};
}

} // namespace

// Test functions have to be private slots, as Qt Test finds them through the meta-object. A _data
// slot must add its columns before its rows, and the types asked for by QFETCH must match the
// columns' types.
class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    // Each format's fixture: the questions that fit, in file order, and every one passed over.
    void importFixture_data()
    {
        // The values streamed into a row are matched to the columns by position, so each row below
        // gives format, file, topic, items, skips and warnings in this order.
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<int>("warnings");

        // The third question starts with "- " and has a blank line inside, yet must stay question
        // text. The fourth has five answers in the file and is expected with the first four, its
        // right one being the first. Each of the three skips has a different cause: no right
        // answer, too few answers, two right answers.
        QTest::newRow("text")
            << Format::Text << "questions.txt" << QStringLiteral("Информатика: основы")
            << shown(QList<Item>{item("Сколько бит в одном байте?", {"4", "8", "16", "32"}, 1),
                                 item("Какое устройство служит\nдля ввода текста?",
                                      {"Монитор", "Клавиатура\nс русскими буквами", "Принтер"},
                                      1),
                                 item("- это не ответ, а текст вопроса\n\nи пустая строка в нём",
                                      {"Да", "Нет"},
                                      0),
                                 item("Вопрос с пятью ответами", {"1", "2", "3", "4"}, 0)})
            << QStringList{"строка 24: нет верного ответа",
                           "строка 35: меньше двух вариантов ответа",
                           "строка 37: верных ответов 2, а в тесте верный ответ один"}
            << 2;

        // A true/false question comes in as the pair "Верно" and "Неверно", with the flag on
        // whichever is true. Where the answers stand in the middle of a sentence, the text gets
        // "_____" in their place. Skip notes add the question's title to the line number, so both
        // must survive parsing.
        QTest::newRow("gift")
            << Format::Gift << "questions.gift" << QStringLiteral("Информатика 7/8 класс")
            << shown(QList<Item>{item("Сколько бит в одном байте?", {"8", "4", "16", "32"}, 0),
                                 item("Какое устройство служит для ввода текста?",
                                      {"Монитор", "Клавиатура", "Принтер"},
                                      1),
                                 item("Столица России _____ стоит на Москве-реке.",
                                      {"Москва", "Казань", "Самара"},
                                      0),
                                 item("Что отделяет {скобки}, = и ~ в записи 2:3?",
                                      {"Двоеточие :", "Обратная косая \\", "Решётка #"},
                                      0),
                                 item("Земля вращается вокруг Солнца.", {"Верно", "Неверно"}, 0),
                                 item("Кит — это рыба?", {"Верно", "Неверно"}, 1),
                                 item("Выберите простое число", {"4", "7", "9"}, 1),
                                 item("Какая буква гласная?", {"А", "Б", "В", "Г"}, 0)})
            << QStringList{"строка 24 («Кратко»): вопрос с кратким ответом",
                           "строка 26 («Число»): числовой вопрос",
                           "строка 28 («Пары»): вопрос на соответствие",
                           "строка 30 («Эссе»): вопрос-эссе: нет вариантов ответа",
                           "строка 34 («Два верных»): верных ответов 2, а в тесте верный ответ "
                           "один",
                           "строка 36 («Частично»): частичные веса ответов (50%)",
                           "строка 38 («Описание»): нет вариантов ответа (описание)"}
            << 6;

        // Aiken carries no topic, so the expected one is a null string, which QCOMPARE treats as
        // equal to an empty one. An answer letter with no matching option skips the question
        // rather than bringing it in without a right answer.
        QTest::newRow("aiken") << Format::Aiken << "questions.aiken" << QString()
                               << shown(QList<Item>{
                                      item("Сколько бит в одном байте?", {"4", "8", "16", "32"}, 1),
                                      item("Какое устройство служит для ввода текста?",
                                           {"Монитор", "Клавиатура", "Принтер"},
                                           1),
                                      item("Какая буква гласная?", {"А", "Б", "В", "Г"}, 0)})
                               << QStringList{"строка 22: ответ «C» не найден среди вариантов",
                                              "строка 27: нет строки «ANSWER:»"}
                               << 1;

        // The second question's angle brackets are text, so they must come out of the XML as
        // characters and not be stripped as tags. One skip is a question that permits several
        // choices; another has two answers that both count as fully right.
        QTest::newRow("moodlexml")
            << Format::MoodleXml << "questions.xml" << QStringLiteral("Информатика")
            << shown(QList<Item>{item("Сколько бит в одном байте?", {"4", "8", "16", "32"}, 1),
                                 item("Что служит для ввода <текста>?",
                                      {"Монитор", "Клавиатура", "Принтер"},
                                      1),
                                 item("Земля круглая.", {"Верно", "Неверно"}, 0),
                                 item("Какая буква гласная?", {"А", "Б", "В", "Г"}, 0)})
            << QStringList{"строка 29 («Кратко»): вопрос с кратким ответом",
                           "строка 34 («Число»): числовой вопрос",
                           "строка 39 («Пары»): вопрос на соответствие",
                           "строка 43 («Эссе»): вопрос-эссе",
                           "строка 47 («Флажки»): можно выбрать несколько ответов",
                           "строка 55 («Частично»): частичные веса ответов (50%)",
                           "строка 73 («Два верных»): верных ответов 2, а в тесте верный ответ "
                           "один"}
            << 2;
    }

    void importFixture()
    {
        QFETCH(Format, format);
        QFETCH(QString, file);
        QFETCH(QString, topic);
        QFETCH(QStringList, items);
        QFETCH(QStringList, skipped);
        QFETCH(int, warnings);
        const QByteArray bytes = readAll(fixture(file));
        // Without this check a fixture that can't be read would fail further down as a confusing
        // difference in topic or questions.
        QVERIFY(!bytes.isEmpty());
        const Exchange::Bank bank = Exchange::parse(format, bytes);
        QCOMPARE(bank.topic, topic);
        QCOMPARE(shown(bank.items), items);
        // A skipped question is absent from the items altogether, whereas an entry in lost belongs
        // to a question that did come in with part of it left behind. The two lists are therefore
        // checked apart, and warnings only by their number.
        QCOMPARE(shown(bank.skipped), skipped);
        QCOMPARE(bank.warnings.size(), warnings);
        // The one with five answers came in with four, the fifth listed.
        QCOMPARE(bank.lost.size(), 1);
        // Only the part with the count is matched, as the reason goes on to list the answers left
        // out; fiveOrMoreAnswers checks that ending.
        QVERIFY2(bank.lost[0].reason.contains(QStringLiteral("вариантов ответа 5")),
                 qPrintable(bank.lost[0].reason));
    }

    // Export then import gives the same questions, answers, flags, order and topic.
    void roundTrip_data()
    {
        // exportFolder_data calls this too, so a format added here is also tried on a whole test
        // folder.
        QTest::addColumn<Format>("format");
        QTest::newRow("text") << Format::Text;
        QTest::newRow("gift") << Format::Gift;
        QTest::newRow("aiken") << Format::Aiken;
        QTest::newRow("moodlexml") << Format::MoodleXml;
    }

    void roundTrip()
    {
        QFETCH(Format, format);
        const QList<Item> items = sampleItems(format != Format::Aiken);
        // The slash, colon, quotes, ampersand and angle brackets could each be read as structure
        // in one format or another, so the topic only comes back equal if the writer escapes what
        // the reader would interpret.
        const QString topic = QStringLiteral("Физика 7/8: «основы» & <начала>");
        QList<Exchange::Note> skipped;
        const QByteArray bytes = Exchange::render(format, topic, items, &skipped);
        // render reports what it couldn't write through this list. It has to be empty here,
        // otherwise the comparison below would be between different sets of questions.
        QVERIFY(skipped.isEmpty());
        const Exchange::Bank bank = Exchange::parse(format, bytes);
        // Compared as a list instead of tested with isEmpty(), so that a failure prints which
        // question was passed over and why.
        QCOMPARE(shown(bank.skipped), QStringList());
        QCOMPARE(shown(bank.items), shown(items));
        if (format != Format::Aiken) { // Aiken has no topic
            QCOMPARE(bank.topic, topic);
        }
    }

    // What a format can't hold is listed, not written wrong.
    void aikenExportSkipsWhatItCannotHold()
    {
        QList<Item> items = sampleItems(false);
        // The flags must stay as long as the answers: the second sample has three answers and the
        // third has two. Notes count from 1, so index 1 is reported as "вопрос 2" and index 2 as
        // "вопрос 3".
        items[1].right = {true, true, false};
        items[2].right = {false, false};
        QList<Exchange::Note> skipped;
        const QByteArray bytes = Exchange::render(Format::Aiken, QString(), items, &skipped);
        QCOMPARE(shown(skipped),
                 (QStringList{"вопрос 2: несколько верных ответов",
                              "вопрос 3: нет верного ответа"}));
        // Two of the four questions were refused, and reading the output back proves that the
        // other two were written whole and nothing of the refused ones leaked in.
        QCOMPARE(Exchange::parse(Format::Aiken, bytes).items.size(), 2);
    }

    // A question with more answers than any test holds is skipped as soon as they are counted,
    // in every format, and the questions around it still come in.
    void tooManyAnswers_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("bytes");
        // Text and GIFT start with one right answer before the loop, Aiken and Moodle XML with
        // none, so the long question ends up with 201 or 200 answers, far past the limit of 64. In
        // the Moodle row none of those answers is right, and the reason given must still be the
        // number of answers.
        QByteArray text = "Тема\n\nМного?\n* a\n";
        QByteArray gift = "Много? {=a";
        QByteArray aiken = "Много?\n";
        QByteArray moodle = "<?xml version=\"1.0\"?><quiz><question type=\"multichoice\">"
                            "<questiontext><text>Много?</text></questiontext>";
        for (int i = 0; i < 200; ++i) {
            text += "- b\n";
            gift += " ~b";
            // The letters start again after Z: i = 25 gives Z and i = 26 gives A. The
            // one-character QByteArray is needed because adding a char to a string literal would
            // move the pointer instead of joining text.
            aiken += QByteArray(1, char('A' + i % 26)) + ") b\n";
            moodle += "<answer fraction=\"0\"><text>b</text></answer>";
        }
        // A short valid question follows in each format. It is read correctly only if the parser,
        // having given up on the long question, still finds where that one ends.
        text += "\nДа?\n* да\n- нет\n";
        gift += "}\n\nДа? {=да ~нет}\n";
        aiken += "ANSWER: A\n\nДа?\nA) да\nB) нет\nANSWER: A\n";
        moodle += "</question><question type=\"multichoice\"><questiontext><text>Да?</text>"
                  "</questiontext><answer fraction=\"100\"><text>да</text></answer>"
                  "<answer fraction=\"0\"><text>нет</text></answer></question></quiz>";
        QTest::newRow("text") << Format::Text << text;
        QTest::newRow("gift") << Format::Gift << gift;
        QTest::newRow("aiken") << Format::Aiken << aiken;
        QTest::newRow("moodle xml") << Format::MoodleXml << moodle;
    }

    void tooManyAnswers()
    {
        QFETCH(Format, format);
        QFETCH(QByteArray, bytes);
        const Exchange::Bank bank = Exchange::parse(format, bytes);
        QCOMPARE(bank.skipped.size(), 1);
        // The substring names the limit itself, so changing the limit in the parser means changing
        // this text.
        QVERIFY2(bank.skipped[0].reason.contains(QStringLiteral("вариантов ответа больше 64")),
                 qPrintable(bank.skipped[0].reason));
        // Exactly one question is left, which shows that the rest of the long one wasn't taken for
        // further questions.
        QCOMPARE(bank.items.size(), 1);
        QCOMPARE(bank.items[0].text, QStringLiteral("Да?"));
    }

    // GIFT questions written one under the other without a blank line: each read as a
    // question of its own, with a warning, never merged into one.
    void giftWithoutBlankLines()
    {
        const QByteArray gift = "// тема\n::Один::Первый? {=да ~нет}\nВторой? {\n=да\n~нет\n}\n"
                                "Третий {=да ~нет} вопрос.\n\nЧетвёртый? {=да ~нет}\n";
        const Exchange::Bank bank = Exchange::parse(Format::Gift, gift);
        QStringList texts;
        for (const Item &item : bank.items) {
            texts.append(item.text);
        }
        QCOMPARE(texts, (QStringList{"Первый?", "Второй?", "Третий _____ вопрос.", "Четвёртый?"}));
        QCOMPARE(bank.items[1].line, 3);
        QCOMPARE(bank.items[2].line, 7);
        // Other warnings may be present as well, so only those about the missing blank line are
        // gathered. Neither the first question nor the properly separated fourth may be among
        // them.
        QStringList unseparated;
        for (const Exchange::Note &note : bank.warnings) {
            if (note.reason.contains(QStringLiteral("пустой строкой"))) {
                unseparated.append(note.where);
            }
        }
        QCOMPARE(unseparated, (QStringList{"строка 3", "строка 7"}));
    }

    // The same text in every accepted encoding imports to the same test.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row is the same fixture encoded afresh. The exact comparison below works only while
        // that file keeps to characters Windows-1251 has, since another character would be lost in
        // the 8-bit rows.
        const QString text = QString::fromUtf8(readAll(fixture(QStringLiteral("questions.txt"))));
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        // Qt's encoder writes no byte order mark unless asked, and this row is about text that
        // announces itself with one.
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 LE with a mark") << QByteArray(utf16.encode(text));
        QStringEncoder cp1251("windows-1251");
        QTest::newRow("Windows-1251") << QByteArray(cp1251.encode(text));
        // replace() changes the string it is called on, so it works on a copy of the const text.
        // The fixture's lines have to end in a plain LF, or the result would hold CR CR LF.
        QTest::newRow("Windows-1251, CR LF")
            << QByteArray(cp1251.encode(QString(text).replace(u'\n', QLatin1String("\r\n"))));
    }

    void encodings()
    {
        QFETCH(QByteArray, bytes);
        const Exchange::Bank want
            = Exchange::parse(Format::Text, readAll(fixture(QStringLiteral("questions.txt"))));
        const Exchange::Bank got = Exchange::parse(Format::Text, bytes);
        QCOMPARE(got.topic, want.topic);
        QCOMPARE(shown(got.items), shown(want.items));
        // The notes contain line numbers, so this also checks that CR LF counts as one line break
        // and that a leading mark doesn't shift anything.
        QCOMPARE(shown(got.skipped), shown(want.skipped));
    }

    // A character Windows-1251 lacks stops the import, naming the question and the character;
    // nothing is written.
    void characterOutsideWindows1251_data()
    {
        QTest::addColumn<int>("where"); // -1: in the question's text, else in that answer
        // The value selects a place in the second sample question. Index 2 is its third and last
        // answer, which is also the right one.
        QTest::newRow("in the question") << -1;
        QTest::newRow("in an answer") << 2;
    }

    // A character Windows-1251 lacks comes in exactly, the question is named in the report,
    // and only the memo holding it leaves the 8-bit form.
    void characterOutsideWindows1251()
    {
        QFETCH(int, where);
        QList<Item> items = sampleItems(true);
        // The emoji lies outside the basic plane and takes two UTF-16 units, while "³" takes one;
        // Windows-1251 has neither. The letter between them is Cyrillic and does fit, so it
        // mustn't be the one reported.
        const QString emoji = QStringLiteral("😀 м³");
        if (where < 0) {
            items[1].text += emoji;
        } else {
            items[1].answers[where] += emoji;
        }
        const QList<Exchange::Note> notes = Exchange::beyondCodePage(items);
        // There are two foreign characters but one note, because notes are made per question. The
        // question number in it counts from 1, so items[1] is "вопроса 2".
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].where.contains(QStringLiteral("вопроса 2")), qPrintable(notes[0].where));
        QVERIFY2(notes[0].reason.contains(QStringLiteral("«³»")), qPrintable(notes[0].reason));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("new"));
        Exchange::writeNewTest(folder, QStringLiteral("Тема π"), items);
        TClientDataSet questions;
        // The fields are declared before Open(), the same order as in the other tests that open
        // test_all.cds directly.
        TestTables::declareQuestionFields(questions);
        questions.setFileName(folder + QStringLiteral("/test_all.cds"));
        questions.Open();
        const QList<Item> back = Exchange::itemsOf(questions);
        QCOMPARE(back[1].text, items[1].text);
        QCOMPARE(back[1].answers, items[1].answers);
        const QByteArray bytes = readAll(folder + QStringLiteral("/test_all.cds"));
        // Counted in the raw file, where the name appears once for the one memo that needed 16
        // bits. The topic's "π" doesn't add to it, as the topic is stored in test_name.cds.
        QCOMPARE(bytes.count("WideText"), 1);
        TClientDataSet header;
        header.setFileName(folder + QStringLiteral("/test_name.cds"));
        header.Open();
        QCOMPARE(header.fieldText(QStringLiteral("name_test")), QStringLiteral("Тема π"));
    }

    // A new test folder: both tables, numbers 1..N in file order, the last flag on the last
    // question, the count, test.dat "1"; a folder holding a test is refused and left alone.
    void newTestFolder()
    {
        QTemporaryDir dir;
        // The folder doesn't exist yet, so writeNewTest has to create it, under a name with a
        // space and Cyrillic letters.
        const QString folder = dir.filePath(QStringLiteral("новый тест"));
        const QList<Item> items = sampleItems(true);
        Exchange::writeNewTest(folder, QStringLiteral("Тема"), items);
        QCOMPARE(readAll(folder + QStringLiteral("/test.dat")), QByteArray("1"));

        TClientDataSet header;
        header.setFileName(folder + QStringLiteral("/test_name.cds"));
        header.Open();
        QCOMPARE(header.fieldText(QStringLiteral("name_test")), QStringLiteral("Тема"));
        // In the header table this field holds the number of questions as text, here "4", whereas
        // in the question table the field of the same name is the question's own number.
        QCOMPARE(header.fieldText(QStringLiteral("id")), QStringLiteral("4"));
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        questions.setFileName(folder + QStringLiteral("/test_all.cds"));
        questions.Open();
        QCOMPARE(questions.RecordCount(), 4);
        // Records are counted from 1, so r is both the record's position and the number expected
        // in it. The flag is "1" on record 4 and "0" on the three before.
        for (int r = 1; r <= 4; ++r) {
            QCOMPARE(questions.fieldTextAt(r, QStringLiteral("id")), QString::number(r));
            QCOMPARE(questions.fieldTextAt(r, QStringLiteral("stop_v")),
                     r == 4 ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Line breaks are stored as CR LF although the question had a plain LF. itemsOf turns them
        // back, or the comparison with the original items below would fail.
        QCOMPARE(questions.fieldTextAt(2, QStringLiteral("vopros")),
                 QStringLiteral("Знаки {=~#:} и \\ в тексте:\r\nвторая строка"));
        // The second question's right answer has index 2, which puts the "1" in this field. It has
        // only three answers, so the fourth slot's text is empty and its flag is an explicit "0",
        // not a blank.
        QCOMPARE(questions.fieldTextAt(2, QStringLiteral("otv_fr_pr")), QStringLiteral("1"));
        QCOMPARE(questions.fieldTextAt(2, QStringLiteral("otv_fo")), QString());
        QCOMPARE(questions.fieldTextAt(2, QStringLiteral("otv_fo_pr")), QStringLiteral("0"));
        QCOMPARE(shown(Exchange::itemsOf(questions)), shown(items));
        // The table is let go before the file's bytes are taken, so the two readings around the
        // refused call differ only if that call touched the file.
        questions.Close();

        const QByteArray before = readAll(folder + QStringLiteral("/test_all.cds"));
        // The refusal is an exception of type Exception, thrown before test_all.cds is changed.
        // The tool turns the same situation into exit code 2.
        QVERIFY_THROWS_EXCEPTION(Exception, Exchange::writeNewTest(folder, QString(), items));
        QCOMPARE(readAll(folder + QStringLiteral("/test_all.cds")), before);
    }

    // The bundled sample is its plain text imported, byte for byte.
    void bundledSampleIsItsText()
    {
        // The .cds files in the sample folder must be made again whenever questions.txt or the way
        // tables are written changes. The test also depends on the writer's output being the same
        // on each run, with nothing in it that varies.
        const QString sample = QStringLiteral(OTSENKA_SOURCE_DIR "/sample/");
        const Exchange::Bank bank
            = Exchange::parse(Format::Text, readAll(sample + QStringLiteral("questions.txt")));
        // A skipped question would otherwise be missing from the sample without anyone noticing,
        // since the tables could still agree with each other.
        QVERIFY(bank.skipped.isEmpty());
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("sample"));
        Exchange::writeNewTest(folder, bank.topic, bank.items);
        for (const QString &name : {QStringLiteral("test_name.cds"),
                                    QStringLiteral("test_all.cds"),
                                    QStringLiteral("test.dat")}) {
            QCOMPARE(readAll(folder + u'/' + name), readAll(sample + name));
        }
    }

    // Appended to an open test (as the editor's import does): old questions keep their order by
    // number, the new follow, all numbered 1..N with the last flag and the count set once written.
    void appendToOpenTest()
    {
        WorkDir dir;
        QList<Question> old = numberedQuestions(3);
        // The text keeps the question's original place while the number changes, so order by
        // number gives "Вопрос номер 2?", then "Вопрос номер 1?", then "Вопрос номер 3?". Order of
        // storage would put the first two the other way round.
        old[0].id = 2; // stored out of order: 2, 1, 3
        old[1].id = 1;
        writeTest(dir.path(), QStringLiteral("Тема"), QStringLiteral("3"), old);
        TClientDataSet header;
        TClientDataSet questions;
        TestTables::declareQuestionFields(questions);
        // current() is given no path, so the test depends on the WorkDir folder being the current
        // one while these tables are open.
        TestFolder::current().open(header, questions);
        TestDocument::Document document = TestDocument::read(header, questions);
        for (const Item &item : sampleItems(true).mid(0, 2)) {
            // The table's question and the document's question are separate types, so the text,
            // answers and flags are carried over one by one. No number is set here, because
            // writing the document assigns them.
            const TestTables::Question stored = Exchange::questionOf(item);
            TestDocument::Question q;
            q.text = stored.text;
            q.answers = stored.answers;
            q.flags = stored.flags;
            document.questions.append(q);
        }
        TestDocument::write(document, header, questions);
        // Three old questions and two new ones. The header's count is checked as well, since it is
        // stored apart from the rows and could fall behind them.
        QCOMPARE(questions.RecordCount(), 5);
        QCOMPARE(header.fieldText(QStringLiteral("id")), QStringLiteral("5"));
        const QList<Item> items = Exchange::itemsOf(questions);
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0].text, QStringLiteral("Вопрос номер 2?")); // was number 1
        QCOMPARE(items[1].text, QStringLiteral("Вопрос номер 1?"));
        QCOMPARE(items[2].text, QStringLiteral("Вопрос номер 3?"));
        QCOMPARE(shown(items.mid(3)), shown(sampleItems(true).mid(0, 2)));
        int last = 0;
        for (int r = 1; r <= 5; ++r) {
            // The comparison adds 1 for a flagged record and 0 otherwise. A former last question
            // that kept its flag would make the sum 2.
            last += questions.fieldTextAt(r, QStringLiteral("stop_v")) == u"1";
        }
        QCOMPARE(last, 1);
        // The export below opens the test by its path and not through these tables, so both are
        // closed first.
        questions.Close();
        header.Close();
        QCOMPARE(Exchange::exportFolder(dir.path(), Format::Text).skipped.size(), 0);
    }

    // A test folder goes out in every format and comes back as the same questions.
    void exportFolder_data() { roundTrip_data(); }

    void exportFolder()
    {
        QFETCH(Format, format);
        WorkDir dir;
        // The second argument to numberedQuestions is the index of the right answer: 2 gives
        // {false, false, true, false}, which is what the fifth question is checked for after the
        // trip.
        writeTest(dir.path(),
                  QStringLiteral("Тема теста"),
                  QStringLiteral("5"),
                  numberedQuestions(5, 2));
        const Exchange::Exported out = Exchange::exportFolder(dir.path(), format);
        QVERIFY(out.skipped.isEmpty());
        const Exchange::Bank bank = Exchange::parse(format, out.bytes);
        QCOMPARE(bank.items.size(), 5);
        QCOMPARE(bank.items[4].text, QStringLiteral("Вопрос номер 5?"));
        QCOMPARE(bank.items[4].right, (QList<bool>{false, false, true, false}));
        if (format != Format::Aiken) {
            QCOMPARE(bank.topic, QStringLiteral("Тема теста"));
        }
    }

    // The tool: the skip report on stderr and the exit codes 0 / 1 / 2.
    void tool_data()
    {
        // The first argument is the command. For an import the format, the source and the target
        // folder follow in that order, and tool() relies on the target being at index 3.
        QTest::addColumn<QStringList>("arguments"); // %d: a scratch folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("says");
        const QString gift = fixture(QStringLiteral("questions.gift"));
        // Code 1 means the import went through but left something out. The 8 questions and 7 skips
        // are the same ones the GIFT row of importFixture_data lists, so editing that fixture
        // changes both places.
        QTest::newRow("import with skips")
            << QStringList{"import", "gift", gift, "%d/t"} << 1
            << QStringList{"пропущено: строка 26 («Число»): числовой вопрос",
                           "вопросов 8, пропущено 7"};
        QTest::newRow("import with a topic")
            << QStringList{"import",
                           "aiken",
                           fixture(QStringLiteral("questions.aiken")),
                           "%d/t",
                           "--topic",
                           "Своя тема"}
            << 1 << QStringList{"Тест «Своя тема»"};
        // tool() puts a test in this folder before each row, so the import must refuse it with
        // code 2.
        QTest::newRow("into a test")
            << QStringList{"import", "gift", gift, "%d/test"} << 2 << QStringList{"уже есть тест"};
        QTest::newRow("unknown format")
            << QStringList{"import", "docx", gift, "%d/t"} << 2 << QStringList{"docx"};
        QTest::newRow("missing file")
            << QStringList{"import", "text", "%d/none.txt", "%d/t"} << 2 << QStringList{"none.txt"};
        // A clean export gives 0. The empty list means that nothing in particular is looked for on
        // stderr.
        QTest::newRow("export") << QStringList{"export", "moodlexml", "%d/test", "%d/out.xml"} << 0
                                << QStringList{};
        // The message is matched in three pieces because the scratch folder's path, different on
        // each run, stands in the middle of it.
        QTest::newRow("export of no test")
            << QStringList{"export", "gift", "%d/none", "%d/out.gift"} << 2
            << QStringList{"Папка", "none", "не найдена"}; // as check and renumber say it
    }

    void tool()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, says);
        QTemporaryDir dir;
        // This folder is the target that gets refused in one row and the source of the export in
        // another, so it is set up for each row, needed or not.
        QDir().mkpath(dir.filePath(QStringLiteral("test")));
        writeTest(dir.filePath(QStringLiteral("test")),
                  QStringLiteral("Тема"),
                  QStringLiteral("2"),
                  numberedQuestions(2));
        // QFETCH gives a local copy of the row's list, so the placeholder can be replaced in place
        // without altering the table of rows.
        for (QString &a : arguments) {
            a.replace(QStringLiteral("%d"), dir.path());
        }
        const ToolRun run = runTool(arguments);
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &s : says) {
            QVERIFY2(run.err.contains(s), qPrintable(run.err));
        }
        // With code 0 or 1 a test must have been written, and exporting it proves that it opens.
        // With code 2 there is no new test to look at.
        if (arguments.first() == u"import" && exitCode < 2) {
            const Exchange::Exported back = Exchange::exportFolder(arguments[3], Format::Text);
            QVERIFY(!back.bytes.isEmpty());
        }
    }

    // --- Every character, pictures, answers beyond four -----------------------------------

    // A test of Windows-1251 text only is byte for byte what it was before 16-bit texts came.
    void cp1251OnlyTestIsByteIdentical()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("t"));
        // Run through the tool, so the whole way from the text file to the tables is covered. The
        // expected tables lie beside the text in the fixture folder and have to stay as they are,
        // being the record of the earlier form.
        const ToolRun run = runTool({QStringLiteral("import"),
                                     QStringLiteral("text"),
                                     fixture(QStringLiteral("cp1251-only/questions.txt")),
                                     folder});
        QCOMPARE(run.exitCode, 0);
        for (const char *name : {"test_all.cds", "test_name.cds"}) {
            QCOMPARE(readAll(folder + QLatin1Char('/') + QLatin1String(name)),
                     readAll(fixture(QStringLiteral("cp1251-only/") + QLatin1String(name))));
        }
    }

    void symbolsInEveryFormat_data()
    {
        // The format is a string here because it goes on the command line and also serves as the
        // output file's extension. The spelling must be one the tool accepts.
        QTest::addColumn<QString>("format");
        for (const char *format : {"text", "gift", "aiken", "moodlexml"}) {
            QTest::newRow(format) << QString::fromLatin1(format);
        }
    }

    // ², ³, π, α, β, ≤, ≥, √, ≈, °, №, €: cdstool import, export in the format, import of that
    // file, and the table dump all give the exact characters.
    void symbolsInEveryFormat()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        const QString out = dir.filePath(QStringLiteral("out.") + format);
        // Read directly, without the tool, to serve as the yardstick for what the chain of
        // commands below brings back.
        const Exchange::Bank source = Exchange::importFile(Format::Text,
                                                           fixture(QStringLiteral("symbols.txt")));
        ToolRun run = runTool({QStringLiteral("import"),
                               QStringLiteral("text"),
                               fixture(QStringLiteral("symbols.txt")),
                               first});
        QCOMPARE(run.exitCode, 0);
        // The notice about the old program appears although the exit code is 0: characters beyond
        // the code page are reported but don't count as something left out.
        QVERIFY2(run.err.contains(QStringLiteral("старая программа")), qPrintable(run.err));
        run = runTool({QStringLiteral("export"), format, first, out});
        QCOMPARE(run.exitCode, 0);
        run = runTool({QStringLiteral("import"), format, out, second});
        // Either code will do at this step, because the comparison of questions below decides
        // whether anything was lost in the format.
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(run.err));
        const Exchange::Exported back = Exchange::exportFolder(second, Format::Text);
        const Exchange::Bank reread = Exchange::parse(Format::Text, back.bytes);
        // By now the questions have gone from text to a folder, to a file in the row's format, to
        // a second folder and back to text, so a difference may come from any of these steps.
        QCOMPARE(shown(reread.items), shown(source.items));
        // The dump reads the 16-bit memos the new test holds.
        run = runTool({QStringLiteral("dump"), second + QStringLiteral("/test_all.cds")});
        QCOMPARE(run.exitCode, 0);
        const QString dumped = QString::fromUtf8(run.out);
        // The dump is decoded as UTF-8 and searched for one symbol at a time, so a failure names
        // the symbol that is missing.
        for (const QString &symbol : QStringLiteral("² ³ π α β ≤ ≥ √ ≈ ° № €").split(u' ')) {
            QVERIFY2(dumped.contains(symbol), qPrintable(symbol));
        }
        QVERIFY(dumped.contains(QStringLiteral("WideText")));
    }

    void fiveOrMoreAnswers_data()
    {
        QTest::addColumn<QString>("gift");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("left");
        // The right answer is fifth, beyond the four places. The first three wrong ones are kept
        // with it in file order, giving a, b, c and e, while d and f are listed. Cutting the list
        // at four would have lost the right answer.
        QTest::newRow("right one late")
            << QStringLiteral("Q {~a ~b ~c ~d =e ~f}") << QStringLiteral("Q | a | b | c | *e")
            << QStringLiteral("«d», «f»");
        // With the right answer first, the first three wrong ones are b, c and d, so only e is
        // left over.
        QTest::newRow("right one first")
            << QStringLiteral("Q {=a ~b ~c ~d ~e}") << QStringLiteral("Q | *a | b | c | d")
            << QStringLiteral("«e»");
    }

    // Five or more answers with one right: the right one and three others come in, the rest are
    // listed; with several right ones the question is still skipped whole.
    void fiveOrMoreAnswers()
    {
        QFETCH(QString, gift);
        QFETCH(QString, kept);
        QFETCH(QString, left);
        const Exchange::Bank bank = Exchange::parse(Format::Gift, gift.toUtf8());
        QCOMPARE(shown(bank.items), QStringList{kept});
        QCOMPARE(bank.lost.size(), 1);
        QVERIFY2(bank.lost[0].reason.endsWith(left), qPrintable(bank.lost[0].reason));
        // Five answers with two right ones can't be reduced to four with a single right one, so
        // nothing of the question comes in and the reason goes to skipped, not to lost.
        const Exchange::Bank two = Exchange::parse(Format::Gift, "Q {=a ~b ~c =d ~e}");
        QVERIFY(two.items.isEmpty());
        QCOMPARE(two.skipped.size(), 1);
    }

    // A Moodle XML question's embedded picture comes into the test's folder with its bytes as
    // they were and goes out again the same way; GIFT and Aiken say they leave it behind, plain
    // text names it.
    // A test saved into another folder (after its own refused the write) takes its pictures
    // along: the copy never names a picture it lacks.
    void saveToCarriesPictures()
    {
        const QTemporaryDir from;
        const QTemporaryDir to;
        const QByteArray png = tinyPng();
        // The name is worked out from the picture's bytes and includes its place within the test
        // folder, so the same name is valid in the source folder and in the copy.
        const QString name = Pictures::nameFor(png);
        Pictures::store(from.path(), name, png);
        QList<Question> questions = numberedQuestions(2);
        questions[0].extra = name;
        questions[1].extra = name; // one picture named twice is copied once
        writeTest(from.path(), QStringLiteral("Тема"), QStringLiteral("2"), questions);
        TClientDataSet header;
        TClientDataSet table;
        // Opened through a TestFolder with an explicit path, so this test doesn't depend on which
        // folder is current.
        TestFolder(from.path()).open(header, table);
        TestFolder::saveTo(header, table, to.path());
        QCOMPARE(readAll(QDir(to.path()).filePath(name)), png);
        // The copy must be a complete test and not just a folder with a picture in it.
        QVERIFY(TestFolder(to.path()).holdsTest());
        // Both tables are dropped without a write, so closing them can't alter either folder after
        // the checks.
        header.closeWithoutWriting();
        table.closeWithoutWriting();
    }

    void moodlePictureInAndOut()
    {
        const QByteArray png = tinyPng();
        // The question names two pictures. The first link spells its name percent-encoded while
        // the file element has it in plain letters, so the importer must decode the link to match
        // them. The second has no file element, and the import must report that one by name.
        const QByteArray xml
            = "<?xml version=\"1.0\"?><quiz><question type=\"multichoice\"><name><text>Схема"
              "</text></name><questiontext format=\"html\"><text><![CDATA[<p>Что на схеме?</p>"
              "<img src=\"@@PLUGINFILE@@/%D1%81%D1%85%D0%B5%D0%BC%D0%B0.png\">"
              "<img src=\"@@PLUGINFILE@@/missing.png\">]]></text>"
              "<file name=\"схема.png\" path=\"/\" encoding=\"base64\">"
              + png.toBase64()
              + "</file></questiontext><single>true</single>"
                "<answer fraction=\"100\"><text>Резистор</text></answer>"
                "<answer fraction=\"0\"><text>Лампа</text></answer></question></quiz>";
        const Exchange::Bank bank = Exchange::parse(Format::MoodleXml, xml);
        QCOMPARE(bank.items.size(), 1);
        // The paragraph and image tags are gone from the text, and the picture is held apart from
        // it as raw bytes.
        QCOMPARE(bank.items[0].text, QStringLiteral("Что на схеме?"));
        QCOMPARE(bank.items[0].picture, png);
        QCOMPARE(bank.lost.size(), 1);
        QVERIFY(bank.lost[0].reason.contains(QStringLiteral("missing.png")));

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("t"));
        Exchange::writeNewTest(folder, QStringLiteral("Схемы"), bank.items);
        // The stored name is chosen by the program, so the test takes it from the folder listing.
        // Exactly one file also shows that the missing picture left no empty file behind.
        const QStringList stored = QDir(folder + QStringLiteral("/pictures")).entryList(QDir::Files);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(readAll(folder + QStringLiteral("/pictures/") + stored[0]), png);

        const Exchange::Exported moodle = Exchange::exportFolder(folder, Format::MoodleXml);
        QVERIFY(moodle.skipped.isEmpty());
        const Exchange::Bank back = Exchange::parse(Format::MoodleXml, moodle.bytes);
        QCOMPARE(back.items.size(), 1);
        // The bytes were decoded from base64, written to disk, read and encoded again, and still
        // have to be identical.
        QCOMPARE(back.items[0].picture, png);
        QCOMPARE(back.items[0].text, bank.items[0].text);
        for (const Format format : {Format::Gift, Format::Aiken}) {
            const Exchange::Exported out = Exchange::exportFolder(folder, format);
            // The note about the picture is the only one, so an export that leaves it behind can't
            // pass for a complete one.
            QCOMPARE(out.skipped.size(), 1);
            QVERIFY2(out.skipped[0].reason.contains(QStringLiteral("рисунок")),
                     qPrintable(out.skipped[0].reason));
        }
        const Exchange::Exported text = Exchange::exportFolder(folder, Format::Text);
        // In plain text the picture is a line starting with "#" that gives its path within the
        // test folder; the picture's bytes aren't in the file.
        QVERIFY(QString::fromUtf8(text.bytes)
                    .contains(QStringLiteral("# рисунок: pictures/") + stored[0]));

        // cdstool: a picture left behind is no "everything came in".
        const QString file = dir.filePath(QStringLiteral("bank.xml"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml);
        // Closed before the tool starts, so that what was buffered is on disk when it reads the
        // file.
        f.close();
        const ToolRun run = runTool({QStringLiteral("import"),
                                     QStringLiteral("moodlexml"),
                                     file,
                                     dir.filePath(QStringLiteral("u"))});
        // The question itself came in and none was skipped; the picture that couldn't be found is
        // enough by itself to turn 0 into 1.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("missing.png")), qPrintable(run.err));
    }
};

// This main creates an application object without a GUI, so the tests run where there is no
// display. The generated moc file is included after the class because the class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
