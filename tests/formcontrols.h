#pragma once
// The test window's controls as a test reaches them: by the object names the window gives them,
// never through its generated layout. Works on the test window and on anything laid out like it
// (the workbench's preview).

#include "widgets/dbcontrols/tdbedit.h"
#include "widgets/dbcontrols/tdbmemo.h"
#include "widgets/tgroupbox.h"
#include "widgets/tpanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

struct StudentControls
{
    explicit StudentControls(QWidget *window)
        : m_window(window)
    {}

    template<typename T>
    T *control(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found) {
            QTest::qFail(name, __FILE__, __LINE__);
        }
        return found;
    }

private:
    QWidget *m_window;

public:
    TPanel *Panel1 = control<TPanel>("Panel1");
    TDBEdit *DBEdit1 = control<TDBEdit>("DBEdit1");
    TDBEdit *DBEdit5 = control<TDBEdit>("DBEdit5");
    QLineEdit *Edit1 = control<QLineEdit>("Edit1");
    QLineEdit *Edit2 = control<QLineEdit>("Edit2");
    QLineEdit *Edit3 = control<QLineEdit>("Edit3");
    TPanel *Panel2 = control<TPanel>("Panel2");
    QPushButton *Button1 = control<QPushButton>("Button1");
    QPushButton *Button2 = control<QPushButton>("Button2");
    QPushButton *Button3 = control<QPushButton>("Button3");
    QPushButton *Button5 = control<QPushButton>("Button5");
    QPushButton *Button6 = control<QPushButton>("Button6");
    TPanel *Panel3 = control<TPanel>("Panel3");
    QLabel *Label1 = control<QLabel>("Label1");
    TDBMemo *DBMemo1 = control<TDBMemo>("DBMemo1");
    TGroupBox *GroupBox1 = control<TGroupBox>("GroupBox1");
    QRadioButton *RadioButton1 = control<QRadioButton>("RadioButton1");
    TDBMemo *DBMemo2 = control<TDBMemo>("DBMemo2");
    QRadioButton *RadioButton2 = control<QRadioButton>("RadioButton2");
    TDBMemo *DBMemo3 = control<TDBMemo>("DBMemo3");
    QRadioButton *RadioButton3 = control<QRadioButton>("RadioButton3");
    TDBMemo *DBMemo4 = control<TDBMemo>("DBMemo4");
    QRadioButton *RadioButton4 = control<QRadioButton>("RadioButton4");
    TDBMemo *DBMemo5 = control<TDBMemo>("DBMemo5");
    TDBEdit *DBEdit2 = control<TDBEdit>("DBEdit2");
    TDBEdit *DBEdit3 = control<TDBEdit>("DBEdit3");
    TDBEdit *DBEdit4 = control<TDBEdit>("DBEdit4");
    TDBMemo *DBMemo6 = control<TDBMemo>("DBMemo6");
    TDBEdit *DBEdit6 = control<TDBEdit>("DBEdit6");
    QLabel *Label2 = control<QLabel>("Label2");
    QPlainTextEdit *Memo1 = control<QPlainTextEdit>("Memo1");
    TPanel *Panel4 = control<TPanel>("Panel4");
    TPanel *Panel5 = control<TPanel>("Panel5");
    QLabel *Label3 = control<QLabel>("Label3");
    QLabel *Label4 = control<QLabel>("Label4");
    QLineEdit *Edit4 = control<QLineEdit>("Edit4");
    QPushButton *Button4 = control<QPushButton>("Button4");
};
