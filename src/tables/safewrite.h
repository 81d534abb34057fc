#pragma once
// The one safe whole-file write: every file the programs write is replaced through it, alone or
// with others as one unit, so that a failure or a crash never leaves a file half-written. The
// commit record lets the next writer finish a unit one that died left half-renamed.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string_view>

namespace SafeWrite {

// Replaces the file by `bytes` through a temporary file in the same folder, written, checked and
// synced, then renamed over it: a failure at any step leaves the old file as it was and nothing
// behind; a success means the new bytes are on disk. A file without write permission counts as
// read-only. EInOutError with the system's reason in Russian.
void writeAtomically(const QString &path, const QByteArray &bytes);

// Several files replaced as one unit: add() writes and syncs each new file beside its target,
// commit() renames them all over their targets. A failing add() leaves every target untouched;
// a rename failing in commit() puts back the files already replaced. Temporaries not committed
// are removed when the batch goes. Files of one folder are replaced as one unit across a crash
// or power loss too: before the first rename a synced commit record in the folder names them,
// and the next finishCommit() there completes the renames of a writer that died between them.
class AtomicBatch
{
public:
    AtomicBatch();
    ~AtomicBatch();
    AtomicBatch(const AtomicBatch &) = delete;
    AtomicBatch &operator=(const AtomicBatch &) = delete;

    void add(const QString &path, const QByteArray &bytes); // EInOutError
    // The same, with the bytes made while they are written: `produce` hands them over piece by
    // piece, so a large file is never whole in memory. An error it raises is passed on, and
    // that file is then not part of the batch.
    using Producer = std::function<void(const std::function<void(std::string_view)> &write)>;
    void add(const QString &path, const Producer &produce);
    void commit(); // EInOutError
    bool isEmpty() const;
    // commit() then refuses to replace a file that is there by then (another program made it
    // meanwhile) and puts nothing in place.
    void setCreateOnly(bool createOnly);
    // add() then replaces a link by a file of its own instead of writing to the link's target.
    void setReplaceLinks(bool replaceLinks);
    // Each temporary is then locked from its making until it is renamed or removed, so that a
    // reader of a folder many programs write into tells a living writer's temporary (locked)
    // from one a writer that died left (unlocked). See temporaryInUse().
    void setLockTemporaries(bool lockTemporaries);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The record a batch of several files leaves in their folder while it renames them.
inline const QString CommitRecord = QStringLiteral(".otsenka-commit");

// True when a commit in `folder` was left half-done (its record is there).
bool commitPending(const QString &folder);

// Completes a commit a writer left half-done in `folder`: the new files its record names that
// are still temporaries replace their targets, then the record goes, so the folder holds the
// whole unit as it was being committed. False when there was none. The caller keeps other
// writers out. EInOutError when it can't be completed.
bool finishCommit(const QString &folder);

// A commit left pending in a folder, as a reader that can't finish it (it may not write there)
// reads the folder: where each file of the unit its record names is read from. Before the first
// rename the files in place are the whole old unit; once one is renamed, the new unit is read,
// the files still waiting from their temporaries.
struct PendingUnit
{
    QByteArray record;               // as read; empty when no commit is pending
    QHash<QString, QString> sources; // a file's name -> the path to read it from; empty when
                                     // neither unit is whole
    bool operator==(const PendingUnit &) const = default;
};
// EInOutError when the record can't be read or is damaged.
PendingUnit pendingUnit(const QString &folder);

// A temporary of a batch with setLockTemporaries() that its writer left: `settle` gets its bytes
// (at most `maxSize` + 1 of them) while it is held, so that no writer takes it up meanwhile, and
// renames or removes it. False, without calling `settle`, while a writer still holds it (where
// the file system has no locks: while it is younger than five minutes) or when it is gone.
bool settleAbandoned(const QString &path,
                     qint64 maxSize,
                     const std::function<void(const QByteArray &bytes)> &settle);

// The file a temporary of the safe write stands for, by its name: "<name>.otsenka-<8 hex
// digits>.tmp" (older versions: ".<name>.<8 hex digits>.tmp"), or either with ".old", the second
// name of an old file a batch keeps while it renames. Empty for any other name.
QString temporaryTarget(const QString &fileName);
inline bool isTemporary(const QString &fileName)
{
    return !temporaryTarget(fileName).isEmpty();
}

// Removes what writers that died left in `folder` beside the files `names`: temporaries and the
// second names of old files (older versions' too), and an unfinished commit record's temporary. Only for a folder no
// other writer of those files is in, with no commit pending. Returns how many went.
int removeStale(const QString &folder, const QStringList &names);

} // namespace SafeWrite
