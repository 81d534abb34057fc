#pragma once
// TClientDataSet: a table held whole in memory, loaded from its packet file when it opens and
// written back whole when it closes, if its data changed. Text is decoded once at open and encoded
// once at write. Bound controls learn of changes through TDataSource.

#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <vector>

enum class TFieldKind { Integer, String, Memo, Blob, Boolean, Float, Date, Time, DateTime, Other };
enum class TDataSetState { Inactive, Browse, Edit, Insert };

struct TFieldDef
{
    QString name;
    TFieldKind kind = TFieldKind::String;
    int size = 0; // characters for String; the declared size for Memo

    bool operator==(const TFieldDef &) const = default;
};

struct TField
{
    QString FieldName;
    TFieldKind kind = TFieldKind::Other;
    int Size = 0; // the most characters a String field holds
    bool ReadOnly = false;
};

namespace SafeWrite {
class AtomicBatch;
}

class TClientDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TClientDataSet(QObject *parent = nullptr);
    ~TClientDataSet() override; // releases without writing: the owner closes first

    // Fields declared by the program, checked against the file at open. None declared: the
    // table takes the fields stored in the file.
    void addFieldDef(const QString &name, TFieldKind kind, int size = 0);

    // A text field that takes every character: written as 8-bit text while all its values fit
    // the code page, as 16-bit text (a WideText memo, a UNICODE string) once one doesn't. Any
    // other 8-bit text field refuses a character the code page lacks. Kept across opening.
    void allowWideText(const QString &name);

    QString FileName() const;
    void setFileName(const QString &path);
    // Open() refuses a larger file before reading it (by default far beyond any table).
    void setSizeLimit(qint64 bytes);

    bool Active() const;
    void setActive(bool active); // true: Open(), false: Close()
    void Open();                 // loads FileName whole; EDatabaseError with the file's name
    void Close();                // write-back if the data changed or the file is gone; may throw
    void CreateDataSet();        // an empty open table of the declared fields, with no file yet
    void SaveToFile(const QString &path); // whole table, atomically; EDatabaseError on failure

    // Saving while the table stays open. A record in editing goes in as it was before the edit.
    bool needsWrite() const; // changed since read or saved, or its file is gone
    void Save();             // to FileName; the change count starts again from 0
    // The table's new file for `path` (FileName when empty), as a part of a batch written as
    // one unit; after the batch is committed, markSaved(path) makes that file the table's own.
    void writeInto(SafeWrite::AtomicBatch &batch, const QString &path = QString()) const;
    void markSaved(const QString &path = QString());
    // The file is no longer the one read or last saved: another program wrote it since.
    bool changedOnDisk() const;
    // The file as it is on disk now is remembered (as shown to the teacher in a question), and
    // later counts as the one read: the next write goes over that file, not over a newer one.
    void noteFileOnDisk();
    void acceptNotedFile();
    // Opens the table with the data of `copy` (kept elsewhere, e.g. after a crash) in place of
    // its own file's: FileName stays, and the table counts as changed, so the next save writes
    // the copy's data to its own file. Not `changed`: the copy is what the file is about to hold
    // (a new file waiting to be renamed over it), and the table counts as read. EDatabaseError.
    void openCopy(const QString &copy, bool changed = true);
    // Opens the table with the records `source` read from its file, as though the file were read
    // again (its name and identity, fields and values; not its view, which is this table's own):
    // a second window over the same file reads it once. False, with nothing opened, when
    // `source` can't stand for its file: not open, changed since it was read, its file changed
    // on disk since, or declared otherwise than this table.
    bool openFrom(const TClientDataSet &source);
    void closeWithoutWriting(); // the changes are dropped with the table

    int FieldCount() const;
    const TField &Fields(int index) const;
    const TField *FindField(const QString &name) const;
    const TField &FieldByName(const QString &name) const; // EDatabaseError when missing

    // Navigation over the view: all records, or those the filter lets through.
    int RecordCount() const;
    int RecNo() const; // 1-based place in the view, 0 with no current record
    void setRecNo(int recNo);
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Bof() const;
    bool Eof() const;
    bool IsEmpty() const;

    // The one filter form: id='N' (quotes doubled inside). Parsed, never evaluated.
    QString Filter() const;
    void setFilter(const QString &filter);
    bool Filtered() const;
    void setFiltered(bool filtered);

    // The current record. fieldText is the text a bound control shows: integer digits, a string
    // as stored, a memo with CR LF line breaks, "" for NULL or no record.
    QString fieldText(const QString &name) const;
    bool fieldIsNull(const QString &name) const;
    // The same text for another record of the view (1-based), as a grid of panels needs it; the
    // record in Edit or Insert shows its unposted values.
    QString fieldTextAt(int recNo, const QString &name) const;
    // Needs Edit or Insert. An integer field takes decimal text ("" = NULL), else EConvertError;
    // a string field is cut to its size; an empty memo is NULL.
    void setFieldText(const QString &name, const QString &text);

    TDataSetState State() const;
    void Edit();
    void Insert(); // a new empty record at the current place
    void Append(); // a new empty record at the end
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();  // stores a changed edit, drops an unchanged one: what moving does
    bool Modified() const;   // the record in Edit or Insert has a changed field
    int ChangeCount() const; // posts and deletes since the table was loaded
    // Moves record `from` to place `to` (1-based, table order; the table unfiltered, browsing),
    // its values as they are: fields the program does not know keep their bytes. A change.
    void moveRecord(int from, int to);
    // A bound control that can't store its text while answering updateRecord hands the error
    // here; Post and CheckBrowseMode raise it after the signal, so the record stays in editing
    // and nothing typed is lost.
    void setUpdateError(std::exception_ptr error);

signals:
    // A field of the current record changed (fieldName), or the whole record did ("": scroll,
    // open, close, cancel, filter).
    void dataChanged(const QString &fieldName);
    void stateChanged();
    // Emitted first thing in Post and CheckBrowseMode: bound controls holding typed text that is
    // not in the record yet put it there now.
    void updateRecord();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
