#pragma once
// Sitting a test in the test window as a student does: with the mouse, on what is on screen.

#include "formcontrols.h"
#include "forms/tform1.h"

#include <QRadioButton>
#include <QTest>

// Shown in its window (which itself may not be on screen yet).
inline bool visible(QWidget *w)
{
    return w->isVisibleTo(w->window());
}

// Answers one question: checks the radio button of `choice` (0..3, -1 = none) with the mouse,
// then presses whichever of "Далее" and "Результат" is on screen.
inline void answer(TForm1 &form, int choice)
{
    const StudentControls ui(&form);
    QRadioButton *radios[] = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
    if (choice >= 0) {
        QTest::mouseClick(radios[choice], Qt::LeftButton);
    }
    QTest::mouseClick(visible(ui.Button1) ? ui.Button1 : ui.Button2, Qt::LeftButton);
}
