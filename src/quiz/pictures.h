#pragma once
// Pictures of questions. A question's picture is a file in the test's folder, under "pictures/",
// named in the question's `dop` field (the extra text no window of the older program reads), its
// bytes as the teacher gave them; so a test stays one folder that can be copied. New pictures
// are named after their content, so a name never stands for two pictures and an undone picture
// never has to be taken back from the folder.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pictures {

inline const QString FolderName = QStringLiteral("pictures");

// The largest picture a question takes: its file, and its width and height in pixels.
constexpr qint64 MaxBytes = qint64(2) << 20;
constexpr int MaxSide = 4096;

// The picture file `dop` names ("pictures/NAME"), relative to the test's folder; "" when the
// field holds other text or nothing.
QString nameIn(const QString &dop);

// "png", "jpg", "gif", "bmp" from the bytes' signature; "" for none of them.
QString formatOf(const QByteArray &bytes);

// The name new bytes get: "pictures/<content hash>.<format>".
QString nameFor(const QByteArray &bytes);

struct Size
{
    int width = 0;
    int height = 0;
};

// What is wrong with a picture's bytes for a test, in Russian; none when they will do. Checks
// the signature, the size limits and that the file is whole (its end marker), without decoding.
std::optional<QString> problem(const QByteArray &bytes);

// Width and height read from the header; none when it can't be read.
std::optional<Size> sizeOf(const QByteArray &bytes);

// The file `name` (as nameIn gives it) of the test in `folder`.
QString pathIn(const QString &folder, const QString &name);

// Reads a picture of the test in `folder`: its bytes, or the reason it can't be read (missing,
// too large to read). At most MaxBytes + 1 bytes are read.
struct Loaded
{
    QByteArray bytes;
    QString problem; // empty when read
    bool missing = false;
};
Loaded load(const QString &folder, const QString &name);

// Puts `bytes` into the test in `folder` under `name` (made by nameFor): the pictures folder is
// made when missing, a file already holding those bytes is left alone, anything else goes
// through the one safe write. EInOutError with the reason.
void store(const QString &folder, const QString &name, const QByteArray &bytes);

} // namespace Pictures
