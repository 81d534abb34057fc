/*
 * Guesses a format by trying signs in turn, the first match winning. The bytes are decoded, the
 * XML test looks at the raw text, and the remaining tests share a copy with trimmed lines and no
 * comment lines. A second function gives the display name of a format.
 */
#include "formatguess.h"

#include <QRegularExpression>

namespace Exchange {

std::optional<Format> guessFormat(const QByteArray &bytes)
{
    const QString text = decodeText(bytes);
    const QString start = text.left(4096).trimmed();
    if ((start.startsWith(QLatin1String("<?xml")) || start.startsWith(QLatin1String("<quiz")))
        && text.contains(QLatin1String("<quiz"))) {
        return Format::MoodleXml;
    }
    // Comment lines of GIFT and of the plain text start alike; they say nothing.
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("//")) && !trimmed.startsWith(QLatin1Char('#'))) {
            lines.append(trimmed);
        }
    }
    const QString body = lines.join(QLatin1Char('\n'));
    // `[^{}]` also matches line breaks, so a block spread over several lines counts. Braces with
    // neither `=` nor `~` between them do not.
    static const QRegularExpression giftAnswers(QStringLiteral("\\{[^{}]*[=~][^{}]*\\}"));
    if (giftAnswers.match(body).hasMatch()) {
        return Format::Gift;
    }
    static const QRegularExpression aikenAnswer(QStringLiteral("^[A-Z][.)]\\s"),
                                                QRegularExpression::MultilineOption);
    static const QRegularExpression aikenKey(QStringLiteral("^ANSWER:\\s*[A-Z]\\s*$"),
                                             QRegularExpression::MultilineOption);
    // Both signs are required: lettered lines alone could be an ordinary numbered list.
    if (aikenKey.match(body).hasMatch() && aikenAnswer.match(body).hasMatch()) {
        return Format::Aiken;
    }
    // The weakest sign goes last: one line starting with a dash is enough, which GIFT or Aiken
    // text may also have.
    static const QRegularExpression plainAnswer(QStringLiteral("^[*-]"),
                                                QRegularExpression::MultilineOption);
    if (plainAnswer.match(body).hasMatch()) {
        return Format::Text;
    }
    return std::nullopt;
}

QString formatTitle(Format format)
{
    switch (format) {
    case Format::Text:
        return QStringLiteral("простой текст");
    case Format::Gift:
        return QStringLiteral("GIFT");
    case Format::Aiken:
        return QStringLiteral("Aiken");
    case Format::MoodleXml:
        return QStringLiteral("Moodle XML");
    }
    return QString();
}

} // namespace Exchange
