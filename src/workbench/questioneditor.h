#pragma once
// The teacher's question editor, the workbench's main view: on the left the questions in the
// order the student gets them, on the right the selected question's text and answers with the
// one right answer, beside them what the checker finds, kept up to date while the teacher
// types. Every edit is an undo command; the document goes to the tables only when saved.

#include "quiz/testchecker.h"
#include "quiz/testdocument.h"

#include <QHash>
#include <QWidget>

#include <array>

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;
class QUndoStack;
class QuestionModel;
class PictureBox;
class QMimeData;

class QuestionEditor : public QWidget
{
    Q_OBJECT

public:
    explicit QuestionEditor(QWidget *parent = nullptr);
    ~QuestionEditor() override;

    // A test to edit, with the undo history cleared. `onDisk` is the test as read (its marker,
    // its options): findings of the test as it will be written start from it; `before` lists
    // what saving will change besides the contents, shown until the next load.
    void load(const TestDocument::Document &document,
              const TestChecker::Test &onDisk,
              const QStringList &renumbering);
    // The same test after a save: the history stays, the document is the tables' again.
    void reloadAfterSave(const TestDocument::Document &document, const TestChecker::Test &onDisk);
    // The test's options changed on disk: the findings and the preview follow them.
    void setOptions(const TestOptions::Loaded &options);

    const TestDocument::Document &document() const;
    QUndoStack *undoStack() const { return m_undo; }
    QuestionModel *model() const { return m_model; }
    int currentRow() const;
    void selectRow(int row);

    // What the next save changes besides the contents, as found when the test was read.
    QStringList renumbering() const { return m_renumbering; }
    // The checker's result for the test as it will be written.
    const TestChecker::Result &result() const { return m_result; }
    // Shows the findings beside the question and gives them the focus.
    void showFindings();
    bool findingsShown() const;

    // The "Вопрос" menu's commands, in menu order (nullptr for a separator).
    QList<QAction *> questionActions() const { return m_questionActions; }
    QAction *action(const char *name) const;

    // The list's commands, also reached through the actions.
    void addAfterCurrent();
    void addAtEnd();
    void duplicateCurrent();
    bool removeCurrent(); // asks first, naming the question
    void moveCurrent(int by);
    void setCorrect(int answer);
    void preview();

    // Pictures. The test's folder, where the pictures of its questions are.
    void setTestFolder(const QString &folder);
    // A picture for the selected question, replacing the one it has (one undo step): a file's
    // bytes as they are, or what the clipboard or a drop holds. False, with a message saying
    // why, when there is none or it can't be taken (not a picture, too large, damaged).
    bool addPictureFromFile(const QString &path);
    bool addPictureFrom(const QMimeData *data);
    bool pastePicture();
    void removePicture();
    // Keeps `bytes` (checked) as a picture of this test until it is saved; returns its name.
    QString holdPicture(const QByteArray &bytes);
    // Pictures added since the test was read, not in its folder yet: name -> bytes.
    const QHash<QString, QByteArray> &pendingPictures() const { return m_pendingPictures; }
    // The bytes of the picture `name`: held here, or read from the test's folder; empty when
    // there are none.
    QByteArray pictureBytes(const QString &name) const;
    PictureBox *pictureView() const { return m_pictureView; }
    QLabel *pictureNote() const { return m_pictureNote; }

    QListView *list() const { return m_list; }
    QLineEdit *topicEdit() const { return m_topic; }
    QPlainTextEdit *textEdit() const { return m_text; }
    QPlainTextEdit *answerEdit(int answer) const { return m_answers[std::size_t(answer)]; }
    QRadioButton *correctButton(int answer) const { return m_correct[std::size_t(answer)]; }
    QListWidget *findingsList() const { return m_findings; }
    QPlainTextEdit *gradeLabel() const { return m_grades; }
    QLabel *notesLabel() const { return m_notes; }

    // Says which step Ctrl+Z (`undone`) or Ctrl+Y has just taken, on the focused control.
    void sayStep(bool undone);

signals:
    // The document changed (an edit, an undo or a redo).
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void shareWidth();
    void updateNotes();
    void createActions();
    void showCurrent();
    void updateActions();
    void tabToCorrect(); // the right answer is the choice's one Tab stop
    void recheck();
    void goToFinding(QListWidgetItem *item);
    void textEdited(int field);
    void insertAt(int row, const TestDocument::Question &question, const QString &what);
    bool addPicture(const QByteArray &bytes, const QString &what);
    void choosePicture();
    void showPicture(const TestDocument::Question &question);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QuestionModel *m_model;
    QUndoStack *m_undo;
    QListView *m_list;
    QLineEdit *m_topic;
    QPlainTextEdit *m_text;
    std::array<QPlainTextEdit *, 4> m_answers{};
    std::array<QRadioButton *, 4> m_correct{};
    QButtonGroup *m_correctGroup;
    QLabel *m_place;
    QLabel *m_notes; // the checker's findings on the shown question
    QWidget *m_questionPane;
    QWidget *m_findingsPane;
    QListWidget *m_findings;
    QPlainTextEdit *m_grades;
    QSplitter *m_split;
    QList<QAction *> m_questionActions;
    TestChecker::Test m_onDisk;
    TestChecker::Result m_result;
    QStringList m_renumbering;            // what the next save changes besides contents
    QList<TestChecker::Finding> m_before; // the structure found when the test was opened
    PictureBox *m_pictureView;
    QLabel *m_pictureNote;
    QString m_folder;
    QHash<QString, QByteArray> m_pendingPictures;
    int m_shownRow = -1;
    bool m_showing = false; // filling the fields from the document: no commands
    bool m_shared = false;  // the width shared out once, when first shown
};
