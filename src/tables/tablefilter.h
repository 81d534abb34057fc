#pragma once
// The one filter form a table takes: name = 'value', a quote inside doubled. Parsed, never
// evaluated: the dataset looks the value up in its index on the field.

#include "tablecolumn.h"

#include <QHash>
#include <QString>

#include <vector>

namespace tablefilter {

struct Expression
{
    QString fieldName;
    QString value;
};

// EDatabaseError for anything but that form.
Expression parse(const QString &text);

// The records of each value of an integer column, in table order: the first slot of each value,
// then the next slot of the same value. Built again only when a filter is applied after the data
// changed.
class Index
{
public:
    // Built on `column` and the data not changed since.
    bool holds(int column) const { return m_valid && m_column == column; }
    void invalidate() { m_valid = false; }
    // A value of `column` changed.
    void changed(int column)
    {
        if (column == m_column) {
            m_valid = false;
        }
    }
    void clear();

    void build(int column, const TableColumn &c, const std::vector<int> &order, int slotCount);
    // The slots holding `value`, in table order, added to `out`.
    void appendSlots(qint64 value, std::vector<int> &out) const;

private:
    int m_column = -1;
    bool m_valid = false;
    QHash<qint64, int> m_head;
    std::vector<int> m_next;
};

} // namespace tablefilter
