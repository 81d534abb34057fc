/*
 * Gives the editor form's controls the names and roles a screen reader announces, without changing
 * their look. describe() ties three labels to their edits as buddies, names the other fields
 * directly and leaves the two navigators to nameButtons(). It dereferences the controls, so the
 * form's interface must be built first. Captions are copied at the time of the call, so a later
 * change of a label does not reach the names made from it.
 */
#include "editoraccess.h"

#include "tform2.h"
#include "ui_tform2.h"

#include "widgets/accessibility.h"

#include <QToolButton>

namespace EditorAccess {

namespace {

// What each navigator button does, in words: its face is a glyph.
void nameButtons(TDBNavigator *navigator, const QString &table)
{
    const std::pair<TDBNavigator::TNavigateBtn, const char *> names[] = {
        {TDBNavigator::nbFirst, "первая запись"},
        {TDBNavigator::nbPrior, "предыдущая запись"},
        {TDBNavigator::nbNext, "следующая запись"},
        {TDBNavigator::nbLast, "последняя запись"},
        {TDBNavigator::nbInsert, "вставить запись"},
        {TDBNavigator::nbDelete, "удалить запись"},
        {TDBNavigator::nbEdit, "изменить запись"},
        {TDBNavigator::nbPost, "сохранить запись"},
        {TDBNavigator::nbCancel, "отменить изменения"},
    };
    navigator->setAccessibleName(table);
    Accessibility::setRole(navigator, QAccessible::ToolBar);
    for (const auto &[kind, name] : names) {
        // The table's name comes first because both navigators have the same buttons: "Вопросы:
        // первая запись" and "Заголовок теста: первая запись" stay distinct.
        navigator->button(kind)->setAccessibleName(table + QStringLiteral(": ")
                                                   + QString::fromUtf8(name));
    }
}

} // namespace

void describe(TForm2 &form)
{
    Ui::TForm2 &ui = *form.ui();
    ui.Label2->setBuddy(ui.DBEdit5); // "Тема теста"
    ui.Label3->setBuddy(ui.DBEdit6); // "Кол-во вопросов в данном тесте"
    ui.Label7->setBuddy(ui.DBEdit7); // "№ вопр"
    ui.DBMemo1->setAccessibleName(QStringLiteral("Текст вопроса"));
    ui.DBCtrlGrid1->setAccessibleName(QStringLiteral("Вопросы теста"));
    Accessibility::setRole(ui.DBCtrlGrid1, QAccessible::Pane);

    // Answers and their flags in the order they stand, top to bottom.
    const std::pair<QWidget *, QWidget *> answers[] = {{ui.DBMemo2, ui.DBEdit1},
                                                       {ui.DBMemo4, ui.DBEdit3},
                                                       {ui.DBMemo3, ui.DBEdit2},
                                                       {ui.DBMemo5, ui.DBMemo6}};
    // Numbers follow the array, not the control names: DBMemo4 with DBEdit3 is answer 2.
    // Reordering the pairs renumbers what is read out.
    int number = 0;
    for (const auto &[answer, flag] : answers) {
        ++number;
        answer->setAccessibleName(QStringLiteral("Ответ %1").arg(number));
        // Both captions go in through one arg() call, so a percent sequence inside the first is
        // not taken as the place for the second.
        flag->setAccessibleName(QStringLiteral("Ответ %1 верный (%2, %3)")
                                    .arg(number)
                                    .arg(ui.Label6->text().trimmed(), ui.Label5->text().trimmed()));
    }
    ui.DBEdit4->setAccessibleName(
        QStringLiteral("Последний вопрос (%1, %2)")
            .arg(ui.Label4->text().trimmed(), ui.Label1->text().trimmed()));

    nameButtons(ui.DBNavigator2, QStringLiteral("Заголовок теста"));
    nameButtons(ui.DBNavigator1, QStringLiteral("Вопросы"));
}

} // namespace EditorAccess
