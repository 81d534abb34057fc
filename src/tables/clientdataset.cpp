/*
 * Keeps a table in memory with a cursor, an optional filter on an integer field and one record at
 * a time under edit, and writes it back to its file. Opening reads the file, binds its fields to
 * the declared ones, loads the rows and builds the view; the public methods then work on the
 * shared state in Private. Edits go straight into the columns, with a backup for cancelling, and
 * moving the cursor first posts or cancels the record under edit. Close() and Save() write the
 * file themselves, while writeInto() adds it to a batch and needs markSaved() once the batch has
 * been written.
 */
#include "clientdataset.h"

#include "exception.h"
#include "fieldkind.h"
#include "packet/datapacket.h"
#include "safewrite.h"
#include "tablecolumn.h"
#include "tablefile.h"
#include "tablefilter.h"
#include "tablestore.h"
#include "xmlpacket.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>

using datapacket::CellState;
using datapacket::Field;

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

using Column = TableColumn;
using Store = ColumnStore;

// Far more than any test; a file beyond it is no table this program wrote.
constexpr qint64 MaxTableBytes = qint64(1) << 30;

} // namespace

// A record is known by its slot, the row its values take in every column. t.order lists the slots
// in table order and view those that pass the filter; cur is an index into whichever of the two
// viewSlot() reads. Public record numbers are cur + 1.
struct TClientDataSet::Private
{
    TClientDataSet *q = nullptr;
    // What a listener of updateRecord could not store, left here through setUpdateError() and
    // thrown by announceUpdate() once the signal has returned.
    std::exception_ptr updateError;
    std::vector<TFieldDef> defs;
    QString fileName;
    qint64 sizeLimit = MaxTableBytes;
    bool active = false;
    TDataSetState state = TDataSetState::Inactive;
    TableStore t;
    // The declared fields, which answer FieldCount(), Fields() and FindField() while the table is
    // closed.
    std::vector<TField> inactiveFields;
    QStringList wideNames;

    QString filterText;
    bool filtered = false;
    // An index into t.columns; -1 when no filter applies, and then the view is the whole table.
    int filterColumn = -1;
    std::optional<qint64> filterValue; // none: a value that is no integer matches nothing
    bool viewAll = true;
    std::vector<int> view; // slots, when filtered
    int cur = -1;          // index in the view
    bool bof = true;
    bool eof = true;

    TableFile::Identity identity; // the file as read or last written
    TableFile::Identity noted;    // the file as shown in a question about a change on disk

    int editSlot = -1;
    // The record's values, one per column, from before its first change in Edit. Empty during
    // Insert, where cancelling removes the record instead.
    std::vector<ColumnValue> backup;
    bool modified = false;
    // Posts, deletions and moves since the table was loaded or last saved; above zero, Close()
    // writes the file.
    int changeCount = 0;

    tablefilter::Index index; // on the filter's field

    [[noreturn]] void fail(const QString &what) const
    {
        if (fileName.isEmpty()) {
            throw EDatabaseError(what);
        }
        throw EDatabaseError(QStringLiteral("%1 (таблица \"%2\")").arg(what, shown(fileName)));
    }

    void requireActive() const
    {
        if (!active) {
            fail(QStringLiteral("Таблица не открыта"));
        }
    }

    int viewSize() const { return viewAll ? int(t.order.size()) : int(view.size()); }
    int viewSlot(int i) const { return viewAll ? t.order[i] : view[i]; }
    int currentSlot() const { return cur >= 0 && cur < viewSize() ? viewSlot(cur) : -1; }

    // Searches only the columns shown as fields, but returns an index into t.columns, not into
    // t.fieldColumns.
    int columnOf(const QString &name) const
    {
        for (int c : t.fieldColumns) {
            if (t.columns[c].field.FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                return c;
            }
        }
        return -1;
    }

    // Run both after loading and from allowWideText(), so a field may be named before or after the
    // table is opened.
    void applyWide()
    {
        for (TableColumn &c : t.columns) {
            if (!c.widenable && wideNames.contains(c.field.FieldName, Qt::CaseInsensitive)) {
                c.allowWide();
            }
        }
    }

    int requireColumn(const QString &name) const
    {
        const int c = columnOf(name);
        if (c < 0) {
            fail(QStringLiteral("Поле \"%1\" не найдено").arg(name));
        }
        return c;
    }

    void restore(int slot)
    {
        // The values are moved out, so a backup can be put back only once.
        for (std::size_t i = 0; i < t.columns.size() && i < backup.size(); ++i) {
            t.columns[i].restore(slot, std::move(backup[i]));
        }
        backup.clear();
    }

    void setState(TDataSetState newState)
    {
        if (state != newState) {
            state = newState;
            emit q->stateChanged();
        }
    }

    // The filter's field, value and column, from the text; throws when it can't serve.
    void resolveFilter(const QString &text, int &column, std::optional<qint64> &value) const
    {
        column = -1;
        value.reset();
        if (text.trimmed().isEmpty()) {
            return;
        }
        const tablefilter::Expression parsed = tablefilter::parse(text);
        // A closed table has no columns to check against, so only the expression's form has been
        // tested by now; the field is looked up when the table opens.
        if (!active) {
            return;
        }
        column = columnOf(parsed.fieldName);
        if (column < 0) {
            fail(
                QStringLiteral("Поле \"%1\" из выражения фильтра не найдено").arg(parsed.fieldName));
        }
        if (t.columns[column].store != Store::Integer) {
            fail(QStringLiteral("Фильтр по полю \"%1\" не поддерживается: поле не целое")
                     .arg(parsed.fieldName));
        }
        value = fieldkind::parseInteger(parsed.value);
    }

    // Rebuilds the view from the filter; the current record stays `keepSlot` when the view still
    // holds it, else the first.
    void applyView(int keepSlot = -1)
    {
        if (!filtered || filterColumn < 0) {
            viewAll = true;
            view.clear();
        } else {
            viewAll = false;
            view.clear();
            if (filterValue) {
                // The index is kept between filters: going from one question number to another on
                // the same field only looks up new slots, unless a change has made the index
                // stale.
                if (!index.holds(filterColumn)) {
                    index.build(filterColumn, t.columns[filterColumn], t.order, t.slotCount);
                }
                index.appendSlots(*filterValue, view);
            }
        }
        cur = viewSize() > 0 ? 0 : -1;
        if (keepSlot >= 0) {
            if (viewAll) {
                cur = t.tablePositionOf(keepSlot);
            } else {
                const auto it = std::find(view.begin(), view.end(), keepSlot);
                if (it != view.end()) {
                    cur = int(it - view.begin());
                }
            }
            if (cur >= viewSize()) {
                cur = viewSize() > 0 ? 0 : -1;
            }
        }
        bof = true;
        eof = viewSize() == 0;
    }

    // The view through the filter `text`. It is resolved first, so that a filter that can't
    // serve changes nothing; `accepted` then does what goes with taking it, and the view is
    // rebuilt.
    void applyFilter(const QString &text, const std::function<void()> &accepted = {})
    {
        int column = -1;
        std::optional<qint64> value;
        resolveFilter(text, column, value);
        if (accepted) {
            accepted();
        }
        filterColumn = column;
        filterValue = value;
        applyView();
    }

    // Removes the record at view index `at` from the table and the view.
    void removeAt(int at)
    {
        // The slot must be read before anything is erased, because afterwards the same index means
        // another record.
        const int slot = viewSlot(at);
        if (viewAll) {
            t.order.erase(t.order.begin() + at);
        } else {
            // With a filter on, the index in the view is not the position in the table, so the
            // latter is looked up by slot.
            t.order.erase(t.order.begin() + t.tablePositionOf(slot));
            view.erase(view.begin() + at);
        }
        t.releaseSlot(slot);
        index.invalidate();
        const int size = viewSize();
        // The cursor lands on the record that followed, or on the new last one: with 3 records,
        // removing index 2 gives min(2, 1) = 1.
        cur = size == 0 ? -1 : std::min(at, size - 1);
        bof = eof = size == 0;
    }

    void cancel()
    {
        if (state == TDataSetState::Insert) {
            // The cursor is still on the new record, because every move goes through
            // checkBrowseMode() first and ends the insert.
            const int at = cur;
            editSlot = -1;
            removeAt(at);
        } else if (state == TDataSetState::Edit) {
            restore(editSlot);
            editSlot = -1;
            index.invalidate();
        } else {
            return;
        }
        modified = false;
        setState(TDataSetState::Browse);
        emit q->dataChanged(QString());
    }

    // The new values are in the columns already, so posting only drops the backup, counts the
    // change and brings the view up to date.
    void post()
    {
        if (state != TDataSetState::Edit && state != TDataSetState::Insert) {
            fail(QStringLiteral("Таблица не в режиме редактирования"));
        }
        const int slot = editSlot;
        editSlot = -1;
        backup.clear();
        modified = false;
        index.invalidate();
        ++changeCount;
        if (!viewAll) {
            // The stored record may no longer match the filter, or match it now.
            applyView(slot);
        }
        setState(TDataSetState::Browse);
        emit q->dataChanged(QString());
    }

    // Asks bound controls for typed text not in the record yet; raises what they could not store.
    void announceUpdate()
    {
        // Cleared before the signal, so that an error from an earlier round is not raised again.
        updateError = nullptr;
        emit q->updateRecord();
        if (std::exception_ptr error = std::exchange(updateError, nullptr)) {
            std::rethrow_exception(error);
        }
    }

    // Ends an edit before the cursor or the table changes. A changed record is posted; an
    // untouched one is cancelled, so an empty inserted record disappears. If a control's text
    // can't be stored, this throws, the record stays under edit and the caller's action doesn't
    // take place.
    void checkBrowseMode()
    {
        requireActive();
        if (state == TDataSetState::Edit || state == TDataSetState::Insert) {
            announceUpdate();
            // Read only after announceUpdate(), since a control that stores its text then sets
            // this flag.
            if (modified) {
                post();
            } else {
                cancel();
            }
        }
    }

    // Puts an empty record before the current one, or at the end when appending or when there is
    // no current record. It joins the table at once and stays there unless cancelled.
    void insertAt(bool append)
    {
        checkBrowseMode();
        const int size = viewSize();
        const int at = append || cur < 0 ? size : cur;
        // The view's position is turned into the table's. If the view shows table positions 2 and
        // 5 and the cursor is on the second, the record goes in at view index 1 and table position
        // 5; appended, it goes to the end of both.
        const int tablePos = at < size ? (viewAll ? at : t.tablePositionOf(viewSlot(at)))
                                       : int(t.order.size());
        const int slot = t.newSlot();
        t.order.insert(t.order.begin() + tablePos, slot);
        if (!viewAll) {
            view.insert(view.begin() + at, slot);
        }
        cur = at;
        bof = eof = false;
        editSlot = slot;
        backup.clear();
        modified = false;
        index.invalidate();
        setState(TDataSetState::Insert);
        emit q->dataChanged(QString());
    }

    // bof/eof tell a move past an end, or a landing on one by First/Last; they are set before
    // the move is announced so that listeners read them right.
    void moveTo(int target, bool first = false, bool last = false)
    {
        // With 5 records and the cursor on the last, Next() asks for index 5: eof is set, the
        // target is clamped back to 4, and as the cursor hasn't moved nothing is announced.
        const int size = viewSize();
        bof = first || target < 0;
        eof = last || target >= size;
        // The inner max keeps the upper bound from falling below the lower one in an empty table,
        // which std::clamp doesn't allow.
        target = std::clamp(target, 0, std::max(size - 1, 0));
        if (size == 0) {
            bof = eof = true;
            target = -1;
        }
        if (target != cur) {
            cur = target;
            emit q->dataChanged(QString());
        }
    }

    // Shows the records just put in `t` through the filter; on failure the table is closed
    // again, empty.
    void startBrowsing()
    {
        resetView();
        active = true;
        try {
            applyFilter(filterText);
        } catch (...) {
            active = false;
            t = TableStore();
            resetView();
            throw;
        }
    }

    // Forgets the cursor, the edit and the resolved filter. The filter's text and its switch are
    // kept, so the next table opened is filtered the same way.
    void resetView()
    {
        viewAll = true;
        view.clear();
        cur = -1;
        bof = eof = true;
        editSlot = -1;
        backup.clear();
        modified = false;
        changeCount = 0;
        index.clear();
        filterColumn = -1;
        filterValue.reset();
    }

    // Edits are already in the columns, so the writer is told which slot is under edit, whether it
    // is new, and what it held before.
    UnpostedRecord unposted() const
    {
        return UnpostedRecord{editSlot, state == TDataSetState::Insert, backup};
    }

    // The bytes of the table's new file for `path`, made while they are written. With
    // `keepForm`, a table read from XML stays XML.
    SafeWrite::AtomicBatch::Producer fileBytes(const QString &path, bool keepForm) const
    {
        const bool xml = TableFile::writesXml(path, keepForm && t.xml);
        // The function keeps a pointer to this object and reads the table when it is called, so
        // the table must stay alive and open until the write is done.
        return [this, xml](const std::function<void(std::string_view)> &write) {
            t.packetBytes(xml, unposted(), write);
        };
    }

    void writeTo(const QString &path, bool keepForm = false) const
    {
        TableFile::write(path, fileBytes(path, keepForm));
    }
};

TClientDataSet::TClientDataSet(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
}

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::addFieldDef(const QString &name, TFieldKind kind, int size)
{
    if (d->active) {
        d->fail(QStringLiteral("Нельзя добавить поле \"%1\" в открытую таблицу").arg(name));
    }
    d->defs.push_back(TFieldDef{name, kind, size});
    TField field;
    field.FieldName = name;
    field.kind = kind;
    field.Size = size;
    d->inactiveFields.push_back(field);
}

// The name is remembered, so it also applies to tables opened later.
void TClientDataSet::allowWideText(const QString &name)
{
    if (!d->wideNames.contains(name, Qt::CaseInsensitive)) {
        d->wideNames.append(name);
    }
    d->applyWide();
}

QString TClientDataSet::FileName() const
{
    return d->fileName;
}

void TClientDataSet::setFileName(const QString &path)
{
    d->fileName = path;
}

// Takes effect at the next Open(); a table already open is not checked again.
void TClientDataSet::setSizeLimit(qint64 bytes)
{
    d->sizeLimit = bytes;
}

bool TClientDataSet::Active() const
{
    return d->active;
}

void TClientDataSet::setActive(bool active)
{
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TClientDataSet::Open()
{
    if (d->active) {
        return;
    }
    const QString &path = d->fileName;
    if (path.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Не задано имя файла таблицы"));
    }
    // Read before any member changes, so a file that can't be read leaves the object as it was.
    TableFile::Snapshot file = TableFile::readSnapshot(path, d->sizeLimit);

    TableStore loaded;
    // Loading fills a fresh store; the previous one is set aside and put back if any step below
    // throws.
    std::swap(loaded, d->t);
    try {
        {
            xmlpacket::Document document = xmlpacket::readAny(
                std::string_view(file.bytes.constData(), std::size_t(file.bytes.size())));
            const datapacket::Packet &packet = document.packet;
            d->t.bindFields(packet.fields, d->defs, path);
            d->t.xml = document.xml;
            d->t.properties = packet.properties;
            d->t.loadRows(packet);
            // The loaded texts point into the bytes they were read from. Whatever holds those
            // bytes, the document's storage and the file's image, must therefore be moved into the
            // store and live as long as the rows.
            d->t.converted = std::move(document.storage);
            d->applyWide();
        }
        d->t.image = std::move(file.bytes);
        d->resetView();
        d->active = true;
        // Part of the opening: a filter that is on and names a missing or non-integer field makes
        // Open() fail and the table stay closed.
        d->applyFilter(d->filterText);
    } catch (const datapacket::FormatError &e) {
        d->t = std::move(loaded);
        d->active = false;
        d->resetView();
        throw TableFile::notATable(path, e);
    } catch (...) {
        d->t = std::move(loaded);
        d->active = false;
        d->resetView();
        throw;
    }
    // The identity comes from the same snapshot as the bytes. Asking the disk again here could
    // take in a change made since and hide it from changedOnDisk().
    d->identity = file.identity;
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::Close()
{
    if (!d->active) {
        return;
    }
    if (d->state == TDataSetState::Edit || d->state == TDataSetState::Insert) {
        d->cancel(); // a record not posted is not written
    }
    // A missing file is written even without changes, so a table made by CreateDataSet() reaches
    // the disk although nothing was added to it.
    if (!d->fileName.isEmpty() && (d->changeCount > 0 || !QFileInfo::exists(d->fileName))) {
        // On failure the table stays open with its data, so nothing is lost unreported.
        d->writeTo(d->fileName, true);
    }
    closeWithoutWriting();
}

// Drops everything not saved, including a record under edit. The file's name and the declared
// fields stay, so the table can be opened again.
void TClientDataSet::closeWithoutWriting()
{
    if (!d->active) {
        return;
    }
    d->active = false;
    d->t = TableStore();
    d->resetView();
    d->setState(TDataSetState::Inactive);
    emit dataChanged(QString());
}

void TClientDataSet::CreateDataSet()
{
    if (d->active) {
        d->fail(QStringLiteral("Таблица уже открыта"));
    }
    if (d->defs.empty()) {
        throw EDatabaseError(QStringLiteral("Нельзя создать таблицу без полей"));
    }
    std::vector<Field> fields;
    for (const TFieldDef &def : d->defs) {
        fields.push_back(fieldkind::descriptorFor(def));
    }
    d->t = TableStore();
    d->t.bindFields(fields, d->defs, d->fileName);
    d->applyWide();
    // Nothing is written here; the file appears with Save(), Close() or a batch.
    d->startBrowsing();
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::SaveToFile(const QString &path)
{
    d->requireActive();
    // Writes a copy only: the table's own file name, change count and identity stay, so its
    // changes still count as unsaved.
    d->writeTo(path);
}

bool TClientDataSet::needsWrite() const
{
    // The same condition as in Close(); the two must stay alike, or a table left out of a batch
    // would still be written on closing.
    return d->active && !d->fileName.isEmpty()
           && (d->changeCount > 0 || !QFileInfo::exists(d->fileName));
}

// Only adds the table to the batch. The changes go on counting as unsaved until markSaved() is
// called, which belongs after the batch has succeeded.
void TClientDataSet::writeInto(SafeWrite::AtomicBatch &batch, const QString &path) const
{
    d->requireActive();
    const QString &to = path.isEmpty() ? d->fileName : path;
    TableFile::add(batch, to, d->fileBytes(to, true));
}

void TClientDataSet::markSaved(const QString &path)
{
    if (!path.isEmpty()) {
        d->fileName = path;
    }
    d->changeCount = 0;
    // Taken anew after the write; otherwise the program's own new file would look like a change
    // made by somebody else.
    d->identity = TableFile::Identity::of(d->fileName);
}

void TClientDataSet::Save()
{
    d->requireActive();
    if (d->fileName.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Не задано имя файла таблицы"));
    }
    d->writeTo(d->fileName, true);
    // Reached only when the write didn't throw, so after a failed save the changes still count as
    // unsaved.
    markSaved();
}

bool TClientDataSet::changedOnDisk() const
{
    if (!d->active || d->fileName.isEmpty()) {
        return false;
    }
    const TableFile::Identity now = TableFile::Identity::of(d->fileName);
    // A file that is gone holds nobody's work: writing it back is no overwrite.
    return now.exists && !(now == d->identity);
}

void TClientDataSet::noteFileOnDisk()
{
    d->noted = TableFile::Identity::of(d->fileName);
}

void TClientDataSet::acceptNotedFile()
{
    // Takes the file as it was when the question was asked, not as it is now, so a change made
    // while the question was open is still noticed.
    d->identity = d->noted;
}

// Shows the contents of `copy` as if they belonged to the table's own file. The name is swapped
// only for the reading and put back on failure too, when the table is left closed.
void TClientDataSet::openCopy(const QString &copy, bool changed)
{
    closeWithoutWriting();
    const QString own = d->fileName;
    d->fileName = copy;
    try {
        Open();
    } catch (...) {
        d->fileName = own;
        throw;
    }
    d->fileName = own;
    d->identity = TableFile::Identity::of(own);
    if (changed) {
        // At least one change is counted, so Close() writes the copy's contents into the table's
        // own file.
        d->changeCount = std::max(d->changeCount, 1);
    }
    // Open() announced its state while the copy's name was still set, so listeners are told again
    // now that the table's own name is back.
    emit stateChanged();
}

// Takes over another table's loaded rows instead of reading the file again. This is right only
// when the source has no edit or unsaved change, its file is the one it read, and both tables
// declare the same fields. On false nothing has changed and the caller can open the file as usual.
bool TClientDataSet::openFrom(const TClientDataSet &source)
{
    const Private &s = *source.d;
    if (d->active || !s.active || s.state != TDataSetState::Browse || s.changeCount > 0
        || s.fileName.isEmpty() || d->defs != s.defs || d->wideNames != s.wideNames
        || source.changedOnDisk()) {
        return false;
    }
    // The texts point into the file's bytes, which the copy shares.
    d->t = s.t;
    d->fileName = s.fileName;
    d->startBrowsing();
    d->identity = s.identity;
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
    return true;
}

int TClientDataSet::FieldCount() const
{
    return d->active ? int(d->t.fieldColumns.size()) : int(d->inactiveFields.size());
}

const TField &TClientDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount()) {
        d->fail(QStringLiteral("Нет поля с номером %1").arg(index));
    }
    return d->active ? d->t.columns[d->t.fieldColumns[index]].field : d->inactiveFields[index];
}

// The pointer leads into the table's own lists and doesn't outlive opening or closing the table or
// declaring another field.
const TField *TClientDataSet::FindField(const QString &name) const
{
    if (!d->active) {
        for (const TField &f : d->inactiveFields) {
            if (f.FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                return &f;
            }
        }
        return nullptr;
    }
    const int c = d->columnOf(name);
    return c < 0 ? nullptr : &d->t.columns[c].field;
}

const TField &TClientDataSet::FieldByName(const QString &name) const
{
    const TField *field = FindField(name);
    if (!field) {
        d->fail(QStringLiteral("Поле \"%1\" не найдено").arg(name));
    }
    return *field;
}

int TClientDataSet::RecordCount() const
{
    return d->active ? d->viewSize() : 0;
}

int TClientDataSet::RecNo() const
{
    return d->active && d->cur >= 0 ? d->cur + 1 : 0;
}

void TClientDataSet::setRecNo(int recNo)
{
    d->checkBrowseMode();
    if (d->viewSize() == 0) {
        return;
    }
    // Clamped before the move, so a number out of range never sets Bof or Eof: with 5 records, 9
    // goes to record 5.
    d->moveTo(std::clamp(recNo, 1, d->viewSize()) - 1);
}

void TClientDataSet::First()
{
    d->checkBrowseMode();
    d->moveTo(0, true);
}

void TClientDataSet::Last()
{
    d->checkBrowseMode();
    d->moveTo(d->viewSize() - 1, false, true);
}

void TClientDataSet::Next()
{
    MoveBy(1);
}

void TClientDataSet::Prior()
{
    MoveBy(-1);
}

void TClientDataSet::MoveBy(int distance)
{
    d->checkBrowseMode();
    // A distance of 0 still ends the edit above, but leaves Bof and Eof as they were.
    if (distance == 0) {
        return;
    }
    d->moveTo(d->cur + distance);
}

bool TClientDataSet::Bof() const
{
    return !d->active || d->bof;
}

bool TClientDataSet::Eof() const
{
    return !d->active || d->eof;
}

bool TClientDataSet::IsEmpty() const
{
    return !d->active || d->viewSize() == 0;
}

QString TClientDataSet::Filter() const
{
    return d->filterText;
}

void TClientDataSet::setFilter(const QString &filter)
{
    if (!d->active || !d->filtered) {
        if (!filter.trimmed().isEmpty()) {
            tablefilter::parse(filter); // refused at once, not later when it is switched on
        }
        d->filterText = filter;
        return;
    }
    // The record under edit is posted only once the new filter has proved usable, and still under
    // the old one. If posting throws, the old filter stays in force.
    d->applyFilter(filter, [&] {
        d->checkBrowseMode();
        d->filterText = filter;
    });
    emit dataChanged(QString());
}

bool TClientDataSet::Filtered() const
{
    return d->filtered;
}

void TClientDataSet::setFiltered(bool filtered)
{
    if (filtered == d->filtered) {
        return;
    }
    if (!d->active) {
        d->filtered = filtered;
        return;
    }
    // Switching off passes an empty text, which resolves to no column and so to the whole table;
    // the filter's own text is kept for switching on again.
    d->applyFilter(filtered ? d->filterText : QString(), [&] {
        d->checkBrowseMode();
        d->filtered = filtered;
    });
    emit dataChanged(QString());
}

QString TClientDataSet::fieldText(const QString &name) const
{
    if (!d->active) {
        return QString();
    }
    const int c = d->columnOf(name);
    if (c < 0) {
        return QString();
    }
    return d->t.columns[c].text(d->currentSlot());
}

bool TClientDataSet::fieldIsNull(const QString &name) const
{
    if (!d->active) {
        return true;
    }
    const int c = d->columnOf(name);
    const int slot = d->currentSlot();
    // An unknown field and a missing current record count as null too.
    return c < 0 || slot < 0 || d->t.columns[c].states[slot] != CellState::Value;
}

// Reads by number within the view without moving the cursor, so it doesn't end an edit; values not
// posted yet are included.
QString TClientDataSet::fieldTextAt(int recNo, const QString &name) const
{
    if (!d->active || recNo < 1 || recNo > d->viewSize()) {
        return QString();
    }
    const int c = d->columnOf(name);
    if (c < 0) {
        return QString();
    }
    return d->t.columns[c].text(d->viewSlot(recNo - 1));
}

void TClientDataSet::setFieldText(const QString &name, const QString &text)
{
    d->requireActive();
    if (d->state != TDataSetState::Edit && d->state != TDataSetState::Insert) {
        d->fail(QStringLiteral("Таблица не в режиме редактирования"));
    }
    const int index = d->requireColumn(name);
    Column &c = d->t.columns[index];
    if (c.field.ReadOnly) {
        d->fail(QStringLiteral("Поле \"%1\" нельзя изменить").arg(c.field.FieldName));
    }
    const int slot = d->editSlot;
    // The whole record is saved before its first change, since later changes may touch other
    // fields. An inserted record needs no backup.
    if (d->state == TDataSetState::Edit && d->backup.empty()) {
        for (const Column &column : d->t.columns) {
            d->backup.push_back(column.value(slot));
        }
    }
    try {
        // A refused text throws here, before the record is marked as modified, and the error is
        // raised again with the table's name.
        c.setText(slot, text);
    } catch (const ColumnRefusal &refusal) {
        d->fail(refusal.message);
    }
    d->modified = true;
    d->index.changed(index);
    emit dataChanged(c.field.FieldName);
}

TDataSetState TClientDataSet::State() const
{
    return d->state;
}

// Does nothing if a record is already under edit, so calling it twice doesn't lose the backup.
void TClientDataSet::Edit()
{
    d->requireActive();
    if (d->state == TDataSetState::Edit || d->state == TDataSetState::Insert) {
        return;
    }
    if (d->viewSize() == 0) {
        Insert(); // nothing to edit: the platform starts a new record instead
        return;
    }
    d->editSlot = d->currentSlot();
    d->backup.clear(); // taken at the first change
    d->modified = false;
    d->setState(TDataSetState::Edit);
}

void TClientDataSet::Insert()
{
    d->insertAt(false);
}

void TClientDataSet::Append()
{
    d->insertAt(true);
}

void TClientDataSet::Post()
{
    d->requireActive();
    if (d->state != TDataSetState::Edit && d->state != TDataSetState::Insert) {
        d->fail(QStringLiteral("Таблица не в режиме редактирования"));
    }
    d->announceUpdate(); // only now: a control's text has nowhere to go while browsing
    // Unlike checkBrowseMode(), this stores the record even when nothing in it was changed.
    d->post();
}

void TClientDataSet::Cancel()
{
    d->requireActive();
    d->cancel();
}

void TClientDataSet::Delete()
{
    d->requireActive();
    if (d->state == TDataSetState::Insert) {
        d->cancel(); // a record not stored yet just goes away
        return;
    }
    if (d->viewSize() == 0 || d->cur < 0) {
        d->fail(QStringLiteral("Нельзя удалить запись: в таблице нет записей"));
    }
    if (d->state == TDataSetState::Edit) {
        if (!d->backup.empty()) {
            d->restore(d->editSlot);
        }
        d->editSlot = -1;
        d->modified = false;
    }
    d->removeAt(d->cur);
    // Counted here and not in removeAt(), because cancel() uses that too, and dropping an unposted
    // record changes nothing worth saving.
    ++d->changeCount;
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::CheckBrowseMode()
{
    d->checkBrowseMode();
}

bool TClientDataSet::Modified() const
{
    return d->modified;
}

int TClientDataSet::ChangeCount() const
{
    return d->changeCount;
}

void TClientDataSet::moveRecord(int from, int to)
{
    d->requireActive();
    d->checkBrowseMode();
    // Measured after checkBrowseMode(), which may have removed an empty inserted record.
    const int size = int(d->t.order.size());
    // Both numbers are positions in the whole table, so the move is refused while a filter narrows
    // the view.
    if (!d->viewAll || from < 1 || from > size || to < 1 || to > size) {
        d->fail(QStringLiteral("Нельзя переместить запись %1 на место %2").arg(from).arg(to));
    }
    if (from == to) {
        return;
    }
    auto &order = d->t.order;
    const auto first = order.begin();
    // The records between the two places shift by one. From A B C D, moving 1 to 3 rotates the
    // first three into B C A D; moving 4 to 2 rotates the last three into A D B C.
    if (from < to) {
        std::rotate(first + (from - 1), first + from, first + to);
    } else {
        std::rotate(first + (to - 1), first + (from - 1), first + from);
    }
    // The index was built from the table's order, so it is stale even though no value changed.
    d->index.invalidate();
    d->cur = to - 1;
    ++d->changeCount;
    emit dataChanged(QString());
}

void TClientDataSet::setUpdateError(std::exception_ptr error)
{
    // When several controls fail during one signal, the first error is the one reported.
    if (!d->updateError) {
        d->updateError = std::move(error);
    }
}
