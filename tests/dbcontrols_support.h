#pragma once
// Helpers of the data-aware control tests: answering a modal message box from inside its own
// event loop, and a small table of records written to a file and opened again.

#include "tables/clientdataset.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Answers the next message box with `button`. Polls from the box's own event loop; after a few
// seconds without a box it closes whatever modal window is open, so a test can't hang.
class MessageBoxAnswer : public QObject
{
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button)
        : m_button(button)
    {
        m_clock.start();
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
        m_timer.start();
    }

    bool answered = false;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;

private:
    void poll()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            answered = true;
            m_timer.stop();
            if (QAbstractButton *b = box->button(m_button)) {
                b->click();
            } else {
                box->reject();
            }
            return;
        }
        if (m_clock.elapsed() > 5000) {
            m_timer.stop();
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        }
    }

    QMessageBox::StandardButton m_button;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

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
