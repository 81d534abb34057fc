// Moodle XML: <quiz> with <question type="..."> elements; multiple choice (single answer) and
// true/false fit a test, a category names the topic, every other type is listed as skipped.

#include "exchangeformats.h"

#include "tables/xmlpacket.h"

#include "quiz/pictures.h"
#include "tables/exception.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace Exchange {

namespace {

// One embedded file. For an encoding other than base64 the bytes stay empty, and takePicture then
// lists the picture as lost.
struct File
{
    QString name;
    QByteArray bytes;
};

struct Text
{
    QString text;
    // Empty when the element has no format attribute; plain then uses the caller's fallback.
    QString format;
    QList<File> files; // embedded, base64 in the file
};

// The text of the current element and of the elements inside it, read to its end without
// recursion.
QString elementText(QXmlStreamReader &xml)
{
    QString text;
    // The start tag is already read, so depth begins at 1 and the loop ends on the matching end
    // tag: "a<b>c</b>d" goes 1, 2, 1, 0 and gives "acd". atEnd is also true after a parse error,
    // so a broken file can't keep the loop running; parseMoodleXml reports the error.
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// The <text> child of the current element, read to its end.
Text readText(QXmlStreamReader &xml)
{
    Text t;
    t.format = xml.attributes().value(QLatin1String("format")).toString();
    // readNextStartElement stops at the end tag of the current element. Each branch must therefore
    // read its child to the end, or the child's own contents would be taken for its siblings.
    while (xml.readNextStartElement()) {
        if (xml.name() == u"text") {
            t.text = elementText(xml);
        } else if (xml.name() == u"file") {
            File file;
            // The attributes belong to the start tag the reader stands on, so both are copied
            // before elementText moves it on.
            file.name = xml.attributes().value(QLatin1String("name")).toString();
            const QString encoding = xml.attributes().value(QLatin1String("encoding")).toString();
            const QString data = elementText(xml);
            if (encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
                file.bytes = QByteArray::fromBase64(data.toLatin1());
            }
            t.files.append(file);
        } else {
            xml.skipCurrentElement();
        }
    }
    return t;
}

// The files an HTML text shows: the names after "@@PLUGINFILE@@/" in its images, decoded.
QStringList pluginFiles(const QString &html)
{
    // The captured name ends at a quote, "?" or "#": "@@PLUGINFILE@@/my%20map.png?x=1" gives
    // "my%20map.png", which is decoded below to "my map.png".
    static const QRegularExpression
        image(QStringLiteral("<img[^>]*src\\s*=\\s*[\"']@@PLUGINFILE@@/([^\"'?#]+)"),
              QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (QRegularExpressionMatchIterator it = image.globalMatch(html); it.hasNext();) {
        const QString name = QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
        // An image shown twice is looked up, and reported, once.
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

// The picture of a question: the first image its text shows that the file holds; what can't
// come along is listed.
void takePicture(Item &item, const Text &question, const QList<Text> &answers, QList<Note> &lost)
{
    const QStringList shown = pluginFiles(question.text);
    for (const QString &name : shown) {
        // The decoded name must equal the embedded file's name exactly, letter case included.
        const auto file = std::find_if(question.files.begin(),
                                       question.files.end(),
                                       [&name](const File &f) { return f.name == name; });
        if (file == question.files.end()) {
            lost.append({item.where(),
                         QStringLiteral("рисунка «%1» нет в файле: вопрос без него").arg(name)});
            continue;
        }
        // Only an accepted picture fills the place. If the text shows a missing image, a damaged
        // one and a good one, the first two are noted and the third is still taken.
        if (!item.picture.isEmpty()) {
            lost.append({item.where(),
                         QStringLiteral("рисунок «%1» не перенесён: в тесте у вопроса один "
                                        "рисунок")
                             .arg(name)});
            continue;
        }
        if (const std::optional<QString> problem = Pictures::problem(file->bytes)) {
            lost.append({item.where(),
                         QStringLiteral("рисунок «%1» не перенесён: %2").arg(name, *problem)});
            continue;
        }
        item.picture = file->bytes;
        item.pictureName = name;
    }
    // Answers hold text only, so their images are listed without looking for the files.
    for (const Text &answer : answers) {
        for (const QString &name : pluginFiles(answer.text)) {
            lost.append({item.where(),
                         QStringLiteral("рисунок «%1» в ответе не перенесён: в тесте рисунок "
                                        "бывает только у вопроса")
                             .arg(name)});
        }
    }
}

// Only "plain_text" and "markdown" keep their text as it is; "html" and every other format name go
// through plainFromHtml. Both ways the ends are trimmed.
QString plain(const Text &t, const QString &fallbackFormat)
{
    const QString format = t.format.isEmpty() ? fallbackFormat : t.format;
    const bool html = format != QLatin1String("plain_text") && format != QLatin1String("markdown");
    return (html ? plainFromHtml(t.text) : t.text).trimmed();
}

// The wording listed for a skipped question; a type without its own phrase is shown under its raw
// name.
QString typeName(const QString &type)
{
    if (type == QLatin1String("shortanswer")) {
        return QStringLiteral("вопрос с кратким ответом");
    }
    if (type == QLatin1String("numerical")) {
        return QStringLiteral("числовой вопрос");
    }
    if (type == QLatin1String("matching")) {
        return QStringLiteral("вопрос на соответствие");
    }
    if (type == QLatin1String("essay")) {
        return QStringLiteral("вопрос-эссе");
    }
    if (type == QLatin1String("description")) {
        return QStringLiteral("описание, а не вопрос");
    }
    return QStringLiteral("вопрос типа «%1»").arg(type);
}

} // namespace

// The order matters: line-ending tags become newlines, the other tags are dropped, and entities
// are decoded last. That way "&lt;b&gt;" ends up as the visible text "<b>" and isn't removed as a
// tag. "<p>a &lt; b</p><p>c</p>" gives the two lines "a < b" and "c".
QString plainFromHtml(const QString &html)
{
    QString s = html;
    static const QRegularExpression breaks(QStringLiteral(
                                               "<\\s*br\\s*/?\\s*>|</\\s*(p|div|li)\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    s.replace(breaks, QStringLiteral("\n"));
    s.replace(tags, QString());
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    QString out;
    qsizetype last = 0;
    // One pass over the text, with the output kept apart, so nothing is decoded twice: "&amp;lt;"
    // becomes "&lt;", not "<".
    for (QRegularExpressionMatchIterator it = entity.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1);
        // Zero means "not decoded". It remains for a name outside the short list below, and toUInt
        // also returns it for a number too large to hold.
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"))) {
            code = name.mid(2).toUInt(nullptr, 16);
        } else if (name.startsWith(u'#')) {
            code = name.mid(1).toUInt();
        } else if (name == QLatin1String("amp")) {
            code = '&';
        } else if (name == QLatin1String("lt")) {
            code = '<';
        } else if (name == QLatin1String("gt")) {
            code = '>';
        } else if (name == QLatin1String("quot")) {
            code = '"';
        } else if (name == QLatin1String("apos")) {
            code = '\'';
        } else if (name == QLatin1String("nbsp")) {
            code = ' ';
        }
        // 0x10FFFF is the last Unicode code point. An entity that can't be decoded, such as
        // "&copy;", stays in the text as written.
        if (code == 0 || code > 0x10FFFF) {
            out += m.captured(0);
        } else {
            // A code above 0xFFFF needs two QChars, which fromUcs4 produces; a plain cast to QChar
            // would lose it.
            out += QString::fromUcs4(&code, 1);
        }
    }
    out += QStringView(s).mid(last);
    // Blank lines and spaces the markup left behind.
    QStringList lines = out.split(u'\n');
    for (QString &line : lines) {
        line = line.trimmed();
    }
    lines.removeAll(QString());
    return lines.join(u'\n');
}

// Reads each <question> completely into local variables and only then decides by its type, so the
// order of its child elements doesn't matter. A question ends up accepted, or in the skipped list
// with a reason, while pictures left behind go to the lost list. Errors in the file as a whole are
// thrown.
Bank parseMoodleXml(const QByteArray &bytes)
{
    Bank bank;
    bool topicSet = false;
    // Moodle nests a few levels and gives an element a few attributes; HTML inside a text comes
    // escaped or as CDATA.
    const QString refused = xmlpacket::exceedsLimits(std::string_view(bytes.constData(),
                                                                      std::size_t(bytes.size())),
                                                     xmlpacket::Limits{64, 64});
    // The limits are checked on the raw bytes, before the reader below starts on them.
    if (!refused.isEmpty()) {
        throw Exception(QStringLiteral("Файл не читается как Moodle XML: %1").arg(refused));
    }
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"quiz") {
        // Malformed XML also yields no <quiz>, so the parse error is reported first; the second
        // message is for a readable file with another root element.
        if (xml.hasError()) {
            throw Exception(
                QStringLiteral("Файл не читается как XML: %1").arg(xmlpacket::errorText(xml)));
        }
        throw Exception(QStringLiteral("Это не файл Moodle XML: нет элемента <quiz>"));
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"question") {
            xml.skipCurrentElement();
            continue;
        }
        const QString type = xml.attributes().value(QLatin1String("type")).toString();
        Item item;
        // Taken before the children are read, because the reader's line number moves on with them.
        item.line = int(xml.lineNumber());
        Text question;
        QString category;
        // A question without a <single> element counts as single choice; only "false" or "0"
        // changes that.
        bool single = true;
        struct Answer
        {
            Text text;
            double fraction = 0;
        };
        QList<Answer> answers;
        bool tooMany = false;
        while (xml.readNextStartElement()) {
            const QStringView name = xml.name();
            if (name == u"name") {
                item.title = readText(xml).text.trimmed();
            } else if (name == u"questiontext") {
                question = readText(xml);
            } else if (name == u"category") {
                category = readText(xml).text.trimmed();
            } else if (name == u"single") {
                const QString v = xml.readElementText().trimmed().toLower();
                single = !(v == u"false" || v == u"0");
            } else if (name == u"answer" && answers.size() >= MaxAnswers) {
                // Answers over the limit are skipped unread. The flag later rejects a multiple
                // choice question as a whole, since importing just its first answers could lose
                // the right one.
                tooMany = true;
                xml.skipCurrentElement();
            } else if (name == u"answer") {
                Answer a;
                a.fraction = xml.attributes().value(QLatin1String("fraction")).toDouble();
                a.text = readText(xml);
                answers.append(a);
            } else {
                xml.skipCurrentElement();
            }
        }
        // A category is not a question, so it is neither accepted nor listed as skipped. The first
        // one that yields a non-empty topic wins, and later ones change nothing.
        if (type == QLatin1String("category")) {
            if (!topicSet && !category.isEmpty()) {
                bank.topic = categoryTopic(category);
                topicSet = !bank.topic.isEmpty();
            }
            continue;
        }
        // Without a category before it, the first titled question names the topic, even if that
        // question is skipped below. A category that comes later no longer replaces it.
        if (!topicSet && !item.title.isEmpty()) {
            bank.topic = item.title;
            topicSet = true;
        }
        item.text = plain(question, QStringLiteral("html"));
        if (type == QLatin1String("truefalse")) {
            // Only the answer whose text is "true" decides. Its fraction of 100 makes "Верно"
            // right; 0 makes "Неверно" right.
            bool yes = false;
            for (const Answer &a : answers) {
                if (a.text.text.trimmed().toLower() == u"true") {
                    yes = a.fraction == 100;
                }
            }
            item.answers = {QStringLiteral("Верно"), QStringLiteral("Неверно")};
            item.right = {yes, !yes};
            // The file's answer texts are replaced by the two fixed words, so there are no answer
            // images to report.
            takePicture(item, question, {}, bank.lost);
            accept(bank, item);
            continue;
        }
        // From here on the first check that fails gives the one reason listed for the question.
        if (type != QLatin1String("multichoice")) {
            bank.skipped.append({item.where(), typeName(type)});
            continue;
        }
        if (tooMany) {
            bank.skipped.append({item.where(), tooManyAnswers()});
            continue;
        }
        if (!single) {
            bank.skipped.append({item.where(), QStringLiteral("можно выбрать несколько ответов")});
            continue;
        }
        // Holds the last fraction that is neither 0 nor 100. Fractions of 50, 50 and 0 leave "50"
        // here, and the question is skipped, because an item's answer can only be right or wrong.
        QString partial;
        for (const Answer &a : answers) {
            if (a.fraction != 0 && a.fraction != 100) {
                partial = QString::number(a.fraction);
            }
            item.answers.append(plain(a.text, QStringLiteral("html")));
            item.right.append(a.fraction == 100);
        }
        if (!partial.isEmpty()) {
            bank.skipped.append(
                {item.where(), QStringLiteral("частичные веса ответов (%1%)").arg(partial)});
            continue;
        }
        QList<Text> answerTexts;
        for (const Answer &a : answers) {
            answerTexts.append(a.text);
        }
        // Runs after all the skip checks, so a skipped question adds no notes about its pictures,
        // and before accept, so that the item is handed over complete.
        takePicture(item, question, answerTexts, bank.lost);
        accept(bank, item);
    }
    // The loop ends in the same way at </quiz> and at a parse error. Without this check a file
    // broken off halfway would pass as a shorter bank.
    if (xml.hasError()) {
        throw Exception(
            QStringLiteral("Файл не читается как XML: %1").arg(xmlpacket::errorText(xml)));
    }
    return bank;
}

// Writes what parseMoodleXml can read back: a category with the topic, then every item as a single
// choice question. Escaping of markup characters in texts and attributes is left to the stream
// writer.
QByteArray renderMoodleXml(const QString &topic, const QList<Item> &items)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("quiz"));
    // Produces an element with a <text> child, the shape readText expects. Without the format
    // attribute, a reader has to assume a format of its own.
    const auto text = [&xml](const QString &element, const QString &value, bool format) {
        xml.writeStartElement(element);
        if (format) {
            xml.writeAttribute(QStringLiteral("format"), QStringLiteral("plain_text"));
        }
        xml.writeTextElement(QStringLiteral("text"), value);
        xml.writeEndElement();
    };
    // The category must come before the questions: parseMoodleXml would otherwise take the name
    // "Вопрос 1" for the topic.
    xml.writeStartElement(QStringLiteral("question"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("category"));
    text(QStringLiteral("category"), categoryPath(topic.simplified()), false);
    xml.writeEndElement();
    int n = 0;
    for (const Item &item : items) {
        ++n;
        xml.writeStartElement(QStringLiteral("question"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("multichoice"));
        text(QStringLiteral("name"), QStringLiteral("Вопрос %1").arg(n), false);
        if (item.picture.isEmpty()) {
            text(QStringLiteral("questiontext"), item.text, true);
        } else {
            // Moodle shows an embedded picture through HTML: the text, then the image.
            const QString file = item.pictureName.section(u'/', -1);
            // Each line is escaped before the <br> tags are added, so a "<" in the question stays
            // text while the breaks remain markup. plainFromHtml turns both back.
            QStringList lines;
            for (const QString &line : item.text.split(u'\n')) {
                lines.append(line.toHtmlEscaped());
            }
            xml.writeStartElement(QStringLiteral("questiontext"));
            xml.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
            // Both values go into a single arg call, which fills the places in one pass. With two
            // chained calls, a "%2" inside the question's own text would be replaced by the file
            // name.
            xml.writeTextElement(QStringLiteral("text"),
                                 QStringLiteral("<p>%1</p><p><img src=\"@@PLUGINFILE@@/%2\" "
                                                "alt=\"\"></p>")
                                     .arg(lines.join(QStringLiteral("<br>")),
                                          QString::fromUtf8(QUrl::toPercentEncoding(file))));
            xml.writeStartElement(QStringLiteral("file"));
            // The name is written plainly here but percent-encoded in the link: "a b.png" is
            // linked as "a%20b.png". pluginFiles decodes the link before the two are compared.
            xml.writeAttribute(QStringLiteral("name"), file);
            xml.writeAttribute(QStringLiteral("path"), QStringLiteral("/"));
            xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
            xml.writeCharacters(QString::fromLatin1(item.picture.toBase64()));
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeTextElement(QStringLiteral("defaultgrade"), QStringLiteral("1"));
        xml.writeTextElement(QStringLiteral("single"), QStringLiteral("true"));
        // Keeps the answers in the order of the item.
        xml.writeTextElement(QStringLiteral("shuffleanswers"), QStringLiteral("false"));
        xml.writeTextElement(QStringLiteral("answernumbering"), QStringLiteral("abc"));
        for (qsizetype a = 0; a < item.answers.size(); ++a) {
            xml.writeStartElement(QStringLiteral("answer"));
            // value(a) gives false when the list of right marks is shorter than the answers. Only
            // 100 and 0 are written, the two fractions the parser accepts.
            xml.writeAttribute(QStringLiteral("fraction"),
                               item.right.value(a) ? QStringLiteral("100") : QStringLiteral("0"));
            xml.writeAttribute(QStringLiteral("format"), QStringLiteral("plain_text"));
            xml.writeTextElement(QStringLiteral("text"), item.answers[a]);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace Exchange
