#pragma once
// The two tables of a test: the header ("test_name.cds": topic `name_test`, question count `id`)
// and the questions ("test_all.cds", twelve declared fields). Both windows open them the same way.

#include <QString>

class TClientDataSet;

namespace TestTables {

inline const QString HeaderFile = QStringLiteral("test_name.cds");
inline const QString QuestionFile = QStringLiteral("test_all.cds");

// The twelve question fields, in their order.
void declareQuestionFields(TClientDataSet &questions);

// Opens both tables from the current working directory, header first; throws on the first that
// fails, leaving the rest unopened.
void open(TClientDataSet &header, TClientDataSet &questions);

// The platform's quoting: wrapped in single quotes, a quote inside doubled.
QString QuotedStr(const QString &text);

// The question view's filter for one question number: id='N'.
QString questionFilter(const QString &number);

} // namespace TestTables
