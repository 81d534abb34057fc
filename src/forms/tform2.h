#pragma once
// TForm2, the test editor: the header and the questions of a test edited through bound controls,
// two navigator bars and a grid of question panels, over the window's own copies of the two
// tables. Its changes reach the files when the window is destroyed.

#include "writeback.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TForm2;
}
class TForm2;
namespace EditorAccess {
void describe(TForm2 &form);
}
class TClientDataSet;
class TDataSource;

class TForm2 : public QDialog
{
    Q_OBJECT

public:
    // Runs FormCreate under the general error handler: the window exists even when it fails.
    // Its controls are made when the window is first shown (or setUpControls() is called): the
    // student program keeps it hidden until it is opened, if ever.
    explicit TForm2(QWidget *parent = nullptr);
    // The same under the test window, which has just read the test's tables (`readHeader`,
    // `readQuestions`): this window starts from those records instead of reading the files a
    // second time, or reads them when they no longer stand for the files.
    TForm2(QWidget *parent, const TClientDataSet &readHeader, const TClientDataSet &readQuestions);
    // Closes the tables, writing back the changed ones as every other writer of a test does:
    // both as one unit under the folder's lock, a change saved meanwhile by another program
    // asked about, never written over unseen.
    ~TForm2() override;

    // The window's controls, bound to the tables as they stand; made once, now rather than when
    // the window is first shown.
    void setUpControls();

    TClientDataSet *ClientDataSet1; // header
    TClientDataSet *ClientDataSet2; // questions, not filtered
    TDataSource *DataSource1;
    TDataSource *DataSource2;

    void FormCreate(QObject *Sender);

    // Asked when the window is about to close, after the record in editing is stored: false
    // keeps it open. None by default: the window closes and writes back when destroyed.
    void setCloseCheck(std::function<bool()> check) { m_closeCheck = std::move(check); }

    void setVisible(bool visible) override;

    // How the write-back when the window goes asks about a change another program saved
    // meanwhile or a write that fails: message boxes by default.
    void setWriteBackPrompts(WriteBack::Prompts prompts) { m_prompts = std::move(prompts); }

public slots:
    // Closing stores a changed record still in editing, as moving away would, and drops an
    // unchanged new one: no typed edit is lost with the window.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The accessible names go on the window's own controls.
    friend void EditorAccess::describe(TForm2 &form);
    Ui::TForm2 *ui() const { return m_ui.get(); }

    TForm2(QWidget *parent, const TClientDataSet *readHeader, const TClientDataSet *readQuestions);

    std::unique_ptr<Ui::TForm2> m_ui;
    bool m_controlsSetUp = false;
    bool m_centred = false;
    std::function<bool()> m_closeCheck;
    std::optional<WriteBack::Prompts> m_prompts;
    // Only while FormCreate runs from the constructor.
    const TClientDataSet *m_readHeader = nullptr;
    const TClientDataSet *m_readQuestions = nullptr;
};

extern TForm2 *Form2;
