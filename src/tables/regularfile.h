#pragma once
// The bytes of a regular file, read whole and bounded.

#include <QByteArray>
#include <QString>

#include <functional>

namespace RegularFile {

// The bytes of a regular file, at most `maxSize` of them. A folder, FIFO or device is refused with
// its own message and never waited on. With `checkHead`, the first `headSize` bytes (fewer in a
// shorter file) are shown to it before the rest is read, so that it can refuse a file by its
// start. EInOutError.
QByteArray read(const QString &path,
                qint64 maxSize,
                const std::function<void(const QByteArray &head)> &checkHead = {},
                qsizetype headSize = 0);

} // namespace RegularFile
