// What a screen reader gets, read through Qt's accessibility interfaces and the events the
// platform bridge passes on, as it reads them: the test window's tree (a window of panes, named
// answers, the question, the grade) over a whole test walked with the keyboard alone, the keys a
// blind student uses, no text of a hidden control in the tree or in an event; the workbench's
// fields named uniquely after their labels, its right answer, lists, dialogs and access keys.

#include "quizfixtures.h"
#include "windowtest.h"

#include "testwindowdriver.h"

#include "formcontrols.h"
#include "forms/questionpreview.h"
#include "forms/studentdialog.h"
#include "forms/tform1.h"
#include "forms/tform2.h"
#include "quiz/testoptions.h"
#include "widgets/accessibility.h"
#include "widgets/application.h"
#include "workbench/resultsview.h"
#include "workbench/startpage.h"
#include "workbench/testoptionsdialog.h"
#include "workbench/workbench.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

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

// The widgets the focus comes to while it lives, in order: each is said by a screen reader.
class FocusTrail : public QObject
{
public:
    FocusTrail() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            stops.append(static_cast<QWidget *>(watched));
        }
        return false;
    }
    QList<QWidget *> stops;
};

// What a screen reader says of the focused control: its name and, after it, its description.
QString said()
{
    QAccessibleInterface *iface = of(focused());
    return iface->text(QAccessible::Name) + QLatin1Char('|')
           + iface->text(QAccessible::Description);
}

// The notifications shown in `window`, as a screen reader finds them (it says one as it
// appears).
QStringList notices(QWidget *window)
{
    QStringList shown;
    for (QAccessibleInterface *iface : tree(window)) {
        if (iface->role() == QAccessible::Notification && !iface->state().invisible) {
            shown.append(iface->text(QAccessible::Name));
        }
    }
    return shown;
}

// The item a screen reader takes as focused in the list `view`: the list's focus child, focused
// and selected; null when there is none.
QAccessibleInterface *focusedItem(QWidget *view)
{
    QAccessibleInterface *item = of(view)->focusChild();
    return item && item->state().focused && item->state().selected ? item : nullptr;
}

// The access key of a text ("Alt+О" for "Вопр&осы"), empty for none.
QString accessKey(const QString &text)
{
    return QKeySequence::mnemonic(text).toString();
}

// Every access key in use in `window` as it stands: its labels' (those with a field to go to),
// its buttons', its group boxes', its menu bar's; and within each menu, its items'. Returns the
// clashes, "key: text, text".
QStringList accessKeyClashes(QWidget *window)
{
    QStringList clashes;
    const auto check = [&clashes](const QList<std::pair<QString, QString>> &used) {
        QMap<QString, QStringList> byKey;
        for (const auto &[key, text] : used) {
            if (!key.isEmpty()) {
                byKey[key].append(text);
            }
        }
        for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
            if (it.value().size() > 1) {
                clashes.append(it.key() + QStringLiteral(": ")
                               + it.value().join(QStringLiteral(", ")));
            }
        }
    };
    QList<std::pair<QString, QString>> used;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window) {
            continue;
        }
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy()) {
            text = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = button->text();
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            text = group->title();
        } else if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            for (QAction *menu : bar->actions()) {
                used.append({accessKey(menu->text()), menu->text()});
                if (menu->menu()) {
                    QList<std::pair<QString, QString>> items;
                    for (QAction *item : menu->menu()->actions()) {
                        items.append({accessKey(item->text()), item->text()});
                    }
                    check(items);
                }
            }
        }
        used.append({accessKey(text), text});
    }
    check(used);
    return clashes;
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
        const StudentControls ui(&form);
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
        const StudentControls ui(&form);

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
            // One Tab from the chosen answer on to "Далее" or "Результат"; the answers' texts
            // stand before the choice, not between it and the button.
            QPushButton *next = q < 3 ? ui.Button1 : ui.Button2;
            QTest::keyClick(focused(), Qt::Key_Tab);
            QCOMPARE(focused(), next);
            QCOMPARE(of(next)->text(QAccessible::Name), next->text());
            // Back on the answer, and the other way round: Shift+Tab reads the answers' texts,
            // every control on the way named.
            QTest::keyClick(focused(), Qt::Key_Backtab);
            QCOMPARE(focused(), radios[choices[q - 1]]);
            for (int step = 0; step < 5; ++step) {
                QTest::keyClick(focused(), Qt::Key_Backtab);
                QVERIFY2(!of(focused())->text(QAccessible::Name).isEmpty(),
                         qPrintable(focused()->objectName()));
                QVERIFY(!Accessibility::isConcealed(focused()));
            }
            QCOMPARE(focused(), ui.DBMemo1);
            for (int step = 0; step < 6 && focused() != radios[choices[q - 1]]; ++step) {
                QTest::keyClick(focused(), Qt::Key_Tab);
            }
            QCOMPARE(focused(), radios[choices[q - 1]]);
            // Enter on the chosen answer goes on, as the button would.
            QTest::keyClick(focused(), Qt::Key_Return);
        }

        QCOMPARE(focused(), ui.Button5);
        const QString grade = ui.Panel4->caption();
        QCOMPARE(grade, QStringLiteral("Вы ответили на оценку - 2")); // 2 of 3
        QCOMPARE(of(focused())->text(QAccessible::Name), QStringLiteral("Пройти тест повторно"));
        QCOMPARE(of(focused())->text(QAccessible::Description), QStringLiteral("Оценка 2"));
        QVERIFY(inTree(&form, ui.Panel4));
        QCOMPARE(of(ui.Panel4)->text(QAccessible::Name), QStringLiteral("Оценка 2"));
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
            {editor.answerEdit(0), QStringLiteral("Ответ 1, правильный")},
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

    // Up and Down, Left and Right visit the answers in reading order, 1 2 3 4, and go round,
    // whatever the grid; once an answer is chosen the choice goes with the focus, as in any group
    // of radio buttons, and the choice flag follows it.
    void arrowsVisitTheAnswersInOrder_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QList<int>>("visited");
        const QList<int> forward{1, 2, 3, 0, 1};
        const QList<int> backward{3, 2, 1, 0, 3};
        QTest::newRow("Down") << int(Qt::Key_Down) << false << forward;
        QTest::newRow("Right") << int(Qt::Key_Right) << false << forward;
        QTest::newRow("Up") << int(Qt::Key_Up) << false << backward;
        QTest::newRow("Left") << int(Qt::Key_Left) << false << backward;
        QTest::newRow("Down, an answer chosen") << int(Qt::Key_Down) << true << forward;
        QTest::newRow("Up, an answer chosen") << int(Qt::Key_Up) << true << backward;
    }
    void arrowsVisitTheAnswersInOrder()
    {
        QFETCH(int, key);
        QFETCH(bool, chosen);
        QFETCH(QList<int>, visited);
        TestDir dir({.correct = 2});
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        QRadioButton *radios[]
            = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
        QTest::keyClick(focused(), Qt::Key_Space); // "Начать тестирование"
        QCOMPARE(focused(), ui.RadioButton1);
        if (chosen) {
            QTest::keyClick(focused(), Qt::Key_Space);
        }
        for (int at : visited) {
            QTest::keyClick(focused(), Qt::Key(key));
            QCOMPARE(focused(), radios[at]);
            for (int a = 0; a < 4; ++a) {
                QCOMPARE(radios[a]->isChecked(), chosen && a == at);
            }
            QCOMPARE(ui.Edit2->text(),
                     chosen && at == 2 ? QStringLiteral("1") : QStringLiteral("0"));
        }
        QCOMPARE(ui.Edit1->text(), QStringLiteral("1"));
    }

    // Enter on an answer not chosen moves nowhere and says why; on the chosen one it goes on,
    // to the next question or, on the last, to the result.
    void enterOnAnAnswer()
    {
        TestDir dir({.questions = 2});
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        QTest::keyClick(focused(), Qt::Key_Space);
        QTest::keyClick(focused(), Qt::Key_Down);
        QTest::keyClick(focused(), Qt::Key_Return);
        QCOMPARE(ui.Edit1->text(), QStringLiteral("1"));
        QCOMPARE(focused(), ui.RadioButton2);
        QCOMPARE(said(),
                 QStringLiteral(
                     "Выбрать: Ответ 2 на вопрос 1|Ответ не выбран. Выберите его пробелом."));
        QCOMPARE(notices(&form),
                 QStringList{QStringLiteral("Ответ не выбран. Выберите его пробелом.")});
        // Said once, not again on the next visit.
        QTest::keyClick(focused(), Qt::Key_Down);
        QTRY_COMPARE(of(ui.RadioButton2)->text(QAccessible::Description), QString());
        QCOMPARE(notices(&form), QStringList());
        QTest::keyClick(focused(), Qt::Key_Up);
        QCOMPARE(said(), QStringLiteral("Выбрать: Ответ 2 на вопрос 1|"));

        QTest::keyClick(focused(), Qt::Key_Space);
        QTest::keyClick(focused(), Qt::Key_Enter); // the keypad's
        QCOMPARE(ui.Edit1->text(), QStringLiteral("2"));
        QCOMPARE(focused(), ui.RadioButton1);
        QTest::keyClick(focused(), Qt::Key_Space);
        QTest::keyClick(focused(), Qt::Key_Return);
        QVERIFY(visible(ui.Panel4));
    }

    // The grade is heard as the result appears, with the retake button or without it: the
    // control that takes the focus carries it in clean words, and Tab still finds it.
    void gradeHeardWhateverTheOptions_data()
    {
        QTest::addColumn<bool>("retake");
        QTest::addColumn<int>("right"); // of 3
        QTest::addColumn<QString>("grade");
        QTest::newRow("retake") << true << 3 << "Оценка 5";
        QTest::newRow("no retake") << false << 3 << "Оценка 5";
        QTest::newRow("no retake, a low grade") << false << 1 << "Оценка 2";
    }
    void gradeHeardWhateverTheOptions()
    {
        QFETCH(bool, retake);
        QFETCH(int, right);
        QFETCH(QString, grade);
        TestDir dir;
        dir.write(TestOptions::FileName,
                  TestOptions::serialize({.journal = false, .retake = retake}));
        TForm1 form;
        QVERIFY(showActive(&form));
        const StudentControls ui(&form);
        QTest::keyClick(focused(), Qt::Key_Space);
        FocusTrail trail;
        for (int q = 0; q < 3; ++q) {
            QTest::keyClick(focused(), Qt::Key_Space); // answer 1, the right one
            if (q >= right) {
                QTest::keyClick(focused(), Qt::Key_Down);
            }
            trail.stops.clear();
            QTest::keyClick(focused(), Qt::Key_Return);
        }
        QVERIFY(visible(ui.Panel4));
        // From the last answer straight to the grade: each stop on the way would be said.
        QCOMPARE(trail.stops.size(), 2);
        QCOMPARE(trail.stops.front(), ui.Button2); // Enter goes through "Результат"
        QVERIFY(ui.Panel4->caption().endsWith(grade.back()));
        QWidget *carrier = focused();
        QCOMPARE(carrier, retake ? static_cast<QWidget *>(ui.Button5) : ui.Panel4);
        QCOMPARE(trail.stops.back(), carrier);
        QVERIFY2(said().contains(grade), qPrintable(said()));
        QVERIFY(!said().contains(QLatin1Char('-')));
        QCOMPARE(of(ui.Panel4)->text(QAccessible::Name), grade);
        // Tab goes between what the screen shows, the grade among it.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), ui.Panel4);
        QCOMPARE(ui.Button5->isVisible(), retake);
    }

    // Both programs are "Otsenka" to a screen reader, while the student program keeps its own
    // application name empty for its captions.
    void programName()
    {
        const QString kept = QCoreApplication::applicationName();
        QAccessibleInterface *app = of(qApp);
        QVERIFY(app);
        QCOMPARE(app->role(), QAccessible::Application);
        for (const QString &own : {QStringLiteral("otsenka"), QStringLiteral("Otsenka-editor")}) {
            QCoreApplication::setApplicationName(own);
            QCOMPARE(app->text(QAccessible::Name), QStringLiteral("Otsenka"));
            QCOMPARE(QCoreApplication::applicationName(), own);
        }
        QCoreApplication::setApplicationName(kept);
    }

    // The right answer: said on its answer's field and by the choice, which Tab enters at it;
    // the arrows move through the choice and change nothing; Space and Ctrl+N change it, and
    // Ctrl+Z says what it undid.
    void rightAnswerChangesOnlyOnPurpose()
    {
        TestDir dir({.questions = 2, .correct = 2});
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QuestionEditor &editor = *workbench.editor();
        QUndoStack *undo = editor.undoStack();
        const auto sayRight = [&](int right) {
            for (int a = 0; a < 4; ++a) {
                const QString name = of(editor.answerEdit(a))->text(QAccessible::Name);
                QCOMPARE(name,
                         QStringLiteral("Ответ %1").arg(a + 1)
                             + (a == right ? QStringLiteral(", правильный") : QString()));
                QCOMPARE(of(editor.correctButton(a))->state().checked, a == right);
            }
        };
        sayRight(2);

        editor.answerEdit(3)->setFocus();
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), editor.correctButton(2));
        // How to change it, not a claim that this one is right.
        QCOMPARE(said(), QStringLiteral("Правильный ответ 3|Сделать правильным: пробел или Ctrl+3"));
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
            QTest::keyClick(focused(), key);
        }
        QCOMPARE(focused(), editor.correctButton(3)); // 3 4 1 2 1 4
        QCOMPARE(undo->count(), 0);
        QVERIFY(!workbench.isModified());
        sayRight(2);
        // Out and back in: the right answer again, not the one last visited.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QTest::keyClick(focused(), Qt::Key_Backtab);
        QCOMPARE(focused(), editor.correctButton(2));

        QTest::keyClick(focused(), Qt::Key_Up);
        QTest::keyClick(focused(), Qt::Key_Space);
        QCOMPARE(undo->count(), 1);
        sayRight(1);
        QTest::keyClick(focused(), Qt::Key_4, Qt::ControlModifier);
        sayRight(3);
        QCOMPARE(undo->count(), 2);
        // The focused choice is not the one changed: what changed is said.
        QCOMPARE(notices(&workbench), QStringList{QStringLiteral("Правильный ответ: 4")});

        QTest::keyClick(focused(), Qt::Key_Z, Qt::ControlModifier);
        sayRight(1);
        QCOMPARE(said(),
                 QStringLiteral(
                     "Правильный ответ 2|Отменено: выбор правильного ответа 4 в вопросе 1"));
        QTest::keyClick(focused(), Qt::Key_Y, Qt::ControlModifier);
        sayRight(3);
        QCOMPARE(said(),
                 QStringLiteral(
                     "Правильный ответ 2|Повторено: выбор правильного ответа 4 в вопросе 1"));
        // Tab back into the choice after leaving it: at the answer now right; the one that
        // said what was undone says its usual words again.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QTest::keyClick(focused(), Qt::Key_Backtab);
        QCOMPARE(focused(), editor.correctButton(3));
        QVERIFY(of(focused())->state().checked);
        QTRY_COMPARE(of(editor.correctButton(1))->text(QAccessible::Description),
                     QStringLiteral("Сделать правильным: пробел или Ctrl+2"));
    }

    // A question added from its own text field: the focus stays, and the field says which
    // question it now holds.
    void addedQuestionHeard()
    {
        TestDir dir({.questions = 2});
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QuestionEditor &editor = *workbench.editor();
        editor.textEdit()->setFocus();
        QCOMPARE(of(editor.textEdit())->text(QAccessible::Description),
                 QStringLiteral("Вопрос 1 из 2"));
        QTest::keyClick(focused(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(focused(), editor.textEdit());
        QCOMPARE(editor.currentRow(), 1);
        QCOMPARE(said(), QStringLiteral("Текст вопроса|Вопрос 2 из 3"));
        QCOMPARE(notices(&workbench), QStringList{QStringLiteral("Вопрос 2 из 3")});
        QTest::keyClick(focused(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(said(), QStringLiteral("Текст вопроса|Вопрос 3 из 4"));
        QCOMPARE(notices(&workbench), QStringList{QStringLiteral("Вопрос 3 из 4")});
    }

    // F7: the focus on the first finding, announced as the list's focused item, so Down reads
    // the second; the grade table after it is text the keyboard reaches and reads.
    void findingsFocusedAtTheFirst()
    {
        TestDir dir({.questions = 3});
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QuestionEditor &editor = *workbench.editor();
        // Two findings: the question's text and its second answer left empty.
        editor.textEdit()->setPlainText(QString());
        editor.answerEdit(1)->setPlainText(QString());
        for (int round = 0; round < 2; ++round) { // again after the list had an item current
            editor.answerEdit(1)->setFocus();
            QTest::keyClick(focused(), Qt::Key_F7);
            QListWidget *findings = workbench.findings();
            QCOMPARE(focused(), findings);
            QVERIFY(findings->count() >= 2);
            QCOMPARE(findings->currentRow(), 0);
            QAccessibleInterface *item = focusedItem(findings);
            QVERIFY(item);
            QCOMPARE(item->text(QAccessible::Name), findings->item(0)->text());
            QTest::keyClick(findings, Qt::Key_Down);
            QCOMPARE(findings->currentRow(), 1);
        }

        QPlainTextEdit *grades = workbench.gradeTable();
        QVERIFY(grades->isVisibleTo(&workbench));
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), grades);
        QAccessibleTextInterface *text = of(grades)->textInterface();
        QVERIFY(text);
        QVERIFY(text->text(0, text->characterCount()).startsWith(QStringLiteral("Верных ответов")));
        QCOMPARE(of(grades)->text(QAccessible::Name), QStringLiteral("Оценки"));
    }

    // The start page's recent tests: a named list whose current test is announced as the focus
    // comes in, as it is for the question list.
    void listsEnteredAtTheirItem()
    {
        TestDir dir({.topic = QStringLiteral("Дроби")});
        StartPage::remember(dir.path());
        Workbench workbench;
        workbench.start(QString());
        QVERIFY(showActive(&workbench));
        auto *recent = workbench.findChild<QListWidget *>(QStringLiteral("recentTests"));
        QVERIFY(recent && recent->isVisible());
        QCOMPARE(of(recent)->text(QAccessible::Name), QStringLiteral("Недавние тесты"));
        QCOMPARE(focused(), recent);
        QAccessibleInterface *item = focusedItem(recent);
        QVERIFY(item);
        QVERIFY(item->text(QAccessible::Name).startsWith(QStringLiteral("Дроби — ")));

        workbench.start(dir.path());
        QuestionEditor &editor = *workbench.editor();
        editor.textEdit()->setFocus();
        QTest::keyClick(editor.textEdit(), Qt::Key_Backtab);
        QCOMPARE(focused(), editor.list());
        QVERIFY(focusedItem(editor.list()));
    }

    // The name box: "Начать" is always reached by Tab; pressed with a field empty, it says
    // which, shows it and puts the focus there.
    void nameBoxSaysTheEmptyField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("message");
        QTest::newRow("both") << ""
                              << ""
                              << "studentName"
                              << "Введите фамилию и имя.";
        QTest::newRow("name") << " "
                              << "7Б"
                              << "studentName"
                              << "Введите фамилию и имя.";
        QTest::newRow("class") << "Оля"
                               << ""
                               << "studentClass"
                               << "Введите класс.";
    }
    void nameBoxSaysTheEmptyField()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, empty);
        QFETCH(QString, message);
        QWidget parent;
        StudentDialog dialog(&parent);
        QVERIFY(showActive(&dialog));
        typeText(dialog.nameEdit(), name);
        QTest::keyClick(focused(), Qt::Key_Tab);
        typeText(dialog.classEdit(), className);
        QTest::keyClick(focused(), Qt::Key_Tab);
        auto *start = dialog.findChild<QPushButton *>(QStringLiteral("startTest"));
        QCOMPARE(focused(), start);
        QTest::keyClick(focused(), Qt::Key_Space);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(focused()->objectName(), empty);
        QCOMPARE(of(focused())->text(QAccessible::Description), message);
        auto *problem = dialog.findChild<QLabel *>(QStringLiteral("problem"));
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), message);
        // Pressed again from the same field: still there; once both are filled, the note goes
        // and Enter starts.
        QTest::keyClick(focused(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(focused()->objectName(), empty);
        dialog.nameEdit()->setText(QStringLiteral("Оля"));
        dialog.classEdit()->setText(QStringLiteral("7Б"));
        QVERIFY(!problem->isVisible());
        QTest::keyClick(focused(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The preview takes the focus on the question, the answers follow it by Tab, and each
    // "Выбрать" is named by its answer.
    void previewReadable()
    {
        TestDir dir({.questions = 2});
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QTest::keyClick(workbench.editor()->textEdit(), Qt::Key_F5, Qt::ShiftModifier);
        auto *preview = workbench.findChild<QuestionPreview *>();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        // The control that has the focus when the window does.
        const StudentControls ui(preview);
        QCOMPARE(preview->focusWidget(), ui.DBMemo1);
        QCOMPARE(of(ui.DBMemo1)->text(QAccessible::Name), QStringLiteral("Вопрос"));
        TDBMemo *memos[] = {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
        QRadioButton *radios[]
            = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4};
        for (int a = 0; a < 4; ++a) {
            QTest::keyClick(preview->focusWidget(), Qt::Key_Tab);
            QCOMPARE(preview->focusWidget(), memos[a]);
            QCOMPARE(of(memos[a])->text(QAccessible::Name), QStringLiteral("Ответ %1").arg(a + 1));
            QCOMPARE(of(radios[a])->text(QAccessible::Name),
                     QStringLiteral("Выбрать: Ответ %1 на вопрос 1").arg(a + 1));
        }
        preview->close();
    }

    // F10 opens the menu bar at its first menu.
    void f10OpensTheMenu()
    {
        TestDir dir;
        Workbench workbench;
        workbench.start(dir.path());
        QVERIFY(showActive(&workbench));
        QTest::keyClick(workbench.editor()->textEdit(), Qt::Key_F10);
        QMenuBar *bar = workbench.menuBar();
        QCOMPARE(bar->activeAction(), bar->actions().first());
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget(), bar->actions().first()->menu());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }

    // Each access key does one thing in a window: every window of both programs, as it
    // stands, and each menu within itself.
    void accessKeysUnique()
    {
        TestDir dir;
        QStringList clashes;
        const auto walk = [&clashes](QWidget *window, const QString &what) {
            for (const QString &clash : accessKeyClashes(window)) {
                clashes.append(what + QStringLiteral(": ") + clash);
            }
        };
        {
            Workbench workbench;
            workbench.start(QString());
            QVERIFY(showExposed(&workbench));
            walk(&workbench, QStringLiteral("start page"));
            workbench.start(dir.path());
            workbench.editor()->showFindings();
            walk(&workbench, QStringLiteral("workbench"));
            QVERIFY(workbench.findings()->isVisible());
        }
        QWidget parent;
        StudentDialog student(&parent);
        TestOptionsDialog options(dir.path());
        ResultsView results(dir.path());
        QuestionPreview preview;
        TForm1 form;
        TForm2 editor;
        for (QWidget *window : std::initializer_list<QWidget *>{&student,
                                                                &options,
                                                                &results,
                                                                &preview,
                                                                &form,
                                                                &editor}) {
            window->show();
            walk(window, QString::fromLatin1(window->metaObject()->className()));
            window->hide();
        }
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
