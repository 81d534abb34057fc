#pragma once
// A test's folder: its files by name, what it holds, its lock, and every way a program reads or
// writes its tables. The student program, the workbench and its start page, import and export
// and every cdstool command go through here, so they agree on what a test is and refuse the
// same file the same way. The tables' fields and records are TestTables'.

#include "tables/exception.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FolderLock;
class TClientDataSet;

namespace SafeWrite {
struct PendingUnit;
}

class TestFolder
{
public:
    static inline const QString HeaderFile = QStringLiteral("test_name.cds");
    static inline const QString QuestionFile = QStringLiteral("test_all.cds");
    static inline const QString MarkerFile = QStringLiteral("test.dat");

    enum class Contents {
        Empty,      // none of the three files
        MarkerOnly, // the marker without the tables: a test can be made here, the marker kept
        Partial,    // one table without the other: opening names the missing one
        Test,       // both tables
    };

    explicit TestFolder(const QString &path);
    // The working folder, as the student program takes it. A folder whose name is not valid in
    // the system's encoding (an unzipped Windows archive) can't be named through text: it is
    // then ".", its files named inside it.
    static TestFolder current();
    // Tests: called by open() between reading the header and the questions (another computer's
    // save landing in the middle of a read).
    static void setBetweenReads(std::function<void()> hook);

    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // A file counts when its name is taken, a dangling link included.
    Contents contents() const;
    // A test is there when both its tables are.
    bool holdsTest() const { return contents() == Contents::Test; }
    // Why no new test may be written here (a table is there); empty when one may.
    QString refusalToCreate() const;

    // Both tables, header first, the folder held for reading (a write left half-done finished
    // first, or its whole old or new unit read: see ReadGuard), each refused above its size limit
    // before it is read. Throws on the first that
    // fails, leaving the rest unopened: EInOutError when the folder is not there, else
    // EDatabaseError. `questions` gets the twelve fields when it has none.
    void open(TClientDataSet &header, TClientDataSet &questions) const;
    // Both tables with the records another window of the program has just read from this
    // folder's files (`readHeader`, `readQuestions`), as open() would have them, without
    // reading the files again. False, with nothing opened, when those can't stand for the files
    // (not both open, from elsewhere, changed, or the files changed since): open() then.
    bool openAsRead(TClientDataSet &header,
                    TClientDataSet &questions,
                    const TClientDataSet &readHeader,
                    const TClientDataSet &readQuestions) const;
    // The header's topic, trimmed; empty when it can't be read.
    QString topic() const;
    // Writes a new test here: the header with one record (the topic, and the number of
    // `questions`' records as the count), the question table (`questions`, open and declared;
    // none: twelve fields and no records), and the marker "1" unless one is there, which keeps
    // its value. Refused (refusalToCreate) before anything is written; the files are written
    // as one unit, none over a file that appeared meanwhile. EInOutError or EDatabaseError.
    void create(const QString &topic, TClientDataSet *questions = nullptr) const;
    // Both open tables and `extra` files (name, bytes) written here as one unit, under the
    // usual names, refused as create() is; an extra marker gives way to one that is there. From
    // then on those tables' files are here. EDatabaseError.
    void saveCopy(TClientDataSet &header,
                  TClientDataSet &questions,
                  const QList<QPair<QString, QByteArray>> &extra) const;
    // The test numbered 1..N in the order the student is asked (as the editor's save numbers),
    // written back as one unit, the folder held throughout. Returns the number of questions.
    int renumber() const;
    // Writes the marker "1" here when there is none (the student program refuses a test without
    // it); one that is there, or appears meanwhile, is left as it is. True when written.
    // EInOutError or EDatabaseError.
    bool writeMissingMarker() const;

    // A test folder held for reading both tables as one: a write another program left
    // half-done (killed, power lost) is finished first, then no writer can put its files in
    // place until the guard goes, so the two tables always come from one save.
    // A reader that can't finish it (it may not write the folder, as a student's account) reads
    // the whole unit the write's record names instead: the old files before its first rename,
    // the new ones after it; where neither is whole, EUnfinishedWrite.
    class ReadGuard
    {
    public:
        explicit ReadGuard(const QString &folder); // EDatabaseError
        ~ReadGuard();
        // The file read in place of the folder's file `name`: the new file of the unfinished
        // write still waiting to take its place; empty when the file itself is read.
        QString source(const QString &name) const;
        // False when that write went on while the files were read (its writer alive on another
        // computer), or a write began committing meanwhile: they are read again.
        bool unchanged() const;

    private:
        QString m_folder;
        std::unique_ptr<FolderLock> m_lock;
        std::unique_ptr<SafeWrite::PendingUnit> m_pending;
    };

    // A write left half-done that this program can't finish, and neither the old test nor the
    // new one is whole on disk.
    class EUnfinishedWrite : public EDatabaseError
    {
    public:
        using EDatabaseError::EDatabaseError;
    };

    // A test folder held by one writer from its check of the files on disk through its last
    // rename: a write left half-done is finished, the temporaries of writers that died are
    // removed.
    class WriteGuard
    {
    public:
        explicit WriteGuard(const QString &folder); // EDatabaseError
        ~WriteGuard();
        // Lets go and removes the lock file, for a folder about to be removed.
        void removeLockFile();

    private:
        std::unique_ptr<FolderLock> m_lock;
    };

    // Another program wrote the test's files since this one read them: nothing was written.
    class ETestChanged : public EDatabaseError
    {
    public:
        explicit ETestChanged(const QStringList &files);
        QStringList files;
    };

    // Writes the tables of a test that need it (changed, or their file gone; with `whole` both)
    // as one unit: the new files are all made first, then they replace the old ones, so a test
    // never ends with a new header beside old questions, also across a crash. The check for a
    // change on disk and the write hold the folder alone: a file another program wrote since
    // it was read (and not accepted with acceptDiskVersion) is ETestChanged. On failure no file
    // is replaced and both tables keep their changes. EDatabaseError with the reason.
    static void writeBack(TClientDataSet &header, TClientDataSet &questions, bool whole = false);

    // The files on disk now, as the teacher is asked about them (noteDiskVersion), become the
    // ones the tables go over when the teacher keeps this window's test (acceptDiskVersion); a
    // change made after the question is still a change.
    static void noteDiskVersion(TClientDataSet &header, TClientDataSet &questions);
    static void acceptDiskVersion(TClientDataSet &header, TClientDataSet &questions);

    // Both tables written into `folder` as one unit, under their usual names, the pictures their
    // questions name copied there first; from then on those files are the tables' own.
    // EDatabaseError.
    static void saveTo(TClientDataSet &header, TClientDataSet &questions, const QString &folder);

    // The names of the test's files another program changed since they were read or saved.
    static QStringList changedOnDisk(const TClientDataSet &header, const TClientDataSet &questions);

    // Opens both tables again from their files, dropping what was not saved.
    static void reopen(TClientDataSet &header, TClientDataSet &questions);

private:
    QString m_path;
};
