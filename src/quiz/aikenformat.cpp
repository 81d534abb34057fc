// Aiken: the question on one line, options "A) text" or "A. text", then "ANSWER: X".

#include "exchangeformats.h"

#include <QRegularExpression>

namespace Exchange {

// Reads line by line with one question open at a time. The first non-blank line opens it and only
// an ANSWER line closes it; blank lines are skipped and separate nothing. A question lacking its
// ANSWER line therefore runs on into the next one, and the two are skipped together.
Bank parseAiken(const QString &text)
{
    Bank bank;
    static const QRegularExpression option(QStringLiteral("^([A-Za-z])[.)]\\s*(.*)$"));
    static const QRegularExpression answer(QStringLiteral("^ANSWER\\s*:\\s*(\\S*)\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    Lines lines(text);
    Item item;
    // Runs parallel to item.answers: the position of a letter is the position of its option.
    QList<QChar> letters;
    bool inItem = false;
    bool broken = false;
    bool tooMany = false;
    const auto reset = [&]() {
        item = Item();
        letters.clear();
        inItem = false;
        broken = false;
        tooMany = false;
    };
    while (lines.next()) {
        const qsizetype i = lines.index();
        const QString line = lines.line().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (!inItem) {
            item.line = int(i) + 1;
            item.text = line;
            inItem = true;
            continue;
        }
        const QRegularExpressionMatch end = answer.match(line);
        if (end.hasMatch()) {
            const QString letter = end.captured(1).toUpper();
            // With options A, B, C the line "ANSWER: c" gives C and index 2, so right becomes
            // false, false, true. An empty or longer answer gives -1.
            const qsizetype at = letter.size() == 1 ? letters.indexOf(letter.at(0)) : -1;
            // Tested first, because letters past the limit were not recorded and a valid answer
            // could seem missing.
            if (tooMany) {
                bank.skipped.append({item.where(), tooManyAnswers()});
            } else if (broken) {
                bank.skipped.append({item.where(), QStringLiteral("строки вопроса не разобраны")});
            } else if (at < 0) {
                bank.skipped.append(
                    {item.where(),
                     QStringLiteral("ответ «%1» не найден среди вариантов").arg(end.captured(1))});
            } else {
                item.right = QList<bool>(item.answers.size(), false);
                item.right[at] = true;
                accept(bank, item);
            }
            reset();
            continue;
        }
        const QRegularExpressionMatch m = option.match(line);
        // The surplus options are dropped, but the question stays open so that its remaining lines
        // are not taken for a new one.
        if (m.hasMatch() && (tooMany || item.answers.size() >= MaxAnswers)) {
            tooMany = true;
        } else if (m.hasMatch()) {
            letters.append(m.captured(1).toUpper().at(0));
            item.answers.append(m.captured(2).trimmed());
        } else if (item.answers.isEmpty()) {
            // Before the first option, further lines continue the question's text.
            item.text += u'\n' + line;
        } else {
            // After an option, a line that is neither option nor answer spoils the whole question;
            // it is reported at the ANSWER line.
            broken = true;
        }
    }
    if (inItem) {
        bank.skipped.append({item.where(), QStringLiteral("нет строки «ANSWER:»")});
    }
    return bank;
}

// Writes only questions with exactly one right answer. The others go to skipped with their
// position counted from 1, and numbering does not shift for them.
QString renderAiken(const QList<Item> &items, QList<Note> &skipped)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        const qsizetype right = item.right.count(true);
        const QString where = QStringLiteral("вопрос %1").arg(i + 1);
        if (right != 1) {
            skipped.append({where,
                            right == 0 ? QStringLiteral("нет верного ответа")
                                       : QStringLiteral("несколько верных ответов")});
            continue;
        }
        // Aiken has one line per question and per option.
        out += QString(item.text).replace(u'\n', u' ') + u'\n';
        for (qsizetype a = 0; a < item.answers.size(); ++a) {
            // The option's text is filled in last, so a "%1" inside it is not taken for a
            // placeholder.
            out += QStringLiteral("%1) %2\n")
                       .arg(QChar(char16_t(u'A' + a)))
                       .arg(QString(item.answers[a]).replace(u'\n', u' '));
        }
        // Exactly one answer is right at this point, so indexOf finds it: index 2 gives C.
        out += QStringLiteral("ANSWER: %1\n\n").arg(QChar(char16_t(u'A' + item.right.indexOf(true))));
    }
    return out;
}

} // namespace Exchange
