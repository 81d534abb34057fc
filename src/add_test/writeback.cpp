/*
 * Saves a test's two edited tables when the editor window closes, asking the user what to do when
 * the files changed on disk or a write fails. save() is a loop: look for changes on disk, ask
 * about them, write, and start over if the write itself meets a new change. It reaches the user
 * through the functions in Prompts, which dialogs() fills with message boxes and a folder chooser.
 * saveOnClose() installs save() as the form's close check and turns the outcome into a yes or no
 * to closing.
 */
#include "writeback.h"

#include "tform2.h"

#include "data/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "widgets/application.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace WriteBack {

namespace {

// The error's text, or "" when `write` succeeded.
QString attempt(const std::function<void()> &write)
{
    // Exception and std::bad_alloc become text for the failure prompt; an exception of another
    // type passes through to the caller.
    try {
        write();
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Недостаточно памяти");
    }
    return QString();
}

QString title()
{
    return Application ? Application->Title : QStringLiteral("Otsenka");
}

} // namespace

// The functions keep the bare `parent` pointer, so the widget must still exist whenever one of
// them is called.
Prompts dialogs(QWidget *parent)
{
    Prompts prompts;
    prompts.failure = [parent](const QString &reason) {
        QMessageBox box(QMessageBox::Warning,
                        title(),
                        QStringLiteral("Тест не сохранён: %1\n\nИзменения остаются в окне.")
                            .arg(TApplication::withFullStop(reason)),
                        QMessageBox::NoButton,
                        parent);
        // The reason is inserted as it comes; plain text keeps Qt from taking characters such as
        // '<' in it for markup.
        box.setTextFormat(Qt::PlainText);
        QPushButton *retry = box.addButton(QStringLiteral("Повторить"), QMessageBox::AcceptRole);
        QPushButton *other = box.addButton(QStringLiteral("Сохранить в другую папку…"),
                                           QMessageBox::ActionRole);
        QPushButton *quit = box.addButton(QStringLiteral("Выйти без сохранения"),
                                          QMessageBox::DestructiveRole);
        QPushButton *cancel = box.addButton(QStringLiteral("Вернуться к правке"),
                                            QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == retry) {
            return Failure::Retry;
        }
        if (box.clickedButton() == other) {
            return Failure::OtherFolder;
        }
        // Whatever is not one of the three other buttons counts as Cancel, so the edits stay in
        // the window.
        return box.clickedButton() == quit ? Failure::Quit : Failure::Cancel;
    };
    prompts.conflict = [parent](const QStringList &files) {
        QMessageBox box(QMessageBox::Question,
                        title(),
                        QStringLiteral("После открытия теста другая программа изменила файлы: "
                                       "%1.\n\nЗаписать ваши изменения поверх них или открыть "
                                       "тест с диска (ваши изменения пропадут)?")
                            .arg(files.join(QStringLiteral(", "))),
                        QMessageBox::NoButton,
                        parent);
        box.setTextFormat(Qt::PlainText);
        QPushButton *mine = box.addButton(QStringLiteral("Записать мои"),
                                          QMessageBox::DestructiveRole);
        QPushButton *theirs = box.addButton(QStringLiteral("Открыть с диска"),
                                            QMessageBox::ActionRole);
        QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        // Enter and Escape both cancel here, so a stray key neither overwrites the files nor drops
        // the edits.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == mine) {
            return Conflict::KeepMine;
        }
        return box.clickedButton() == theirs ? Conflict::KeepTheirs : Conflict::Cancel;
    };
    // Gives an empty string when the user dismisses the chooser; save() then asks about the same
    // failure again.
    prompts.otherFolder = [parent] {
        return QFileDialog::getExistingDirectory(parent,
                                                 QStringLiteral("Папка для сохранения теста"));
    };
    return prompts;
}

Outcome save(TClientDataSet &header, TClientDataSet &questions, const Prompts &prompts)
{
    // With nothing to write there is no prompt, even if the files on disk have changed.
    if (!header.needsWrite() && !questions.needsWrite()) {
        return Outcome::Saved;
    }
    // Lives outside the loop: once the user has chosen to keep their own version, later rounds
    // also write the whole test.
    bool whole = false;
    for (;;) {
        // Asked before the write; the write checks again while it holds the folder, and a
        // change made meanwhile is asked about in turn, never written over unseen.
        TestTables::noteDiskVersion(header, questions);
        const QStringList changed = TestTables::changedOnDisk(header, questions);
        if (!changed.isEmpty()) {
            switch (prompts.conflict(changed)) {
            case Conflict::KeepMine:
                // The whole test as this window has it, not one table of it beside one of theirs.
                TestTables::acceptDiskVersion(header, questions);
                whole = true;
                break;
            case Conflict::KeepTheirs: {
                // The result is Editing whether or not reopening works: the user asked to see the
                // version on disk, not to close. A failure is just reported.
                const QString error = attempt([&] { TestTables::reopen(header, questions); });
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
        // ETestChanged is caught here, inside attempt(), so it does not reach the failure prompt.
        // The error stays empty, the inner loop ends, and `conflict` sends the outer loop round to
        // ask about the new change. The same holds when the write is a retry.
        const auto write = [&] {
            try {
                TestTables::writeBack(header, questions, whole);
            } catch (const TestTables::ETestChanged &) {
                conflict = true;
            }
        };
        QString error = attempt(write);
        while (!error.isEmpty()) {
            switch (prompts.failure(error)) {
            case Failure::Retry:
                error = attempt(write);
                break;
            case Failure::OtherFolder: {
                const QString folder = prompts.otherFolder();
                // Without a folder `error` keeps its text, so the failure prompt returns. A
                // successful saveTo() clears it, and as `conflict` is still false the outcome is
                // Saved.
                if (!folder.isEmpty()) {
                    error = attempt([&] { TestTables::saveTo(header, questions, folder); });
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

// The check holds the form by reference, so it must not be called after the form is gone.
// `unsaved` is shared with the caller, who can read it after the window has closed; it must not be
// null, since each completed check writes to it.
void saveOnClose(TForm2 &form, Prompts prompts, std::shared_ptr<bool> unsaved)
{
    form.setCloseCheck([&form, prompts = std::move(prompts), unsaved = std::move(unsaved)] {
        const Outcome outcome = save(*form.ClientDataSet1, *form.ClientDataSet2, prompts);
        if (outcome == Outcome::Discarded) {
            // The window goes without writing: its destruction must not try again.
            form.ClientDataSet1->closeWithoutWriting();
            form.ClientDataSet2->closeWithoutWriting();
        }
        *unsaved = outcome == Outcome::Discarded;
        // Saved and Discarded let the window close; Editing keeps it open.
        return outcome != Outcome::Editing;
    });
}

} // namespace WriteBack
