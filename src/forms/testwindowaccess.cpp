#include "testwindowaccess.h"

#include "tform1.h"
#include "ui_tform1.h"

#include "widgets/accessibility.h"

#include <QEvent>

namespace TestWindowAccess {

namespace {

QString memoText(const QPlainTextEdit *memo)
{
    return memo->toPlainText().simplified();
}

// The result pane's caption, the grade, goes with the button shown beside it.
class GradeFollower : public QObject
{
public:
    GradeFollower(TPanel *result, QWidget *button)
        : QObject(button)
        , m_result(result)
        , m_button(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::ShowToParent) {
            m_button->setAccessibleDescription(m_result->caption());
        }
        return false;
    }

private:
    TPanel *m_result;
    QWidget *m_button;
};

} // namespace

void describe(TForm1 &form)
{
    Ui::TForm1 &ui = *form.ui();
    Accessibility::setRole(&form, QAccessible::Window);
    Accessibility::concealHiddenText(&form);

    ui.Label1->setBuddy(ui.DBMemo1); // "Вопрос"
    ui.Edit4->setAccessibleName(ui.Edit4->text());
    ui.Panel5->setAccessibleName(ui.Label3->text());

    // The question names the answer group: moving into it, a screen reader says the question
    // before the first answer, on every new question.
    ui.GroupBox1->setAccessibleDescription(ui.GroupBox1->title());
    const auto nameGroup = [&ui] {
        ui.GroupBox1->setAccessibleName(QStringLiteral("Вопрос: ") + memoText(ui.DBMemo1));
    };
    QObject::connect(ui.DBMemo1, &QPlainTextEdit::textChanged, ui.GroupBox1, nameGroup);
    nameGroup();

    const std::pair<QRadioButton *, TDBMemo *> answers[] = {{ui.RadioButton1, ui.DBMemo2},
                                                            {ui.RadioButton2, ui.DBMemo3},
                                                            {ui.RadioButton3, ui.DBMemo4},
                                                            {ui.RadioButton4, ui.DBMemo5}};
    int number = 0;
    for (const auto &answer : answers) {
        QRadioButton *radio = answer.first;
        TDBMemo *memo = answer.second;
        ++number;
        memo->setAccessibleName(QStringLiteral("Ответ %1").arg(number));
        const auto nameRadio = [radio, memo] {
            radio->setAccessibleName(radio->text() + QStringLiteral(": ") + memoText(memo));
        };
        QObject::connect(memo, &QPlainTextEdit::textChanged, radio, nameRadio);
        nameRadio();
    }

    new GradeFollower(ui.Panel4, ui.Button5);
}

} // namespace TestWindowAccess
