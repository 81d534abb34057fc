#include "convert.h"

#include "platform/datapacket.h"
#include "platform/exception.h"
#include "platform/textfile.h"
#include "platform/xmlpacket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

QString shown(const char *path)
{
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

int fail(const QString &message)
{
    std::fprintf(stderr, "cdstool: %s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int convertCommand(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("Использование: cdstool convert ИСХОДНЫЙ НОВЫЙ\n"
                   "  НОВЫЙ с расширением .xml — XML-пакет, иначе двоичный (.cds)\n",
                   stderr);
        return 1;
    }
    const char *from = argv[2];
    const char *to = argv[3];
    QFile in(QFile::decodeName(from));
    if (!QFileInfo(in.fileName()).isFile()) {
        return fail(QStringLiteral("файл «%1»: файл не найден").arg(shown(from)));
    }
    if (!in.open(QIODevice::ReadOnly)) {
        return fail(
            QStringLiteral("файл «%1»: не удаётся открыть: %2").arg(shown(from), in.errorString()));
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        return fail(
            QStringLiteral("файл «%1»: ошибка чтения: %2").arg(shown(from), in.errorString()));
    }
    std::string out;
    try {
        const xmlpacket::Document document =
            xmlpacket::readAny(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const bool xml = QFile::decodeName(to).endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
        try {
            out = xml ? xmlpacket::write(document.packet) : datapacket::write(document.packet);
        } catch (const datapacket::FormatError &e) {
            return fail(
                QStringLiteral("файл «%1»: %2").arg(shown(to), QString::fromUtf8(e.what())));
        }
    } catch (const datapacket::FormatError &e) {
        return fail(QStringLiteral("файл «%1»: %2").arg(shown(from), QString::fromUtf8(e.what())));
    }
    try {
        TextFile::writeAtomically(QFile::decodeName(to),
                                  QByteArray::fromRawData(out.data(), qsizetype(out.size())));
    } catch (const Exception &e) {
        return fail(e.message());
    }
    return 0;
}
