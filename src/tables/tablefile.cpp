/*
 * Reads a table's file whole and writes it back through an atomic batch, with lower-level errors
 * turned into EDatabaseError on the way. readSnapshot pairs the bytes with the file's identity,
 * which a later Identity::of can be compared with to notice a change on disk. add puts a
 * producer's output into a batch shared with other files, and write does the same for one file and
 * commits.
 */
#include "tablefile.h"

#include "ansitext.h"
#include "filesystemqt.h"
#include "packet/datapacket.h"
#include "regularfile.h"
#include "xmlpacket.h"

#include <QDir>

namespace TableFile {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The packet layer's messages quote names from the file in its code page.
QString fromUtf8(const char *text)
{
    return AnsiText::decodeMessage(text);
}

} // namespace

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

Identity Identity::of(const QString &path)
{
    Identity id;
    FileSystem::Status st;
    // A failed status leaves the defaults, so two identities of missing files compare equal.
    if (FileSystem::status(FileSystem::encodedPath(path).constData(), st) == 0) {
        id.exists = true;
        id.device = st.device;
        id.inode = st.inode;
        id.size = st.size;
        id.mtimeSec = st.mtimeSec;
        id.mtimeNsec = st.mtimeNsec;
    }
    return id;
}

Snapshot readSnapshot(const QString &path, qint64 maxSize)
{
    Snapshot file;
    file.identity = Identity::of(path);
    try {
        file.bytes = read(path, maxSize);
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    } catch (const datapacket::FormatError &e) {
        throw notATable(path, e);
    }
    if (file.bytes.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Файл \"%1\" пуст: в нём нет таблицы").arg(shown(path)));
    }
    return file;
}

EDatabaseError notATable(const QString &path, const std::exception &e)
{
    return EDatabaseError(
        QStringLiteral("Файл \"%1\" не является таблицей: %2").arg(shown(path), fromUtf8(e.what())));
}

bool writesXml(const QString &path, bool readAsXml)
{
    // A table read as XML stays XML under another extension; one read as binary becomes XML for
    // T.XML as well as t.xml.
    return readAsXml || path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

void add(SafeWrite::AtomicBatch &batch,
         const QString &path,
         const SafeWrite::AtomicBatch::Producer &produce)
{
    // A producer's own Exception goes on with its message unchanged, while other standard
    // exceptions are wrapped with the file's name.
    try {
        batch.add(path, produce);
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    } catch (const Exception &) {
        throw;
    } catch (const std::exception &e) {
        throw EDatabaseError(QStringLiteral("Не удаётся записать таблицу в файл \"%1\": %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    }
}

void write(const QString &path, const SafeWrite::AtomicBatch::Producer &produce)
{
    SafeWrite::AtomicBatch batch;
    // If add throws, the commit isn't reached. add translates its own errors, so it stands outside
    // the try.
    add(batch, path, produce);
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
}

} // namespace TableFile
