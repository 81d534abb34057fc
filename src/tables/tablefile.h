#pragma once
// The one way a table file is read: a regular file, whole, its first bytes checked to be a
// binary or XML packet before the rest is read.

#include <QByteArray>
#include <QString>

namespace TableFile {

// EInOutError when the file can't be read or is larger than maxSize; datapacket::FormatError
// when it does not start as a table does.
QByteArray read(const QString &path, qint64 maxSize);

} // namespace TableFile
