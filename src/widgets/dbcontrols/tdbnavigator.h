#pragma once
// TDBNavigator: a bar of buttons acting on its table: moving, inserting, deleting (after asking),
// editing, storing and cancelling the current record. Each button is enabled only while it can
// act, following the table's state and place. No tooltips: the platform shows a control's hints
// only in a window that asks for them.

#include "tables/datasource.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QToolButton;

class TDBNavigator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TButtonSet VisibleButtons READ VisibleButtons WRITE setVisibleButtons)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE setConfirmDelete)

public:
    enum TNavigateBtn {
        nbFirst = 0x001,
        nbPrior = 0x002,
        nbNext = 0x004,
        nbLast = 0x008,
        nbInsert = 0x010,
        nbDelete = 0x020,
        nbEdit = 0x040,
        nbPost = 0x080,
        nbCancel = 0x100,
    };
    Q_DECLARE_FLAGS(TButtonSet, TNavigateBtn)
    Q_FLAG(TButtonSet)

    explicit TDBNavigator(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);

    TButtonSet VisibleButtons() const { return m_visible; }
    void setVisibleButtons(TButtonSet buttons);
    bool ConfirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool confirm) { m_confirmDelete = confirm; }

    // The button of one kind (hidden ones included), for shortcuts and tests.
    QToolButton *button(TNavigateBtn kind) const;
    // What a click on the button does; errors go to the general handler.
    void BtnClick(TNavigateBtn kind);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int ButtonCount = 9;
    static int indexOf(TNavigateBtn kind);
    void updateButtons();
    void layoutButtons();

    QPointer<TDataSource> m_source;
    QMetaObject::Connection m_data, m_state;
    TButtonSet m_visible = TButtonSet(0x1ff);
    bool m_confirmDelete = true;
    std::array<QToolButton *, ButtonCount> m_buttons{};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBNavigator::TButtonSet)
