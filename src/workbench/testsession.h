#pragma once
// The test open in the workbench, apart from its windows: the folder and its two tables, the
// readings the editor's document comes from, whether there is work to save, the crash recovery
// copy, and saving (into the tables, as a copy elsewhere, back to the saved test). What a save
// must ask the teacher first the session only reports; the window asks. It knows the folder by
// its path alone, never through the process's working folder.

#include "forms/writeback.h"
#include "quiz/testchecker.h"
#include "quiz/testdocument.h"
#include "quiz/testoptions.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class TClientDataSet;
namespace ShareLock {
class Hold;
}

class TestSession
{
public:
    TestSession();
    ~TestSession(); // closes without writing
    TestSession(const TestSession &) = delete;
    TestSession &operator=(const TestSession &) = delete;

    // Closes the open test (nothing written) and opens the one in `folder`. On failure nothing
    // is open. EInOutError or EDatabaseError with the reason. On a network share an editing
    // session holds the folder's owner file while the test is open (ShareLock::EHeld when
    // another program holds it for editing); a read-only one takes none and writes nothing
    // into the folder.
    enum class Access { Edit, ReadOnly };
    void open(const QString &folder, Access access = Access::Edit);
    // Nothing is written here: saving is the teacher's choice, made before.
    void close();
    bool isOpen() const { return m_header != nullptr; }
    // The open test's folder, absolute, as the system names it (links resolved); empty when
    // none is open.
    QString folder() const { return m_folder; }
    bool readOnly() const { return m_readOnly; }
    // On a share, every ShareLock::RefreshSeconds: the owner file kept fresh. False when it is
    // no longer this session's (another program took it over while this one was away): the
    // test can't be saved into its folder any more.
    bool refreshShare();
    // Why the test can't be written into its folder (read-only, or its owner file lost); empty
    // when it can.
    QString refusalToWrite() const;
    TClientDataSet &header() const { return *m_header; }
    TClientDataSet &questions() const { return *m_questions; }

    // A new reading of the tables as they are now, for the editor: what its records refer to
    // is the files as read now, told by their size and time.
    TestDocument::Document read();
    // The test as the tables hold it (the last reading's files, not the editor's document).
    TestDocument::Document saved() const;
    TestChecker::Test onDisk() const;
    QStringList renumbering(const TestDocument::Document &document) const;
    int generation() const { return m_generation; }
    QByteArray source() const { return m_source; }
    TestOptions::Loaded options() const;

    // Work to save: `documentChanged` is the editor's (its history away from the saved state),
    // the rest the tables' own (an answer about another program's change kept in them).
    bool isModified(bool documentChanged) const;
    // An edit in the editor, for the recovery copy.
    void noteChange() { ++m_changes; }
    // What the editor showed on opening (the test, or its recovered work) counts as no edit.
    void resetChanges() { m_changes = m_keptChanges = 0; }
    // The teacher left work unsaved, by choice: kept across closing.
    bool leftUnsaved() const { return m_unsaved; }
    void leaveUnsaved() { m_unsaved = true; }

    // Work a crashed workbench left unsaved in this test; `topic` names the test as the copy has
    // it.
    bool hasRecovery(QString *topic = nullptr) const;
    // The copy as a document of this reading. EInOutError or EDatabaseError.
    TestDocument::Document recovered() const;
    // Keeps `document` (named `topic`) as the recovery copy when edits came since the last copy;
    // false when there were none. EInOutError.
    bool keepRecovery(const QString &topic, const TestDocument::Document &document);
    void discardRecovery();

    // What a save asks about first. The errors that stop a student or spoil the grade (at most
    // `listed` of them, and how many there are).
    struct Blocking
    {
        QStringList listed;
        int count = 0;
    };
    static Blocking blockingFindings(const TestChecker::Result &result, int listed);
    // The renumbering a save does, said once per test: empty when it was said or there is none.
    QStringList renumberingToTell(const QStringList &changes) const;
    void setRenumberingTold(bool told) { m_renumberTold = told; }
    // Characters beyond the 8-bit code page that `document` brings and the files don't hold
    // yet, said once per test: empty when told or none.
    QStringList charactersToTell(const TestDocument::Document &document) const;
    void setCharactersTold() { m_charactersTold = true; }
    // The student program refuses a test without its marker: a save writes it.
    bool markerMissing() const;

    // The pictures `document` names that are not in `folder` yet, put there before the tables:
    // new ones from `pending`, the test's own when `folder` is another. EInOutError.
    void storePictures(const QString &folder,
                       const TestDocument::Document &document,
                       const QHash<QString, QByteArray> &pending) const;
    // The document into the open tables. EDatabaseError.
    void writeDocument(const TestDocument::Document &document);
    // Both tables as one unit, asking `prompts` about a file changed on disk or a failed write;
    // EInOutError when the folder can't be written by this session (refusalToWrite).
    // Saved: the recovery copy goes. Saved into another folder: the test lives there now.
    WriteBack::Outcome write(const WriteBack::Prompts &prompts);
    // The marker "1" when there is none; true when written. EInOutError or EDatabaseError.
    bool writeMissingMarker() const;
    // Why the test can't be saved into `folder` (it holds a test); empty when it can.
    static QString refusalToSaveAs(const QString &folder);
    // The tables (already holding the document) as a new test in `folder`, with the marker set
    // and the test's options; the test lives there from then on. EDatabaseError.
    void saveAs(const QString &folder);
    // Both tables read again from their files, dropping what was not saved; the recovery copy
    // goes. EDatabaseError.
    void revert();

private:
    // The test lives in `folder` from now on (saved there), held there when on a share.
    void moveTo(const QString &folder);
    // The owner file of `folder` for this session, where the folder is on a share.
    void holdShare(const QString &folder);

    TClientDataSet *m_header = nullptr;
    TClientDataSet *m_questions = nullptr;
    QString m_folder;
    int m_generation = 0;          // readings of the tables, for the editor's document
    QByteArray m_source;           // the table files the editor's records refer to
    int m_changes = 0;             // edits since the test was opened
    int m_keptChanges = 0;         // edits the recovery copy holds
    bool m_renumberTold = false;   // said once per test what saving renumbers
    bool m_charactersTold = false; // said once per test what characters beyond the code page mean
    bool m_unsaved = false;        // the teacher left work unsaved
    bool m_readOnly = false;
    std::unique_ptr<ShareLock::Hold> m_share; // on a share, while editing
    bool m_lost = false;                      // its owner file taken over or removed
};
