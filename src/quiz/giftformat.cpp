// GIFT as Moodle reads it: "//" comment lines, questions separated by blank lines, "$CATEGORY:"
// lines, "::title::", a "[html]" / "[markdown]" / "[plain]" / "[moodle]" marker, the answer block
// in braces (on one line or several, possibly in the middle of the sentence), "=right",
// "~wrong", "%50%" weights, "#feedback", and the escapes \~ \= \# \{ \} \: \\ and \n.

#include "exchangeformats.h"

#include <QRegularExpression>

namespace Exchange {

namespace {

// Stands in the question text where an answer block sat in the middle of the sentence.
const QString Blank = QStringLiteral("_____");

// Index of the first `what` at or after `from` that no backslash escapes, or -1.
qsizetype findUnescaped(const QString &s, QStringView what, qsizetype from = 0)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        // The backslash and the character after it are stepped over as a pair, so in `\\{` the
        // first backslash uses up the second and the brace is found. For the same reason `from`
        // must not point between the two halves of a pair.
        if (s[i] == u'\\') {
            ++i;
            continue;
        }
        if (QStringView(s).mid(i).startsWith(what)) {
            return i;
        }
    }
    return -1;
}

// Reads escapes in one pass from left to right, so `\\n` gives a backslash and the letter n, not a
// line break. A backslash before any other character, or at the very end, stays as written.
QString unescaped(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar next = s[i + 1];
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (QStringView(u"~=#{}:\\").contains(next)) {
                out += next;
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The reverse of `unescaped`. Line breaks must become `\n`: an empty line inside a text would
// otherwise end the question when the file is read back.
QString escaped(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (QStringView(u"~=#{}:\\").contains(c)) {
            out += u'\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Text of a question or answer as the marker says: HTML reduced, the rest as written.
QString textOf(const QString &raw, const QString &format)
{
    // Escapes go first, because HTML in GIFT carries them too (`&\#33;` has to become `&#33;`
    // before entities are read). Trimming afterwards also removes line breaks that were written as
    // `\n` at the ends.
    const QString text = unescaped(raw).trimmed();
    return format == QLatin1String("html") ? plainFromHtml(text) : text;
}

// One answer as written: `text` still holds its escapes, so that `parseQuestion` can look for an
// unescaped `->` before `textOf` resolves them. `weight` is empty when none is given, which
// differs from a weight of 0.
struct Answer
{
    bool equals = false;
    QString text;
    std::optional<double> weight;
};

// The answers of a block, feedback dropped; nullopt when the block has text before its first
// answer. Stops at one more than MaxAnswers.
std::optional<QList<Answer>> answersOf(const QString &block)
{
    QList<Answer> answers;
    qsizetype i = 0;
    while (i < block.size() && block[i].isSpace()) {
        ++i;
    }
    // `<=` lets one answer beyond the limit through, which is how the caller tells a block that is
    // too long from one exactly at the limit.
    while (i < block.size() && answers.size() <= MaxAnswers) {
        if (block[i] != u'=' && block[i] != u'~') {
            return std::nullopt;
        }
        Answer answer;
        answer.equals = block[i] == u'=';
        qsizetype end = i + 1;
        for (; end < block.size(); ++end) {
            if (block[end] == u'\\') {
                ++end;
            } else if (block[end] == u'=' || block[end] == u'~') {
                break;
            }
        }
        // From `=%100%Париж#да` this takes `%100%Париж#да`, then cuts the feedback, then splits
        // off the weight 100 and leaves `Париж`. Feedback goes first so that it can't end up in
        // the answer.
        QString raw = block.mid(i + 1, end - i - 1);
        const qsizetype feedback = findUnescaped(raw, u"#");
        if (feedback >= 0) {
            raw.truncate(feedback);
        }
        raw = raw.trimmed();
        static const QRegularExpression weight(QStringLiteral("^%(-?[0-9]+(?:[.,][0-9]+)?)%"));
        const QRegularExpressionMatch m = weight.match(raw);
        if (m.hasMatch()) {
            answer.weight = m.captured(1).replace(u',', u'.').toDouble();
            raw = raw.mid(m.capturedLength()).trimmed();
        }
        answer.text = raw;
        answers.append(answer);
        i = end;
    }
    return answers;
}

// Peels a question from the outside in: title, marker, answer block, then the kind of block. Each
// early return first leaves a skip note or hands the item to `accept`, which judges the number of
// answers and of right ones.
void parseQuestion(Bank &bank, const QString &chunk, int line)
{
    Item item;
    item.line = line;
    QString s = chunk.trimmed();
    if (s.startsWith(QLatin1String("::"))) {
        // The search starts at 2, past the opening colons. In `::Q1::Text` it finds 4, so the
        // title is `Q1` and the rest starts at 6. Without closing colons the text stays whole.
        const qsizetype end = findUnescaped(s, u"::", 2);
        if (end > 0) {
            item.title = unescaped(s.mid(2, end - 2)).trimmed();
            s = s.mid(end + 2).trimmed();
        }
    }
    QString format;
    static const QRegularExpression marker(QStringLiteral("^\\[(html|markdown|plain|moodle)\\]"));
    const QRegularExpressionMatch m = marker.match(s);
    if (m.hasMatch()) {
        format = m.captured(1);
        s = s.mid(m.capturedLength());
    }
    const qsizetype open = findUnescaped(s, u"{");
    if (open < 0) {
        bank.skipped.append({item.where(), QStringLiteral("нет вариантов ответа (описание)")});
        return;
    }
    const qsizetype close = findUnescaped(s, u"}", open + 1);
    if (close < 0) {
        bank.skipped.append({item.where(), QStringLiteral("нет закрывающей скобки «}»")});
        return;
    }
    // Text after the block makes this a fill-in sentence: `Столица {=Москва ~Тверь} России`
    // becomes `Столица _____ России`. With nothing after the block no gap is added.
    const QString before = s.left(open);
    const QString after = s.mid(close + 1);
    item.text = after.trimmed().isEmpty() ? textOf(before, format)
                                          : textOf(before + Blank + after, format);
    if (item.text.isEmpty()) {
        item.text = item.title;
    }
    QString block = s.mid(open + 1, close - open - 1).trimmed();
    if (block.isEmpty()) {
        bank.skipped.append({item.where(), QStringLiteral("вопрос-эссе: нет вариантов ответа")});
        return;
    }
    if (block.startsWith(u'#')) {
        bank.skipped.append({item.where(), QStringLiteral("числовой вопрос")});
        return;
    }
    // A true/false block may carry feedback, as in `{T#нет#да}`, so only the part before the first
    // unescaped `#` is compared.
    const qsizetype feedback = findUnescaped(block, u"#");
    const QString verdict = (feedback >= 0 ? block.left(feedback) : block).trimmed().toUpper();
    if (verdict == u"T" || verdict == u"TRUE" || verdict == u"F" || verdict == u"FALSE") {
        const bool yes = verdict.startsWith(u'T');
        item.answers = {QStringLiteral("Верно"), QStringLiteral("Неверно")};
        item.right = {yes, !yes};
        accept(bank, item);
        return;
    }
    const std::optional<QList<Answer>> answers = answersOf(block);
    if (!answers) {
        bank.skipped.append({item.where(), QStringLiteral("блок ответов не разобран")});
        return;
    }
    if (answers->size() > MaxAnswers) {
        bank.skipped.append({item.where(), tooManyAnswers()});
        return;
    }
    // Matching pairs all start with `=`, so `->` is checked before `anyWrong` is judged; otherwise
    // they would be reported as short-answer questions.
    bool anyWrong = false;
    for (const Answer &a : *answers) {
        if (findUnescaped(a.text, u"->") >= 0) {
            bank.skipped.append({item.where(), QStringLiteral("вопрос на соответствие")});
            return;
        }
        anyWrong = anyWrong || !a.equals;
    }
    if (!anyWrong) {
        bank.skipped.append({item.where(), QStringLiteral("вопрос с кратким ответом")});
        return;
    }
    for (const Answer &a : *answers) {
        // A test knows only right and wrong, so just 0 and 100 can be carried over; a partial or
        // negative weight skips the whole question.
        if (a.weight && *a.weight != 0 && *a.weight != 100) {
            bank.skipped.append(
                {item.where(), QStringLiteral("частичные веса ответов (%1%)").arg(*a.weight)});
            return;
        }
        item.answers.append(textOf(a.text, format));
        // A weight overrides the sign: `~%100%` is right and `=%0%` is wrong.
        item.right.append(a.weight ? *a.weight == 100 : a.equals);
    }
    accept(bank, item);
}

} // namespace

// Gathers the lines between blank ones into `chunk`, and `flush` turns each chunk into questions.
// `chunk`, `start` and `topicSet` are shared with the lambda by reference. The first category or
// title met sets the topic and later ones leave it alone.
Bank parseGift(const QString &text)
{
    Bank bank;
    bool topicSet = false;
    QString chunk;
    int start = 0;
    const auto flush = [&]() {
        if (chunk.trimmed().isEmpty()) {
            chunk.clear();
            return;
        }
        QString body = chunk.trimmed();
        if (body.startsWith(QLatin1String("$CATEGORY:"))) {
            const qsizetype eol = body.indexOf(u'\n');
            // 10 is the length of `$CATEGORY:`; a length of -1 takes everything to the end.
            const QString path = body.mid(10, eol < 0 ? -1 : eol - 10).trimmed();
            if (!topicSet) {
                bank.topic = categoryTopic(path);
                topicSet = true;
            }
            body = eol < 0 ? QString() : body.mid(eol + 1);
            // Questions may follow the category line directly, so the line number moves past it.
            ++start;
        }
        body = body.trimmed();
        if (!topicSet && body.startsWith(QLatin1String("::"))) {
            const qsizetype end = findUnescaped(body, u"::", 2);
            if (end > 0) {
                bank.topic = unescaped(body.mid(2, end - 2)).trimmed();
                topicSet = true;
            }
        }
        // Questions written without a blank line between them: an answer block closes its
        // question at the end of its line when another block follows on a later line.
        qsizetype from = 0;
        int line = start;
        while (!body.isEmpty()) {
            qsizetype cut = -1;
            const qsizetype open = findUnescaped(body, u"{", from);
            const qsizetype close = open < 0 ? -1 : findUnescaped(body, u"}", open + 1);
            const qsizetype eol = close < 0 ? -1 : body.indexOf(u'\n', close);
            // For `A {=1 ~2}`, a line break and `B {=3 ~4}`, the break is at 9 and another brace
            // follows, so `cut` is 10. The second round finds no later block, takes the rest and
            // ends the loop.
            if (eol >= 0 && findUnescaped(body, u"{", eol) >= 0) {
                cut = eol + 1;
            }
            const QString question = from == 0 && cut < 0
                                         ? body // shared, not copied
                                         : body.mid(from, cut < 0 ? -1 : cut - from);
            parseQuestion(bank, question, line);
            if (cut < 0) {
                break;
            }
            line += int(question.count(u'\n'));
            // A throwaway item, made only so that `where()` words the place as it does for real
            // questions.
            Item next;
            next.line = line;
            bank.warnings.append(
                {next.where(),
                 QStringLiteral("вопрос не отделён от предыдущего пустой строкой; прочитан "
                                "как отдельный вопрос")});
            from = cut;
        }
        chunk.clear();
    };
    Lines lines(text);
    while (lines.next()) {
        const qsizetype i = lines.index();
        const QString &line = lines.line();
        // Tested before the blank-line check and skipped without a flush, so a comment in the
        // middle of a question does not split it.
        if (line.trimmed().startsWith(QLatin1String("//"))) {
            continue;
        }
        if (line.trimmed().isEmpty()) {
            flush();
            continue;
        }
        if (chunk.isEmpty()) {
            start = int(i) + 1;
        }
        chunk += line + u'\n';
    }
    // The last question need not be followed by a blank line.
    flush();
    return bank;
}

QString renderGift(const QString &topic, const QList<Item> &items)
{
    // `simplified` folds line breaks into spaces, so the topic can't spill out of its comment or
    // category line. Both values go into one `arg` call, so a `%2` inside the topic is not
    // replaced.
    QString out = QStringLiteral("// %1\n$CATEGORY: %2\n")
                      .arg(topic.simplified(), categoryPath(topic.simplified()));
    int n = 0;
    for (const Item &item : items) {
        ++n;
        QString text = escaped(item.text);
        // `escaped` leaves `[` alone, so a text starting with `[html]` would lose it as a marker
        // on reading. An explicit `[plain]` takes that role, and the text stays as written.
        if (text.startsWith(u'[') || text.startsWith(QLatin1String("$CATEGORY"))) {
            text.prepend(QLatin1String("[plain]"));
        }
        // The text is filled in last, so a `%1` in it survives.
        out += QStringLiteral("\n::Вопрос %1::%2 {\n").arg(n).arg(text);
        // `value` gives false beyond the end of `right`, so an answer without a flag is written as
        // wrong.
        for (qsizetype a = 0; a < item.answers.size(); ++a) {
            out += (item.right.value(a) ? QStringLiteral("\t=") : QStringLiteral("\t~"))
                   + escaped(item.answers[a]) + u'\n';
        }
        out += QStringLiteral("}\n");
    }
    return out;
}

} // namespace Exchange
