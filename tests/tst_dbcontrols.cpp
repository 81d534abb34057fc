// The data-aware controls over a small table file, driven by real keys and clicks: what bound
// edits and memos show and when typed text reaches the record, the navigator's buttons, and the
// control grid's panels, clicks and keys.

#include "dbcontrols_support.h"
#include "windowtest.h"

#include "tables/datasource.h"
#include "widgets/application.h"
#include "widgets/dbcontrols/tdbctrlgrid.h"
#include "widgets/dbcontrols/tdbedit.h"
#include "widgets/dbcontrols/tdbmemo.h"
#include "widgets/dbcontrols/tdbnavigator.h"
#include "widgets/messagebox.h"

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// QFETCH and addColumn carry values in a QVariant, and typedTextReachesRecord and gridKeys have
// columns of this enum, so the type has to be declared to Qt. The macro specializes a global
// template and therefore stands at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(TDataSetState)

namespace {

// Field names, used both to bind controls and to read the record back. The tests expect record n
// to hold n in `id`, "Имя n" in `name` and "Строка n", CR LF, "ещё" in `note`; `id` takes digits,
// `name` ten characters at most.
const QString Id = QStringLiteral("id");
const QString Name = QStringLiteral("name");
const QString Note = QStringLiteral("note");

// A table of `count` records opened from its file, a data source and a shown window to put the
// controls on.
struct Fixture
{
    // The file has to exist before the table opens it. The window gets its size but is not shown
    // here, so that a test can first put its controls on it. A count of 0 gives an open table
    // without records.
    explicit Fixture(int count = 10)
    {
        writeSmallTable(dir.file(QStringLiteral("small.cds")), count);
        table.setFileName(dir.file(QStringLiteral("small.cds")));
        table.Open();
        source.setDataSet(&table);
        // The grid from makeGrid ends at y = 56 + 468 = 524, so a height of 560 keeps its last
        // panel inside the window, where clicks can reach it.
        host.resize(640, 560);
    }

    // Call this after the controls are made: Qt does not show a child that is added to a window
    // already visible. The tests wrap the result in QVERIFY, because focus and real keys need an
    // active window.
    bool show() { return showActive(&host); }

    // Makes an edit bound to the field. The host window is its parent and deletes it, so the
    // caller must not. The default places of edit() and memo() do not overlap, which lets a test
    // use both at once.
    TDBEdit *edit(const QString &field, QRect place = QRect(10, 10, 120, 21))
    {
        auto *edit = new TDBEdit(&host);
        edit->setGeometry(place);
        edit->setDataField(field);
        edit->setDataSource(&source);
        return edit;
    }

    // The multi-line counterpart of edit(), with the same ownership. It may be bound to a field of
    // another kind too: some tests put a memo on the integer `id` to check that the field's rules
    // apply there as well.
    TDBMemo *memo(const QString &field, QRect place = QRect(10, 40, 300, 90))
    {
        auto *memo = new TDBMemo(&host);
        memo->setGeometry(place);
        memo->setDataField(field);
        memo->setDataSource(&source);
        return memo;
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // window with its controls goes first, then the data source, then the table, and the directory
    // with the table's file last.
    WorkDir dir;
    TClientDataSet table;
    TDataSource source;
    QWidget host;
};

// The editor's panel: a label, an edit on `id` and a memo on `note` placed on the grid.
TDBCtrlGrid *makeGrid(Fixture &f)
{
    // The grid belongs to the fixture's window, and the label, edit and memo belong to the grid.
    // Tests look these children up by object name, through findChild or panelText, so changing a
    // name here breaks them.
    auto *grid = new TDBCtrlGrid(&f.host);
    // The click positions in the grid tests count on the panel height that this size gives, 117
    // pixels. A different height here means recomputing them.
    grid->setGeometry(2, 56, 437, 468);
    auto *label = new QLabel(QStringLiteral("№ вопр"), grid);
    label->setObjectName(QStringLiteral("Label7"));
    label->move(4, 8);
    // The edit is created before the memo, and Qt's default tab order follows creation.
    // gridFocusKeys, gridLeavingRecord and gridEscCancelsRecord rely on it: F2 enters the edit,
    // and Tab goes on to the memo.
    auto *edit = new TDBEdit(grid);
    edit->setObjectName(QStringLiteral("DBEdit7"));
    edit->setGeometry(4, 24, 33, 21);
    edit->setDataField(Id);
    auto *memo = new TDBMemo(grid);
    memo->setObjectName(QStringLiteral("DBMemo1"));
    memo->setGeometry(40, 6, 377, 91);
    memo->setDataField(Note);
    // Only the grid gets the data source; the edit and the memo were given just a field name and
    // take their record from the grid they stand on. It is set last, when the panel's controls are
    // in place.
    grid->setDataSource(&f.source);
    return grid;
}

// Collects the object names of the enabled buttons. They are sorted so that the result does not
// depend on the order in which the navigator creates its buttons; expected lists must therefore be
// in alphabetical order.
QStringList enabledButtons(TDBNavigator *navigator)
{
    QStringList names;
    for (auto *button : navigator->findChildren<QToolButton *>()) {
        if (button->isEnabled()) {
            names.append(button->objectName());
        }
    }
    names.sort();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data. Tests that need a table build a Fixture inside the slot, so changes made by one row do
// not reach the next. The queued answers and the list of asked questions in MessageBox are shared
// by the whole program, so a test that causes a question should use up both.
class TestDbControls : public WindowTest
{
    Q_OBJECT

public:
    TestDbControls()
        : WindowTest({.tahoma = false}) // the controls alone, outside the programs' forms
    {}

private slots:
    // Integers as digits, strings as stored, memos with CR LF; a missing field or a closed table
    // shows nothing. The controls follow the current record.
    void boundControlsShowFieldText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("asMemo");
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << Id << false << 3 << QStringLiteral("3");
        QTest::newRow("string") << Name << false << 2 << QStringLiteral("Имя 2");
        QTest::newRow("memo") << Note << true << 4 << QStringLiteral("Строка 4\r\nещё");
        QTest::newRow("missing field") << QStringLiteral("nope") << false << 1 << QString();
        QTest::newRow("missing field, memo") << QStringLiteral("nope") << true << 1 << QString();
    }

    void boundControlsShowFieldText()
    {
        QFETCH(QString, field);
        QFETCH(bool, asMemo);
        QFETCH(int, recNo);
        QFETCH(QString, expected);
        Fixture f;
        // A row makes one control only, so exactly one of the two pointers is set, and the lambda
        // below reads whichever exists.
        TDBEdit *edit = asMemo ? nullptr : f.edit(field);
        TDBMemo *memo = asMemo ? f.memo(field) : nullptr;
        const auto text = [&] { return edit ? edit->Text() : memo->Text(); };
        f.table.setRecNo(recNo);
        QCOMPARE(text(), expected);
        if (memo) {
            // Text() gives the field's text with CR LF, while toPlainText() is the editor's own
            // text, which in Qt does not keep CR LF. The expected value goes through toDisplay()
            // before the two are compared.
            QCOMPARE(memo->toPlainText(), TDBMemo::toDisplay(expected));
        } else {
            QCOMPARE(edit->text(), expected);
        }
        f.table.Next();
        // After the move the control has to show the next record, so the row that began at record
        // 3 now expects "4". For a field the table lacks FindField gives null, and the text has to
        // stay empty.
        QCOMPARE(text(), f.table.FindField(field) ? f.table.fieldText(field) : QString());
        f.table.Close();
        QCOMPARE(text(), QString());
    }

    // Typed text stays in the control, the record unchanged, until the record is stored, the
    // focus leaves, or Enter is pressed.
    void typedTextReachesRecord_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<TDataSetState>("stateAfter");
        // The four ways fall into two kinds. Posting and moving away store the whole record and
        // end in Browse. Losing the focus and Enter write only the field, so the record stays in
        // Edit with its change not yet posted.
        QTest::newRow("post") << QStringLiteral("post") << TDataSetState::Browse;
        QTest::newRow("moving away") << QStringLiteral("next") << TDataSetState::Browse;
        QTest::newRow("focus leaves") << QStringLiteral("focus") << TDataSetState::Edit;
        QTest::newRow("enter") << QStringLiteral("enter") << TDataSetState::Edit;
    }

    void typedTextReachesRecord()
    {
        QFETCH(QString, how);
        QFETCH(TDataSetState, stateAfter);
        Fixture f;
        TDBEdit *edit = f.edit(Name);
        TDBMemo *memo = f.memo(Note);
        QVERIFY(f.show());
        // The memo is filled first and the edit second. The focus change between them puts the
        // memo's text into the record while the edit's text is still pending, so both stages can
        // be checked at the same moment.
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Return);
        typeText(memo, QStringLiteral("три"));
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_End);
        typeText(edit, QStringLiteral("Ж"));
        QCOMPARE(f.table.State(), TDataSetState::Edit);
        // Text() already has the typed letter while fieldText() still gives the stored value. This
        // difference shows that keystrokes alone do not write to the record.
        QCOMPARE(edit->Text(), QStringLiteral("Имя 1Ж"));
        QCOMPARE(f.table.fieldText(Name), QStringLiteral("Имя 1"));
        // The memo's text went in when it lost the focus to the edit.
        QCOMPARE(f.table.fieldText(Note), QStringLiteral("Строка 1\r\nещё\r\nтри"));

        if (how == QLatin1String("post")) {
            f.table.Post();
        } else if (how == QLatin1String("next")) {
            // Next() leaves record 1 and thereby stores it; Prior() comes back, so the checks
            // below read the edited record and not its neighbour.
            f.table.Next();
            f.table.Prior();
        } else if (how == QLatin1String("focus")) {
            memo->setFocus();
        } else {
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QCOMPARE(f.table.State(), stateAfter);
        QCOMPARE(f.table.fieldText(Name), QStringLiteral("Имя 1Ж"));
        QCOMPARE(edit->Text(), QStringLiteral("Имя 1Ж"));
        QCOMPARE(f.table.fieldText(Note), QStringLiteral("Строка 1\r\nещё\r\nтри"));
    }

    // Typing keeps every character of the text and goes in where the cursor is, also in text
    // with no-break spaces (common in pasted Russian text) and line separators.
    void typingKeepsSpecialSpaces()
    {
        Fixture f;
        // Qt's toPlainText() turns no-break spaces into ordinary ones. A memo that read its text
        // that way would silently change the two U+00A0 here, and the final comparison would fail.
        const QString text = QStringLiteral("5\u00A0%\u00A0— ответ");
        // The text is stored through the table before the memo exists, so the memo has to load the
        // special spaces from the record rather than receive them as typing.
        f.table.Edit();
        f.table.setFieldText(Note, text);
        f.table.Post();
        TDBMemo *memo = f.memo(Note);
        QVERIFY(f.show());
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        typeText(memo, QStringLiteral("!"));
        QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier); // a line separator
        typeText(memo, QStringLiteral("да"));
        f.table.Post();
        // The posted text has the no-break spaces as they were, and the line separator made by
        // Shift+Enter has become CR LF like any other line break of the field. The memo still had
        // the focus, so Post() itself had to collect the typed text.
        QCOMPARE(f.table.fieldText(Note), text + QStringLiteral("!\r\nда"));
    }

    // Esc puts back the field's value as the record holds it: typed text is dropped, a value
    // already written by Enter stays. The table stays in editing; leaving drops an unchanged edit.
    void escPutsBackFieldValue_data()
    {
        QTest::addColumn<bool>("asMemo");
        QTest::addColumn<bool>("enterFirst");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("changes");
        // `changes` is the table's change count after the record is left. In the row with Enter,
        // "А" is already in the record when Esc drops "Б", so leaving stores one change. In the
        // other two rows nothing was written, and the count stays 0.
        QTest::newRow("edit") << false << false << QStringLiteral("Имя 1") << 0;
        QTest::newRow("edit, after enter") << false << true << QStringLiteral("Имя 1А") << 1;
        QTest::newRow("memo") << true << false << QStringLiteral("Строка 1\r\nещё") << 0;
    }

    void escPutsBackFieldValue()
    {
        QFETCH(bool, asMemo);
        QFETCH(bool, enterFirst);
        QFETCH(QString, expected);
        QFETCH(int, changes);
        Fixture f;
        // The two branches have unrelated pointer types, so one is cast to QWidget to give the
        // conditional a common type. The lambda below casts back by the same flag; the two must
        // agree.
        QWidget *control = asMemo ? static_cast<QWidget *>(f.memo(Note)) : f.edit(Name);
        const auto text = [&] {
            return asMemo ? static_cast<TDBMemo *>(control)->Text()
                          : static_cast<TDBEdit *>(control)->Text();
        };
        QVERIFY(f.show());
        control->setFocus();
        QTest::keyClick(control, Qt::Key_End, Qt::ControlModifier);
        if (enterFirst) {
            // Only rows with an edit ask for this step. In a memo Enter is a line break and would
            // not write the field.
            typeText(control, QStringLiteral("А"));
            QTest::keyClick(control, Qt::Key_Return);
        }
        typeText(control, QStringLiteral("Б"));
        // Makes sure the letter was really taken. Otherwise the check after Esc would pass with
        // nothing to put back.
        QVERIFY(text().endsWith(QStringLiteral("Б")));
        QTest::keyClick(control, Qt::Key_Escape);
        QCOMPARE(text(), expected);
        QCOMPARE(f.table.State(), TDataSetState::Edit);
        // Moving on ends the editing that Esc left open and settles whether the record counts as
        // changed. First() then returns to record 1 to read what was stored.
        f.table.Next();
        QCOMPARE(f.table.ChangeCount(), changes);
        f.table.First();
        QCOMPARE(f.table.fieldText(asMemo ? Note : Name), expected);
    }

    // A character the field can't hold is refused with a beep, before the table goes into
    // editing; a string field takes at most its size in characters; a memo has no limit.
    void refusedKeystrokes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("asMemo");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("beeps");
        QTest::newRow("letter in integer") << Id << false << "a"
                                           << "1" << 1;
        QTest::newRow("cyrillic letter in integer") << Id << false << "ж"
                                                    << "1" << 1;
        QTest::newRow("digits in integer") << Id << false << "20"
                                           << "120" << 0;
        // Each character is judged by itself: "2" goes in after the "1", "x" is refused with the
        // one beep, "3" goes in, which gives "123".
        QTest::newRow("letter amid digits") << Id << false << "2x3"
                                            << "123" << 1;
        QTest::newRow("string up to its size") << Name << false << "1234"
                                               << "Имя 11234" << 0;
        // "Имя 1" has 5 characters. Typing "12345" brings it to 10, and the "6" would be the
        // eleventh, so it is refused with one beep.
        QTest::newRow("11th character of string") << Name << false << "123456"
                                                  << "Имя 112345" << 1;
        QTest::newRow("letter in integer, memo") << Id << true << "a"
                                                 << "1" << 1;
        QTest::newRow("digits in integer, memo") << Id << true << "20"
                                                 << "120" << 0;
        QTest::newRow("memo has no limit")
            << Note << true << QString(600, QLatin1Char('x'))
            << QStringLiteral("Строка 1\r\nещё") + QString(600, QLatin1Char('x')) << 0;
    }

    void refusedKeystrokes()
    {
        QFETCH(QString, field);
        QFETCH(bool, asMemo);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(int, beeps);
        Fixture f;
        TDBEdit *edit = asMemo ? nullptr : f.edit(field);
        TDBMemo *memo = asMemo ? f.memo(field) : nullptr;
        QWidget *control = edit ? static_cast<QWidget *>(edit) : memo;
        // `control` is a plain QWidget pointer, whose type has no beeped signal, so the signal is
        // given by its text form and looked up at run time. Renaming it in either control would
        // show up here only when the test runs.
        QSignalSpy beeped(control, edit ? SIGNAL(beeped()) : SIGNAL(beeped()));
        QVERIFY(f.show());
        control->setFocus();
        QTest::keyClick(control, Qt::Key_End, Qt::ControlModifier);
        // Only a row whose single character is refused can check for Browse. With "2x3" the
        // accepted "2" has already put the table into editing by the time "x" is refused.
        if (beeps > 0 && field == Id && typed.size() == 1) {
            // Refused before anything else: the table does not go into editing.
            typeText(control, typed);
            QCOMPARE(f.table.State(), TDataSetState::Browse);
        } else {
            typeText(control, typed);
        }
        QCOMPARE(edit ? edit->Text() : memo->Text(), expected);
        QCOMPARE(beeped.count(), beeps);
        // A row with nothing accepted is still in Browse and has nothing to post. The field is
        // compared in both cases: a refused "a" leaves "1", accepted digits "20" give a stored
        // "120".
        if (f.table.State() != TDataSetState::Browse) {
            f.table.Post();
        }
        QCOMPARE(f.table.fieldText(field), expected);
    }

    // The first keystroke puts the table into editing without losing the selection: typing
    // over a selected text replaces it.
    void typingReplacesSelection_data()
    {
        QTest::addColumn<bool>("asMemo");
        QTest::newRow("edit") << false;
        QTest::newRow("memo") << true;
    }

    void typingReplacesSelection()
    {
        QFETCH(bool, asMemo);
        Fixture f;
        QWidget *control = asMemo ? static_cast<QWidget *>(f.memo(Note)) : f.edit(Name);
        QVERIFY(f.show());
        control->setFocus();
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        // Two letters are typed on purpose. The first has to start editing and replace the
        // selected text, the second has to follow it. If going into editing reloaded the control
        // and lost the selection, the old text would still be there beside "Ян".
        typeText(control, QStringLiteral("Ян"));
        QCOMPARE(f.table.State(), TDataSetState::Edit);
        f.table.Post();
        QCOMPARE(f.table.fieldText(asMemo ? Note : Name), QStringLiteral("Ян"));
    }

    // A paste is checked as typing is.
    void pasteIntoIntegerChecked()
    {
        Fixture f;
        TDBEdit *edit = f.edit(Id);
        QSignalSpy beeped(edit, &TDBEdit::beeped);
        QVERIFY(f.show());
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("4x"));
        // Reading the text back finds out whether the platform has a working clipboard. Without
        // one the paste would prove nothing, so the test is skipped and not failed.
        if (clipboard->text() != QLatin1String("4x")) {
            QSKIP("no clipboard on this platform");
        }
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // One bad character refuses the whole paste: the "4" of "4x" does not go in either, and
        // there is one beep for the paste. The accepted "45" below goes in after the "1" and gives
        // "145".
        QCOMPARE(edit->Text(), QStringLiteral("1"));
        QCOMPARE(beeped.count(), 1);
        clipboard->setText(QStringLiteral("45"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->Text(), QStringLiteral("145"));
        QCOMPARE(f.table.State(), TDataSetState::Edit);
    }

    // A paste into a memo is checked as typing is; its line breaks are no characters of the field.
    void pasteIntoMemoChecked()
    {
        Fixture f;
        // A memo on the integer field, so the digits-only rule is applied to a control that could
        // otherwise hold free text.
        TDBMemo *memo = f.memo(Id);
        QSignalSpy beeped(memo, &TDBMemo::beeped);
        QVERIFY(f.show());
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("4x"));
        if (clipboard->text() != QLatin1String("4x")) {
            QSKIP("no clipboard on this platform");
        }
        memo->setFocus();
        // Moves the cursor behind the "1" that the memo shows. The accepted paste further down
        // depends on it: "45" must follow the "1" to give "145".
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo->Text(), QStringLiteral("1"));
        QCOMPARE(beeped.count(), 1);
        QCOMPARE(f.table.fieldText(Id), QStringLiteral("1"));
        clipboard->setText(QStringLiteral("45"));
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo->Text(), QStringLiteral("145"));
        QCOMPARE(f.table.State(), TDataSetState::Edit);
        memo->clearFocus(); // leaving stores the text
        QCOMPARE(f.table.fieldText(Id), QStringLiteral("145"));
    }

    // Read-only controls, a closed table and an unknown field take no typing and leave the
    // table as it is.
    void noTypingWhereNothingCanChange_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("read-only") << QStringLiteral("read-only");
        QTest::newRow("closed table") << QStringLiteral("closed");
        QTest::newRow("unknown field") << QStringLiteral("unknown");
    }

    void noTypingWhereNothingCanChange()
    {
        QFETCH(QString, why);
        Fixture f;
        // The row with the unknown field binds both controls to a name the table does not have;
        // the other rows use real fields and take away the right to type in another way.
        TDBEdit *edit = f.edit(why == QLatin1String("unknown") ? QStringLiteral("nope") : Name);
        TDBMemo *memo = f.memo(why == QLatin1String("unknown") ? QStringLiteral("nope") : Note);
        if (why == QLatin1String("read-only")) {
            edit->setReadOnly(true);
            memo->setReadOnly(true);
        } else if (why == QLatin1String("closed")) {
            f.table.Close();
        }
        // The texts are taken after the row's setup, because closing the table changes what the
        // controls show. The later comparisons are about typing alone.
        const QString editText = edit->Text();
        const QString memoText = memo->Text();
        QVERIFY(f.show());
        for (QWidget *control : {static_cast<QWidget *>(edit), static_cast<QWidget *>(memo)}) {
            control->setFocus();
            typeText(control, QStringLiteral("xyz"));
            // Backspace is tried besides letters, as removing text is a change that a check on
            // typed characters alone would let through.
            QTest::keyClick(control, Qt::Key_Backspace);
        }
        QCOMPARE(edit->Text(), editText);
        QCOMPARE(memo->Text(), memoText);
        // The edit's own text is compared as well as Text(), so a letter that appears on the
        // screen without counting as the field's text is noticed too.
        QCOMPARE(edit->text(), editText);
        QCOMPARE(f.table.State(),
                 why == QLatin1String("closed") ? TDataSetState::Inactive : TDataSetState::Browse);
    }

    // Typing into a table with no records starts a new one.
    void typingIntoEmptyTableInserts()
    {
        Fixture f(0);
        TDBEdit *edit = f.edit(Id);
        QVERIFY(f.show());
        edit->setFocus();
        typeText(edit, QStringLiteral("7"));
        // The same kind of keystroke that gives Edit on an existing record gives Insert here,
        // since there is no record to edit. Post() then makes it record 1 of 1.
        QCOMPARE(f.table.State(), TDataSetState::Insert);
        QCOMPARE(edit->Text(), QStringLiteral("7"));
        f.table.Post();
        QCOMPARE(f.table.RecordCount(), 1);
        QCOMPARE(f.table.fieldText(Id), QStringLiteral("7"));
    }

    // Each button is enabled only where it can act.
    void navigatorButtonsFollowTable_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("enabled");
        const QStringList move = {"nbFirst", "nbLast", "nbNext", "nbPrior"};
        // The button names in every row are in alphabetical order, as enabledButtons() returns
        // them. On the first record the two buttons that move back are missing, on the last record
        // the two that move forward.
        QTest::newRow("first record")
            << "first" << QStringList{"nbDelete", "nbEdit", "nbInsert", "nbLast", "nbNext"};
        QTest::newRow("middle") << "middle"
                                << QStringList{"nbDelete",
                                               "nbEdit",
                                               "nbFirst",
                                               "nbInsert",
                                               "nbLast",
                                               "nbNext",
                                               "nbPrior"};
        QTest::newRow("last record")
            << "last" << QStringList{"nbDelete", "nbEdit", "nbFirst", "nbInsert", "nbPrior"};
        // Record 5 of 10 leaves room to move both ways, so the only differences from the "middle"
        // row come from the state: nbEdit is gone, nbPost and nbCancel have appeared. Inserting
        // gives the same set.
        QTest::newRow("editing") << "edit"
                                 << QStringList{"nbCancel",
                                                "nbDelete",
                                                "nbFirst",
                                                "nbInsert",
                                                "nbLast",
                                                "nbNext",
                                                "nbPost",
                                                "nbPrior"};
        QTest::newRow("inserting") << "insert"
                                   << QStringList{"nbCancel",
                                                  "nbDelete",
                                                  "nbFirst",
                                                  "nbInsert",
                                                  "nbLast",
                                                  "nbNext",
                                                  "nbPost",
                                                  "nbPrior"};
        // Without records there is nothing to move to, edit or delete, so only inserting remains.
        QTest::newRow("empty table") << "empty" << QStringList{"nbInsert"};
        QTest::newRow("closed table") << "closed" << QStringList{};
        QTest::newRow("no data source") << "none" << QStringList{};
    }

    void navigatorButtonsFollowTable()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, enabled);
        // The row "first" needs no branch below, because a newly opened table stands on its first
        // record. The window is not shown here: whether a button is enabled can be read without
        // it.
        Fixture f(setup == QLatin1String("empty") ? 0 : 10);
        auto *navigator = new TDBNavigator(&f.host);
        navigator->setDataSource(setup == QLatin1String("none") ? nullptr : &f.source);
        if (setup == QLatin1String("middle")) {
            f.table.setRecNo(5);
        } else if (setup == QLatin1String("last")) {
            f.table.Last();
        } else if (setup == QLatin1String("edit")) {
            f.table.setRecNo(5);
            f.table.Edit();
        } else if (setup == QLatin1String("insert")) {
            f.table.setRecNo(5);
            f.table.Insert();
        } else if (setup == QLatin1String("closed")) {
            f.table.Close();
        }
        QCOMPARE(enabledButtons(navigator), enabled);
    }

    // Insert starts an empty record at the current place, edit and post work by click, and the
    // buttons share the bar's width.
    void navigatorInsertEditPost()
    {
        Fixture f;
        auto *navigator = new TDBNavigator(&f.host);
        navigator->setVisibleButtons(TDBNavigator::nbInsert | TDBNavigator::nbDelete
                                     | TDBNavigator::nbEdit | TDBNavigator::nbPost);
        // The four visible buttons share 224 pixels, 56 each; the loop below checks this for every
        // one of them.
        navigator->setGeometry(9, 10, 224, 25);
        navigator->setDataSource(&f.source);
        TDBEdit *edit = f.edit(Name, QRect(10, 50, 120, 21));
        QVERIFY(f.show());
        for (auto kind : {TDBNavigator::nbInsert,
                          TDBNavigator::nbDelete,
                          TDBNavigator::nbEdit,
                          TDBNavigator::nbPost}) {
            QCOMPARE(navigator->button(kind)->size(), QSize(56, 25));
        }
        QVERIFY(!navigator->button(TDBNavigator::nbFirst)->isVisible());

        f.table.setRecNo(3);
        QTest::mouseClick(navigator->button(TDBNavigator::nbInsert), Qt::LeftButton);
        QCOMPARE(f.table.State(), TDataSetState::Insert);
        // The new record takes place 3 and the former third moves to 4 with its `id` of 3. It is
        // counted at once, so the table has 11 records before anything is posted.
        QCOMPARE(f.table.RecNo(), 3);
        QCOMPARE(f.table.RecordCount(), 11);
        QCOMPARE(edit->Text(), QString());
        QCOMPARE(f.table.fieldTextAt(4, Id), QStringLiteral("3"));
        edit->setFocus();
        typeText(edit, QStringLiteral("Новый"));
        // The post button takes no focus: the typed text goes in with the record.
        QTest::mouseClick(navigator->button(TDBNavigator::nbPost), Qt::LeftButton);
        QVERIFY(edit->hasFocus());
        QCOMPARE(f.table.State(), TDataSetState::Browse);
        QCOMPARE(f.table.fieldText(Name), QStringLiteral("Новый"));
        QCOMPARE(f.table.ChangeCount(), 1);

        QTest::mouseClick(navigator->button(TDBNavigator::nbEdit), Qt::LeftButton);
        QCOMPARE(f.table.State(), TDataSetState::Edit);
        // The click on the edit button has put the table into editing, and the button follows the
        // state by disabling itself.
        QVERIFY(!navigator->button(TDBNavigator::nbEdit)->isEnabled());
    }

    // A box answered in advance shows nothing and gives the button named; a button the box
    // lacks gives none, and a box nobody answered gives its escape and is noted as such.
    void boxesAnsweredInAdvance()
    {
        const QStringList own{QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")};
        // Answers wait in a queue and are used in the order they were set, one per box. An answer
        // is named by a button's caption or by a standard button.
        MessageBox::setNextAnswer(QStringLiteral("Нет"));
        MessageBox::setNextAnswer(QStringLiteral("Может быть"));
        MessageBox::setNextAnswer(QMessageBox::Cancel);
        // The result is the place of the button in the list, counted from 0: "Нет" is 1. The
        // second answer names a caption that is not in the list and gives -1. The fourth box finds
        // the queue empty and gives 2, the escape passed as the last argument.
        QCOMPARE(MessageBox::ask(nullptr, QMessageBox::Question, QStringLiteral("1?"), own, 0, 2),
                 1);
        QCOMPARE(MessageBox::ask(nullptr, QMessageBox::Question, QStringLiteral("2?"), own, 0, 2),
                 -1);
        QCOMPARE(MessageBox::ask(nullptr,
                                 QMessageBox::Warning,
                                 QStringLiteral("Заголовок"),
                                 QStringLiteral("<b>3?</b>"),
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok,
                                 QMessageBox::Cancel),
                 QMessageBox::Cancel);
        const MessageBox::Shown shown = MessageBox::lastShown();
        QCOMPARE(shown.title, QStringLiteral("Заголовок"));
        QCOMPARE(shown.text, QStringLiteral("<b>3?</b>"));
        // The text is shown as plain text, so "<b>" in a message appears as typed and is not taken
        // for formatting. File names or record texts put into a message need this.
        QCOMPARE(shown.textFormat, Qt::PlainText);
        QCOMPARE(shown.standardButtons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        QCOMPARE(MessageBox::ask(nullptr, QMessageBox::Question, QStringLiteral("4?"), own, 0, 2),
                 2);
        // Taking the list also empties it, which the next test needs, as it expects its own
        // question alone. A box without a prepared answer is listed with the prefix "unanswered:
        // ", so a forgotten answer shows up in such a comparison.
        QCOMPARE(MessageBox::takeAsked(), (QStringList{"1?", "2?", "<b>3?</b>", "unanswered: 4?"}));
    }

    // Delete asks "Delete record?" with OK and Cancel; only Cancel keeps the record.
    void navigatorDeleteAsks_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("currentId");
        // After the deletion the next record moves up into the third place and becomes current, so
        // `id` reads 4 with 9 records left. With Cancel the table still stands on `id` 3.
        QTest::newRow("OK") << QMessageBox::Ok << 9 << QStringLiteral("4");
        QTest::newRow("Cancel") << QMessageBox::Cancel << 10 << QStringLiteral("3");
    }

    void navigatorDeleteAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, count);
        QFETCH(QString, currentId);
        Fixture f;
        auto *navigator = new TDBNavigator(&f.host);
        navigator->setGeometry(0, 0, 200, 25);
        navigator->setDataSource(&f.source);
        QVERIFY(f.show());
        f.table.setRecNo(3);
        // The answer has to be queued before the click, because the question is asked while the
        // click is being handled. Without it the box would give its escape answer and the question
        // would be listed as unanswered.
        MessageBox::setNextAnswer(answer);
        QTest::mouseClick(navigator->button(TDBNavigator::nbDelete), Qt::LeftButton);
        QCOMPARE(MessageBox::takeAsked(), QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(MessageBox::lastShown().standardButtons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(f.table.RecordCount(), count);
        QCOMPARE(f.table.fieldText(Id), currentId);
    }

    // One column of RowCount panels, each as wide as the grid less the scroll bar and a
    // RowCount-th of its height; the controls keep their places on the current panel.
    void gridPanelsFillGrid()
    {
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        QVERIFY(f.show());
        // 437 less the 17 pixels of the scroll bar gives a width of 420, and 468 / 4 panels gives
        // a height of 117. The fourth panel therefore starts at 3 * 117 = 351.
        QCOMPARE(grid->panelSize(), QSize(420, 117));
        QCOMPARE(grid->panelRect(3), QRect(0, 351, 420, 117));
        QCOMPARE(grid->scrollBar()->geometry(), QRect(420, 0, 17, 468));
        auto *edit = grid->findChild<TDBEdit *>(QStringLiteral("DBEdit7"));
        auto *memo = grid->findChild<TDBMemo *>(QStringLiteral("DBMemo1"));
        QCOMPARE(edit->mapTo(grid, QPoint(0, 0)), QPoint(4, 24));
        QCOMPARE(memo->size(), QSize(377, 91));
        grid->resize(500, 400);
        // After the resize the panel is 500 - 17 = 483 wide and 400 / 4 = 100 high. Record 3
        // stands on the third panel, so the edit, still 24 below its panel's top, is at 2 * 100 +
        // 24 = 224.
        QCOMPARE(grid->panelSize(), QSize(483, 100));
        f.table.setRecNo(3);
        QCOMPARE(edit->mapTo(grid, QPoint(0, 0)), QPoint(4, 224));
    }

    // Records in table order, the current one live on its panel, the others as copies.
    void gridShowsRecordsInOrder()
    {
        Fixture f(6);
        TDBCtrlGrid *grid = makeGrid(f);
        QVERIFY(f.show());
        // Reads one control's text on the four panels from top to bottom. panelText() answers for
        // the live panel and for the copies alike, so the tests need not know which panel is
        // current.
        const auto shown = [&](const QString &control) {
            QStringList texts;
            for (int row = 0; row < 4; ++row) {
                texts.append(grid->panelText(row, control));
            }
            return texts;
        };
        QCOMPARE(shown(QStringLiteral("DBEdit7")), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(shown(QStringLiteral("Label7")), QStringList(4, QStringLiteral("№ вопр")));
        QCOMPARE(grid->panelText(2, QStringLiteral("DBMemo1")), QStringLiteral("Строка 3\r\nещё"));
        QCOMPARE(grid->PanelIndex(), 0);
        f.table.setRecNo(6);
        // Record 6 is below the view, which moves only as far as needed: records 3 to 6 are shown
        // and the current one is on the last panel. The scroll bar counts the records above the
        // view, so its maximum is 6 - 4 = 2 and its value is 2.
        QCOMPARE(shown(QStringLiteral("DBEdit7")), QStringList({"3", "4", "5", "6"}));
        QCOMPARE(grid->PanelIndex(), 3);
        QCOMPARE(grid->scrollBar()->maximum(), 2);
        QCOMPARE(grid->scrollBar()->value(), 2);

        // Fewer records than panels: the rest stay empty.
        f.table.First();
        // After each deletion the following record is current, so three calls in a row remove
        // records 1, 2 and 3. The remaining three fit on four panels, which leaves the last panel
        // empty and the scroll bar disabled.
        f.table.Delete();
        f.table.Delete();
        f.table.Delete();
        QCOMPARE(shown(QStringLiteral("DBEdit7")), QStringList({"4", "5", "6", ""}));
        QVERIFY(!grid->scrollBar()->isEnabled());
    }

    // A click anywhere on another panel makes its record current, on that panel.
    void gridClickSelectsRecord_data()
    {
        QTest::addColumn<QPoint>("where");
        // Both points are on the third panel, which starts at 2 * 117 = 234. Height 50 in the
        // panel falls on the memo's copy, which covers 6 to 97; height 100 is below both the edit
        // and the memo.
        QTest::newRow("on the memo copy") << QPoint(200, 2 * 117 + 50);
        QTest::newRow("on the panel") << QPoint(10, 2 * 117 + 100);
    }

    void gridClickSelectsRecord()
    {
        QFETCH(QPoint, where);
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        auto *edit = grid->findChild<TDBEdit *>(QStringLiteral("DBEdit7"));
        QVERIFY(f.show());
        clickAt(grid, where);
        QCOMPARE(f.table.RecNo(), 3);
        // The view does not scroll on a click: record 3 was on the panel with index 2 and becomes
        // current there. The focus goes to the grid itself, even when the click falls on the copy
        // of a memo.
        QCOMPARE(grid->PanelIndex(), 2);
        QCOMPARE(edit->Text(), QStringLiteral("3"));
        QVERIFY(grid->hasFocus());
    }

    // The grid's keys move, insert, append and delete (without asking), each from record 3 of
    // 10 unless said.
    void gridKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("recNo");
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("count");
        QTest::addColumn<TDataSetState>("state");
        // Qt Test requires a value of exactly the column's type. Qt::NoModifier alone is a single
        // enum value and not the flags type of the column, so the constants are converted here
        // once; the keys are cast to int for the same reason.
        const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        const auto browse = TDataSetState::Browse;
        QTest::newRow("Down") << 3 << int(Qt::Key_Down) << none << 4 << 3 << 10 << browse;
        QTest::newRow("Up") << 3 << int(Qt::Key_Up) << none << 2 << 1 << 10 << browse;
        QTest::newRow("Right") << 3 << int(Qt::Key_Right) << none << 4 << 3 << 10 << browse;
        QTest::newRow("Left") << 3 << int(Qt::Key_Left) << none << 2 << 1 << 10 << browse;
        // Record 4 is on the last of the four panels. Moving to 5 scrolls the view by one record,
        // so the panel index stays 3.
        QTest::newRow("Down past the last panel")
            << 4 << int(Qt::Key_Down) << none << 5 << 3 << 10 << browse;
        // A page is four records: 3 + 4 = 7, still on the panel with index 2. From 9 the same step
        // would pass the end, so it stops at record 10 on the last panel.
        QTest::newRow("PgDn keeps the panel")
            << 3 << int(Qt::Key_PageDown) << none << 7 << 2 << 10 << browse;
        QTest::newRow("PgDn at the end")
            << 9 << int(Qt::Key_PageDown) << none << 10 << 3 << 10 << browse;
        QTest::newRow("PgUp") << 9 << int(Qt::Key_PageUp) << none << 5 << 3 << 10 << browse;
        QTest::newRow("Home") << 7 << int(Qt::Key_Home) << none << 1 << 0 << 10 << browse;
        QTest::newRow("End") << 3 << int(Qt::Key_End) << none << 10 << 3 << 10 << browse;
        // Ins puts the new record at the current place, 3, while Ctrl+Ins puts it behind the tenth
        // as record 11. Both leave the table in Insert with the new record counted.
        QTest::newRow("Ins") << 3 << int(Qt::Key_Insert) << none << 3 << 2 << 11
                             << TDataSetState::Insert;
        QTest::newRow("Ctrl+Ins") << 3 << int(Qt::Key_Insert) << ctrl << 11 << 3 << 11
                                  << TDataSetState::Insert;
        // The number stays 3 because the next record moves into the place of the deleted one. No
        // answer is queued for this row, and the test checks that no question was asked.
        QTest::newRow("Ctrl+Del") << 3 << int(Qt::Key_Delete) << ctrl << 3 << 2 << 9 << browse;
        QTest::newRow("Del alone does nothing")
            << 3 << int(Qt::Key_Delete) << none << 3 << 2 << 10 << browse;
    }

    void gridKeys()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, recNo);
        QFETCH(int, panel);
        QFETCH(int, count);
        QFETCH(TDataSetState, state);
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        QVERIFY(f.show());
        f.table.setRecNo(start);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key(key), modifiers);
        QCOMPARE(MessageBox::takeAsked(), QStringList());
        QCOMPARE(f.table.RecNo(), recNo);
        QCOMPARE(grid->PanelIndex(), panel);
        QCOMPARE(f.table.RecordCount(), count);
        QCOMPARE(f.table.State(), state);
        // The current panel has to show the record the table stands on. This catches a grid that
        // moves its index but leaves the controls or copies of another record there.
        QCOMPARE(grid->panelText(panel, QStringLiteral("DBEdit7")), f.table.fieldText(Id));
    }

    // Leaving a record stores it when a field changed and drops a new one left unchanged, by
    // key or by click.
    void gridLeavingRecord_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<int>("count");
        QTest::newRow("typed, key") << true << false << 11;
        QTest::newRow("typed, click") << true << true << 11;
        QTest::newRow("untouched, key") << false << false << 10;
        QTest::newRow("untouched, click") << false << true << 10;
    }

    void gridLeavingRecord()
    {
        QFETCH(bool, typed);
        QFETCH(bool, byClick);
        QFETCH(int, count);
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        QVERIFY(f.show());
        f.table.setRecNo(2);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        // The new record is number 2, on the panel with index 1, and the old second record has
        // moved one panel down. The positions used further on count on this.
        QCOMPARE(grid->panelText(2, QStringLiteral("DBEdit7")), QStringLiteral("2"));
        if (typed) {
            // F2 puts the focus into the edit, the first control of the panel. Tab then moves to
            // the memo, and leaving the edit writes 42 into `id`.
            QTest::keyClick(grid, Qt::Key_F2);
            typeText(QApplication::focusWidget(), QStringLiteral("42"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            typeText(QApplication::focusWidget(), QStringLiteral("Новый"));
        }
        if (byClick) {
            // The panel of record 3 (the old second record stands on the third panel).
            clickAt(grid, QPoint(10, 3 * 117 + 100));
        } else {
            // Taking the focus back to the grid writes the memo's text into the record before Up
            // leaves it. In the row without typing nothing was written, so leaving drops the new
            // record.
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Up);
        }
        QCOMPARE(f.table.State(), TDataSetState::Browse);
        QCOMPARE(f.table.RecordCount(), count);
        QCOMPARE(f.table.ChangeCount(), typed ? 1 : 0);
        if (typed) {
            // The stored record keeps the second place it was inserted at, so it can be read by
            // number after the table has moved on.
            QCOMPARE(f.table.fieldTextAt(2, Id), QStringLiteral("42"));
            QCOMPARE(f.table.fieldTextAt(2, Note), QStringLiteral("Новый"));
        }
        // The clicked record is checked by its `id`, since its number depends on the row: it is
        // the fourth when the new record was stored and the third when it was dropped.
        if (byClick) {
            QCOMPARE(f.table.fieldText(Id), QStringLiteral("3"));
        }
    }

    // F2 and Enter take the focus into the panel and back; the memo keeps Enter for itself.
    void gridFocusKeys()
    {
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        auto *edit = grid->findChild<TDBEdit *>(QStringLiteral("DBEdit7"));
        auto *memo = grid->findChild<TDBMemo *>(QStringLiteral("DBMemo1"));
        QVERIFY(f.show());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_F2);
        QVERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(grid->hasFocus());
        // The Enter key of the number pad is a different key code in Qt from Return and comes with
        // its own modifier, so it is tried separately.
        QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(memo->hasFocus());
        QTest::keyClick(memo, Qt::Key_Return);
        QVERIFY(memo->hasFocus());
        QCOMPARE(f.table.State(), TDataSetState::Edit);
        QTest::keyClick(memo, Qt::Key_F2);
        QVERIFY(grid->hasFocus());
        // The memo was entered with its cursor at the start of the text, so Enter put the line
        // break before "Строка 1". The text reached the record when F2 took the focus back to the
        // grid.
        QCOMPARE(f.table.fieldText(Note), QStringLiteral("\r\nСтрока 1\r\nещё"));
    }

    // Esc inside the grid cancels the record's unstored changes, every field of it; a new
    // record goes away.
    void gridEscCancelsRecord_data()
    {
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<bool>("fromGrid");
        QTest::newRow("edited, Esc in the memo") << false << false;
        QTest::newRow("edited, Esc on the grid") << false << true;
        QTest::newRow("inserted, Esc in the memo") << true << false;
    }

    void gridEscCancelsRecord()
    {
        QFETCH(bool, inserted);
        QFETCH(bool, fromGrid);
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        auto *edit = grid->findChild<TDBEdit *>(QStringLiteral("DBEdit7"));
        auto *memo = grid->findChild<TDBMemo *>(QStringLiteral("DBMemo1"));
        QVERIFY(f.show());
        f.table.setRecNo(2);
        grid->setFocus();
        if (inserted) {
            // The new record takes place 2 as well, so in both cases the checks after Esc can
            // expect record 2 to be current with its old texts: either it was restored or it moved
            // back up.
            QTest::keyClick(grid, Qt::Key_Insert);
        }
        QTest::keyClick(grid, Qt::Key_F2);
        typeText(edit, QStringLiteral("9"));
        QTest::keyClick(edit, Qt::Key_Tab);
        typeText(memo, QStringLiteral("правка"));
        QTest::keyClick(memo, Qt::Key_F2); // the memo's text goes into the record
        // Makes sure that typed values have really reached the record. Esc then has to undo the
        // record itself and not just the text still waiting in a control.
        QVERIFY(f.table.Modified());
        if (!fromGrid) {
            memo->setFocus();
        }
        // A control on its own drops only its own text on Esc and leaves the table in Edit, as
        // escPutsBackFieldValue shows. Inside the grid the same key ends the editing of the whole
        // record, so `id` and `note` both return and the state is Browse.
        QTest::keyClick(fromGrid ? static_cast<QWidget *>(grid) : memo, Qt::Key_Escape);
        QCOMPARE(f.table.State(), TDataSetState::Browse);
        QCOMPARE(f.table.RecordCount(), 10);
        QCOMPARE(f.table.RecNo(), 2);
        QCOMPARE(edit->Text(), QStringLiteral("2"));
        QCOMPARE(memo->Text(), QStringLiteral("Строка 2\r\nещё"));
        QCOMPARE(f.table.ChangeCount(), 0);
    }

    // The scroll bar moves the view and the current record with it, on the same panel.
    void gridScrollBarMovesRecord()
    {
        Fixture f;
        TDBCtrlGrid *grid = makeGrid(f);
        QVERIFY(f.show());
        f.table.setRecNo(2);
        QCOMPARE(grid->scrollBar()->maximum(), 6);
        // triggerAction() acts as a user's step on the scroll bar. The view now begins at record 2
        // and the current record goes from 2 to 3, so its panel index stays 1.
        grid->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(f.table.RecNo(), 3);
        QCOMPARE(grid->PanelIndex(), 1);
        QCOMPARE(grid->panelText(0, QStringLiteral("DBEdit7")), QStringLiteral("2"));
        // A page step is four records: the bar goes from 1 to 5 and the current record from 3 to
        // 7, still on the panel with index 1.
        grid->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(f.table.RecNo(), 7);
        QCOMPARE(grid->PanelIndex(), 1);
        QCOMPARE(grid->scrollBar()->value(), 5);
        // The maximum is 10 - 4 = 6, so the view begins at record 7. The panel with index 1 then
        // holds record 8, which becomes current.
        grid->scrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(grid->scrollBar()->value(), 6);
        QCOMPARE(f.table.RecNo(), 8);
    }
};

// Supplies main(), which creates the application object that widgets need and runs the test class.
// The include of the .moc file has to follow the class, because a class with Q_OBJECT defined in a
// .cpp file needs its generated code compiled here.
QTEST_MAIN(TestDbControls)
#include "tst_dbcontrols.moc"
