/*
 * Saves the header and question tables of a test as one unit, asking through callbacks whenever a
 * choice is needed. Each round looks for files changed on disk, settles that with the user, then
 * writes. A write that finds a newer change starts another round, while a write that fails is
 * asked about until it succeeds or the user gives up. Answers arrive as enum values, so the saving
 * loop knows nothing of message boxes.
 */
#include "writeback.h"

#include "quiz/testfolder.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"

#include <QFileDialog>

namespace WriteBack {

namespace {

// The error's text, or "" when `write` succeeded.
QString attempt(const std::function<void()> &write)
{
    // Turns the two expected kinds of exception into text, so the loop in save can test a string
    // instead of nesting handlers. Any other exception passes through to the caller.
    try {
        write();
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Недостаточно памяти");
    }
    return QString();
}

} // namespace

Prompts dialogs(QWidget *parent)
{
    Prompts prompts;
    prompts.failure = [parent](const QString &reason) {
        const QString text = QStringLiteral("Тест не сохранён: %1\n\nИзменения остаются в окне.")
                                 .arg(TApplication::withFullStop(reason));
        const QList<MessageBox::Button>
            buttons{{QStringLiteral("Повторить"), QMessageBox::AcceptRole},
                    {QStringLiteral("Сохранить в другую папку…"), QMessageBox::ActionRole},
                    {QStringLiteral("Выйти без сохранения"), QMessageBox::DestructiveRole},
                    {QStringLiteral("Вернуться к правке"), QMessageBox::RejectRole}};
        // The case numbers are positions in the list above, so buttons and cases must be reordered
        // together. The fourth button and any other answer fall to Cancel, which keeps the edits.
        switch (MessageBox::ask(parent, QMessageBox::Warning, text, buttons, 0, 3)) {
        case 0:
            return Failure::Retry;
        case 1:
            return Failure::OtherFolder;
        case 2:
            return Failure::Quit;
        default:
            return Failure::Cancel;
        }
    };
    prompts.conflict = [parent](const QStringList &files) {
        const QString text = QStringLiteral("После открытия теста другая программа изменила файлы: "
                                            "%1.\n\nЗаписать ваши изменения поверх них или открыть "
                                            "тест с диска (ваши изменения пропадут)?")
                                 .arg(files.join(QStringLiteral(", ")));
        const QList<MessageBox::Button> buttons{{QStringLiteral("Записать мои"),
                                                 QMessageBox::DestructiveRole},
                                                {QStringLiteral("Открыть с диска"),
                                                 QMessageBox::ActionRole},
                                                {QStringLiteral("Отмена"), QMessageBox::RejectRole}};
        // Anything but the first two buttons counts as Cancel, so an unclear answer neither
        // overwrites the files nor drops the edits.
        switch (MessageBox::ask(parent, QMessageBox::Question, text, buttons, 2, 2)) {
        case 0:
            return Conflict::KeepMine;
        case 1:
            return Conflict::KeepTheirs;
        default:
            return Conflict::Cancel;
        }
    };
    prompts.otherFolder = [parent] {
        return QFileDialog::getExistingDirectory(parent,
                                                 QStringLiteral("Папка для сохранения теста"));
    };
    return prompts;
}

Outcome save(TClientDataSet &header, TClientDataSet &questions, const Prompts &prompts)
{
    if (!header.needsWrite() && !questions.needsWrite()) {
        return Outcome::Saved;
    }
    // Set once the user chooses to keep their own version, and kept for later rounds: a further
    // conflict does not turn the write back into a partial one.
    bool whole = false;
    // Left only by a return; the one way round again is a write that met a changed file.
    for (;;) {
        // Asked before the write; the write checks again while it holds the folder, and a
        // change made meanwhile is asked about in turn, never written over unseen.
        TestFolder::noteDiskVersion(header, questions);
        const QStringList changed = TestFolder::changedOnDisk(header, questions);
        if (!changed.isEmpty()) {
            switch (prompts.conflict(changed)) {
            case Conflict::KeepMine:
                // The whole test as this window has it, not one table of it beside one of theirs.
                TestFolder::acceptDiskVersion(header, questions);
                whole = true;
                break;
            // The result is Editing even when reopening fails: the user asked for the disk's
            // version, not for the window to go. The error is shown here because the outcome can't
            // carry it.
            case Conflict::KeepTheirs: {
                const QString error = attempt([&] { TestFolder::reopen(header, questions); });
                if (!error.isEmpty() && Application) {
                    Application->ShowException(error);
                }
                return Outcome::Editing;
            }
            case Conflict::Cancel:
                return Outcome::Editing;
            }
        }
        bool conflict = false;
        const auto write = [&] {
            // Caught inside the lambda, so attempt sees success and the failure question is not
            // asked. The flag alone tells a conflict from a finished write, and it starts false in
            // each round.
            try {
                TestFolder::writeBack(header, questions, whole);
            } catch (const TestFolder::ETestChanged &) {
                conflict = true;
            }
        };
        QString error = attempt(write);
        // Asks again with the latest error. A retry that meets a conflict also ends this loop with
        // an empty error, and the check after it sends control back to the conflict question.
        while (!error.isEmpty()) {
            switch (prompts.failure(error)) {
            case Failure::Retry:
                error = attempt(write);
                break;
            case Failure::OtherFolder: {
                const QString folder = prompts.otherFolder();
                // With no folder chosen the old error stays, so the same failure question comes
                // back. A successful save there clears it and ends in Saved.
                if (!folder.isEmpty()) {
                    error = attempt([&] { TestFolder::saveTo(header, questions, folder); });
                }
                break;
            }
            case Failure::Quit:
                return Outcome::Discarded;
            case Failure::Cancel:
                return Outcome::Editing;
            }
        }
        if (!conflict) {
            return Outcome::Saved;
        }
    }
}

} // namespace WriteBack
