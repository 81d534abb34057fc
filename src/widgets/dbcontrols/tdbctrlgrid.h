#pragma once
// TDBCtrlGrid: one column of panels, one per record of its table in table order. The controls
// placed on the grid in the form are the panel's template: they live on the current record's
// panel and act on it; the other panels show copies of them filled with their own record's texts.
// A click on a panel, the scroll bar and the grid's keys move the current record.

#include "tables/datasource.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <vector>

class QScrollBar;

class TDBCtrlGrid : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int RowCount READ RowCount WRITE setRowCount)
    Q_PROPERTY(QColor SelectedColor READ SelectedColor WRITE setSelectedColor)
    Q_PROPERTY(QString alignName READ alignName WRITE setAlignName)

public:
    enum class TDBCtrlGridKey {
        gkNull,
        gkEditMode, // focus to the current panel's first control
        gkLeft,
        gkRight,
        gkUp,
        gkDown,
        gkPageUp,
        gkPageDown,
        gkHome,
        gkEnd,
        gkInsert,
        gkAppend,
        gkDelete, // at once, without asking
        gkCancel,
    };

    explicit TDBCtrlGrid(QWidget *parent = nullptr);
    ~TDBCtrlGrid() override;

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);

    int RowCount() const { return m_rowCount; }
    void setRowCount(int rows);
    QColor SelectedColor() const;
    void setSelectedColor(const QColor &color) { m_selectedColor = color; }
    QString alignName() const;
    void setAlignName(const QString &name); // its place in the parent's aligned layout

    // Panels fill the grid beside the scroll bar, a RowCount-th of its height each.
    QSize panelSize() const;
    QRect panelRect(int row) const;
    int PanelIndex() const { return m_currentRow; } // the current record's panel
    QScrollBar *scrollBar() const { return m_scrollBar; }
    // The text a control of the template shows on one panel (row): the live control on the
    // current panel, its copy elsewhere, "" on a panel with no record.
    QString panelText(int row, const QString &controlName) const;

    // What the grid's keys do; errors go to the general handler.
    void DoKey(TDBCtrlGridKey key);

    static constexpr int ScrollBarWidth = 17; // the width the layout was drawn for

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    class Panel;
    struct Copy
    {
        QWidget *widget = nullptr;   // the copy on a panel
        QWidget *original = nullptr; // the template control
    };

    void collectTemplate();
    void buildCopies();
    QWidget *makeCopy(QWidget *original, QWidget *panel);
    void fillCopy(const Copy &copy, int recNo);
    void syncPanels(int wantedTop = 0);
    void moveBy(int distance, bool keepPanel);
    void selectRow(int row);
    void focusFirstControl();
    TClientDataSet *activeDataSet() const;

    QPointer<TDataSource> m_source;
    QMetaObject::Connection m_data, m_state;
    int m_rowCount = 4;
    int m_top = 1;        // the record on the first panel
    int m_currentRow = 0; // the panel of the current record
    bool m_collected = false;
    bool m_syncing = false;
    QColor m_selectedColor;
    QScrollBar *m_scrollBar = nullptr;
    Panel *m_livePanel = nullptr;
    std::vector<Panel *> m_panels;           // one per row; the current row's stays hidden
    std::vector<std::vector<Copy>> m_copies; // per row, one per template control
    std::vector<QPointer<QWidget>> m_template;
};
