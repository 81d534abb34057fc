#include "tablefile.h"

#include "regularfile.h"
#include "xmlpacket.h"

namespace TableFile {

QByteArray read(const QString &path, qint64 maxSize)
{
    return RegularFile::read(
        path,
        maxSize,
        [](const QByteArray &head) {
            xmlpacket::checkHead(std::string_view(head.constData(), std::size_t(head.size())));
        },
        qsizetype(xmlpacket::HeadSize));
}

} // namespace TableFile
