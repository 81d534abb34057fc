/*
 * Builds a launcher that opens the student program in a test's folder and writes it as a desktop
 * entry or, on Windows, a shell link. studentLauncher() fills a Launcher and defaultPath()
 * proposes where to put it; write() turns the Launcher into bytes through desktopEntry() or
 * shellLink() and passes them to SafeWrite. closedToOthers() stands apart: it reads permission
 * bits, reports the first obstacle and changes nothing.
 */
#include "shortcut.h"

#include "tables/exception.h"
#include "tables/filesystemqt.h"
#include "tables/safewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QTemporaryDir>
#include <objbase.h>
#include <objidl.h>
#include <qt_windows.h>
#include <shlobj.h>
#else
#include <cerrno>

#include <sys/stat.h>
#endif

namespace Shortcut {

namespace {

const QString StudentProgram = QStringLiteral("otsenka");

// A value of type string or localestring: backslash and line breaks escaped, leading blanks kept.
QString escapedValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QLatin1String("\\t");
        } else if (c == QLatin1Char(' ') && out.trimmed().isEmpty()) {
            // True only while nothing but blanks has been written. After the first \s the value no
            // longer starts with a blank, so later spaces stay plain: two spaces and an "a" give
            // \s, one space, a.
            out += QLatin1String("\\s");
        } else {
            out += c;
        }
    }
    return out;
}

// One argument of Exec: in double quotes when it holds a reserved character, with ", `, $ and \
// escaped inside them; % doubled, since a single one starts a field code.
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    // An empty argument needs the quotes too, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        quote = quote || reserved.contains(c);
    }
    QString out;
    if (quote) {
        out += QLatin1Char('"');
    }
    for (const QChar c : argument) {
        if (quote
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                || c == QLatin1Char('\\'))) {
            out += QLatin1Char('\\');
        }
        out += c;
        // The percent sign is not in the reserved list, so on its own it is doubled without
        // quotes: a%b becomes a%%b.
        if (c == QLatin1Char('%')) {
            out += QLatin1Char('%');
        }
    }
    if (quote) {
        out += QLatin1Char('"');
    }
    return out;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_WIN
// The shell link, saved by the shell into a temporary folder; its bytes then go through the one
// safe write like every other file. Not tried here: built and run on Windows only.
QByteArray shellLink(const Launcher &launcher)
{
    // The code is printed as eight hexadecimal digits, padded with zeros, the usual form of an
    // HRESULT: E_FAIL reads 80004005.
    const auto failed = [](const char *step, HRESULT result) {
        return EInOutError(QStringLiteral("Не удаётся создать ярлык (%1, код %2)")
                               .arg(QLatin1String(step))
                               .arg(quint32(result), 8, 16, QLatin1Char('0')));
    };
    // A failure here is not fatal by itself, as the thread may already be initialised in another
    // mode. Only a successful call, S_FALSE included, has to be balanced by CoUninitialize().
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool initialised = SUCCEEDED(init);
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    // Both interfaces must be released before COM is shut down for the thread. The null checks let
    // this run after a failure at any step.
    const auto release = [&] {
        if (file) {
            file->Release();
        }
        if (link) {
            link->Release();
        }
        if (initialised) {
            CoUninitialize();
        }
    };
    // Removes its folder when the function returns, so the link has to be read into memory before
    // then.
    QTemporaryDir temporary;
    const QString saved = QDir::toNativeSeparators(temporary.filePath(QStringLiteral("link.lnk")));
    // The pointer refers to the string's own buffer and is valid only while that string lives;
    // this is why the converted paths below are kept in named variables.
    const auto wide = [](const QString &text) { return reinterpret_cast<LPCWSTR>(text.utf16()); };
    HRESULT result = CoCreateInstance(CLSID_ShellLink,
                                      nullptr,
                                      CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW,
                                      reinterpret_cast<void **>(&link));
    // Names the stage being tried, for the error message. Each call below runs only if the ones
    // before it succeeded, so step and result describe the first failure.
    const char *step = "CoCreateInstance";
    if (SUCCEEDED(result)) {
        const QString program = QDir::toNativeSeparators(launcher.program);
        const QString dir = QDir::toNativeSeparators(launcher.workingDir);
        step = "IShellLink";
        result = link->SetPath(wide(program));
        if (SUCCEEDED(result)) {
            result = link->SetWorkingDirectory(wide(dir));
        }
        if (SUCCEEDED(result)) {
            // Cut to 259 characters, which leaves room for the closing null in a buffer of
            // MAX_PATH.
            result = link->SetDescription(wide(launcher.comment.left(MAX_PATH - 1)));
        }
        if (SUCCEEDED(result)) {
            result = link->SetIconLocation(wide(program), 0);
        }
    }
    if (SUCCEEDED(result)) {
        step = "IPersistFile";
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file));
    }
    if (SUCCEEDED(result)) {
        result = file->Save(wide(saved), TRUE);
    }
    // Done before the result is examined, so success and failure share one cleanup and the throw
    // leaks no interface.
    release();
    if (FAILED(result)) {
        throw failed(step, result);
    }
    QFile bytes(saved);
    if (!bytes.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Не удаётся прочитать файл \"%1\": %2")
                              .arg(shown(saved), bytes.errorString()));
    }
    return bytes.readAll();
}
#endif

} // namespace

QString studentProgram()
{
#ifdef Q_OS_WIN
    const QString name = StudentProgram + QLatin1String(".exe");
#else
    const QString name = StudentProgram;
#endif
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
    // A folder of that name, or a file that may not be executed, is passed over and the search
    // goes on along PATH.
    if (beside.isFile() && beside.isExecutable()) {
        return beside.absoluteFilePath();
    }
    const QString found = QStandardPaths::findExecutable(StudentProgram);
    return found.isEmpty() ? StudentProgram : found;
}

Launcher studentLauncher(const QString &testDir, const QString &topic)
{
    Launcher launcher;
    // Line breaks and runs of blanks in the topic shrink to single spaces, so the name fits on one
    // line; a blank topic gets the stock name.
    launcher.name = topic.trimmed().isEmpty() ? QStringLiteral("Тест") : topic.simplified();
    launcher.program = studentProgram();
    // A relative folder is resolved now, against the current directory, because the launcher will
    // be started from somewhere else.
    launcher.workingDir = QDir(testDir).absolutePath();
    launcher.comment = QStringLiteral("Тест «%1»").arg(launcher.name);
    return launcher;
}

QString fileSuffix()
{
#ifdef Q_OS_WIN
    return QStringLiteral(".lnk");
#else
    return QStringLiteral(".desktop");
#endif
}

QString defaultPath(const QString &name)
{
    // Characters Windows refuses in a file name, and control characters, become spaces.
    QString file;
    for (const QChar c : name) {
        const bool refused = c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c);
        file += refused ? QLatin1Char(' ') : c;
    }
    // Closes the gaps left by the replaced characters: "Тема: 1/2?" ends as "Тема 1 2".
    file = file.simplified();
    while (file.endsWith(QLatin1Char('.'))) {
        file.chop(1);
    }
    // A leading dot would hide the shortcut on the desktop.
    while (file.startsWith(QLatin1Char('.')) || file.startsWith(QLatin1Char(' '))) {
        // Spaces are stripped along with dots because removing a dot can expose one: ". a" ends as
        // "a".
        file.remove(0, 1);
    }
    if (file.isEmpty()) {
        file = QStringLiteral("Тест");
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(file + fileSuffix());
}

QByteArray desktopEntry(const Launcher &launcher)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QLatin1String("Name=") + escapedValue(launcher.name) + QLatin1Char('\n');
    if (!launcher.comment.isEmpty()) {
        text += QLatin1String("Comment=") + escapedValue(launcher.comment) + QLatin1Char('\n');
    }
    // Two layers, in this order: the quoting of Exec first, then the escaping that applies to
    // every string value. A reader undoes them in reverse. A $ in the program is first written as
    // \$, then as \\$.
    text += QLatin1String("Exec=") + escapedValue(execArgument(launcher.program))
            + QLatin1Char('\n');
    // This line alone ties the entry to its test, since Exec carries no argument.
    text += QLatin1String("Path=") + escapedValue(launcher.workingDir) + QLatin1Char('\n');
    text += QStringLiteral("Icon=otsenka\n"
                           "Terminal=false\n"
                           "Categories=Education;\n"
                           "StartupWMClass=otsenka\n");
    return text.toUtf8();
}

QString closedToOthers(const QString &testDir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(testDir)
    return {};
#else
    const QString dir = QDir::cleanPath(QDir(testDir).absolutePath());
    // Each folder on the way must let others through, the test's own let them read the names.
    QStringList folders;
    // Climbs to the root, which is its own parent, and prepends each step: /home/t/test gives /,
    // /home, /home/t, /home/t/test. The outermost obstacle is therefore found first.
    for (QString p = dir;;) {
        folders.prepend(p);
        const QString up = QFileInfo(p).path();
        if (up == p) {
            break;
        }
        p = up;
    }
    for (const QString &folder : std::as_const(folders)) {
        struct stat info
        {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
            // A folder that can't be examined, missing ones included, is reported as closed.
            return folder;
        }
        // Mode 0711 is enough for a folder on the way but not for the test's own, which needs 0705
        // or wider.
        if (!(info.st_mode & S_IXOTH) || (folder == dir && !(info.st_mode & S_IROTH))) {
            return folder;
        }
    }
    for (const char *name : {"test_name.cds", "test_all.cds", "test.dat"}) {
        const QString file = QDir(dir).filePath(QLatin1String(name));
        struct stat info
        {};
        // A file that does not exist is no obstacle here; only one that is present and unreadable
        // to others is reported.
        if (::stat(QFile::encodeName(file).constData(), &info) == 0 && !(info.st_mode & S_IROTH)) {
            return file;
        }
    }
    return {};
#endif
}

void write(const QString &path, const Launcher &launcher)
{
#ifdef Q_OS_WIN
    SafeWrite::writeAtomically(path, shellLink(launcher));
#else
    // A desktop entry is UTF-8 text: a folder whose name is not can't be written into it.
    const QByteArray folder = QFile::encodeName(launcher.workingDir);
    // The name must survive decoding and encoding unchanged, and its bytes must read as UTF-8
    // without a replacement character. Checked before writing, so a refused folder leaves no file
    // behind.
    if (QFile::encodeName(QFile::decodeName(folder)) != folder
        || QString::fromUtf8(folder).contains(QChar::ReplacementCharacter)) {
        throw EInOutError(QStringLiteral("Ярлык не может указать на папку \"%1\": её имя записано "
                                         "не в UTF-8. Переименуйте папку")
                              .arg(shown(launcher.workingDir)));
    }
    SafeWrite::writeAtomically(path, desktopEntry(launcher));
    struct stat st = {};
    const QByteArray name = QFile::encodeName(path);
    // Keeps the bits the file has and adds the three execute bits: 0644 becomes 0755. The file is
    // already in place by now, so it remains when this step throws.
    if (::stat(name.constData(), &st) != 0
        || ::chmod(name.constData(), (st.st_mode & 07777) | 0111) != 0) {
        throw EInOutError(QStringLiteral("Не удаётся сделать файл \"%1\" исполняемым: %2")
                              .arg(shown(path), FileSystem::reason(errno)));
    }
#endif
}

} // namespace Shortcut
