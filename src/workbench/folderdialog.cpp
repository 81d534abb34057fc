/*
 * Lets the user choose a folder and creates it when the typed name doesn't exist yet. choose runs
 * the dialog, and accept does the work on confirmation: it resolves the path, makes the missing
 * levels or refuses, and closes the dialog only on success. The result stays in m_folder and
 * m_made, which choose reads afterwards.
 */
#include "folderdialog.h"

#include "tables/filesystem.h"
#include "tables/filesystemqt.h"
#include "widgets/messagebox.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

FolderDialog::FolderDialog(QWidget *parent, const QString &title, const QString &start)
    : QFileDialog(parent, title, start)
{
    setObjectName(QStringLiteral("folderDialog"));
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
}

QString FolderDialog::choose(QWidget *parent, const QString &title, const QString &start, bool *made)
{
    FolderDialog dialog(parent, title, start);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (made) {
        *made = chosen && dialog.made();
    }
    return chosen ? dialog.folder() : QString();
}

void FolderDialog::accept()
{
    const QStringList chosen = selectedFiles();
    if (chosen.size() != 1) {
        QFileDialog::accept();
        return;
    }
    // A relative name counts from the folder the dialog is showing.
    const QString path = QDir::cleanPath(QDir(directory()).absoluteFilePath(chosen.first()));
    const QFileInfo info(path);
    // Reset each time, since accept runs again after a refusal.
    m_made = false;
    // exists() follows links, so a broken link counts as absent; the second test keeps it from
    // being created over, and it is refused below.
    if (!info.exists() && !info.isSymLink()) {
        // Made level by level, so a typed "7Б/дроби" works too; the reason of a refusal is said.
        QStringList missing;
        // Climbs to the first level that exists. If only /tests does, "/tests/7Б/дроби" gives
        // /tests/7Б and then /tests/7Б/дроби, parents first.
        for (QString p = path; !QFileInfo::exists(p) && !QFileInfo(p).isSymLink();) {
            missing.prepend(p);
            const QString up = QFileInfo(p).path();
            // A root is its own parent, which would loop forever.
            if (up == p) {
                break;
            }
            p = up;
        }
        for (const QString &p : std::as_const(missing)) {
            const int error = FileSystem::makeFolder(FileSystem::encodedPath(p).constData());
            // EEXIST means the level appeared in the meantime, which is no failure.
            if (error != 0 && error != EEXIST) {
                MessageBox::ask(this,
                                QMessageBox::Warning,
                                QStringLiteral("Не удаётся создать папку \"%1\": %2.")
                                    .arg(QDir::toNativeSeparators(p), FileSystem::reason(error)),
                                {QStringLiteral("OK")},
                                0,
                                0);
                // The dialog stays open for another try; levels already made remain.
                return;
            }
        }
        m_made = true;
    } else if (!info.isDir()) {
        MessageBox::ask(this,
                        QMessageBox::Warning,
                        QStringLiteral("\"%1\" — это файл, а не папка.")
                            .arg(QDir::toNativeSeparators(path)),
                        {QStringLiteral("OK")},
                        0,
                        0);
        return;
    }
    m_folder = path;
    QFileDialog::accept();
}
