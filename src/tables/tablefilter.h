#pragma once
// The one filter form a table takes: name = 'value', a quote inside doubled. Parsed, never
// evaluated: the dataset looks the value up in its index on the field.

#include <QString>

namespace tablefilter {

struct Expression
{
    QString fieldName;
    QString value;
};

// EDatabaseError for anything but that form.
Expression parse(const QString &text);

} // namespace tablefilter
