#pragma once
// Helpers of the data-aware control tests: a click where the user would click, and a small table
// of records written to a file and opened again.

#include "tables/clientdataset.h"
#include "windowtest.h"

#include <QTest>

// A click where the user would click: on the topmost widget under the point.
inline void clickAt(QWidget *widget, QPoint point)
{
    QWidget *target = widget->childAt(point);
    if (!target) {
        target = widget;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(widget, point));
}

// A table of `count` records: id = 1..count, name "Имя N" (string of 10), note two lines.
inline void writeSmallTable(const QString &path, int count)
{
    TClientDataSet table;
    table.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
    table.addFieldDef(QStringLiteral("name"), TFieldKind::String, 10);
    table.addFieldDef(QStringLiteral("note"), TFieldKind::Memo, 500);
    table.CreateDataSet();
    for (int i = 1; i <= count; ++i) {
        table.Append();
        table.setFieldText(QStringLiteral("id"), QString::number(i));
        table.setFieldText(QStringLiteral("name"), QStringLiteral("Имя %1").arg(i));
        table.setFieldText(QStringLiteral("note"), QStringLiteral("Строка %1\r\nещё").arg(i));
        table.Post();
    }
    table.SaveToFile(path);
}
