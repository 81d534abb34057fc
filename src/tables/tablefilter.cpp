/*
 * Parses a filter and finds the matching records through an index of linked slots. The index has
 * two parts: a hash from a value to its first slot, and a vector giving the next slot with the
 * same value. appendSlots reads them without checking that they are current, so holds has to be
 * asked first and build run when it says no.
 */
#include "tablefilter.h"

#include "exception.h"

namespace tablefilter {

// Spaces may surround the parts: " id = 'it''s' " gives the name id and the value it's. The name
// takes ASCII letters, digits and underscores and can't start with a digit.
Expression parse(const QString &text)
{
    const auto refuse = [&text]() {
        return EDatabaseError(
            QStringLiteral("Выражение фильтра \"%1\" не поддерживается: ожидается вид id='N'")
                .arg(text));
    };
    Expression parsed;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipSpaces = [&]() {
        while (i < n && text.at(i).isSpace()) {
            ++i;
        }
    };
    skipSpaces();
    const qsizetype nameStart = i;
    while (i < n
           && ((text.at(i).isLetterOrNumber() && text.at(i).unicode() < 128)
               || text.at(i) == QLatin1Char('_'))) {
        ++i;
    }
    if (i == nameStart || text.at(nameStart).isDigit()) {
        throw refuse();
    }
    parsed.fieldName = text.mid(nameStart, i - nameStart);
    skipSpaces();
    if (i >= n || text.at(i) != QLatin1Char('=')) {
        throw refuse();
    }
    ++i;
    skipSpaces();
    if (i >= n || text.at(i) != QLatin1Char('\'')) {
        throw refuse();
    }
    ++i;
    bool closed = false;
    while (i < n) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('\'')) {
            // i already stands past the quote, so a second one here is part of the value. The text
            // id='5'' therefore ends unclosed and is refused.
            if (i < n && text.at(i) == QLatin1Char('\'')) {
                parsed.value += c;
                ++i;
            } else {
                closed = true;
                break;
            }
        } else {
            parsed.value += c;
        }
    }
    skipSpaces();
    if (!closed || i != n) {
        throw refuse();
    }
    return parsed;
}

void Index::clear()
{
    m_valid = false;
    m_column = -1;
    m_head.clear();
    m_next.clear();
}

// The column must use the Integer store, and slotCount must exceed the slots in order. NULL
// records are left out, so their leftover numbers aren't found.
void Index::build(int column, const TableColumn &c, const std::vector<int> &order, int slotCount)
{
    m_head.clear();
    m_head.reserve(qsizetype(order.size()));
    m_next.assign(std::size_t(slotCount), -1);
    // Going backwards and putting each slot in front gives table order. If slots 4, 7 and 2 share
    // a value in that order, 2 becomes the head, then 7 points to 2, then 4 to 7.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int slot = *it;
        if (c.states[slot] != datapacket::CellState::Value) {
            continue;
        }
        const auto head = m_head.find(c.ints[slot]);
        if (head != m_head.end()) {
            m_next[slot] = *head;
            *head = slot;
        } else {
            m_head.insert(c.ints[slot], slot);
        }
    }
    m_column = column;
    m_valid = true;
}

void Index::appendSlots(qint64 value, std::vector<int> &out) const
{
    const auto head = m_head.constFind(value);
    for (int slot = head == m_head.cend() ? -1 : *head; slot >= 0; slot = m_next[slot]) {
        out.push_back(slot);
    }
}

} // namespace tablefilter
