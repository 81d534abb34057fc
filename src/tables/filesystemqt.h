#pragma once
// The file-system layer (filesystem.h) as Qt code uses it: a path named in the system's bytes,
// and what the system says as a reason in Russian. Kept apart, so that filesystem.cpp stays
// standard C++.

#include "filesystem.h"

#include <QByteArray>
#include <QString>

namespace FileSystem {

// The bytes that name `path` to the system. A path inside the working folder whose name is in
// bytes of no encoding (an unzipped Windows archive: its text can't name it) is named from
// inside it.
QByteArray encodedPath(const QString &path);

// The system's reason for an error number, in Russian.
QString reason(int error);

// What a path that is there but no regular file is, as a reason.
QString notRegular(Kind kind);

} // namespace FileSystem
