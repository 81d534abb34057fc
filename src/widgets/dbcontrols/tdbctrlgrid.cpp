/*
 * Shows consecutive records of one table as stacked panels, of which one, m_livePanel, holds the
 * real controls and is moved to the current record's row. The dataset is the authority on
 * position: keys, clicks and scrolling move it, then syncPanels derives m_top, m_currentRow, the
 * scroll bar and the copies' texts from its RecNo and RecordCount. collectTemplate adopts the
 * child controls once and has to run before a source is handed to them. m_syncing keeps a sync
 * from starting inside another, as data signals can ask for one at any point of a move.
 */
#include "tdbctrlgrid.h"

#include "fielddatalink.h"
#include "keys.h"
#include "tdbedit.h"
#include "tdbmemo.h"

#include "widgets/accessibility.h"
#include "widgets/alignnames.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

// A panel of the grid: a raised border, and the mark of the current record.
class TDBCtrlGrid::Panel : public QWidget
{
public:
    // The grid is parent and owner. The role is fixed for life: the one panel made with current
    // set travels to the current row, and the others never take over its mark.
    Panel(TDBCtrlGrid *grid, bool current)
        : QWidget(grid)
        , m_grid(grid)
        , m_current(current)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect r = rect();
        if (m_current) {
            painter.fillRect(r, m_grid->SelectedColor());
        }
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        // The frame stands for focus on the grid itself, when its own keys work; with the focus in
        // a control on the panel it is not drawn.
        if (m_current && m_grid->hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = r.adjusted(2, 2, -2, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

private:
    TDBCtrlGrid *m_grid;
    bool m_current;
};

namespace {

// A copy shows, never acts: no focus, and clicks fall through to its panel.
void makeInert(QWidget *widget)
{
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The focus policy belongs to each widget alone, so inner ones such as a text edit's viewport
    // need it set as well. They must exist by the time of this call.
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        child->setFocusPolicy(Qt::NoFocus);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

} // namespace

TDBCtrlGrid::TDBCtrlGrid(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_livePanel = new Panel(this, true);
    m_livePanel->installEventFilter(this);
    // The signal follows user actions, not setValue, and comes before the value changes, so the
    // new place is read from sliderPosition. That counts from 0 and records count from 1: with
    // m_top 5 and the slider moved to 7, the distance is 7 + 1 - 5 = 3.
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this] {
        if (!m_syncing) {
            // Scrolling moves the current record with the view, on the same panel.
            moveBy(m_scrollBar->sliderPosition() + 1 - m_top, true);
        }
    });
    // Comes last because the syncPanels inside it already uses the scroll bar and the live panel.
    setRowCount(4);
}

// Panels, controls and copies are child widgets, so QWidget deletes them.
TDBCtrlGrid::~TDBCtrlGrid() = default;

// Null when there is no source, no dataset or an inactive one; callers take that as a grid without
// records. The QPointer makes a destroyed source read as null too.
TClientDataSet *TDBCtrlGrid::activeDataSet() const
{
    TClientDataSet *dataSet = m_source ? m_source->DataSet() : nullptr;
    return dataSet && dataSet->Active() ? dataSet : nullptr;
}

// Without a valid colour of its own the grid mixes two parts window colour with one part
// highlight. A window of 240, 240, 240 and a highlight of 51, 153, 255 give 177, 211, 245.
QColor TDBCtrlGrid::SelectedColor() const
{
    if (m_selectedColor.isValid()) {
        return m_selectedColor;
    }
    const QColor base = palette().color(QPalette::Window);
    const QColor mark = palette().color(QPalette::Highlight);
    return QColor((base.red() * 2 + mark.red()) / 3,
                  (base.green() * 2 + mark.green()) / 3,
                  (base.blue() * 2 + mark.blue()) / 3);
}

QString TDBCtrlGrid::alignName() const
{
    return AlignNames::toName(align(this));
}

void TDBCtrlGrid::setAlignName(const QString &name)
{
    setAlign(this, AlignNames::fromName(name));
}

void TDBCtrlGrid::setDataSource(TDataSource *source)
{
    // The template has to be known before the loop below can pass the source on to its controls.
    collectTemplate();
    disconnect(m_data);
    disconnect(m_state);
    m_source = source;
    if (source) {
        m_data = connect(source, &TDataSource::dataChange, this, [this](const QString &field) {
            // An empty name means more than one field may have changed. A change to a single named
            // field concerns the current record, which the live controls show themselves, so the
            // copies need no refill.
            if (field.isEmpty()) {
                syncPanels();
            }
        });
        m_state = connect(source, &TDataSource::stateChange, this, [this] { syncPanels(); });
    }
    for (const QPointer<QWidget> &control : m_template) {
        if (auto *edit = qobject_cast<TDBEdit *>(control)) {
            edit->setDataSource(source);
        } else if (auto *memo = qobject_cast<TDBMemo *>(control)) {
            memo->setDataSource(source);
        }
    }
    syncPanels();
}

void TDBCtrlGrid::setRowCount(int rows)
{
    m_rowCount = qMax(1, rows);
    for (Panel *panel : m_panels) {
        delete panel;
    }
    m_panels.clear();
    for (int row = 0; row < m_rowCount; ++row) {
        auto *panel = new Panel(this, false);
        panel->installEventFilter(this);
        // Goes beneath its siblings, so that a panel made later covers neither the live panel nor
        // controls still lying directly on the grid.
        panel->lower();
        // The other records' copies are a picture: the live panel is the one to read.
        Accessibility::conceal(panel);
        m_panels.push_back(panel);
    }
    buildCopies();
    syncPanels();
}

// Runs once, on the first source or on Polish, whichever comes first; children added to the grid
// afterwards are not adopted.
void TDBCtrlGrid::collectTemplate()
{
    if (m_collected) {
        return;
    }
    m_collected = true;
    // Gathering and reparenting are two passes because setParent changes the children() list
    // walked here.
    for (QObject *object : children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->isWindow() || widget == m_scrollBar || widget == m_livePanel
            || std::find(m_panels.begin(), m_panels.end(), widget) != m_panels.end()) {
            continue;
        }
        m_template.emplace_back(widget);
    }
    // The form placed them on the grid at the first panel's place: they keep their positions.
    for (const QPointer<QWidget> &control : m_template) {
        // Place and hidden state are read first: setParent hides a widget and moves it to the new
        // parent's origin.
        const QRect place = control->geometry();
        const bool hidden = control->isHidden();
        control->setParent(m_livePanel);
        control->setGeometry(place);
        control->setVisible(!hidden);
        control->installEventFilter(this);
    }
    buildCopies();
}

// Copies are plain Qt widgets even for TDBEdit and TDBMemo, so they have no link to the data and
// can't edit it. fillCopy casts by the same order of types, so a new branch here needs its match
// there. Anything unknown becomes a label that carries a picture.
QWidget *TDBCtrlGrid::makeCopy(QWidget *original, QWidget *panel)
{
    QWidget *copy = nullptr;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(original)) {
        auto *text = new QPlainTextEdit(panel);
        text->setReadOnly(true);
        text->setFrameStyle(memo->frameStyle());
        text->setLineWrapMode(memo->lineWrapMode());
        text->setHorizontalScrollBarPolicy(memo->horizontalScrollBarPolicy());
        text->setVerticalScrollBarPolicy(memo->verticalScrollBarPolicy());
        copy = text;
    } else if (auto *edit = qobject_cast<QLineEdit *>(original)) {
        auto *line = new QLineEdit(panel);
        line->setReadOnly(true);
        line->setFrame(edit->hasFrame());
        line->setAlignment(edit->alignment());
        copy = line;
    } else if (auto *label = qobject_cast<QLabel *>(original)) {
        auto *text = new QLabel(panel);
        text->setAlignment(label->alignment());
        text->setWordWrap(label->wordWrap());
        copy = text;
    } else {
        copy = new QLabel(panel);
    }
    makeInert(copy);
    return copy;
}

void TDBCtrlGrid::buildCopies()
{
    for (auto &row : m_copies) {
        for (Copy &copy : row) {
            delete copy.widget;
        }
    }
    // One entry per panel even with an empty template, as syncPanels and panelText index m_copies
    // by row.
    m_copies.assign(m_panels.size(), {});
    for (std::size_t row = 0; row < m_panels.size(); ++row) {
        for (const QPointer<QWidget> &control : m_template) {
            if (control) {
                m_copies[row].push_back({makeCopy(control, m_panels[row]), control});
            }
        }
    }
}

// Takes look and place from the original on each sync, so later changes to the template reach the
// copies. A recNo of 0 stands for a panel past the last record: the copy is hidden and its text
// left alone.
void TDBCtrlGrid::fillCopy(const Copy &copy, int recNo)
{
    QWidget *original = copy.original;
    if (!original) {
        copy.widget->hide();
        return;
    }
    copy.widget->setGeometry(original->geometry());
    copy.widget->setFont(original->font());
    copy.widget->setPalette(original->palette());
    copy.widget->setAutoFillBackground(original->autoFillBackground());
    // isHidden tells whether the control itself was hidden; isVisible would also be false just
    // because the grid is not on screen yet.
    copy.widget->setVisible(!original->isHidden() && recNo > 0);
    if (recNo <= 0) {
        return;
    }
    TClientDataSet *dataSet = activeDataSet();
    const auto textAt = [&](const QString &field) {
        // An exception leaving this lambda would end syncPanels with m_syncing still set, and no
        // later sync would run. A text that can't be read shows as empty instead.
        try {
            return dataSet && dataSet->FindField(field) ? dataSet->fieldTextAt(recNo, field)
                                                        : QString();
        } catch (...) {
            return QString();
        }
    };
    // The bound types are tested before their base classes: a TDBMemo is also a QPlainTextEdit,
    // and that branch would copy the current record's text to every panel.
    if (auto *memo = qobject_cast<TDBMemo *>(original)) {
        static_cast<QPlainTextEdit *>(copy.widget)
            ->setPlainText(TDBMemo::toDisplay(textAt(memo->DataField())));
    } else if (auto *edit = qobject_cast<TDBEdit *>(original)) {
        static_cast<QLineEdit *>(copy.widget)->setText(textAt(edit->DataField()));
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(original)) {
        static_cast<QPlainTextEdit *>(copy.widget)->setPlainText(TDBMemo::plainText(text));
    } else if (auto *line = qobject_cast<QLineEdit *>(original)) {
        static_cast<QLineEdit *>(copy.widget)->setText(line->text());
    } else if (auto *label = qobject_cast<QLabel *>(original)) {
        static_cast<QLabel *>(copy.widget)->setText(label->text());
    } else {
        static_cast<QLabel *>(copy.widget)->setPixmap(original->grab());
    }
}

// The division drops the remainder: a height of 403 with 4 rows gives panels of 100 and leaves 3
// pixels below the last. m_rowCount is at least 1, so it can't divide by zero.
QSize TDBCtrlGrid::panelSize() const
{
    return QSize(qMax(0, width() - ScrollBarWidth), height() / m_rowCount);
}

QRect TDBCtrlGrid::panelRect(int row) const
{
    const QSize size = panelSize();
    return QRect(QPoint(0, row * size.height()), size);
}

// Lays out and fills everything from the dataset's position. A wantedTop above 0 asks for that
// record on the first panel; 0 or less keeps the present m_top. Either is then limited so that the
// current record stays in view.
void TDBCtrlGrid::syncPanels(int wantedTop)
{
    if (m_syncing) {
        return;
    }
    m_syncing = true;
    TClientDataSet *dataSet = activeDataSet();
    const int recNo = dataSet ? dataSet->RecNo() : 0;
    // RecNo can lie past RecordCount; taking the larger gives the current record a panel in that
    // case too.
    const int count = dataSet ? qMax(dataSet->RecordCount(), recNo) : 0;
    if (wantedTop > 0) {
        m_top = wantedTop;
    }
    if (recNo <= 0) {
        m_top = 1;
    } else {
        // With 4 rows, 10 records, recNo 10 and a wanted top of 9, the bounds 7 to 10 let 9 stand
        // and the next step lowers it to 10 - 4 + 1 = 7, so the record lands on row 3. With 3
        // records that step yields 0, and qMax makes it 1.
        m_top = qBound(recNo - m_rowCount + 1, m_top, recNo);
        // No empty panels at the end while records above are out of sight.
        m_top = qMax(1, qMin(m_top, count - m_rowCount + 1));
    }
    m_currentRow = recNo > 0 ? recNo - m_top : 0;

    m_scrollBar->setGeometry(width() - ScrollBarWidth, 0, ScrollBarWidth, height());
    // The value is the first panel's record less one: 10 records on 4 rows give 0 to 6, and 6
    // means record 7 on top.
    m_scrollBar->setRange(0, qMax(0, count - m_rowCount));
    m_scrollBar->setPageStep(m_rowCount);
    m_scrollBar->setValue(m_top - 1);
    m_scrollBar->setEnabled(count > m_rowCount);

    for (int row = 0; row < m_rowCount; ++row) {
        Panel *panel = m_panels[row];
        panel->setGeometry(panelRect(row));
        // The live panel covers the current row, so the panel there is hidden and its copies keep
        // old texts until a sync finds the row no longer current.
        panel->setVisible(row != m_currentRow);
        if (row == m_currentRow) {
            continue;
        }
        // With 3 records and m_top 1, row 3 would be record 4 and gets 0, which empties the panel.
        const int rowRec = m_top + row <= count ? m_top + row : 0;
        for (const Copy &copy : m_copies[row]) {
            fillCopy(copy, rowRec);
        }
    }
    m_livePanel->setGeometry(panelRect(m_currentRow));
    m_livePanel->raise();
    m_livePanel->update();
    m_syncing = false;
}

QString TDBCtrlGrid::panelText(int row, const QString &controlName) const
{
    if (row < 0 || row >= m_rowCount) {
        return QString();
    }
    const auto textOf = [](const QWidget *widget) {
        if (auto *memo = qobject_cast<const TDBMemo *>(widget)) {
            return memo->Text();
        }
        if (auto *edit = qobject_cast<const TDBEdit *>(widget)) {
            return edit->Text();
        }
        if (auto *text = qobject_cast<const QPlainTextEdit *>(widget)) {
            // Copies hold bare line feeds, while TDBMemo::Text gives CR LF for typed text;
            // converting here gives copies that same form.
            return TDBMemo::fromDisplay(TDBMemo::plainText(text));
        }
        if (auto *line = qobject_cast<const QLineEdit *>(widget)) {
            return line->text();
        }
        if (auto *label = qobject_cast<const QLabel *>(widget)) {
            return label->text();
        }
        return QString();
    };
    for (const QPointer<QWidget> &control : m_template) {
        if (!control || control->objectName() != controlName) {
            continue;
        }
        if (row == m_currentRow) {
            return textOf(control);
        }
        for (const Copy &copy : m_copies[row]) {
            if (copy.original == control) {
                // A child's isVisible is false whenever the grid is not shown, so a hidden copy
                // marks an empty panel only while the grid is visible.
                return copy.widget->isVisible() || !isVisible() ? textOf(copy.widget) : QString();
            }
        }
    }
    return QString();
}

// With keepPanel the view moves along and the current record stays on its row; without it the view
// shifts only as far as needed to keep the record in sight.
void TDBCtrlGrid::moveBy(int distance, bool keepPanel)
{
    runGuarded([&] {
        TClientDataSet *dataSet = activeDataSet();
        if (!dataSet) {
            return;
        }
        // Read before the move, as a sync during it can change m_currentRow. From row 2 and record
        // 7, a move by 4 reaches record 11 and asks for 11 - 2 = 9 on top.
        const int row = m_currentRow;
        dataSet->MoveBy(distance);
        syncPanels(keepPanel ? dataSet->RecNo() - row : 0);
    });
}

void TDBCtrlGrid::selectRow(int row)
{
    runGuarded([&] {
        TClientDataSet *dataSet = activeDataSet();
        if (!dataSet || row == m_currentRow) {
            return;
        }
        int target = m_top + row;
        const int recNo = dataSet->RecNo();
        const int count = dataSet->RecordCount();
        if (target > qMax(count, recNo)) {
            return; // a panel with no record
        }
        // Leaving the record may drop it (a new one left unchanged): the clicked record then
        // stands one place higher.
        dataSet->CheckBrowseMode();
        // With m_top 3 and a new record at 4, a click on row 3 aims at 6; once the new one is
        // gone, that record is number 5. Targets above the dropped record keep their number.
        if (dataSet->RecordCount() < count && target > recNo) {
            --target;
        }
        // Saved because a sync during setRecNo can change m_top; handing it back keeps the view
        // still under the mouse.
        const int top = m_top;
        dataSet->setRecNo(target);
        syncPanels(top);
    });
}

void TDBCtrlGrid::focusFirstControl()
{
    // Goes in the order of the grid's children and passes over controls Tab can't reach, such as
    // labels. With no match the focus stays where it is.
    for (const QPointer<QWidget> &control : m_template) {
        if (control && control->isVisibleTo(m_livePanel) && control->isEnabled()
            && (control->focusPolicy() & Qt::TabFocus)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void TDBCtrlGrid::DoKey(TDBCtrlGridKey key)
{
    using K = TDBCtrlGridKey;
    switch (key) {
    case K::gkNull:
        return;
    case K::gkEditMode:
        focusFirstControl();
        return;
    case K::gkLeft:
    case K::gkUp:
        moveBy(-1, false);
        return;
    case K::gkRight:
    case K::gkDown:
        moveBy(1, false);
        return;
    case K::gkPageUp:
        moveBy(-m_rowCount, true);
        return;
    case K::gkPageDown:
        moveBy(m_rowCount, true);
        return;
    default:
        break;
    }
    // These act on the dataset alone; the panels follow through the signals connected in
    // setDataSource.
    runGuarded([&] {
        TClientDataSet *dataSet = activeDataSet();
        if (!dataSet) {
            return;
        }
        switch (key) {
        case K::gkHome:
            dataSet->First();
            break;
        case K::gkEnd:
            dataSet->Last();
            break;
        case K::gkInsert:
            dataSet->Insert();
            break;
        case K::gkAppend:
            dataSet->Append();
            break;
        case K::gkDelete:
            if (!dataSet->IsEmpty()) {
                dataSet->Delete();
            }
            break;
        case K::gkCancel:
            dataSet->Cancel();
            break;
        default:
            break;
        }
    });
}

void TDBCtrlGrid::keyPressEvent(QKeyEvent *event)
{
    using K = TDBCtrlGridKey;
    // The keypad flag is dropped so that arrows and Enter on the keypad count as plain keys.
    // Combinations with Shift or Alt match neither test and go on to QWidget.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    K key = K::gkNull;
    switch (event->key()) {
    case Qt::Key_Insert:
        key = ctrl ? K::gkAppend : plain ? K::gkInsert : K::gkNull;
        break;
    case Qt::Key_Delete:
        key = ctrl ? K::gkDelete : K::gkNull;
        break;
    case Qt::Key_Left:
        key = plain ? K::gkLeft : K::gkNull;
        break;
    case Qt::Key_Right:
        key = plain ? K::gkRight : K::gkNull;
        break;
    case Qt::Key_Up:
        key = plain ? K::gkUp : K::gkNull;
        break;
    case Qt::Key_Down:
        key = plain ? K::gkDown : K::gkNull;
        break;
    case Qt::Key_PageUp:
        key = plain ? K::gkPageUp : K::gkNull;
        break;
    case Qt::Key_PageDown:
        key = plain ? K::gkPageDown : K::gkNull;
        break;
    case Qt::Key_Home:
        key = plain || ctrl ? K::gkHome : K::gkNull;
        break;
    case Qt::Key_End:
        key = plain || ctrl ? K::gkEnd : K::gkNull;
        break;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = plain ? K::gkEditMode : K::gkNull;
        break;
    case Qt::Key_Escape:
        key = plain ? K::gkCancel : K::gkNull;
        break;
    default:
        break;
    }
    if (key == K::gkNull) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    DoKey(key);
}

bool TDBCtrlGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (int row = 0; row < m_rowCount; ++row) {
            if (watched == m_panels[row]) {
                // The focus moves before the record does, so a control being edited gets its
                // focusOutEvent while its own record is still current.
                setFocus(Qt::MouseFocusReason);
                selectRow(row);
                return true;
            }
        }
        if (watched == m_livePanel) {
            setFocus(Qt::MouseFocusReason);
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The panel's own controls: F2 (and Enter where the control does not take it) give the
    // focus back to the grid, Esc cancels the whole record.
    auto *key = static_cast<QKeyEvent *>(event);
    const bool takesEnter = qobject_cast<QPlainTextEdit *>(watched) != nullptr;
    // The control doesn't receive this key; the change of focus runs its focusOutEvent instead.
    if (DbKeys::isPlainKey(key, Qt::Key_F2) || (DbKeys::isEnter(key) && !takesEnter)) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (DbKeys::isPlainKey(key, Qt::Key_Escape)) {
        DoKey(TDBCtrlGridKey::gkCancel);
        return true;
    }
    return false;
}

bool TDBCtrlGrid::event(QEvent *event)
{
    // Polish comes before the first show, when the form's controls are in place, and covers a grid
    // that never got a source.
    if (event->type() == QEvent::Polish) {
        collectTemplate();
        syncPanels();
    }
    return QWidget::event(event);
}

void TDBCtrlGrid::resizeEvent(QResizeEvent *)
{
    syncPanels();
}

void TDBCtrlGrid::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120, positive when turned away from the user: a delta of -240 gives -2
    // steps and moves two records down.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) {
        moveBy(-steps, false);
    }
    event->accept();
}

void TDBCtrlGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus frame is painted by the panel, which gets no repaint of its own when the grid's
    // focus changes.
    m_livePanel->update();
}

void TDBCtrlGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_livePanel->update();
}
