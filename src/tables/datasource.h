#pragma once
// TDataSource: the link between a table and its bound controls. Controls listen here, never to the
// table directly, so one table can be re-bound without touching its controls.

#include <QObject>
#include <QPointer>

#include "clientdataset.h"

class TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(QObject *parent = nullptr);

    TClientDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TClientDataSet *dataSet);

    // Puts a browsing table into editing (an empty view starts an insert, as the table's Edit
    // does); true when the table is then editing or inserting, false when it is closed.
    bool Edit();

signals:
    void dataChange(const QString &fieldName); // "" = the whole record
    void stateChange();
    void updateData(); // the table's updateRecord

private:
    QPointer<TClientDataSet> m_dataSet;
    QMetaObject::Connection m_data, m_state, m_update;
};
