/*
 * Holds the open test's document as a flat list and turns edits into the notifications a view and
 * the editor need. An edit changes the document first, then announces the rows that look
 * different, emits touched where there is a row to show, and ends with edited, so listeners find
 * the new data in place. Findings come in separately through setFindings and are matched to rows
 * by position. A drop only asks for a move by signal and leaves the document alone.
 */
#include "questionmodel.h"

#include <QApplication>
#include <QIcon>
#include <QMimeData>
#include <QStyle>

namespace {

const QString RowMime = QStringLiteral("application/x-otsenka-question-row");

} // namespace

QuestionModel::QuestionModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void QuestionModel::setDocument(TestDocument::Document document)
{
    beginResetModel();
    m_document = std::move(document);
    // The findings belong to the old questions' rows. Until new ones are set, value(row) gives an
    // empty string and no row is marked.
    m_findings.clear();
    endResetModel();
    emit edited();
}

void QuestionModel::setFindings(const QStringList &perRow)
{
    // Without this, a check that finds the same as before would still redraw the whole list.
    if (perRow == m_findings) {
        return;
    }
    m_findings = perRow;
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {Qt::DecorationRole, Qt::ToolTipRole});
    }
}

void QuestionModel::setText(int row, int field, const QString &text)
{
    TestDocument::Question &q = m_document.questions[row];
    if (field < 0) {
        q.text = text;
        emit dataChanged(index(row), index(row), {Qt::DisplayRole});
    } else {
        // The list shows no answers, so an answer needs no dataChanged.
        q.answers[field] = text;
    }
    emit touched(row);
    emit edited();
}

void QuestionModel::setFlags(int row, const QStringList &flags)
{
    m_document.questions[row].flags = flags;
    emit touched(row);
    emit edited();
}

void QuestionModel::setExtra(int row, const QString &extra)
{
    m_document.questions[row].extra = extra;
    emit touched(row);
    emit edited();
}

void QuestionModel::setTopic(const QString &topic)
{
    m_document.topic = topic;
    emit edited();
}

void QuestionModel::insertQuestion(int row, const TestDocument::Question &question)
{
    beginInsertRows({}, row, row);
    m_document.questions.insert(row, question);
    endInsertRows();
    // Every place after it changed.
    emit dataChanged(index(row), index(count() - 1), {Qt::DisplayRole});
    emit touched(row);
    emit edited();
}

TestDocument::Question QuestionModel::removeQuestion(int row)
{
    beginRemoveRows({}, row, row);
    TestDocument::Question removed = m_document.questions.takeAt(row);
    endRemoveRows();
    if (row < count()) {
        emit dataChanged(index(row), index(count() - 1), {Qt::DisplayRole});
    }
    // The row that moved up into the gap, or the new last row: of 5 questions, removing row 4
    // gives 3. An emptied test gives -1.
    emit touched(std::min(row, count() - 1));
    emit edited();
    return removed;
}

void QuestionModel::moveQuestion(int from, int to)
{
    if (from == to) {
        return;
    }
    // Qt counts the destination before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // Row 1 to 3 is announced above as destination 4, row 3 to 1 as destination 1; the list's own
    // move takes the final place.
    m_document.questions.move(from, to);
    endMoveRows();
    emit dataChanged(index(std::min(from, to)), index(std::max(from, to)), {Qt::DisplayRole});
    emit touched(to);
    emit edited();
}

int QuestionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant QuestionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const int row = index.row();
    const TestDocument::Question &q = m_document.questions[row];
    switch (role) {
    case Qt::DisplayRole: {
        const QString title = q.title();
        // Both strings go into one arg call, so a "%2" typed in a title stays text.
        return QStringLiteral("%1. %2").arg(QString::number(row + 1),
                                            title.isEmpty() ? QStringLiteral("(без текста)")
                                                            : title);
    }
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
        const QString found = m_findings.value(row);
        const QString text
            = QStringLiteral("Вопрос %1: %2").arg(QString::number(row + 1), q.title());
        return found.isEmpty() ? text : text + QStringLiteral("\n") + found;
    }
    case Qt::DecorationRole:
        return m_findings.value(row).isEmpty()
                   ? QVariant()
                   : QVariant(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    default:
        return {};
    }
}

Qt::ItemFlags QuestionModel::flags(const QModelIndex &index) const
{
    // The root takes drops and the rows don't, so a drop lands between rows or in the empty area.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

Qt::DropActions QuestionModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList QuestionModel::mimeTypes() const
{
    return {RowMime};
}

QMimeData *QuestionModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty()) {
        return nullptr;
    }
    auto *data = new QMimeData;
    data->setData(RowMime, QByteArray::number(indexes.first().row()));
    return data;
}

bool QuestionModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    if (action != Qt::MoveAction || !data->hasFormat(RowMime)) {
        return false;
    }
    bool ok = false;
    const int from = data->data(RowMime).toInt(&ok);
    if (!ok || from < 0 || from >= count()) {
        return false;
    }
    // A gap below the dragged row moves up by one once the row is out: row 1 dropped in gap 4 ends
    // at 3, row 3 dropped in gap 1 ends at 1. Gaps 1 and 2 both leave row 1 where it is, and
    // nothing is emitted.
    int before = row >= 0 ? row : parent.isValid() ? parent.row() : count();
    const int to = before > from ? before - 1 : before;
    if (to != from) {
        emit moveRequested(from, std::clamp(to, 0, count() - 1));
    }
    // The move is the editor's, as an undoable command: the view removes nothing itself.
    return false;
}
