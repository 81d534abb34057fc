/*
 * Passes one table's signals on to the bound controls: setDataSet moves the three connections to
 * the new table, then announces a changed state and a changed whole record, and Edit reports
 * whether the table can now take input.
 */
#include "datasource.h"

TDataSource::TDataSource(QObject *parent)
    : QObject(parent)
{}

void TDataSource::setDataSet(TClientDataSet *dataSet)
{
    if (m_dataSet == dataSet) {
        return;
    }
    disconnect(m_data);
    disconnect(m_state);
    disconnect(m_update);
    m_dataSet = dataSet;
    if (dataSet) {
        m_data = connect(dataSet, &TClientDataSet::dataChanged, this, &TDataSource::dataChange);
        m_state = connect(dataSet, &TClientDataSet::stateChanged, this, &TDataSource::stateChange);
        m_update = connect(dataSet, &TClientDataSet::updateRecord, this, &TDataSource::updateData);
    }
    // Bound controls show the new table's record (or nothing) at once.
    emit stateChange();
    emit dataChange(QString());
}

bool TDataSource::Edit()
{
    if (!m_dataSet || !m_dataSet->Active()) {
        return false;
    }
    if (m_dataSet->State() == TDataSetState::Browse) {
        m_dataSet->Edit();
    }
    // Read afresh, since the table's Edit may have started an insert instead.
    const TDataSetState state = m_dataSet->State();
    return state == TDataSetState::Edit || state == TDataSetState::Insert;
}
