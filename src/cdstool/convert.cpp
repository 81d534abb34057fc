/*
 * Reads a table in either format into one packet and writes it in the format the output name asks
 * for. The data passes through memory whole, from bytes to a parsed document to a serialised
 * string, and the target is written last, so a failure to parse or serialise leaves it untouched.
 * The exceptions caught at each stage become one message on stderr and the failure code.
 */
#include "convert.h"

#include "exitcodes.h"

#include "packet/datapacket.h"
#include "tables/ansitext.h"
#include "tables/exception.h"
#include "tables/safewrite.h"
#include "tables/tablefile.h"
#include "tables/xmlpacket.h"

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
    return ExitCode::Failed;
}

} // namespace

int convertCommand(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("Использование: cdstool convert ИСХОДНЫЙ НОВЫЙ\n"
                   "  НОВЫЙ с расширением .xml — XML-пакет, иначе двоичный (.cds)\n",
                   stderr);
        return ExitCode::Failed;
    }
    const char *from = argv[2];
    const char *to = argv[3];
    // Regular files only, their start checked before the rest is read, as every table is read.
    QByteArray bytes;
    try {
        // The shift is done in qint64 because 1 << 32 doesn't fit a 32-bit int.
        bytes = TableFile::read(QFile::decodeName(from), qint64(1) << 32);
    } catch (const Exception &e) {
        return fail(e.message());
    } catch (const datapacket::FormatError &e) {
        return fail(
            QStringLiteral("файл «%1»: %2").arg(shown(from), AnsiText::decodeMessage(e.what())));
    }
    std::string out;
    try {
        const xmlpacket::Document document = xmlpacket::readAny(
            std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const bool xml = QFile::decodeName(to).endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
        // This inner handler names the target when the packet can't be expressed in the chosen
        // format. A parse error from readAny is thrown outside it, reaches the outer handler and
        // names the source.
        try {
            out = xml ? xmlpacket::write(document.packet) : datapacket::write(document.packet);
        } catch (const datapacket::FormatError &e) {
            return fail(
                QStringLiteral("файл «%1»: %2").arg(shown(to), AnsiText::decodeMessage(e.what())));
        }
    } catch (const datapacket::FormatError &e) {
        return fail(
            QStringLiteral("файл «%1»: %2").arg(shown(from), AnsiText::decodeMessage(e.what())));
    }
    try {
        // fromRawData doesn't copy, so out must stay alive and unchanged until the write returns.
        SafeWrite::writeAtomically(QFile::decodeName(to),
                                   QByteArray::fromRawData(out.data(), qsizetype(out.size())));
    } catch (const Exception &e) {
        return fail(e.message());
    }
    return ExitCode::Done;
}
