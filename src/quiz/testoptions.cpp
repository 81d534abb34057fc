#include "testoptions.h"

#include "tables/exception.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace TestOptions {

namespace {

const QString Group = QStringLiteral("results");
const QString JournalKey = QStringLiteral("journal");
const QString RetakeKey = QStringLiteral("retake");

// A hand-written options file is small; anything larger is not one.
constexpr qint64 MaxSize = 64 * 1024;

// Qt writes booleans as true/false; 1/0 and any letter case are what people type by hand.
std::optional<bool> boolean(const QString &text)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("true") || value == QLatin1String("1")) {
        return true;
    }
    if (value == QLatin1String("false") || value == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

Loaded damaged(const QString &why)
{
    Loaded loaded;
    loaded.present = true;
    loaded.problem = why;
    return loaded;
}

} // namespace

Loaded parse(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return damaged(QStringLiteral("файл %1 не в кодировке UTF-8").arg(FileName));
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    Loaded loaded;
    loaded.present = true;
    QString group;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const int lineNumber = i + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                return damaged(QStringLiteral("%1, строка %2: нет закрывающей скобки группы")
                                   .arg(FileName)
                                   .arg(lineNumber));
            }
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            return damaged(QStringLiteral("%1, строка %2: ожидается «имя=значение»")
                               .arg(FileName)
                               .arg(lineNumber));
        }
        if (group != Group) {
            continue; // other programs' groups are theirs
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        bool *target = key == JournalKey  ? &loaded.options.journal
                       : key == RetakeKey ? &loaded.options.retake
                                          : nullptr;
        if (!target) {
            continue; // a later version's option
        }
        const std::optional<bool> flag = boolean(value);
        if (!flag) {
            return damaged(
                QStringLiteral("%1, строка %2: у «%3» значение «%4», а не true или false")
                    .arg(FileName)
                    .arg(lineNumber)
                    .arg(key, value.trimmed()));
        }
        *target = *flag;
    }
    return loaded;
}

Loaded load(const QString &folder)
{
    const QString path = QDir(folder).filePath(FileName);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return {};
    }
    try {
        return parse(RegularFile::read(path, MaxSize));
    } catch (const Exception &error) {
        return damaged(error.message());
    }
}

QByteArray serialize(const Options &options)
{
    const auto flag = [](bool on) { return on ? QByteArrayLiteral("true") : "false"; };
    return QByteArrayLiteral("[results]\n") + "journal=" + flag(options.journal)
           + "\nretake=" + flag(options.retake) + "\n";
}

void save(const QString &folder, const Options &options)
{
    SafeWrite::writeAtomically(QDir(folder).filePath(FileName), serialize(options));
}

} // namespace TestOptions
