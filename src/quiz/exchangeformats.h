#pragma once
// The formats behind Exchange::parse and Exchange::render, and what they share.

#include "exchange.h"

namespace Exchange {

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
