// What a screen reader gets, read through Qt's accessibility interfaces as the platform bridge
// reads them: the test window's tree (a window of panes, named answers, the question, the grade)
// over a whole test walked with the keyboard alone, no text of a hidden control in the tree or in
// an event, and the workbench's fields named uniquely after their labels.

#include "quizfixtures.h"
#include "windowtest.h"

#include "forms/tform1.h"
#include "forms/tform2.h"
#include "ui_tform1.h"
#include "ui_tform2.h"
#include "widgets/accessibility.h"
#include "widgets/application.h"
#include "workbench/workbench.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

QAccessibleInterface *of(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Every interface a client reaches from `root` by walking the children.
void walk(QAccessibleInterface *root, QList<QAccessibleInterface *> &reached)
{
    reached.append(root);
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i)) {
            walk(child, reached);
        }
    }
}

QList<QAccessibleInterface *> tree(QWidget *window)
{
    QList<QAccessibleInterface *> reached;
    walk(of(window), reached);
    return reached;
}

bool inTree(QWidget *window, QObject *object)
{
    for (QAccessibleInterface *iface : tree(window)) {
        if (iface->object() == object) {
            return true;
        }
    }
    return false;
}

// The names of the accessible ancestors of `widget`, nearest first.
QStringList ancestorNames(QWidget *widget)
{
    QStringList names;
    for (QAccessibleInterface *iface = of(widget)->parent(); iface; iface = iface->parent()) {
        names.append(iface->text(QAccessible::Name));
    }
    return names;
}

QWidget *focused()
{
    return QApplication::focusWidget();
}

} // namespace

class TestAccessibility : public WindowTest
{
    Q_OBJECT

public:
    TestAccessibility()
        : WindowTest({.ownSettings = true, .answersRequired = false}) // the recent tests
    {}

private slots:
    // The window is a window, its panels panes, and no hidden control is reachable or says
    // anything: the correct-answer flags, the counters, the marker file's text.
    void testWindowTree()
    {
        TestDir dir({.topic = QStringLiteral("Дроби"), .questions = 2, .correct = 1});
        TForm1 form;
        QVERIFY(showExposed(&form));
        Ui::TForm1 &ui = *form.ui();
        QTest::mouseClick(ui.Button4, Qt::LeftButton);

        QAccessibleInterface *window = of(&form);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Дроби"));
        for (TPanel *panel : {ui.Panel1, ui.Panel2, ui.Panel3, ui.Panel5}) {
            QCOMPARE(of(panel)->role(), QAccessible::Pane);
        }
        QCOMPARE(of(ui.GroupBox1)->role(), QAccessible::Grouping);

        const QList<QAccessibleInterface *> reached = tree(&form);
        for (QAccessibleInterface *iface : reached) {
            auto *widget = qobject_cast<QWidget *>(iface->object());
            if (widget) {
                QVERIFY2(!widget->isHidden(), qPrintable(widget->objectName()));
            }
            QVERIFY(iface->role() != QAccessible::Border); // a frame is a window to a client
        }
        // The flags of the question on screen ("0", "1", "0", "0"), the counters, the marker.
        const QList<QWidget *> hidden{ui.DBEdit2,
                                      ui.DBEdit3,
                                      ui.DBEdit4,
                                      ui.DBMemo6,
                                      ui.DBEdit6,
                                      ui.DBEdit1,
                                      ui.DBEdit5,
                                      ui.Edit1,
                                      ui.Edit2,
                                      ui.Edit3,
                                      ui.Memo1};
        QCOMPARE(ui.DBEdit3->text(), QStringLiteral("1"));
        for (QWidget *widget : hidden) {
            QVERIFY2(!inTree(&form, widget), qPrintable(widget->objectName()));
            QAccessibleInterface *iface = of(widget);
            for (QAccessible::Text t :
                 {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
                QCOMPARE(iface->text(t), QString());
            }
            QCOMPARE(iface->textInterface(), nullptr);
            QVERIFY(iface->state().invisible);
        }

        // A new question changes the hidden flags; their interfaces still say nothing, and
        // without a text interface the platform bridge passes on none of their text events.
        QTest::mouseClick(ui.RadioButton2, Qt::LeftButton);
        QTest::mouseClick(ui.Button1, Qt::LeftButton);
        QCOMPARE(ui.DBMemo1->Text(), QStringLiteral("Вопрос номер 2?"));
        QCOMPARE(ui.DBEdit3->text(), QStringLiteral("1"));
        for (QWidget *widget : hidden) {
            QCOMPARE(of(widget)->text(QAccessible::Name), QString());
            QCOMPARE(of(widget)->textInterface(), nullptr);
            QCOMPARE(of(widget)->valueInterface(), nullptr);
        }
    }

    // A test sat with the keyboard alone, as a screen reader user sits it: each control the
    // focus reaches is named; each new question renames the answer group the focus enters; the
    // grade comes with the focused button and is in the tree.
    void keyboardWalk()
    {
        TestDir dir({.topic = QStringLiteral("Дроби")});
        TForm1 form;
        QVERIFY(showActive(&form));
        Ui::TForm1 &ui = *form.ui();

        QCOMPARE(focused(), ui.Button4);
        QCOMPARE(of(focused())->text(QAccessible::Name), QStringLiteral("Начать тестирование"));
        QVERIFY(ancestorNames(ui.Button4).contains(ui.Label3->text()));
        QCOMPARE(of(ui.Edit4)->text(QAccessible::Name), ui.Edit4->text());
        QTest::keyClick(focused(), Qt::Key_Space);

        const int choices[] = {0, 1, 0}; // answers 1, 2, 1: two of three right
        for (int q = 1; q <= 3; ++q) {
            const QString question = QStringLiteral("Вопрос номер %1?").arg(q);
            // From the button outside, the focus enters the group named by the question: a
            // screen reader says the question, then the first answer.
            QCOMPARE(focused(), ui.RadioButton1);
            QCOMPARE(ancestorNames(focused()).first(), QStringLiteral("Вопрос: ") + question);
            QCOMPARE(of(ui.DBMemo1)->text(QAccessible::Name), QStringLiteral("Вопрос"));
            QCOMPARE(of(ui.DBMemo1)->relations(QAccessible::Label).value(0).first->object(),
                     ui.Label1);
            QCOMPARE(of(ui.DBMemo1)->textInterface()->text(0, question.size()), question);
            QRadioButton *radios[]
                = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
            TDBMemo *memos[] = {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
            for (int a = 0; a < 4; ++a) {
                const QString answer = QStringLiteral("Ответ %1 на вопрос %2").arg(a + 1).arg(q);
                QCOMPARE(of(radios[a])->role(), QAccessible::RadioButton);
                QCOMPARE(of(radios[a])->text(QAccessible::Name),
                         QStringLiteral("Выбрать: ") + answer);
                QCOMPARE(of(memos[a])->text(QAccessible::Name),
                         QStringLiteral("Ответ %1").arg(a + 1));
            }
            // Choose: Space on the first answer, an arrow on to the next.
            QTest::keyClick(focused(), Qt::Key_Space);
            for (int a = 0; a < choices[q - 1]; ++a) {
                QTest::keyClick(focused(), Qt::Key_Right);
            }
            QVERIFY(radios[choices[q - 1]]->isChecked());
            QCOMPARE(focused(), radios[choices[q - 1]]);
            QVERIFY(of(focused())->state().checked);
            // Tab on to "Далее" or "Результат": every control on the way is named.
            QPushButton *next = q < 3 ? ui.Button1 : ui.Button2;
            for (int step = 0; step < 12 && focused() != next; ++step) {
                QTest::keyClick(focused(), Qt::Key_Tab);
                QVERIFY2(!of(focused())->text(QAccessible::Name).isEmpty(),
                         qPrintable(focused()->objectName()));
                QVERIFY(!Accessibility::isConcealed(focused()));
            }
            QCOMPARE(focused(), next);
            QCOMPARE(of(next)->text(QAccessible::Name), next->text());
            QTest::keyClick(focused(), Qt::Key_Space);
        }

        QCOMPARE(focused(), ui.Button5);
        const QString grade = ui.Panel4->caption();
        QVERIFY(grade.startsWith(QStringLiteral("Вы ответили на оценку")));
        QCOMPARE(of(focused())->text(QAccessible::Name), QStringLiteral("Пройти тест повторно"));
        QCOMPARE(of(focused())->text(QAccessible::Description), grade);
        QVERIFY(inTree(&form, ui.Panel4));
        QCOMPARE(of(ui.Panel4)->text(QAccessible::Name), grade);
        QVERIFY(!inTree(&form, ui.Panel3));

        // Again from the start: the start screen is back in the tree, the result gone.
        QTest::keyClick(focused(), Qt::Key_Space);
        QCOMPARE(focused(), ui.Button4);
        QVERIFY(!inTree(&form, ui.Panel4));
        QVERIFY(inTree(&form, ui.Panel5));
    }

    // The workbench's question editor: every field has a name of its own after the label beside
    // it, the toolbar's buttons say what they do, and F7 takes the focus to the named list of
    // findings.
    void workbenchFields()
    {
        TestDir dir({.topic = QStringLiteral("Дроби")});
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QuestionEditor &editor = *workbench.editor();

        QCOMPARE(of(&workbench)->role(), QAccessible::Window);
        const QMap<QWidget *, QString> labelled{
            {editor.topicEdit(), QStringLiteral("Тема теста")},
            {editor.textEdit(), QStringLiteral("Текст вопроса")},
            {editor.answerEdit(0), QStringLiteral("Ответ 1")},
            {editor.answerEdit(3), QStringLiteral("Ответ 4")},
            {editor.correctButton(0), QStringLiteral("Правильный ответ 1")},
            {editor.correctButton(3), QStringLiteral("Правильный ответ 4")},
            {editor.list(), QStringLiteral("Вопросы теста")},
        };
        for (auto it = labelled.cbegin(); it != labelled.cend(); ++it) {
            QCOMPARE(of(it.key())->text(QAccessible::Name), it.value());
        }
        // The labels beside the fields are their labels in the tree too.
        for (QWidget *field : {static_cast<QWidget *>(editor.topicEdit()),
                               static_cast<QWidget *>(editor.textEdit()),
                               static_cast<QWidget *>(editor.answerEdit(1))}) {
            QCOMPARE(of(field)->relations(QAccessible::Label).size(), 1);
        }
        // Every control the keyboard reaches: named, and each name once.
        QStringList names;
        for (QAccessibleInterface *iface : tree(&workbench)) {
            auto *widget = qobject_cast<QWidget *>(iface->object());
            if (!widget || widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(&workbench)
                || iface->role() == QAccessible::Window) {
                continue;
            }
            const QString name = iface->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.append(name);
        }
        QVERIFY(names.size() >= 12);
        auto *toolbar = workbench.findChild<QToolBar *>(QStringLiteral("questionToolbar"));
        QVERIFY(toolbar);
        QCOMPARE(of(toolbar)->role(), QAccessible::ToolBar);
        const QList<QToolButton *> buttons = toolbar->findChildren<QToolButton *>();
        QVERIFY(buttons.size() >= 6);
        for (QToolButton *button : buttons) {
            if (!button->isVisibleTo(toolbar)) {
                continue;
            }
            const QString name = of(button)->text(QAccessible::Name);
            QVERIFY2(name.size() > 6 && !name.contains(QLatin1Char('&')), qPrintable(name));
            QVERIFY(!button->toolTip().isEmpty());
        }

        editor.answerEdit(1)->setFocus();
        QTest::keyClick(editor.answerEdit(1), Qt::Key_F7);
        QCOMPARE(focused(), workbench.findings());
        QCOMPARE(of(workbench.findings())->text(QAccessible::Name),
                 QStringLiteral("Замечания проверки"));
        QVERIFY(workbench.findings()->count() > 0);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
