#pragma once
// The two forms' controls as a test reaches them: by the object names the forms give them, never
// through their generated layouts. Each name must stand for one control of the window: the
// question grid's copies of its panel carry no names, and a window's own windows (the editor
// under the test window) are not searched.

#include "forms/tform2.h"
#include "widgets/dbcontrols/tdbctrlgrid.h"
#include "widgets/dbcontrols/tdbedit.h"
#include "widgets/dbcontrols/tdbmemo.h"
#include "widgets/dbcontrols/tdbnavigator.h"
#include "widgets/tgroupbox.h"
#include "widgets/tpanel.h"
#include "widgets/tsplitter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

class NamedControls
{
protected:
    explicit NamedControls(QWidget *root)
        : m_root(root)
    {}

    // The one control of this kind and name in the root's window; fails the test on none or
    // on several.
    template<typename T>
    T *control(const char *name) const
    {
        const QString wanted = QLatin1String(name);
        T *found = nullptr;
        int count = 0;
        for (T *candidate : m_root->findChildren<T *>(wanted)) {
            if (candidate->window() == m_root->window()) {
                found = candidate;
                ++count;
            }
        }
        if (count != 1) {
            QTest::qFail(qPrintable(QStringLiteral("%1 controls named %2").arg(count).arg(wanted)),
                         __FILE__,
                         __LINE__);
            return nullptr;
        }
        return found;
    }

private:
    QWidget *m_root;
};

// The test window, or anything laid out like it (the workbench's preview).
struct StudentControls : NamedControls
{
    explicit StudentControls(QWidget *window)
        : NamedControls(window)
    {}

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

// The editor form; its controls are made first if it was never shown. DBEdit7 and DBMemo1 are
// the question grid's current record's panel: the live controls the grid's copies show.
struct EditorControls : NamedControls
{
    explicit EditorControls(TForm2 *form)
        : NamedControls((form->setUpControls(), form))
    {}

    TPanel *Panel1 = control<TPanel>("Panel1");
    QLabel *Label2 = control<QLabel>("Label2");
    TDBEdit *DBEdit5 = control<TDBEdit>("DBEdit5");
    QLabel *Label3 = control<QLabel>("Label3");
    TDBEdit *DBEdit6 = control<TDBEdit>("DBEdit6");
    TDBNavigator *DBNavigator2 = control<TDBNavigator>("DBNavigator2");
    TGroupBox *GroupBox2 = control<TGroupBox>("GroupBox2");
    TPanel *Panel2 = control<TPanel>("Panel2");
    TDBNavigator *DBNavigator1 = control<TDBNavigator>("DBNavigator1");
    TDBCtrlGrid *DBCtrlGrid1 = control<TDBCtrlGrid>("DBCtrlGrid1");
    QLabel *Label7 = control<QLabel>("Label7");
    TDBEdit *DBEdit7 = control<TDBEdit>("DBEdit7");
    TDBMemo *DBMemo1 = control<TDBMemo>("DBMemo1");
    TSplitter *Splitter1 = control<TSplitter>("Splitter1");
    TGroupBox *GroupBox1 = control<TGroupBox>("GroupBox1");
    QLabel *Label5 = control<QLabel>("Label5");
    QLabel *Label6 = control<QLabel>("Label6");
    TDBEdit *DBEdit1 = control<TDBEdit>("DBEdit1");
    TDBMemo *DBMemo2 = control<TDBMemo>("DBMemo2");
    TDBEdit *DBEdit3 = control<TDBEdit>("DBEdit3");
    TDBMemo *DBMemo4 = control<TDBMemo>("DBMemo4");
    TDBEdit *DBEdit2 = control<TDBEdit>("DBEdit2");
    TDBMemo *DBMemo3 = control<TDBMemo>("DBMemo3");
    TDBMemo *DBMemo6 = control<TDBMemo>("DBMemo6");
    TDBMemo *DBMemo5 = control<TDBMemo>("DBMemo5");
    QLabel *Label1 = control<QLabel>("Label1");
    QLabel *Label4 = control<QLabel>("Label4");
    TDBEdit *DBEdit4 = control<TDBEdit>("DBEdit4");
};
