/*
 * Finds the characters of a text that the tables' 8-bit code page lacks, offers replacements for
 * them and words the messages about them. What fits is decided by AnsiText alone; the replacements
 * sit in one constant table that withStandIns() and hasStandIn() share, so the two agree on what
 * can be replaced. beyondCodePage() gives a list of distinct characters, which listed() shortens
 * for display and olderProgramNotice() sets into a longer text. firstUnstorable() stands apart and
 * has its own rules, which do not depend on the code page.
 */
#include "charactersupport.h"

#include "tables/ansitext.h"

#include <QHash>

namespace CharacterSupport {

namespace {

const QHash<QString, QString> &standIns()
{
    // Built on the first call and shared by later ones. A value may be longer than its key (½
    // gives three characters, √ a word with a space after it), so a replaced text can grow.
    static const QHash<QString, QString> table = {
        {QStringLiteral("⁰"), QStringLiteral("0")},
        {QStringLiteral("¹"), QStringLiteral("1")},
        {QStringLiteral("²"), QStringLiteral("2")},
        {QStringLiteral("³"), QStringLiteral("3")},
        {QStringLiteral("⁴"), QStringLiteral("4")},
        {QStringLiteral("⁵"), QStringLiteral("5")},
        {QStringLiteral("⁶"), QStringLiteral("6")},
        {QStringLiteral("⁷"), QStringLiteral("7")},
        {QStringLiteral("⁸"), QStringLiteral("8")},
        {QStringLiteral("⁹"), QStringLiteral("9")},
        {QStringLiteral("⁻"), QStringLiteral("-")},
        {QStringLiteral("⁺"), QStringLiteral("+")},
        {QStringLiteral("₀"), QStringLiteral("0")},
        {QStringLiteral("₁"), QStringLiteral("1")},
        {QStringLiteral("₂"), QStringLiteral("2")},
        {QStringLiteral("₃"), QStringLiteral("3")},
        {QStringLiteral("₄"), QStringLiteral("4")},
        {QStringLiteral("₅"), QStringLiteral("5")},
        {QStringLiteral("₆"), QStringLiteral("6")},
        {QStringLiteral("₇"), QStringLiteral("7")},
        {QStringLiteral("₈"), QStringLiteral("8")},
        {QStringLiteral("₉"), QStringLiteral("9")},
        {QStringLiteral("≤"), QStringLiteral("<=")},
        {QStringLiteral("≥"), QStringLiteral(">=")},
        {QStringLiteral("≠"), QStringLiteral("<>")},
        {QStringLiteral("≈"), QStringLiteral("~")},
        {QStringLiteral("×"), QStringLiteral("x")},
        {QStringLiteral("·"), QStringLiteral("*")},
        {QStringLiteral("÷"), QStringLiteral(":")},
        {QStringLiteral("−"), QStringLiteral("-")},
        {QStringLiteral("√"), QStringLiteral("корень ")},
        {QStringLiteral("∞"), QStringLiteral("бесконечность")},
        {QStringLiteral("½"), QStringLiteral("1/2")},
        {QStringLiteral("¼"), QStringLiteral("1/4")},
        {QStringLiteral("¾"), QStringLiteral("3/4")},
        {QStringLiteral("→"), QStringLiteral("->")},
        {QStringLiteral("←"), QStringLiteral("<-")},
        {QStringLiteral("↔"), QStringLiteral("<->")},
        {QStringLiteral("α"), QStringLiteral("альфа")},
        {QStringLiteral("β"), QStringLiteral("бета")},
        {QStringLiteral("γ"), QStringLiteral("гамма")},
        {QStringLiteral("δ"), QStringLiteral("дельта")},
        {QStringLiteral("Δ"), QStringLiteral("дельта")},
        {QStringLiteral("ε"), QStringLiteral("эпсилон")},
        {QStringLiteral("λ"), QStringLiteral("лямбда")},
        {QStringLiteral("μ"), QStringLiteral("мю")},
        {QStringLiteral("π"), QStringLiteral("пи")},
        {QStringLiteral("ρ"), QStringLiteral("ро")},
        {QStringLiteral("σ"), QStringLiteral("сигма")},
        {QStringLiteral("φ"), QStringLiteral("фи")},
        {QStringLiteral("ω"), QStringLiteral("омега")},
        {QStringLiteral("Ω"), QStringLiteral("Ом")},
    };
    return table;
}

} // namespace

QStringList beyondCodePage(const QStringList &texts)
{
    QStringList found;
    for (const QString &text : texts) {
        qsizetype from = 0;
        while (from < text.size()) {
            // The search runs on the rest of the text, so `at` counts from `from`: with from = 3
            // and at = 2 the character stands at index 5, and the next search begins at 5 plus its
            // length.
            const qsizetype at = AnsiText::firstUnfit(QStringView(text).mid(from));
            if (at < 0) {
                break;
            }
            const QString ch = AnsiText::characterAt(text, from + at);
            if (!found.contains(ch)) {
                found.append(ch);
            }
            from += at + ch.size();
        }
    }
    return found;
}

QString withStandIns(const QString &text)
{
    // A text that fits as a whole comes back untouched, even if it holds characters the table has
    // an entry for. The loop below asks the table alone, not whether a single character fits.
    if (AnsiText::fits(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QString ch = AnsiText::characterAt(text, i);
        const auto it = standIns().constFind(ch);
        // A character without an entry is copied as it is, so the result may still not fit the
        // code page.
        out += it != standIns().constEnd() ? *it : ch;
        i += ch.size();
    }
    return out;
}

bool hasStandIn(const QString &character)
{
    return standIns().contains(character);
}

QString listed(const QStringList &characters, int shown)
{
    QStringList quoted;
    // With eleven characters and shown = 8, eight are quoted and " и ещё 3" follows; an empty list
    // gives an empty string.
    for (qsizetype i = 0; i < characters.size() && i < shown; ++i) {
        quoted.append(QStringLiteral("«%1»").arg(characters[i]));
    }
    QString text = quoted.join(QStringLiteral(", "));
    if (characters.size() > shown) {
        text += QStringLiteral(" и ещё %1").arg(characters.size() - shown);
    }
    return text;
}

QString olderProgramNotice(const QStringList &characters)
{
    return QStringLiteral(
               "В тесте есть знаки, которых нет в обычной русской кодировке Windows: %1. "
               "Otsenka хранит их точно, и ученик видит их так, как они набраны. Но старая "
               "программа тестирования для Windows может показать тексты с этими знаками неверно "
               "(вопросами или пустыми). Если тест будут проходить и в старой программе, "
               "замените эти знаки привычными заменами: м³ → м3, ≤ → <=, π → пи.")
        .arg(listed(characters));
}

qsizetype firstUnstorable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A proper pair is judged as one code point, and its place is that of the high half.
            // The extra step below skips the low half, which would otherwise be met next as a lone
            // surrogate and refused.
            if (QChar::isNonCharacter(QChar::surrogateToUcs4(c, text.at(i + 1)))) {
                return i;
            }
            ++i;
            continue;
        }
        // A surrogate that gets here has no partner: a high one at the end or before some other
        // character, or a low one with no high one before it.
        if (c.isSurrogate() || c.isNonCharacter()
            || (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) {
            return i;
        }
    }
    return -1;
}

} // namespace CharacterSupport
