#pragma once
// TFieldDataLink: what every single-field control shares: its data source and field name, whether
// it holds typed text the record does not have yet, the guarded calls into the table, and the
// edit gate (which keys and changes the field takes, Esc and Enter, leaving the control). The
// control listens to the link's signals: reload, editing changed, write your text now, refused.

#include "tables/datasource.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class TFieldDataLink : public QObject
{
    Q_OBJECT

public:
    explicit TFieldDataLink(QObject *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);
    QString FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);

    TClientDataSet *DataSet() const;
    bool Active() const;         // the table is open
    const TField *Field() const; // nullptr: no source, closed table or no such field
    bool CanModify() const;      // a field that may be written
    bool Editing() const;        // the table is in Edit or Insert
    QString fieldText() const;   // the current record's text; "" when there is none

    // Puts the table into editing for a keystroke; false when it can't be edited.
    bool Edit();
    // The control's typed text goes into the field (may throw EConvertError).
    void setFieldText(const QString &text);

    bool Modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    // Drops the typed text: the control shows the field again.
    void Reset();
    // Writes typed text into the record now (focus leaving, Enter); errors go to the handler.
    void UpdateRecord();
    // Runs a control's store of its text: errors go back to the table while it asks for the
    // text (so its Post fails and keeps the record), else to the general error handler.
    void storeGuarded(const std::function<void()> &store);

    // A field character check as the table's field types make it: digits and signs for integers.
    bool IsValidChar(QChar c) const;

    // The edit gate. What a key does before the control sees it: Esc drops the typed text and
    // Enter stores it (Done: the control selects its text), a key that changes the text puts the
    // table into editing (Pass) unless the field can't take it (Refused, with a beep). A
    // multi-line control passes Enter on as a new line; `room` is how many more characters fit,
    // -1 for no limit.
    enum class Key { Pass, Done, Refused };
    Key keyPress(const QKeyEvent *event, bool readOnly, bool multiLine, int room = -1);
    // The same for a control's key event, answered as the control does: true when the control's
    // own handler is to see the key.
    template<typename Control>
    bool passKey(Control *control, QKeyEvent *event, bool multiLine, int room = -1)
    {
        switch (keyPress(event, control->isReadOnly(), multiLine, room)) {
        case Key::Done:
            control->selectAll();
            event->accept();
            return false;
        case Key::Refused:
            event->accept();
            return false;
        case Key::Pass:
            break;
        }
        return true;
    }
    // A text the control took without a keystroke (a paste, a drop) or after one, checked as
    // typing is. Refused: `revert` puts the last accepted text back. Taken while not editing:
    // the table goes into editing, which reloads the field, and `reapply` puts the text back in.
    bool acceptChange(const QString &edited,
                      bool multiLine,
                      const std::function<void()> &revert,
                      const std::function<void()> &reapply);
    // The focus left the control: typed text goes into the record, unless a menu took the focus.
    void focusLeft(Qt::FocusReason reason);

signals:
    void dataChange();    // show the field's text again
    void editingChange(); // the table opened, closed, or went in or out of editing
    void updateData();    // write the typed text into the field now
    void refused();       // a key or a change was refused

private:
    void refuse();
    void onDataChange(const QString &fieldName);
    void onStateChange();
    void onUpdateData();

    QPointer<TDataSource> m_source;
    QString m_fieldName;
    bool m_modified = false;
    bool m_answeringTable = false;
    QMetaObject::Connection m_data, m_state, m_update;
};

// Runs a piece of control code under the general error handler: no exception may leave a slot or
// an event handler.
void runGuarded(const std::function<void()> &code);
