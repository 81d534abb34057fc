#include "clientdataset.h"

#include "ansitext.h"
#include "exception.h"
#include "fieldkind.h"
#include "filesystem.h"
#include "filesystemqt.h"
#include "packet/datapacket.h"
#include "safewrite.h"
#include "tablecolumn.h"
#include "tablefile.h"
#include "tablefilter.h"
#include "xmlpacket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <optional>

using datapacket::Cell;
using datapacket::CellState;
using datapacket::Field;
using datapacket::Property;

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The packet layer's messages quote names from the file in its code page.
QString fromUtf8(const char *text)
{
    return AnsiText::decodeMessage(text);
}

using Column = TableColumn;
using Store = ColumnStore;

struct Table
{
    std::vector<Column> columns;      // every stored column in file order
    std::vector<Property> properties; // packet properties as read
    std::vector<int> fieldColumns;    // the columns shown as fields, in field order
    std::vector<int> order;           // slots in table order
    std::vector<int> freeSlots;
    int slotCount = 0;
    QByteArray image;                       // the file as read: the unchanged texts point into it
    std::unique_ptr<std::string> converted; // an XML file's values, the same for its texts
    bool xml = false;                       // read from the engine's XML form: written back in it
};

// Which file, of what size, last changed when: another program's save (a rename over it, or a
// write in place) changes one of them.
struct FileIdentity
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;

    static FileIdentity of(const QString &path)
    {
        FileIdentity id;
        FileSystem::Status st;
        if (FileSystem::status(FileSystem::encodedPath(path).constData(), st) == 0) {
            id.exists = true;
            id.device = st.device;
            id.inode = st.inode;
            id.size = st.size;
            id.mtimeSec = st.mtimeSec;
            id.mtimeNsec = st.mtimeNsec;
        }
        return id;
    }

    bool operator==(const FileIdentity &) const = default;
};

// Far more than any test; a file beyond it is no table this program wrote.
constexpr qint64 MaxTableBytes = qint64(1) << 30;

} // namespace

struct TClientDataSet::Private
{
    TClientDataSet *q = nullptr;
    std::exception_ptr updateError;
    std::vector<TFieldDef> defs;
    QString fileName;
    qint64 sizeLimit = MaxTableBytes;
    bool active = false;
    TDataSetState state = TDataSetState::Inactive;
    Table t;
    std::vector<TField> inactiveFields;

    QString filterText;
    bool filtered = false;
    int filterColumn = -1;
    std::optional<qint64> filterValue; // none: a value that is no integer matches nothing
    bool viewAll = true;
    std::vector<int> view; // slots, when filtered
    int cur = -1;          // index in the view
    bool bof = true;
    bool eof = true;

    FileIdentity identity; // the file as read or last written
    FileIdentity noted;    // the file as shown in a question about a change on disk

    int editSlot = -1;
    std::vector<ColumnValue> backup;
    bool modified = false;
    int changeCount = 0;

    // Index on the filter field: first slot of each value, then the next slot of the same value
    // in table order. Rebuilt only when a filter is applied after data changed.
    int indexColumn = -1;
    bool indexValid = false;
    QHash<qint64, int> indexHead;
    std::vector<int> indexNext;

    QString tableName() const { return fileName.isEmpty() ? QString() : shown(fileName); }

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

    int columnOf(const QString &name) const
    {
        for (int c : t.fieldColumns) {
            if (t.columns[c].field.FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                return c;
            }
        }
        return -1;
    }

    int requireColumn(const QString &name) const
    {
        const int c = columnOf(name);
        if (c < 0) {
            fail(QStringLiteral("Поле \"%1\" не найдено").arg(name));
        }
        return c;
    }

    int newSlot()
    {
        if (!t.freeSlots.empty()) {
            const int slot = t.freeSlots.back();
            t.freeSlots.pop_back();
            return slot;
        }
        const int slot = t.slotCount++;
        for (Column &c : t.columns) {
            c.resize(std::size_t(t.slotCount));
        }
        return slot;
    }

    void releaseSlot(int slot)
    {
        for (Column &c : t.columns) {
            c.clear(slot);
        }
        t.freeSlots.push_back(slot);
    }

    int tablePositionOf(int slot) const
    {
        const auto it = std::find(t.order.begin(), t.order.end(), slot);
        return int(it - t.order.begin());
    }

    void restore(int slot)
    {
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

    void rebuildIndex(int column)
    {
        const Column &c = t.columns[column];
        indexHead.clear();
        indexHead.reserve(qsizetype(t.order.size()));
        indexNext.assign(std::size_t(t.slotCount), -1);
        for (auto it = t.order.rbegin(); it != t.order.rend(); ++it) {
            const int slot = *it;
            if (c.states[slot] != CellState::Value) {
                continue;
            }
            const auto head = indexHead.find(c.ints[slot]);
            if (head != indexHead.end()) {
                indexNext[slot] = *head;
                *head = slot;
            } else {
                indexHead.insert(c.ints[slot], slot);
            }
        }
        indexColumn = column;
        indexValid = true;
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
                if (!indexValid || indexColumn != filterColumn) {
                    rebuildIndex(filterColumn);
                }
                const auto head = indexHead.constFind(*filterValue);
                for (int slot = head == indexHead.cend() ? -1 : *head; slot >= 0;
                     slot = indexNext[slot]) {
                    view.push_back(slot);
                }
            }
        }
        cur = viewSize() > 0 ? 0 : -1;
        if (keepSlot >= 0) {
            if (viewAll) {
                cur = tablePositionOf(keepSlot);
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

    // Removes the record at view index `at` from the table and the view.
    void removeAt(int at)
    {
        const int slot = viewSlot(at);
        if (viewAll) {
            t.order.erase(t.order.begin() + at);
        } else {
            t.order.erase(t.order.begin() + tablePositionOf(slot));
            view.erase(view.begin() + at);
        }
        releaseSlot(slot);
        indexValid = false;
        const int size = viewSize();
        cur = size == 0 ? -1 : std::min(at, size - 1);
        bof = eof = size == 0;
    }

    void cancel()
    {
        if (state == TDataSetState::Insert) {
            const int at = cur;
            editSlot = -1;
            removeAt(at);
        } else if (state == TDataSetState::Edit) {
            restore(editSlot);
            editSlot = -1;
            indexValid = false;
        } else {
            return;
        }
        modified = false;
        setState(TDataSetState::Browse);
        emit q->dataChanged(QString());
    }

    void post()
    {
        if (state != TDataSetState::Edit && state != TDataSetState::Insert) {
            fail(QStringLiteral("Таблица не в режиме редактирования"));
        }
        const int slot = editSlot;
        editSlot = -1;
        backup.clear();
        modified = false;
        indexValid = false;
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
        updateError = nullptr;
        emit q->updateRecord();
        if (std::exception_ptr error = std::exchange(updateError, nullptr)) {
            std::rethrow_exception(error);
        }
    }

    void checkBrowseMode()
    {
        requireActive();
        if (state == TDataSetState::Edit || state == TDataSetState::Insert) {
            announceUpdate();
            if (modified) {
                post();
            } else {
                cancel();
            }
        }
    }

    void insertAt(bool append)
    {
        checkBrowseMode();
        const int size = viewSize();
        const int at = append || cur < 0 ? size : cur;
        const int tablePos = at < size ? (viewAll ? at : tablePositionOf(viewSlot(at)))
                                       : int(t.order.size());
        const int slot = newSlot();
        t.order.insert(t.order.begin() + tablePos, slot);
        if (!viewAll) {
            view.insert(view.begin() + at, slot);
        }
        cur = at;
        bof = eof = false;
        editSlot = slot;
        backup.clear();
        modified = false;
        indexValid = false;
        setState(TDataSetState::Insert);
        emit q->dataChanged(QString());
    }

    // bof/eof tell a move past an end, or a landing on one by First/Last; they are set before
    // the move is announced so that listeners read them right.
    void moveTo(int target, bool first = false, bool last = false)
    {
        const int size = viewSize();
        bof = first || target < 0;
        eof = last || target >= size;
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

    void loadRows(const datapacket::Packet &packet)
    {
        const std::size_t rows = packet.rowCount();
        const std::size_t columns = t.columns.size();
        for (Column &c : t.columns) {
            c.resize(rows);
        }
        for (std::size_t r = 0; r < rows; ++r) {
            const Cell *row = packet.row(r);
            for (std::size_t i = 0; i < columns; ++i) {
                t.columns[i].load(r, row[i]);
            }
        }
        t.slotCount = int(rows);
        t.order.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            t.order[r] = int(r);
        }
    }

    // Matches the declared fields against the file's; none declared: the file's fields as they are.
    void bindFields(const std::vector<Field> &stored)
    {
        t.columns.resize(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            Column &c = t.columns[i];
            c.desc = stored[i];
            c.field.FieldName = AnsiText::decode(stored[i].name);
            c.field.ReadOnly = (stored[i].attrs & 0x02) != 0;
        }
        if (defs.empty()) {
            for (std::size_t i = 0; i < stored.size(); ++i) {
                t.columns[i].setUp(fieldkind::storedKind(stored[i]));
                t.fieldColumns.push_back(int(i));
            }
            return;
        }
        std::vector<bool> bound(stored.size(), false);
        for (const TFieldDef &def : defs) {
            int found = -1;
            // The exact name first; else the first that differs only in case, as the engine
            // compares field names.
            for (std::size_t i = 0; i < stored.size() && found < 0; ++i) {
                if (!bound[i] && t.columns[i].field.FieldName == def.name) {
                    found = int(i);
                }
            }
            for (std::size_t i = 0; i < stored.size() && found < 0; ++i) {
                if (!bound[i]
                    && t.columns[i].field.FieldName.compare(def.name, Qt::CaseInsensitive) == 0) {
                    found = int(i);
                }
            }
            if (found < 0) {
                throw EDatabaseError(
                    QStringLiteral("В файле \"%1\" нет поля \"%2\"").arg(shown(fileName), def.name));
            }
            Column &c = t.columns[found];
            if (!fieldkind::accepts(def.kind, c.desc)) {
                throw EDatabaseError(
                    QStringLiteral("Поле \"%1\" в файле \"%2\" хранится как %3 и не может быть "
                                   "открыто как %4 поле")
                        .arg(def.name,
                             shown(fileName),
                             fieldkind::typeName(c.desc),
                             fieldkind::kindName(def.kind)));
            }
            bound[found] = true;
            c.field.FieldName = def.name;
            c.field.Size = def.size;
            c.field.ReadOnly = false; // a declared field is the program's, not the file's
            c.setUp(def.kind);
            t.fieldColumns.push_back(found);
        }
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (!bound[i]) {
                t.columns[i].setUp(fieldkind::storedKind(stored[i]));
            }
        }
    }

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
        indexValid = false;
        indexColumn = -1;
        indexHead.clear();
        indexNext.clear();
        filterColumn = -1;
        filterValue.reset();
    }

    // The whole table as a merged packet; a record not yet posted goes in as it was before.
    // With a sink the bytes go to it as they are made (the binary form in pieces), and nothing
    // is returned.
    std::string packetBytes(bool xml, const std::function<void(std::string_view)> &sink = {}) const
    {
        std::vector<Field> fields;
        fields.reserve(t.columns.size());
        for (const Column &c : t.columns) {
            fields.push_back(c.desc);
        }
        if (xml) {
            xmlpacket::Writer writer(fields, t.properties);
            std::string bytes = rowsInto(writer, true);
            if (!sink) {
                return bytes;
            }
            sink(bytes);
            return {};
        }
        datapacket::Writer writer(fields, t.properties);
        if (sink) {
            const auto written = std::count_if(t.order.begin(), t.order.end(), [this](int slot) {
                return !(slot == editSlot && state == TDataSetState::Insert);
            });
            writer.streamTo(sink, std::uint32_t(written));
        }
        return rowsInto(writer, !sink);
    }

    template<typename Writer>
    std::string rowsInto(Writer &writer, bool reserve) const
    {
        const std::size_t n = t.columns.size();
        std::size_t estimate = t.order.size() * (1 + (n + 3) / 4);
        for (const Column &c : t.columns) {
            estimate += c.estimatedBytes(t.order);
        }
        if (reserve) {
            writer.reserve(estimate);
        }
        std::vector<Cell> cells(n);
        std::vector<std::string> scratch(n);
        for (const int slot : t.order) {
            const bool editing = slot == editSlot;
            if (editing && state == TDataSetState::Insert) {
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const ColumnValue *old = editing && i < backup.size() ? &backup[i] : nullptr;
                cells[i] = t.columns[i].cell(slot, old, scratch[i]);
            }
            writer.addRow(cells.data());
        }
        return writer.finish();
    }

    [[noreturn]] static void packetFailed(const QString &path, const std::exception &e)
    {
        throw EDatabaseError(QStringLiteral("Не удаётся записать таблицу в файл \"%1\": %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    }

    // The engine writes XML where the name ends in .xml; a table read from XML goes back to its
    // own files as XML whatever their names.
    bool writesXml(const QString &path, bool keepForm) const
    {
        return (keepForm && t.xml) || path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
    }

    // The table's new file for `path` as part of `batch`, made while it is written.
    void writeInto(SafeWrite::AtomicBatch &batch, const QString &path, bool keepForm) const
    {
        const bool xml = writesXml(path, keepForm);
        try {
            batch.add(path, [this, xml](const std::function<void(std::string_view)> &write) {
                packetBytes(xml, write);
            });
        } catch (const EInOutError &e) {
            throw EDatabaseError(e.message());
        } catch (const Exception &) {
            throw;
        } catch (const std::exception &e) {
            packetFailed(path, e);
        }
    }

    void writeTo(const QString &path, bool keepForm = false) const
    {
        SafeWrite::AtomicBatch batch;
        writeInto(batch, path, keepForm);
        try {
            batch.commit();
        } catch (const EInOutError &e) {
            throw EDatabaseError(e.message());
        }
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

QString TClientDataSet::FileName() const
{
    return d->fileName;
}

void TClientDataSet::setFileName(const QString &path)
{
    d->fileName = path;
}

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
    // Taken before the read: a change while reading shows as a change on disk, never the reverse.
    const FileIdentity identity = FileIdentity::of(path);
    QByteArray bytes;
    try {
        bytes = TableFile::read(path, d->sizeLimit);
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    } catch (const datapacket::FormatError &e) {
        throw EDatabaseError(QStringLiteral("Файл \"%1\" не является таблицей: %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    }
    if (bytes.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Файл \"%1\" пуст: в нём нет таблицы").arg(shown(path)));
    }

    Table loaded;
    std::swap(loaded, d->t);
    try {
        {
            xmlpacket::Document document = xmlpacket::readAny(
                std::string_view(bytes.constData(), std::size_t(bytes.size())));
            const datapacket::Packet &packet = document.packet;
            d->bindFields(packet.fields);
            d->t.xml = document.xml;
            d->t.properties = packet.properties;
            d->loadRows(packet);
            d->t.converted = std::move(document.storage);
        }
        d->t.image = std::move(bytes);
        d->resetView();
        d->active = true;
        int column = -1;
        std::optional<qint64> value;
        d->resolveFilter(d->filterText, column, value);
        d->filterColumn = column;
        d->filterValue = value;
        d->applyView();
    } catch (const datapacket::FormatError &e) {
        d->t = std::move(loaded);
        d->active = false;
        d->resetView();
        throw EDatabaseError(QStringLiteral("Файл \"%1\" не является таблицей: %2")
                                 .arg(shown(path), fromUtf8(e.what())));
    } catch (...) {
        d->t = std::move(loaded);
        d->active = false;
        d->resetView();
        throw;
    }
    d->identity = identity;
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
    if (!d->fileName.isEmpty() && (d->changeCount > 0 || !QFileInfo::exists(d->fileName))) {
        // On failure the table stays open with its data, so nothing is lost unreported.
        d->writeTo(d->fileName, true);
    }
    closeWithoutWriting();
}

void TClientDataSet::closeWithoutWriting()
{
    if (!d->active) {
        return;
    }
    d->active = false;
    d->t = Table();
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
    d->t = Table();
    d->bindFields(fields);
    d->resetView();
    d->active = true;
    int column = -1;
    std::optional<qint64> value;
    try {
        d->resolveFilter(d->filterText, column, value);
    } catch (...) {
        d->active = false;
        d->t = Table();
        throw;
    }
    d->filterColumn = column;
    d->filterValue = value;
    d->applyView();
    d->setState(TDataSetState::Browse);
    emit dataChanged(QString());
}

void TClientDataSet::SaveToFile(const QString &path)
{
    d->requireActive();
    d->writeTo(path);
}

bool TClientDataSet::needsWrite() const
{
    return d->active && !d->fileName.isEmpty()
           && (d->changeCount > 0 || !QFileInfo::exists(d->fileName));
}

void TClientDataSet::writeInto(SafeWrite::AtomicBatch &batch, const QString &path) const
{
    d->requireActive();
    d->writeInto(batch, path.isEmpty() ? d->fileName : path, true);
}

void TClientDataSet::markSaved(const QString &path)
{
    if (!path.isEmpty()) {
        d->fileName = path;
    }
    d->changeCount = 0;
    d->identity = FileIdentity::of(d->fileName);
}

void TClientDataSet::Save()
{
    d->requireActive();
    if (d->fileName.isEmpty()) {
        throw EDatabaseError(QStringLiteral("Не задано имя файла таблицы"));
    }
    SafeWrite::AtomicBatch batch;
    writeInto(batch);
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
    markSaved();
}

bool TClientDataSet::changedOnDisk() const
{
    if (!d->active || d->fileName.isEmpty()) {
        return false;
    }
    const FileIdentity now = FileIdentity::of(d->fileName);
    // A file that is gone holds nobody's work: writing it back is no overwrite.
    return now.exists && !(now == d->identity);
}

void TClientDataSet::noteFileOnDisk()
{
    d->noted = FileIdentity::of(d->fileName);
}

void TClientDataSet::acceptNotedFile()
{
    d->identity = d->noted;
}

void TClientDataSet::openCopy(const QString &copy)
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
    d->identity = FileIdentity::of(own);
    d->changeCount = std::max(d->changeCount, 1);
    emit stateChanged();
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
    int column = -1;
    std::optional<qint64> value;
    d->resolveFilter(filter, column, value);
    d->checkBrowseMode();
    d->filterText = filter;
    d->filterColumn = column;
    d->filterValue = value;
    d->applyView();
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
    int column = -1;
    std::optional<qint64> value;
    if (filtered) {
        d->resolveFilter(d->filterText, column, value);
    }
    d->checkBrowseMode();
    d->filtered = filtered;
    d->filterColumn = column;
    d->filterValue = value;
    d->applyView();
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
    return c < 0 || slot < 0 || d->t.columns[c].states[slot] != CellState::Value;
}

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
    if (d->state == TDataSetState::Edit && d->backup.empty()) {
        for (const Column &column : d->t.columns) {
            d->backup.push_back(column.value(slot));
        }
    }
    try {
        c.setText(slot, text);
    } catch (const ColumnRefusal &refusal) {
        d->fail(refusal.message);
    }
    d->modified = true;
    if (index == d->indexColumn) {
        d->indexValid = false;
    }
    emit dataChanged(c.field.FieldName);
}

TDataSetState TClientDataSet::State() const
{
    return d->state;
}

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
    const int size = int(d->t.order.size());
    if (!d->viewAll || from < 1 || from > size || to < 1 || to > size) {
        d->fail(QStringLiteral("Нельзя переместить запись %1 на место %2").arg(from).arg(to));
    }
    if (from == to) {
        return;
    }
    auto &order = d->t.order;
    const auto first = order.begin();
    if (from < to) {
        std::rotate(first + (from - 1), first + from, first + to);
    } else {
        std::rotate(first + (to - 1), first + (from - 1), first + from);
    }
    d->indexValid = false;
    d->cur = to - 1;
    ++d->changeCount;
    emit dataChanged(QString());
}

void TClientDataSet::setUpdateError(std::exception_ptr error)
{
    if (!d->updateError) {
        d->updateError = std::move(error);
    }
}
