/*
 * Edits a test in three panes side by side: the list of questions, the fields of the selected one,
 * and what the checker finds. Edits run one way: a handler pushes a command onto m_undo, the
 * command works on m_model, and the model's touched and edited signals bring showCurrent and
 * recheck, which refill the widgets. While showCurrent fills them m_showing is set, so that the
 * filling isn't taken for typing. Questions hold only a picture's name; the bytes of one just
 * added wait in m_pendingPictures. load starts a new undo history, while reloadAfterSave keeps the
 * old one and marks it clean.
 */
#include "questioneditor.h"

#include "questioncommands.h"
#include "questionmodel.h"
#include "toolicons.h"

#include "forms/questionpreview.h"
#include "quiz/pictures.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "widgets/accessibility.h"
#include "widgets/application.h"
#include "widgets/dbcontrols/tdbmemo.h"
#include "widgets/messagebox.h"
#include "widgets/picturebox.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Findings about the numbering, the last flag and the count: saving mends them all.
const QSet<QString> &mendedBySaving()
{
    // Built on the first call and shared from then on. The strings are matched exactly against
    // Finding::code in mendedOnSave, so a code renamed in the checker has to be renamed here as
    // well, or its finding drops out of the list of things saving mends.
    static const QSet<QString> codes{QStringLiteral("count-mismatch"),
                                     QStringLiteral("header-count"),
                                     QStringLiteral("last-early"),
                                     QStringLiteral("last-flag-text"),
                                     QStringLiteral("no-last"),
                                     QStringLiteral("number-below-one"),
                                     QStringLiteral("numbering-duplicate"),
                                     QStringLiteral("numbering-gap"),
                                     QStringLiteral("unnumbered")};
    return codes;
}

// What the test's files hold now that saving mends: the slips of numbering when the test was
// read (`slips`), and a missing marker, which the workbench's save writes.
QList<TestChecker::Finding> mendedOnSave(const TestChecker::Test &onDisk, bool slips)
{
    // A marker that is there but has a problem of its own doesn't count as missing: its finding is
    // not promised as mended.
    const bool markerMissing = !onDisk.marker && onDisk.markerProblem.isEmpty();
    QList<TestChecker::Finding> mended;
    // With nothing to look for, the checker isn't run over the files at all.
    if (!slips && !markerMissing) {
        return mended;
    }
    // The check runs on the test as it lies on disk, not on the edited document, so each finding's
    // record is a place in the file. recheck has to translate it to a row before showing it.
    for (const TestChecker::Finding &finding : TestChecker::check(onDisk).findings) {
        if ((slips && mendedBySaving().contains(finding.code))
            || (markerMissing && finding.code == QLatin1String("marker"))) {
            mended.append(finding);
        }
    }
    return mended;
}
// The right-answer choice changes only on purpose (Space, a click, Ctrl+1…4): the arrows move
// the focus through it, 1 to 4 and round, and leave the right answer as it is.
class ChoiceKeys : public QObject
{
public:
    // `buttons` is the editor's own array, filled after this is made.
    ChoiceKeys(const std::array<QRadioButton *, 4> &buttons, QObject *parent)
        : QObject(parent)
        , m_buttons(buttons)
    {}
    // Returns true only for a plain arrow key, which then never reaches the radio button; the
    // button's own handling would choose the answer it moves to. Every other event goes on
    // untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        // Arrows on the numeric keypad carry KeypadModifier and count as plain ones. With any
        // other modifier the key passes by, so Alt+Up and Alt+Down still move the question.
        if (key->modifiers() & ~Qt::KeypadModifier) {
            return false;
        }
        int by = 0;
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            by = 1;
            break;
        case Qt::Key_Up:
        case Qt::Key_Left:
            by = -1;
            break;
        default:
            return false;
        }
        const int count = int(m_buttons.size());
        // The constructor installs this filter on the four radio buttons and nothing else, so the
        // watched object is found in the array.
        const auto at = std::find(m_buttons.begin(), m_buttons.end(), watched) - m_buttons.begin();
        // Adding count before the remainder keeps the left side from going negative: from the
        // first button backwards (0 - 1 + 4) % 4 = 3, the last one; from the last forwards (3 + 1
        // + 4) % 4 = 0, the first.
        m_buttons[std::size_t((int(at) + by + count) % count)]->setFocus(
            by > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    // A reference and not a copy: a copy taken in the constructor would keep the pointers as they
    // were before the loop there set them.
    const std::array<QRadioButton *, 4> &m_buttons;
};

// The window's undo and redo, not the text field's own: Ctrl+Z and Ctrl+Y pass the fields by.
class UndoKeysToWindow : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends ShortcutOverride to the focused widget before it looks for a shortcut, and a
        // text field that accepts it gets the key for itself. Ignoring the event and stopping it
        // here leaves Ctrl+Z and Ctrl+Y to the shortcuts.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
};

// A picture from the clipboard or a drop that comes as pixels, not as a file: PNG, or JPEG when
// that is too large, made smaller only when even that does not fit; `note` says what was done.
QByteArray encodedPicture(QImage image, QString &note)
{
    // Each failed round cuts both sides to 0.7, about half the pixels: 1000 × 800 becomes 700 ×
    // 560, then 490 × 392. After six rounds the function gives up and returns empty bytes, which
    // the caller must be ready for.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (image.width() > Pictures::MaxSide || image.height() > Pictures::MaxSide) {
            image = image.scaled(Pictures::MaxSide,
                                 Pictures::MaxSide,
                                 Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        }
        // PNG is tried first because it loses nothing; JPEG at quality 90 only when PNG can't be
        // written or is over MaxBytes. The byte array is made anew for each format, so a rejected
        // PNG leaves nothing in front of the JPEG.
        for (const char *format : {"PNG", "JPG"}) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (image.save(&buffer, format, format[0] == 'J' ? 90 : -1)
                && bytes.size() <= Pictures::MaxBytes) {
                // The note is written once the picture has gone through at least one 0.7 step, and
                // gives the size it ended at. The shift by 20 turns bytes into whole megabytes:
                // 3145728 >> 20 = 3.
                if (attempt > 0) {
                    note = QStringLiteral("Рисунок уменьшен до %1 × %2 точек, чтобы уложиться в "
                                          "%3 МБ.")
                               .arg(image.width())
                               .arg(image.height())
                               .arg(Pictures::MaxBytes >> 20);
                }
                return bytes;
            }
        }
        image = image.scaled(image.size() * 0.7, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {};
}

// The local file a drop or the clipboard names, when there is one.
QString localFile(const QMimeData *data)
{
    if (!data || !data->hasUrls()) {
        return QString();
    }
    // The first local file wins and the rest are passed over, so dropping several files adds one
    // picture. Web addresses are skipped, as there is no file to open for them.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return QString();
}

// Asked on every move of a drag, so it judges a file by its suffix alone and doesn't open it. A
// damaged file with a picture's suffix is therefore accepted here and refused later by addPicture,
// which tells the teacher why. The suffix is lowered first because Qt lists its formats in lower
// case: "Photo.PNG" is looked up as "png".
bool holdsPicture(const QMimeData *data)
{
    if (!data) {
        return false;
    }
    if (data->hasImage()) {
        return true;
    }
    const QString file = localFile(data);
    return !file.isEmpty()
           && QImageReader::supportedImageFormats().contains(
               QFileInfo(file).suffix().toLower().toLatin1());
}

// Makes the fields for the question and its answers alike. The field's own undo is off because
// m_undo is the one history; two would disagree about what Ctrl+Z takes back. Tab leaves the field
// and doesn't type into it. The minimum height is the given number of lines plus 12 pixels for
// frame and margins: 4 lines of 16 pixels give 76.
QPlainTextEdit *textBox(const QString &name, int lines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setTabChangesFocus(true);
    edit->setUndoRedoEnabled(false);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * lines + 12);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return edit;
}

} // namespace

// Builds the panes first and then connects most signals, so that setting up the widgets makes no
// undo commands. The object names given here are part of the contract: updateActions finds the
// picture buttons by them.
QuestionEditor::QuestionEditor(QWidget *parent)
    : QWidget(parent)
    , m_model(new QuestionModel(this))
    , m_undo(new QUndoStack(this))
    , m_list(new QListView(this))
    , m_topic(new QLineEdit(this))
    , m_text(textBox(QStringLiteral("questionText"), 4, this))
    , m_correctGroup(new QButtonGroup(this))
    , m_place(new QLabel(this))
    , m_notes(new QLabel(this))
    , m_questionPane(new QWidget(this))
    , m_findingsPane(new QWidget(this))
    , m_findings(new QListWidget(this))
    , m_grades(new QPlainTextEdit(this))
    , m_split(new QSplitter(Qt::Horizontal, this))
    , m_pictureView(new PictureBox(this))
    , m_pictureNote(new QLabel(this))
{
    auto *undoKeys = new UndoKeysToWindow(this);
    auto *choiceKeys = new ChoiceKeys(m_correct, this);

    // The list: the walk's order; drag to move.
    m_list->setObjectName(QStringLiteral("questionList"));
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(QStringLiteral("Вопросы теста"));
    Accessibility::focusCurrentOnEntry(m_list);
    auto *listPane = new QWidget(this);
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto *listLabel = new QLabel(QStringLiteral("Вопр&осы (в порядке, в каком их получит ученик):"),
                                 listPane);
    listLabel->setWordWrap(true);
    listLabel->setBuddy(m_list);
    listLayout->addWidget(listLabel);
    listLayout->addWidget(m_list, 1);

    // The selected question.
    m_topic->setObjectName(QStringLiteral("topic"));
    m_topic->setAccessibleName(QStringLiteral("Тема теста"));
    m_text->setAccessibleName(QStringLiteral("Текст вопроса"));
    m_topic->setMaxLength(100);
    m_topic->installEventFilter(undoKeys);
    m_text->installEventFilter(undoKeys);
    m_place->setObjectName(QStringLiteral("place"));
    auto *grid = new QGridLayout(m_questionPane);
    auto *topicLabel = new QLabel(QStringLiteral("Те&ма теста:"), m_questionPane);
    topicLabel->setBuddy(m_topic);
    grid->addWidget(topicLabel, 0, 0);
    grid->addWidget(m_topic, 0, 1, 1, 2);
    grid->addWidget(m_place, 1, 0, 1, 3);
    auto *textLabel = new QLabel(QStringLiteral("Т&екст вопроса:"), m_questionPane);
    textLabel->setBuddy(m_text);
    grid->addWidget(textLabel, 2, 0, Qt::AlignTop);
    grid->addWidget(m_text, 2, 1, 1, 2);
    m_correctGroup->setExclusive(true);
    // One index serves everywhere: it is the place in m_answers and m_correct, the id in the
    // button group and the field number of an EditText command, all from 0, while the teacher sees
    // a + 1. The answers take grid rows 3 to 6, so the rows below start at 7; another answer would
    // mean moving those as well.
    for (int a = 0; a < TestDocument::AnswerCount; ++a) {
        QPlainTextEdit *answer = textBox(QStringLiteral("answer%1").arg(a + 1), 2, m_questionPane);
        answer->installEventFilter(undoKeys);
        answer->setAccessibleName(QStringLiteral("Ответ %1").arg(a + 1));
        m_answers[std::size_t(a)] = answer;
        auto *label = new QLabel(QStringLiteral("Ответ &%1:").arg(a + 1), m_questionPane);
        label->setBuddy(answer);
        auto *correct = new QRadioButton(QStringLiteral("Правильный ответ"), m_questionPane);
        correct->setObjectName(QStringLiteral("correct%1").arg(a + 1));
        correct->installEventFilter(choiceKeys);
        correct->setAccessibleName(QStringLiteral("Правильный ответ %1").arg(a + 1));
        correct->setToolTip(QStringLiteral("Ответ %1 — правильный (Ctrl+%1)").arg(a + 1));
        // Heard after the name and the state: how to change it, not a claim that it is right.
        Accessibility::describe(correct,
                                QStringLiteral("Сделать правильным: пробел или Ctrl+%1").arg(a + 1));
        m_correct[std::size_t(a)] = correct;
        m_correctGroup->addButton(correct, a);
        grid->addWidget(label, 3 + a, 0, Qt::AlignTop);
        grid->addWidget(answer, 3 + a, 1);
        grid->addWidget(correct, 3 + a, 2, Qt::AlignTop);
        // A scrolling text field gets its drops on the viewport and not on itself, so the editor's
        // filter has to sit there to catch a picture dropped on an answer.
        answer->viewport()->installEventFilter(this);
        connect(answer, &QPlainTextEdit::textChanged, this, [this, a] { textEdited(a); });
    }
    auto *previewButton = new QPushButton(QStringLiteral("Показать &как ученику"), m_questionPane);
    previewButton->setObjectName(QStringLiteral("previewButton"));
    previewButton->setAccessibleName(QStringLiteral("Показать этот вопрос как ученику"));
    // What the checker says of this question, beside its answers.
    m_notes->setObjectName(QStringLiteral("questionNotes"));
    m_notes->setWordWrap(true);
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->hide();
    grid->addWidget(m_notes, 7, 1, 1, 2);
    grid->addWidget(previewButton, 8, 1, 1, 2, Qt::AlignLeft);
    // The question's picture: shown as the student gets it, put in from a file, the clipboard
    // or a drop onto the question.
    auto *pictureLabel = new QLabel(QStringLiteral("Рисунок:"), m_questionPane);
    m_pictureView->setParent(m_questionPane);
    m_pictureView->setObjectName(QStringLiteral("picture"));
    m_pictureView->setAccessibleName(QStringLiteral("Рисунок вопроса"));
    m_pictureView->setMinimumSize(160, 120);
    m_pictureView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_pictureNote->setParent(m_questionPane);
    m_pictureNote->setObjectName(QStringLiteral("pictureNote"));
    m_pictureNote->setWordWrap(true);
    m_pictureNote->setTextFormat(Qt::PlainText);
    auto *pictureButtons = new QHBoxLayout;
    // The name must be the one updateActions looks for; with another the button would stay enabled
    // even when no question is selected.
    const auto pictureButton = [&](const QString &text, const char *name, auto handler) {
        auto *button = new QPushButton(text, m_questionPane);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, handler);
        pictureButtons->addWidget(button);
        return button;
    };
    pictureButton(QStringLiteral("&Из файла…"), "pictureFromFileButton", [this] {
        choosePicture();
    });
    pictureButton(QStringLiteral("Вст&авить"), "pastePictureButton", [this] { pastePicture(); });
    pictureButton(QStringLiteral("У&брать"), "removePictureButton", [this] { removePicture(); });
    pictureButtons->addStretch(1);
    auto *pictureColumn = new QVBoxLayout;
    pictureColumn->addWidget(m_pictureNote);
    pictureColumn->addLayout(pictureButtons);
    pictureColumn->addWidget(m_pictureView, 1);
    grid->addWidget(pictureLabel, 9, 0, Qt::AlignTop);
    grid->addLayout(pictureColumn, 9, 1, 1, 2);
    connect(m_pictureView, &PictureBox::clicked, this, [this] {
        PictureBox::showLarger(window(), m_pictureView->image(), QStringLiteral("Рисунок вопроса"));
    });
    // A picture dropped anywhere on the question, its text fields included.
    m_questionPane->setAcceptDrops(true);
    m_questionPane->installEventFilter(this);
    m_text->installEventFilter(this);
    m_text->viewport()->installEventFilter(this);
    grid->setColumnStretch(1, 1);
    // The empty row below the picture takes the spare height, so in a tall window the fields
    // aren't spread apart.
    grid->setRowStretch(10, 1);
    connect(previewButton, &QPushButton::clicked, this, &QuestionEditor::preview);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("questionArea"));
    scroll->setWidget(m_questionPane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to the fields, the area follows

    // What the checker finds, kept up to date.
    m_findings->setObjectName(QStringLiteral("findings"));
    m_findings->setAccessibleName(QStringLiteral("Замечания проверки"));
    Accessibility::focusCurrentOnEntry(m_findings);
    m_findings->setWordWrap(true);
    m_grades->setObjectName(QStringLiteral("grades"));
    // A text the keyboard reaches and reads line by line, looking like a label.
    m_grades->setAccessibleName(QStringLiteral("Оценки"));
    m_grades->setReadOnly(true);
    m_grades->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_grades->setTabChangesFocus(true);
    m_grades->setFrameShape(QFrame::NoFrame);
    m_grades->setBackgroundRole(QPalette::Window);
    m_grades->viewport()->setAutoFillBackground(false);
    m_grades->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grades->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_grades->hide();
    auto *findingsLayout = new QVBoxLayout(m_findingsPane);
    findingsLayout->setContentsMargins(0, 0, 0, 0);
    auto *findingsLabel = new QLabel(QStringLiteral("П&роверка теста:"), m_findingsPane);
    findingsLabel->setBuddy(m_findings);
    findingsLayout->addWidget(findingsLabel);
    findingsLayout->addWidget(m_findings, 1);
    findingsLayout->addWidget(m_grades);
    m_findingsPane->setMinimumWidth(160);
    m_findingsPane->hide();

    m_split->addWidget(listPane);
    m_split->addWidget(scroll);
    m_split->addWidget(m_findingsPane);
    // When the window is resized the panes share the change 2 : 5 : 2, the same proportions
    // shareWidth gives them at the start.
    m_split->setStretchFactor(0, 2);
    m_split->setStretchFactor(1, 5);
    m_split->setStretchFactor(2, 2);
    m_split->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    // Each call puts its second widget right after its first, so the calls have to run along the
    // chain from front to back. All four radio buttons are in it, but tabToCorrect leaves just one
    // of them a Tab stop.
    setTabOrder(m_topic, m_list);
    setTabOrder(m_list, m_text);
    setTabOrder(m_text, m_answers[0]);
    for (int a = 1; a < TestDocument::AnswerCount; ++a) {
        setTabOrder(m_answers[std::size_t(a - 1)], m_answers[std::size_t(a)]);
    }
    setTabOrder(m_answers[3], m_correct[0]);
    for (int a = 1; a < TestDocument::AnswerCount; ++a) {
        setTabOrder(m_correct[std::size_t(a - 1)], m_correct[std::size_t(a)]);
    }
    setTabOrder(m_correct[3], previewButton);
    setTabOrder(previewButton, m_findings);
    setTabOrder(m_findings, m_grades);
    // Leaving the choice, Tab's way back in is the right answer again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *from, QWidget *to) {
        const auto inChoice = [this](QWidget *w) {
            return std::find(m_correct.begin(), m_correct.end(), w) != m_correct.end();
        };
        // Only a departure from the whole choice resets the Tab stop, not a step between its
        // buttons. A null target, when the window loses the focus, counts as a departure too.
        if (inChoice(from) && !inChoice(to)) {
            tabToCorrect();
        }
    });

    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { textEdited(-1); });
    // textEdited comes from typing and not from setText, so filling the field from the model
    // doesn't come back as a new command.
    connect(m_topic, &QLineEdit::textEdited, this, [this](const QString &topic) {
        if (!m_showing) {
            m_undo->push(new QuestionCommands::SetTopic(m_model, topic));
        }
    });
    // idClicked comes from a click, not from setChecked, so showCurrent can tick the buttons
    // without pushing a command.
    connect(m_correctGroup, &QButtonGroup::idClicked, this, &QuestionEditor::setCorrect);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        showCurrent();
    });
    // Undoing or redoing a change to another question takes the teacher to that question:
    // selectRow changes the current index, which calls showCurrent. For the current row the index
    // wouldn't change and no signal would come, so the fields are refilled directly; a negative
    // row is handled the same way.
    connect(m_model, &QuestionModel::touched, this, [this](int row) {
        if (row >= 0 && row != currentRow()) {
            selectRow(row);
        } else {
            showCurrent();
        }
    });
    // The topic field is rewritten only when it differs from the document, as after an undo. While
    // the teacher types, the two already agree and the caret stays where it is.
    connect(m_model, &QuestionModel::edited, this, [this] {
        recheck();
        if (!m_showing && m_topic->text() != m_model->document().topic) {
            m_showing = true;
            m_topic->setText(m_model->document().topic);
            m_showing = false;
        }
        emit changed();
    });
    // The model only asks for the move a drag stands for; it is made by the same command as
    // Alt+arrow, so a drag can be undone like any other edit.
    connect(m_model, &QuestionModel::moveRequested, this, [this](int from, int to) {
        m_undo->push(new QuestionCommands::Move(m_model, from, to));
    });
    connect(m_findings, &QListWidget::itemActivated, this, &QuestionEditor::goToFinding);
    connect(m_undo, &QUndoStack::indexChanged, this, &QuestionEditor::updateActions);

    // The actions have to exist before the first showCurrent, which ends in updateActions: that
    // finds them by name and skips the ones that aren't there, so called the other way round it
    // would leave them enabled in an empty test.
    createActions();
    showCurrent();
}

QuestionEditor::~QuestionEditor() = default;

// Fills m_questionActions in the order the actions are to be shown, with a null entry as the break
// between groups. Whoever walks the list must test for null, as action() does. The handlers are
// the same methods the buttons in the question pane call.
void QuestionEditor::createActions()
{
    const auto make = [this](const QString &text,
                             const QString &tip,
                             const QList<QKeySequence> &keys,
                             const char *name,
                             const QIcon &icon,
                             std::function<void()> handler) {
        auto *a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(keys);
        // The shortcuts work only while the focus is in the editor or a widget inside it, so
        // Delete or Ctrl+D elsewhere in the window is left alone.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Only the first shortcut is shown: for Ctrl+Return and Ctrl+Enter the tip names the one
        // and not the other.
        const QString shown = keys.isEmpty() ? QString()
                                             : QStringLiteral(" (%1)").arg(
                                                 keys.first().toString(QKeySequence::NativeText));
        a->setToolTip(tip + shown);
        a->setStatusTip(tip);
        connect(a, &QAction::triggered, this, std::move(handler));
        // A shortcut with this context belongs to the widget the action is added to. Being the
        // editor's child object isn't enough: without this line the keys would do nothing until
        // some widget took the action.
        addAction(a);
        m_questionActions.append(a);
        return a;
    };
    make(QStringLiteral("Добавить вопрос &после выбранного"),
         QStringLiteral("Добавить новый вопрос после выбранного"),
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
         "addAfter",
         ToolIcons::icon(ToolIcons::Kind::AddAfter),
         [this] { addAfterCurrent(); });
    make(QStringLiteral("Добавить вопрос в кон&ец"),
         QStringLiteral("Добавить новый вопрос в конец теста"),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
         "addAtEnd",
         ToolIcons::icon(ToolIcons::Kind::AddAtEnd),
         [this] { addAtEnd(); });
    make(QStringLiteral("&Дублировать вопрос"),
         QStringLiteral("Копия выбранного вопроса сразу после него"),
         {QKeySequence(Qt::CTRL | Qt::Key_D)},
         "duplicate",
         ToolIcons::icon(ToolIcons::Kind::Duplicate),
         [this] { duplicateCurrent(); });
    make(QStringLiteral("&Удалить вопрос…"),
         QStringLiteral("Удалить выбранный вопрос"),
         // Del in the list; from a text field, where Del and Ctrl+Del edit the text, this one.
         {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
         "remove",
         ToolIcons::icon(ToolIcons::Kind::Remove),
         [this] { removeCurrent(); });
    m_questionActions.append(nullptr);
    make(QStringLiteral("Переместить &выше"),
         QStringLiteral("Переместить выбранный вопрос на одно место выше"),
         {QKeySequence(Qt::ALT | Qt::Key_Up)},
         "moveUp",
         ToolIcons::icon(ToolIcons::Kind::MoveUp),
         [this] { moveCurrent(-1); });
    make(QStringLiteral("Переместить &ниже"),
         QStringLiteral("Переместить выбранный вопрос на одно место ниже"),
         {QKeySequence(Qt::ALT | Qt::Key_Down)},
         "moveDown",
         ToolIcons::icon(ToolIcons::Kind::MoveDown),
         [this] { moveCurrent(1); });
    m_questionActions.append(nullptr);
    // These are the object names of the radio buttons as well, so a lookup with findChild has to
    // give the type to get the one meant.
    static const char *const correctNames[] = {"correct1", "correct2", "correct3", "correct4"};
    for (int a = 0; a < TestDocument::AnswerCount; ++a) {
        // Key_1 to Key_4 follow one another, so the key is counted from the index: a = 2 gives
        // Key_3, that is Ctrl+3 for answer 3.
        make(QStringLiteral("Правильный ответ &%1").arg(a + 1),
             QStringLiteral("Отметить ответ %1 правильным").arg(a + 1),
             {QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + a))},
             correctNames[a],
             QIcon(),
             [this, a] {
                 setCorrect(a);
                 // From a field, only another control changes: said where the teacher is.
                 Accessibility::announce(QApplication::focusWidget(),
                                         QStringLiteral("Правильный ответ: %1").arg(a + 1));
             });
    }
    m_questionActions.append(nullptr);
    make(QStringLiteral("Рисунок из &файла…"),
         QStringLiteral("Добавить к вопросу рисунок из файла"),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
         "pictureFromFile",
         QIcon(), // in the question pane, not on the toolbar
         [this] { choosePicture(); });
    make(QStringLiteral("Вставить рисунок из &буфера обмена"),
         QStringLiteral("Добавить к вопросу рисунок из буфера обмена"),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
         "pastePicture",
         QIcon(),
         [this] { pastePicture(); });
    make(QStringLiteral("Убрать рисунок"),
         QStringLiteral("Убрать рисунок из вопроса"),
         {},
         "removePicture",
         QIcon(),
         [this] { removePicture(); });
    m_questionActions.append(nullptr);
    make(QStringLiteral("Показать &как ученику"),
         QStringLiteral("Показать выбранный вопрос так, как его увидит ученик"),
         {QKeySequence(Qt::SHIFT | Qt::Key_F5)},
         "preview",
         ToolIcons::icon(ToolIcons::Kind::Preview),
         [this] { preview(); });
    // Short, beside the toolbar's icons.
    const std::pair<const char *, const char *> shortTexts[] = {{"addAfter", "Добавить"},
                                                                {"addAtEnd", "В конец"},
                                                                {"duplicate", "Дублировать"},
                                                                {"remove", "Удалить"},
                                                                {"moveUp", "Выше"},
                                                                {"moveDown", "Ниже"},
                                                                {"preview", "Как ученику"}};
    // The action found is used without a null test, so a name in this table must be one passed to
    // make above; renaming an action means changing both places, and updateActions too.
    for (const auto &[name, text] : shortTexts) {
        action(name)->setIconText(QString::fromUtf8(text));
    }
}

// Null when no action has the name. The null entries that part the groups are stepped over.
QAction *QuestionEditor::action(const char *name) const
{
    for (QAction *a : m_questionActions) {
        if (a && a->objectName() == QLatin1String(name)) {
            return a;
        }
    }
    return nullptr;
}

// Shows a test just read. The history is cleared first because its commands point to rows of the
// previous document. What recheck reads (m_onDisk, m_renumbering, m_before) is set before the
// model gets the document, so that a check set off by that change doesn't mix the new questions
// with the old file's findings. The closing showCurrent covers the case where the selected index
// doesn't change and no signal comes.
void QuestionEditor::load(const TestDocument::Document &document,
                          const TestChecker::Test &onDisk,
                          const QStringList &renumbering)
{
    m_undo->clear();
    m_onDisk = onDisk;
    m_renumbering = renumbering;
    // Slips of numbering count here, since the file still has them until the first save.
    m_before = mendedOnSave(onDisk, true);
    m_shownRow = -1;
    m_model->setDocument(document);
    m_undo->setClean();
    selectRow(document.questions.isEmpty() ? -1 : 0);
    showCurrent();
}

// Replaces only the options in m_onDisk, which the check and the preview both use. The questions
// and the undo history stay as they are, so changing options here isn't a step that Ctrl+Z takes
// back.
void QuestionEditor::setOptions(const TestOptions::Loaded &options)
{
    m_onDisk.options = options.options;
    m_onDisk.optionsProblem = options.problem;
    m_onDisk.optionsProblems = options.problems;
    recheck();
}

// Unlike load, it leaves the undo commands in place and only moves the clean mark, so Ctrl+Z goes
// on working across a save and the test then counts as changed again.
void QuestionEditor::reloadAfterSave(const TestDocument::Document &document,
                                     const TestChecker::Test &onDisk)
{
    const int row = currentRow();
    m_onDisk = onDisk;
    m_renumbering.clear();
    // The numbering has just been written afresh, so its slips are no longer looked for; a marker
    // that is still missing is.
    m_before = mendedOnSave(onDisk, false);
    m_model->setDocument(document);
    m_undo->setClean();
    // Keeps the teacher's place as far as the new document reaches: row 5 with 4 questions becomes
    // row 3. With no questions the result is -1, which selectRow takes as no selection.
    selectRow(std::min(row, m_model->count() - 1));
    showCurrent();
}

const TestDocument::Document &QuestionEditor::document() const
{
    return m_model->document();
}

int QuestionEditor::currentRow() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A row out of range clears the selection. The list signals only a real change of the current
// index, so callers that need the fields refilled for the same row call showCurrent themselves.
void QuestionEditor::selectRow(int row)
{
    if (row < 0 || row >= m_model->count()) {
        m_list->setCurrentIndex({});
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

// Refills every field from the model for the current row, or empties and disables them when there
// is none. It may run at any time, also in the middle of typing, so text is replaced only where it
// differs.
void QuestionEditor::showCurrent()
{
    const int row = currentRow();
    const bool any = row >= 0;
    m_showing = true;
    const auto put = [](QPlainTextEdit *edit, const QString &fieldText) {
        const QString shown = TDBMemo::toDisplay(fieldText);
        // setPlainText would throw the caret back to the start, so a field that already shows the
        // text is left alone. Both sides are compared in the display form, since the stored text
        // may write its line breaks differently.
        if (TDBMemo::plainText(edit) != shown) {
            edit->setPlainText(shown);
        }
    };
    if (m_topic->text() != m_model->document().topic) {
        m_topic->setText(m_model->document().topic);
    }
    const TestDocument::Question empty;
    const TestDocument::Question &q = any ? m_model->question(row) : empty;
    put(m_text, q.text);
    for (int a = 0; a < TestDocument::AnswerCount; ++a) {
        // value() gives an empty string past the end of the list, so a question with fewer
        // answers, or the empty one used when nothing is selected, shows blank fields.
        put(m_answers[std::size_t(a)], q.answers.value(a));
    }
    // Shown as the file has them, several right answers of an old test too; choosing one
    // makes it the only one.
    m_correctGroup->setExclusive(false);
    // An exclusive group refuses to untick its only ticked button, so without the switch above a
    // question with no right answer would keep the tick of the one shown before it.
    for (int a = 0; a < TestDocument::AnswerCount; ++a) {
        m_correct[std::size_t(a)]->setChecked(any && q.flags.value(a) == QLatin1String("1"));
    }
    m_correctGroup->setExclusive(true);
    showPicture(q);
    // The right answer said on its field and on the choice, which Tab enters at it.
    for (int a = 0; a < TestDocument::AnswerCount; ++a) {
        const QString right = any && q.flags.value(a) == QLatin1String("1")
                                  ? QStringLiteral(", правильный")
                                  : QString();
        const QString name = QStringLiteral("Ответ %1").arg(a + 1) + right;
        if (m_answers[std::size_t(a)]->accessibleName() != name) { // not at every keystroke
            m_answers[std::size_t(a)]->setAccessibleName(name);
        }
    }
    // While the focus is on one of the buttons the Tab stop isn't moved under it; the focusChanged
    // handler does that when the focus leaves.
    if (!std::count(m_correct.begin(), m_correct.end(), QApplication::focusWidget())) {
        tabToCorrect();
    }
    for (QWidget *w : std::initializer_list<QWidget *>{m_text,
                                                       m_answers[0],
                                                       m_answers[1],
                                                       m_answers[2],
                                                       m_answers[3],
                                                       m_correct[0],
                                                       m_correct[1],
                                                       m_correct[2],
                                                       m_correct[3]}) {
        w->setEnabled(any);
    }
    m_place->setText(any ? QStringLiteral("Вопрос %1 из %2").arg(row + 1).arg(m_model->count())
                         : QStringLiteral("В тесте нет вопросов: добавьте первый (Ctrl+Enter)."));
    // Heard on the text field when it has the focus and the question changes under it (a new
    // question added from the field).
    Accessibility::describe(m_text, m_place->text());
    m_shownRow = row;
    // Every path through this method has to come to this line: with m_showing left set, textEdited
    // and the topic's handler would ignore all further typing.
    m_showing = false;
    updateNotes();
    updateActions();
}

// Shows the text recheck stored in the model for this row, one finding to a line. The label is
// hidden when there are none, so it takes no room.
void QuestionEditor::updateNotes()
{
    const int row = currentRow();
    const QString notes = row >= 0 ? m_model->findings(row) : QString();
    m_notes->setText(notes);
    m_notes->setVisible(!notes.isEmpty());
}

// Leaves one button reachable by Tab, the ticked one, or the first when none is ticked (checkedId
// is then -1). The others keep ClickFocus: the mouse and the arrows of ChoiceKeys still reach
// them.
void QuestionEditor::tabToCorrect()
{
    const int checked = m_correctGroup->checkedId();
    for (int a = 0; a < TestDocument::AnswerCount; ++a) {
        QRadioButton *button = m_correct[std::size_t(a)];
        const bool stop = a == (checked < 0 ? 0 : checked);
        button->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// To be called after the step was taken. The stack's index points at the next command to redo, so
// an undone command stands at the index and a redone one just before it: with three commands an
// undo brings the index from 3 to 2 and command 2 is the one undone; a redo brings it back to 3
// and 3 - 1 = 2 names the same command. Past either end the command is null and nothing is said.
void QuestionEditor::sayStep(bool undone)
{
    const int index = m_undo->index() - (undone ? 0 : 1);
    if (const QUndoCommand *command = m_undo->command(index)) {
        Accessibility::announce(QApplication::focusWidget(),
                                (undone ? QStringLiteral("Отменено: ")
                                        : QStringLiteral("Повторено: "))
                                    + command->text());
    }
}

// Sets what can be done from the selected row and the number of questions. It runs after each
// refill of the fields and each step of the undo stack, so the buttons follow an undo as well.
void QuestionEditor::updateActions()
{
    const int row = currentRow();
    const int count = m_model->count();
    const auto enable = [this](const char *name, bool on) {
        if (QAction *a = action(name)) {
            a->setEnabled(on);
        }
    };
    for (const char *name : {"duplicate",
                             "remove",
                             "correct1",
                             "correct2",
                             "correct3",
                             "correct4",
                             "preview",
                             "pictureFromFile",
                             "pastePicture"}) {
        enable(name, row >= 0);
    }
    enable("removePicture", row >= 0 && !m_model->question(row).extra.isEmpty());
    for (const char *name : {"pictureFromFileButton", "pastePictureButton"}) {
        if (auto *button = findChild<QPushButton *>(QLatin1String(name))) {
            button->setEnabled(row >= 0);
        }
    }
    if (auto *button = findChild<QPushButton *>(QStringLiteral("removePictureButton"))) {
        button->setEnabled(row >= 0 && !m_model->question(row).picture().isEmpty());
    }
    // The first question can't go up nor the last one down: in a test of 5, row 4 gives 4 + 1 < 5,
    // which is false.
    enable("moveUp", row > 0);
    enable("moveDown", row >= 0 && row + 1 < count);
}

// Turns a change in a field into an undo command; field -1 is the question's text, 0 to 3 an
// answer. The text is taken back to its stored form and compared with the model, so a change
// signal that brings no new text adds no empty step to the history.
void QuestionEditor::textEdited(int field)
{
    if (m_showing) {
        return;
    }
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    QPlainTextEdit *edit = field < 0 ? m_text : m_answers[std::size_t(field)];
    const QString after = TDBMemo::fromDisplay(TDBMemo::plainText(edit));
    const TestDocument::Question &q = m_model->question(row);
    const QString before = field < 0 ? q.text : q.answers.value(field);
    if (after != before) {
        m_undo->push(new QuestionCommands::EditText(m_model, row, field, before, after));
    }
}

// Pushing a command runs it at once, so the question is already in the model when selectRow asks
// for its row. The row may equal the number of questions, which appends. The selection has to come
// before the announcement, because it refreshes the text of m_place that is read out.
void QuestionEditor::insertAt(int row, const TestDocument::Question &question, const QString &what)
{
    m_undo->push(new QuestionCommands::Insert(m_model, row, question, what));
    selectRow(row);
    m_text->setFocus(Qt::OtherFocusReason);
    // Said as well as carried by the field: Orca can take the focus from the emptied field's
    // caret before its focus event, and then says nothing of it.
    Accessibility::announce(m_text, m_place->text());
}

// With row 2 selected the new question goes to row 3 and the undo text calls it question 4. With
// nothing selected it goes to the end, which in an empty test is row 0.
void QuestionEditor::addAfterCurrent()
{
    const int row = currentRow();
    const int at = row < 0 ? m_model->count() : row + 1;
    insertAt(at, {}, QStringLiteral("добавление вопроса %1").arg(at + 1));
}

void QuestionEditor::addAtEnd()
{
    insertAt(m_model->count(),
             {},
             QStringLiteral("добавление вопроса %1").arg(m_model->count() + 1));
}

void QuestionEditor::duplicateCurrent()
{
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    // The focus stays where it was: from the list, the next Delete or Alt+arrow is about the
    // copy, not the first letter of its text.
    QWidget *focused = QApplication::focusWidget();
    m_undo->push(
        new QuestionCommands::Insert(m_model,
                                     row + 1,
                                     m_model->question(row).duplicate(),
                                     QStringLiteral("копирование вопроса %1").arg(row + 1)));
    selectRow(row + 1);
    // The focus goes back only to a widget inside the editor. When it was elsewhere or nowhere,
    // the list takes it, so the keys that follow act on the copy.
    if (focused && isAncestorOf(focused)) {
        focused->setFocus(Qt::OtherFocusReason);
    } else {
        m_list->setFocus(Qt::OtherFocusReason);
    }
}

// True only when the question was really taken out; false when nothing was selected or the teacher
// declined.
bool QuestionEditor::removeCurrent()
{
    const int row = currentRow();
    if (row < 0) {
        return false;
    }
    QString title = m_model->question(row).title();
    // Titles of up to 60 characters are shown whole; a longer one is cut to 57 and an ellipsis, so
    // the message stays readable.
    if (title.size() > 60) {
        title = title.left(57) + QStringLiteral("…");
    }
    // The number and the title are put in by one call of arg with two values. Chained calls would
    // look for place marks in the title too, and a title containing "%1" would spoil the message.
    const int answer
        = MessageBox::ask(window(),
                          QMessageBox::Question,
                          title.isEmpty()
                              ? QStringLiteral("Удалить вопрос %1 (без текста)?").arg(row + 1)
                              : QStringLiteral("Удалить вопрос %1 «%2»?")
                                    .arg(QString::number(row + 1), title),
                          {QStringLiteral("Удалить"), QStringLiteral("Отмена")},
                          1,
                          1);
    // Only 0, the place of "Удалить" in the list of buttons, goes on; every other result leaves
    // the question alone.
    if (answer != 0) {
        return false;
    }
    m_undo->push(new QuestionCommands::Remove(m_model, row));
    m_list->setFocus(Qt::OtherFocusReason);
    return true;
}

void QuestionEditor::moveCurrent(int by)
{
    const int row = currentRow();
    const int to = row + by;
    // The selected row is tested apart from the target: with nothing selected, row -1 and a step
    // of 1 give target 0, which would pass the range test on its own.
    if (row < 0 || to < 0 || to >= m_model->count()) {
        return;
    }
    QWidget *focused = QApplication::focusWidget();
    m_undo->push(new QuestionCommands::Move(m_model, row, to));
    // The widget that had the focus before the move gets it back, so Alt+arrow can be pressed
    // again and again from the same place.
    if (focused) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

// Makes one answer the right one, or none when `answer` is negative. The change is tried on a copy
// of the question and only its flags go into the command.
void QuestionEditor::setCorrect(int answer)
{
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    TestDocument::Question changed = m_model->question(row);
    changed.setCorrect(answer);
    // Choosing the answer that is already the only right one changes no flag and so leaves no step
    // in the history.
    if (changed.flags == m_model->question(row).flags) {
        return;
    }
    // Named as the undo menu puts it: "Отменить выбор правильного ответа 2 в вопросе 3".
    const QString what
        = answer < 0 ? QStringLiteral("снятие отметки правильного ответа в вопросе %1").arg(row + 1)
                     : QStringLiteral("выбор правильного ответа %1 в вопросе %2")
                           .arg(answer + 1)
                           .arg(row + 1);
    m_undo->push(new QuestionCommands::SetFlags(m_model, row, changed.flags, what));
}

void QuestionEditor::preview()
{
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    // One preview window serves the editor: the one made earlier is found among its children and
    // filled anew, so repeated previews don't pile up windows.
    auto *view = findChild<QuestionPreview *>();
    if (!view) {
        view = new QuestionPreview(this);
        view->setObjectName(QStringLiteral("preview"));
    }
    // Built from the document as it is edited now, so unsaved changes show too. The picture
    // likewise comes through pictureBytes, which knows the ones not yet in the folder.
    const TestChecker::Test test = TestChecker::asWritten(m_model->document(), m_onDisk);
    view->showWalk(m_model->document().topic, test.questions, row, m_onDisk.options);
    view->setPicture(pictureBytes(m_model->question(row).picture()));
    view->show();
    view->raise();
    view->activateWindow();
}

bool QuestionEditor::findingsShown() const
{
    return m_findingsPane->isVisible();
}

// The list and the findings get a fair share of a wide window, the question the rest; each
// finding then stays on a line or two.
void QuestionEditor::shareWidth()
{
    // isHidden asks about the pane's own state. isVisible would also be false while the window
    // around it isn't shown yet, and the pane would then get no width on the first showing.
    const bool findings = !m_findingsPane->isHidden();
    const int total = m_split->width() - m_split->handleWidth() * (findings ? 2 : 1);
    if (total <= 0) {
        return;
    }
    // The two side panes get two ninths each. With 910 pixels, handles of 5 and the findings open,
    // 900 are left to share: 200, 500 and 200. With them closed 905 are left: 201 for the list,
    // 704 for the question.
    const int side = total * 2 / 9;
    m_split->setSizes({side, total - side * (findings ? 2 : 1), findings ? side : 0});
}

void QuestionEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing sets the widths, since the splitter has no real width before it.
    // Later ones leave the panes as the teacher dragged them.
    if (!m_shared) {
        m_shared = true;
        shareWidth();
    }
}

void QuestionEditor::showFindings()
{
    // Read before show(), which would change the answer. The widths are shared anew only when the
    // pane really opens; a second call just moves the focus.
    const bool opening = m_findingsPane->isHidden();
    m_findingsPane->show();
    if (opening) {
        shareWidth();
    }
    m_findings->setFocus(Qt::ShortcutFocusReason);
    // The first finding made current with the focus already there, so that it is the item
    // announced and the first Down goes to the second.
    m_findings->setCurrentItem(nullptr);
    if (m_findings->count() > 0) {
        m_findings->setCurrentRow(0);
    }
}

// Checks the test as saving would write it and spreads the result three ways: the list of
// findings, the notes kept per row in the model, and the table of grades. It runs on each edit the
// model reports, so the whole list is built anew every time.
void QuestionEditor::recheck()
{
    const TestDocument::Document &document = m_model->document();
    TestChecker::Test test = TestChecker::asWritten(document, m_onDisk);
    // Pictures added but not yet in the folder are named to the checker, so that it can tell them
    // from pictures that are lost.
    const QList<QString> pending = m_pendingPictures.keys();
    TestChecker::notePictures(test, m_folder, QSet<QString>(pending.begin(), pending.end()));
    m_result = TestChecker::check(test);
    const int count = m_model->count();
    QStringList perRow(count);
    // Collects the messages of one question, a line for each. A finding about the whole test has
    // no row and is left out here, though it still gets its line in the list.
    const auto note = [&](int row, const QString &message) {
        if (row >= 0 && row < count) {
            perRow[row] += (perRow[row].isEmpty() ? QString() : QStringLiteral("\n")) + message;
        }
    };
    // Deletes the items, so no pointer to one may be kept from one check to the next.
    m_findings->clear();
    const QIcon errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon infoIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    // What the test's file holds now and saving will mend, on the questions it concerns.
    if (!m_renumbering.isEmpty() || !m_before.isEmpty()) {
        QHash<int, int> rowOfRecord;
        for (int row = 0; row < count; ++row) {
            const TestDocument::Question &q = document.questions[row];
            // Ties a record of the file to the row its question has now: one read as record 4 and
            // since moved to the top gives 4 → 0. The generation must match because a record
            // number from an earlier reading may mean a different question.
            if (q.record > 0 && q.generation == document.generation) {
                rowOfRecord.insert(q.record, row);
            }
        }
        if (!m_renumbering.isEmpty()) {
            auto *item = new QListWidgetItem(infoIcon,
                                             QStringLiteral("При сохранении: ")
                                                 + m_renumbering.join(QStringLiteral("; "))
                                                 + QLatin1Char('.'));
            item->setData(Qt::UserRole, -1);
            m_findings->addItem(item);
        }
        for (const TestChecker::Finding &finding : m_before) {
            // A record with no row, because its question was removed or the finding is about the
            // whole test, gives -1: listed, but leading nowhere.
            const int row = rowOfRecord.value(finding.record, -1);
            const QString text = finding.code == QLatin1String("marker")
                                     ? QStringLiteral("Сейчас в папке нет файла «%1»: сохранение "
                                                      "запишет его со значением «1».")
                                           .arg(TestFolder::MarkerFile)
                                     : QStringLiteral("В файле сейчас: ") + finding.message;
            auto *before = new QListWidgetItem(errorIcon, text);
            before->setData(Qt::UserRole, row);
            m_findings->addItem(before);
            note(row, finding.message);
        }
    }
    for (const TestChecker::Finding &finding : m_result.findings) {
        const bool error = finding.severity == TestChecker::Severity::Error;
        // These findings speak of the test as it would be written now, so records follow the rows
        // and no table is needed: record 3 is row 2. Record 0 gives -1, no question.
        const int row = finding.record - 1;
        auto *item = new QListWidgetItem(error ? errorIcon : warningIcon, finding.message);
        // goToFinding reads the row from here when the item is activated.
        item->setData(Qt::UserRole, row);
        item->setToolTip(finding.code);
        m_findings->addItem(item);
        note(row, finding.message);
    }
    if (m_findings->count() == 0) {
        auto *item = new QListWidgetItem(QStringLiteral("Ошибок не найдено."));
        item->setData(Qt::UserRole, -1);
        m_findings->addItem(item);
    }
    const QString grades = m_result.grades.isEmpty()
                               ? QString()
                               : QStringLiteral("Верных ответов для оценки:\n")
                                     + TestChecker::gradeTableText(m_result).join(QLatin1Char('\n'));
    // Left alone while the table stays the same, so an edit that doesn't touch it doesn't throw a
    // reader back to its first line.
    if (m_grades->toPlainText() != grades) {
        m_grades->setPlainText(grades);
        // The box has no scroll bar, so its height is counted to hold all lines: four line breaks
        // make 5 lines, and with 16 pixels each and a margin of 4 that is 80 + 8 + 4 = 92.
        const int lines = int(grades.count(QLatin1Char('\n'))) + 1;
        m_grades->setFixedHeight(m_grades->fontMetrics().lineSpacing() * lines
                                 + 2 * int(m_grades->document()->documentMargin()) + 4);
        m_grades->setVisible(!grades.isEmpty());
    }
    // The notes go to the model before updateNotes, which reads them back from there.
    m_model->setFindings(perRow);
    updateNotes();
}

// Items without a question carry -1 and do nothing when activated; so does a row beyond the end of
// the test.
void QuestionEditor::goToFinding(QListWidgetItem *item)
{
    const int row = item ? item->data(Qt::UserRole).toInt() : -1;
    if (row < 0 || row >= m_model->count()) {
        return;
    }
    selectRow(row);
    m_text->setFocus(Qt::OtherFocusReason);
}

void QuestionEditor::setTestFolder(const QString &folder)
{
    // Kept across saves: an undone picture may come back by a redo after one.
    if (folder != m_folder) {
        m_folder = folder;
        m_pendingPictures.clear();
    }
    // The same name may lead to another picture, or to none, in the new folder, so the question is
    // shown again even though its row hasn't changed.
    showCurrent();
}

// Looks among the pictures not yet saved first and then in the test's folder. Empty bytes mean
// that the question names no picture, there is no folder yet, or nothing could be loaded.
QByteArray QuestionEditor::pictureBytes(const QString &name) const
{
    if (name.isEmpty()) {
        return {};
    }
    if (const auto it = m_pendingPictures.constFind(name); it != m_pendingPictures.constEnd()) {
        return *it;
    }
    if (m_folder.isEmpty()) {
        return {};
    }
    return Pictures::load(m_folder, name).bytes;
}

// Shows the picture, or says in the note why there is none to show. The tests run in turn (loaded,
// acceptable, readable), each only while no problem has been found, so the note gives the first
// cause.
void QuestionEditor::showPicture(const TestDocument::Question &question)
{
    const QString name = question.picture();
    if (name.isEmpty()) {
        m_pictureView->clear();
        m_pictureView->hide();
        m_pictureNote->setText(currentRow() < 0 ? QString()
                                                : QStringLiteral("Нет. Добавьте рисунок из файла, "
                                                                 "вставьте (Ctrl+Shift+V) или "
                                                                 "перетащите его на вопрос."));
        return;
    }
    QString problem;
    QByteArray bytes = m_pendingPictures.value(name);
    if (bytes.isEmpty()) {
        const Pictures::Loaded loaded = Pictures::load(m_folder, name);
        problem = loaded.problem;
        bytes = loaded.bytes;
    }
    if (problem.isEmpty()) {
        problem = Pictures::problem(bytes).value_or(QString());
    }
    // Last in the chain because setBytes also changes the view: it is called only for bytes that
    // passed the other tests.
    if (problem.isEmpty() && !m_pictureView->setBytes(bytes)) {
        problem = QStringLiteral("файл рисунка повреждён");
    }
    if (!problem.isEmpty()) {
        m_pictureView->clear();
        m_pictureView->hide();
        m_pictureNote->setText(QStringLiteral("%1: ученик его не увидит — %2.").arg(name, problem));
        return;
    }
    m_pictureView->show();
    m_pictureNote->setText(QStringLiteral("%1, %2 × %3 точек (щелчок — крупнее)")
                               .arg(name)
                               .arg(m_pictureView->image().width())
                               .arg(m_pictureView->image().height()));
}

// True when the question has the picture afterwards, also if it had this very one before, in which
// case no command is pushed. The bytes are tested twice, first against the rules of Pictures and
// then by really decoding them, since a file can begin like a picture and be broken further on.
bool QuestionEditor::addPicture(const QByteArray &bytes, const QString &what)
{
    const int row = currentRow();
    if (row < 0) {
        return false;
    }
    if (const std::optional<QString> problem = Pictures::problem(bytes)) {
        Application->ShowException(QStringLiteral("Рисунок не добавлен: %1").arg(*problem));
        return false;
    }
    if (QImage::fromData(bytes).isNull()) {
        Application->ShowException(
            QStringLiteral("Рисунок не добавлен: файл повреждён, его не прочитать"));
        return false;
    }
    // The bytes have to be held before the command is pushed: pushing runs it at once, and
    // showPicture then looks for the bytes under the new name.
    const QString name = holdPicture(bytes);
    if (m_model->question(row).extra == name) {
        return true;
    }
    m_undo->push(
        new QuestionCommands::SetExtra(m_model,
                                       row,
                                       name,
                                       QStringLiteral("%1 в вопросе %2").arg(what).arg(row + 1)));
    return true;
}

// The name comes from the bytes, so the same picture added twice gets the same name. When those
// bytes can already be had under it, from the folder or from an earlier addition, no further copy
// is kept.
QString QuestionEditor::holdPicture(const QByteArray &bytes)
{
    const QString name = Pictures::nameFor(bytes);
    if (pictureBytes(name) != bytes) {
        m_pendingPictures.insert(name, bytes);
    }
    return name;
}

bool QuestionEditor::addPictureFromFile(const QString &path)
{
    QFile file(path);
    // The size is looked at before the file is opened, so a huge one isn't read into memory only
    // to be refused. The message rounds the size up to whole kilobytes: 1025 bytes show as 2,
    // where plain division would give 1.
    if (QFileInfo(path).size() > Pictures::MaxBytes) {
        Application->ShowException(
            QStringLiteral("Рисунок \"%1\" не добавлен: он занимает %2 КБ, а можно не больше %3 "
                           "КБ — уменьшите его")
                .arg(QDir::toNativeSeparators(path))
                .arg((QFileInfo(path).size() + 1023) / 1024)
                .arg(Pictures::MaxBytes / 1024));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Application->ShowException(QStringLiteral("Рисунок \"%1\" не прочитан: %2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    // One byte more than allowed is enough to tell a file that has grown since the size was looked
    // at, without reading the rest of it.
    const QByteArray bytes = file.read(Pictures::MaxBytes + 1);
    if (Pictures::formatOf(bytes).isEmpty() && !QImage::fromData(bytes).isNull()) {
        // A picture of another kind (e.g. WebP): taken as PNG, so every program shows it.
        QString note;
        const QByteArray png = encodedPicture(QImage::fromData(bytes), note);
        return addPicture(png, QStringLiteral("рисунок"));
    }
    return addPicture(bytes, QStringLiteral("рисунок"));
}

// Takes the form closest to the original first: a file, then PNG bytes as they came, then bare
// pixels, which have to be encoded again. Both the clipboard and a drop come through here.
bool QuestionEditor::addPictureFrom(const QMimeData *data)
{
    const QString file = localFile(data);
    if (!file.isEmpty()) {
        return addPictureFromFile(file);
    }
    if (data && data->hasFormat(QStringLiteral("image/png"))) {
        const QByteArray png = data->data(QStringLiteral("image/png"));
        // PNG bytes that can't be taken as they are, for instance too large, aren't refused yet:
        // the pixels below may still give a smaller picture.
        if (!Pictures::problem(png)) {
            return addPicture(png, QStringLiteral("рисунок"));
        }
    }
    if (data && data->hasImage()) {
        QString note;
        const QByteArray bytes = encodedPicture(qvariant_cast<QImage>(data->imageData()), note);
        if (bytes.isEmpty()) {
            Application->ShowException(QStringLiteral("Рисунок не добавлен: его не сохранить"));
            return false;
        }
        const bool added = addPicture(bytes, QStringLiteral("рисунок"));
        // Added after addPicture, because showing the new picture rewrites the note and would wipe
        // out the words about its size.
        if (added && !note.isEmpty()) {
            m_pictureNote->setText(m_pictureNote->text() + QLatin1Char(' ') + note);
        }
        return added;
    }
    Application->ShowException(QStringLiteral("В буфере обмена нет рисунка: скопируйте рисунок "
                                              "или файл рисунка"));
    return false;
}

bool QuestionEditor::pastePicture()
{
    return addPictureFrom(QGuiApplication::clipboard()->mimeData());
}

void QuestionEditor::choosePicture()
{
    if (currentRow() < 0) {
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        this,
        QStringLiteral("Рисунок к вопросу"),
        QString(),
        QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.gif *.bmp);;Все файлы (*)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) {
        addPictureFromFile(path);
    }
}

// Only the question's reference goes. Bytes still held in m_pendingPictures stay there, so an undo
// can show the picture again before it was ever saved.
void QuestionEditor::removePicture()
{
    const int row = currentRow();
    if (row < 0 || m_model->question(row).extra.isEmpty()) {
        return;
    }
    m_undo->push(
        new QuestionCommands::SetExtra(m_model,
                                       row,
                                       QString(),
                                       QStringLiteral("удаление рисунка вопроса %1").arg(row + 1)));
}

// Sits on the question pane, the text fields and their viewports, and takes over only drags that
// hold a picture while a question is selected. Without it a text field would handle the drop
// itself and could insert the file's path as text. Other drags, such as a piece of text, go on to
// the field.
bool QuestionEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The events for entering and moving both derive from QDropEvent, so this one cast serves
        // either.
        auto *drag = static_cast<QDropEvent *>(event);
        if (currentRow() >= 0 && holdsPicture(drag->mimeData())) {
            // A copy whatever the source proposes: with a move, the program the picture is dragged
            // from could delete its own.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (currentRow() >= 0 && holdsPicture(drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            // The drop is accepted before the picture is read. If it turns out unusable,
            // addPictureFrom tells the teacher, and the field below still doesn't get the drop.
            drop->accept();
            addPictureFrom(drop->mimeData());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
