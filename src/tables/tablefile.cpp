#include "tablefile.h"

#include "textfile.h"
#include "xmlpacket.h"

namespace TableFile {

QByteArray read(const QString &path, qint64 maxSize)
{
    return TextFile::readRegular(
        path,
        maxSize,
        [](const QByteArray &head) {
            xmlpacket::checkHead(std::string_view(head.constData(), std::size_t(head.size())));
        },
        qsizetype(xmlpacket::HeadSize));
}

} // namespace TableFile
