#pragma once
// TDBEdit: a single-line edit bound to one field of its table's current record. It shows the
// field's text and follows every move and state change; the first keystroke puts the table into
// editing, typed text stays in the control until the record is stored, the focus leaves or Enter
// is pressed, and Esc puts the field's text back. A string field limits the length.

#include "fielddatalink.h"

#include <QLineEdit>

class TDBEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ DataField WRITE setDataField)
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE setReadOnly)

public:
    explicit TDBEdit(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_link.DataSource(); }
    void setDataSource(TDataSource *source);
    QString DataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name);

    // The user's setting; the edit is read-only also while its field can't be written.
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // The field text as shown, typed text included.
    QString Text() const;

    TFieldDataLink *dataLink() { return &m_link; }

signals:
    void beeped(); // a keystroke was refused

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void loadField();
    void updateReadOnly();
    void writeField();
    void onTextEdited(const QString &text);

    TFieldDataLink m_link;
    bool m_readOnly = false;
    bool m_loading = false;
    QString m_shown;    // the field text last loaded
    QString m_lastText; // the text before the last user edit, for refusing a paste
};
