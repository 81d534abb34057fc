#pragma once
// The formats behind Exchange::parse and Exchange::render, and what they share.

#include "exchange.h"

namespace Exchange {

// A question with more answers than this is skipped as soon as they are counted: a test holds
// four, and a file of millions of answers must not fill the memory before it is refused.
constexpr qsizetype MaxAnswers = 64;
QString tooManyAnswers();

// The lines of a text one at a time, so that millions of short lines never become millions of
// strings at once.
class Lines
{
public:
    explicit Lines(const QString &text)
        : m_text(text)
    {}
    bool next()
    {
        if (m_from > m_text.size()) {
            return false;
        }
        qsizetype end = m_text.indexOf(u'\n', m_from);
        if (end < 0) {
            end = m_text.size();
        }
        m_line = m_text.mid(m_from, end - m_from);
        m_from = end + 1;
        ++m_index;
        return true;
    }
    const QString &line() const { return m_line; }
    qsizetype index() const { return m_index; } // from 0
    bool atEnd() const { return m_from > m_text.size(); }

private:
    const QString &m_text;
    QString m_line;
    qsizetype m_from = 0;
    qsizetype m_index = -1;
};

// Adds a parsed question to the bank when it fits a test (2 to 4 answers, exactly one right),
// else lists it as skipped; fewer than four answers also give a warning.
void accept(Bank &bank, Item item);

// The last name of a Moodle category path ("$course$/top/Алгебра" -> "Алгебра"), and back.
QString categoryTopic(const QString &path);
QString categoryPath(const QString &topic);

// HTML reduced to plain text: tags dropped, breaks and paragraphs as line breaks, entities read.
QString plainFromHtml(const QString &html);

Bank parsePlainText(const QString &text);
QString renderPlainText(const QString &topic, const QList<Item> &items);

Bank parseGift(const QString &text);
QString renderGift(const QString &topic, const QList<Item> &items);

Bank parseAiken(const QString &text);
QString renderAiken(const QList<Item> &items, QList<Note> &skipped);

Bank parseMoodleXml(const QByteArray &bytes);
QByteArray renderMoodleXml(const QString &topic, const QList<Item> &items);

} // namespace Exchange
