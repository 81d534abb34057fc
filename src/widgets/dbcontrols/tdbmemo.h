#pragma once
// TDBMemo: a multi-line text bound to one field of its table's current record; it behaves as
// TDBEdit does, but Enter makes a new line and there is no length limit. Line breaks are CR LF in
// the field and in Text().

#include "fielddatalink.h"

#include <QPlainTextEdit>

class TDBMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ DataField WRITE setDataField)
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE setReadOnly)

public:
    explicit TDBMemo(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_link.DataSource(); }
    void setDataSource(TDataSource *source);
    QString DataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name);

    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // The field text as shown, typed text included, line breaks as CR LF.
    QString Text() const;

    TFieldDataLink *dataLink() { return &m_link; }

    // Field text with CR LF <-> the control's text with LF.
    static QString toDisplay(const QString &fieldText);
    static QString fromDisplay(const QString &shown);
    // A memo control's whole text with LF line breaks, every character kept: toPlainText would
    // turn no-break spaces into spaces.
    static QString plainText(const QPlainTextEdit *memo);

signals:
    void beeped(); // a keystroke was refused

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void loadField();
    void updateReadOnly();
    void writeField();
    void onTextChanged();

    TFieldDataLink m_link;
    bool m_readOnly = false;
    bool m_loading = false;
    QString m_shown;    // the field text last loaded
    QString m_lastText; // the control's text before the last user edit
};
