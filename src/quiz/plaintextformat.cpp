// Otsenka's own plain text: the topic on the first line, then one block per question, blocks
// separated by blank lines. A block starts with the question (one or more lines); each answer is
// a line starting with "*" (the right one) or "-"; a line after an answer continues it. Lines
// starting with "#" are comments; a line starting with "\" is text as it stands after the "\"
// (a lone "\" is an empty line inside a text).

#include "exchangeformats.h"

namespace Exchange {

namespace {

bool isMarker(QChar c)
{
    return c == u'*' || c == u'-' || c == u'#' || c == u'\\';
}

// A text line written so that it reads back as text.
QString escapedLine(const QString &line, bool first)
{
    if (line.trimmed().isEmpty()) {
        return QStringLiteral("\\") + line;
    }
    const QChar c = line.at(0);
    if ((first && (c == u'#' || c == u'\\')) || (!first && isMarker(c)) || c.isSpace()) {
        return QLatin1Char('\\') + line;
    }
    return line;
}

} // namespace

Bank parsePlainText(const QString &text)
{
    Bank bank;
    Lines lines(text);
    bool haveTopic = false;
    Item item;
    bool inItem = false;
    bool tooMany = false;
    const auto finish = [&]() {
        if (inItem && tooMany) {
            bank.skipped.append({item.where(), tooManyAnswers()});
        } else if (inItem) {
            accept(bank, item);
        }
        item = Item();
        inItem = false;
        tooMany = false;
    };
    while (lines.next()) {
        const qsizetype i = lines.index();
        const QString &raw = lines.line();
        const QString line = raw.trimmed();
        if (line.startsWith(u'#')) {
            continue;
        }
        if (line.isEmpty()) {
            finish();
            continue;
        }
        const bool literal = line.startsWith(u'\\');
        const QString content = literal ? raw.trimmed().mid(1) : line;
        if (!haveTopic) {
            bank.topic = content.trimmed();
            haveTopic = true;
            continue;
        }
        if (!inItem) {
            item.line = int(i) + 1;
            item.text = content;
            inItem = true;
            continue;
        }
        if (!literal && (line.startsWith(u'*') || line.startsWith(u'-'))) {
            if (tooMany || item.answers.size() >= MaxAnswers) {
                tooMany = true;
                continue;
            }
            item.answers.append(line.mid(1).trimmed());
            item.right.append(line.startsWith(u'*'));
        } else if (item.answers.isEmpty()) {
            item.text += u'\n' + content;
        } else if (!tooMany) {
            item.answers.last() += u'\n' + content;
        }
    }
    finish();
    return bank;
}

QString renderPlainText(const QString &topic, const QList<Item> &items)
{
    QString out = escapedLine(topic.simplified(), true) + QStringLiteral("\n");
    for (const Item &item : items) {
        out += u'\n';
        if (!item.pictureName.isEmpty()) {
            // A comment: the file is named for the reader, the text stays importable.
            out += QStringLiteral("# рисунок: %1\n").arg(item.pictureName);
        }
        const QStringList textLines = item.text.split(u'\n');
        for (qsizetype i = 0; i < textLines.size(); ++i) {
            out += escapedLine(textLines[i], i == 0) + u'\n';
        }
        for (qsizetype a = 0; a < item.answers.size(); ++a) {
            const QStringList answerLines = item.answers[a].split(u'\n');
            out += (item.right.value(a) ? QStringLiteral("* ") : QStringLiteral("- "))
                   + answerLines.first() + u'\n';
            for (qsizetype i = 1; i < answerLines.size(); ++i) {
                out += escapedLine(answerLines[i], false) + u'\n';
            }
        }
    }
    return out;
}

} // namespace Exchange
