#include "ansitext.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace AnsiText {

namespace {

// One converter each per thread, made once: opening a converter costs far more than converting
// a short text, and a table decodes millions of them.
#ifdef Q_OS_WIN
QStringDecoder makeDecoder()
{
    return QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless);
}
QStringEncoder makeEncoder()
{
    return QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless);
}
#else
QStringDecoder makeDecoder()
{
    return QStringDecoder("windows-1251", QStringConverter::Flag::Stateless);
}
QStringEncoder makeEncoder()
{
    return QStringEncoder("windows-1251", QStringConverter::Flag::Stateless);
}
#endif

} // namespace

QString decode(std::string_view bytes)
{
    if (bytes.empty()) {
        return QString(QLatin1String(""));
    }
    thread_local QStringDecoder decoder = makeDecoder();
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string encode(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    thread_local QStringEncoder encoder = makeEncoder();
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace AnsiText
