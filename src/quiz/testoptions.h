#pragma once
// A test's own options, in "otsenka.ini" beside its tables (UTF-8, Qt's INI form). Everything is
// off unless the teacher switches it on, so a test without the file behaves as it always did.

#include <QString>

namespace TestOptions {

inline const QString FileName = QStringLiteral("otsenka.ini");

struct Options
{
    bool journal = false; // ask the student's name and keep each attempt in results/
    bool retake = true;   // "Пройти тест повторно" on the result screen

    bool operator==(const Options &) const = default;
};

struct Loaded
{
    Options options; // the defaults where the file is missing or damaged
    QString problem; // why the file was not taken as it stands; empty when it was
    bool present = false;
};

// The options of the test in `folder`. Never throws: a damaged file gives the defaults and says
// why in `problem` (the workbench and the checker report it, the student program goes on).
Loaded load(const QString &folder);

// The same from the file's bytes.
Loaded parse(const QByteArray &bytes);

// The file's bytes for `options`.
QByteArray serialize(const Options &options);

// Writes `options` into `folder` through the safe write. EInOutError.
void save(const QString &folder, const Options &options);

} // namespace TestOptions
