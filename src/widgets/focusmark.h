#pragma once
// FocusMark: a ring around the control that has the focus in one window, so the focus is always
// in sight: also on read-only memos, which show no caret, and on buttons whose style marks the
// focus in a colour lost on a blue strip or not at all until a key is pressed. Two pixels of the
// window text colour just outside the control; it takes no clicks and no focus.

#include <QPointer>
#include <QWidget>

class FocusMark : public QWidget
{
    Q_OBJECT

public:
    // Marks the focused control of `window` from now on; the mark lives as long as the window.
    static FocusMark *install(QWidget *window);

    static constexpr int Width = 2;

    QWidget *target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusMark(QWidget *window);
    void follow();
    void place();

    QWidget *m_window;
    QPointer<QWidget> m_target;
};
