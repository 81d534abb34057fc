#pragma once
// Characters beyond the 8-bit code page of the tables (², ≤, π…): which a text holds, what the
// older program makes of a test holding them, and the usual stand-ins for a teacher who prefers
// her test to stay 8-bit.

#include <QString>
#include <QStringList>

namespace CharacterSupport {

// The distinct characters of `texts` the code page lacks, in order of appearance.
QStringList beyondCodePage(const QStringList &texts);

// The text with the usual stand-ins (м³ → м3, ≤ → <=, π → пи); characters without one stay.
QString withStandIns(const QString &text);

// The characters a stand-in exists for.
bool hasStandIn(const QString &character);

// "², ≤ и ещё 3": a short list of characters for a message.
QString listed(const QStringList &characters, int shown = 8);

// What storing them means for the older program, in plain words, for the teacher.
QString olderProgramNotice(const QStringList &characters);

// A character no table form can keep (a control character other than tab and line breaks, a
// lone surrogate, a non-character): its place in `text`, -1 when there is none.
qsizetype firstUnstorable(const QString &text);

} // namespace CharacterSupport
