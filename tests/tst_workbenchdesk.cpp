// The workbench as a desktop program: started without a folder it shows a start page with the
// recent tests and writes nothing anywhere; file dialogs start where the last one went; an import
// recognises its file's format and lists what it refused in its own text; Qt's own texts are in
// Russian; the guide opens with F1; the form scrolls on a small screen and grows on a large one.

#include "quizfixtures.h"
#include "windowtest.h"

#include "forms/tform2.h"
#include "quiz/formatguess.h"
#include "tables/exception.h"
#include "widgets/application.h"
#include "workbench/guide.h"
#include "workbench/russian.h"
#include "workbench/startpage.h"
#include "workbench/workbench.h"
#include "workbench/workbenchprogram.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

// Runs `look` on the modal window `action` opens, from inside its own loop, then closes it.
QString onModal(const std::function<void()> &action, const std::function<void(QWidget *)> &look)
{
    QString seen = QStringLiteral("no modal window");
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            seen.clear();
            look(modal);
            if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
        }
    });
    action();
    return seen;
}

void writeSample(const QString &folder, const QString &topic = QStringLiteral("Дроби"))
{
    QDir().mkpath(folder);
    SampleTest{.topic = topic}.writeTo(folder);
}

} // namespace

class TestWorkbenchDesk : public WindowTest
{
    Q_OBJECT

public:
    TestWorkbenchDesk()
        : WindowTest({.ownSettings = true, .answersRequired = false}) // the recent tests
    {}

private slots:
    void initTestCase()
    {
        WindowTest::initTestCase();
        QVERIFY2(Russian::loadQtTranslations(QCoreApplication::instance()),
                 "qt6-translations-l10n is not installed (scripts/setup.sh installs it)");
    }
    void init()
    {
        WindowTest::init();
        QFile::remove(StartPage::settingsFile());
    }

    // Standard buttons, message boxes, context menus and file dialogs speak Russian.
    void qtTextsInRussian_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        QTest::newRow("Cancel") << "QPlatformTheme"
                                << "Cancel"
                                << "Отмена";
        QTest::newRow("Yes") << "QPlatformTheme"
                             << "&Yes"
                             << "&Да";
        QTest::newRow("Show Details") << "QMessageBox"
                                      << "Show Details..."
                                      << "Показать подробности...";
        QTest::newRow("Undo") << "QLineEdit"
                              << "&Undo"
                              << "&Отменить действие";
        QTest::newRow("Look in") << "QFileDialog"
                                 << "Look in:"
                                 << "Перейти к:";
        QTest::newRow("File name") << "QFileDialog"
                                   << "File &name:"
                                   << "&Имя файла:";
    }
    void qtTextsInRussian()
    {
        QFETCH(QString, context);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(english)), russian);
    }

    // The dialogs themselves: a question box's buttons and a file dialog's labels and buttons.
    void dialogsInRussian()
    {
        QMessageBox box(QMessageBox::Question,
                        QStringLiteral("?"),
                        QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
        QFileDialog dialog(nullptr, QStringLiteral("Импорт вопросов"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QStringList labels;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            labels.append(label->text());
        }
        QVERIFY2(labels.contains(QStringLiteral("Перейти к:")), qPrintable(labels.join('|')));
        QVERIFY2(labels.contains(QStringLiteral("&Имя файла:")), qPrintable(labels.join('|')));
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    }

    // Started from the menu (no folder), the program shows the start page and writes nothing
    // into its current folder; "Создать тест…" asks for a folder first, from the last one.
    void noFolderShowsTheStartPage()
    {
        WorkDir current;
        bool startPage = false;
        bool noForm = false;
        QString dialogStart;
        QTimer::singleShot(0, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *workbench = qobject_cast<Workbench *>(window);
                if (!workbench) {
                    continue;
                }
                auto *page = workbench->findChild<StartPage *>();
                startPage = page && page->isVisible();
                noForm = !workbench->hasTest();
                if (page) {
                    onModal([&] { page->createButton()->click(); },
                            [&](QWidget *modal) {
                                auto *dialog = qobject_cast<QFileDialog *>(modal);
                                dialogStart = dialog ? dialog->directory().path() : QString();
                            });
                }
                workbench->close();
            }
        });
        QCOMPARE(WorkbenchProgram::run({QStringLiteral("otsenka-editor")}), 0);
        QVERIFY(startPage);
        QVERIFY(noForm);
        QCOMPARE(dialogStart, QDir::homePath());
        QCOMPARE(QDir(current.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Each test opened goes first on the list (ten at most, those still there); one activated
    // on the start page opens.
    void recentTests()
    {
        QTemporaryDir scratch;
        const QString first = scratch.filePath(QStringLiteral("7А"));
        const QString second = scratch.filePath(QStringLiteral("7Б"));
        writeSample(first);
        writeSample(second);
        {
            Workbench workbench;
            workbench.start(first);
            QVERIFY(workbench.openFolder(second));
            QVERIFY(workbench.openFolder(first));
        }
        QCOMPARE(StartPage::recentTests(), (QStringList{first, second}));
        QVERIFY(QDir(second).removeRecursively());
        QCOMPARE(StartPage::recentTests(), QStringList{first});
        for (int i = 0; i < StartPage::RecentCount + 2; ++i) {
            const QString folder = scratch.filePath(QString::number(i));
            writeSample(folder);
            StartPage::remember(folder);
        }
        QCOMPARE(StartPage::recentTests().size(), StartPage::RecentCount);
        StartPage::remember(first);

        Workbench workbench;
        workbench.show();
        auto *page = workbench.findChild<StartPage *>();
        QVERIFY(page && page->isVisible());
        QListWidget *list = page->recentList();
        if (qEnvironmentVariableIsSet("OTSENKA_SCREENSHOTS")) {
            workbench.resize(900, 640);
            workbench.grab().save(qEnvironmentVariable("OTSENKA_SCREENSHOTS")
                                  + QStringLiteral("/workbench-start.png"));
        }
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), first);
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("Дроби — ")));
        QVERIFY(list->item(0)->text().contains(QStringLiteral("7А")));
        emit list->itemActivated(list->item(0));
        QVERIFY(workbench.hasTest());
        QCOMPARE(workbench.folder(), first);
    }

    // The list of recent tests is written as every file is: a folder it can't be written to
    // leaves the old list and says why.
    void recentTestsFailedWrite()
    {
        QTemporaryDir scratch;
        writeSample(scratch.filePath(QStringLiteral("a")));
        writeSample(scratch.filePath(QStringLiteral("b")));
        StartPage::remember(scratch.filePath(QStringLiteral("a")));
        const QByteArray before = fileBytes(StartPage::settingsFile());
        const QString folder = QFileInfo(StartPage::settingsFile()).path();
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QString error;
        {
            Unprivileged user;
            error = errorOf([&] { StartPage::remember(scratch.filePath(QStringLiteral("b"))); });
        }
        QVERIFY2(error.contains(QStringLiteral("otsenka-editor.json")), qPrintable(error));
        QCOMPARE(fileBytes(StartPage::settingsFile()), before);
        QCOMPARE(StartPage::recentTests(), QStringList{scratch.filePath(QStringLiteral("a"))});
    }

    // A file dialog starts in the folder the last one went to.
    void dialogsRememberTheFolder()
    {
        QTemporaryDir scratch;
        writeSample(scratch.filePath(QStringLiteral("test")));
        const QString bank = scratch.filePath(QStringLiteral("банк"));
        QVERIFY(QDir().mkpath(bank));
        Workbench workbench;
        workbench.start(scratch.filePath(QStringLiteral("test")));
        workbench.show();
        StartPage::setLastFolder(bank);
        auto *import = workbench.findChild<QAction *>(QStringLiteral("import"));
        QString started;
        const QString seen = onModal([&] { import->trigger(); },
                                     [&](QWidget *modal) {
                                         auto *dialog = qobject_cast<QFileDialog *>(modal);
                                         started = dialog ? dialog->directory().path() : QString();
                                     });
        QCOMPARE(seen, QString());
        QCOMPARE(started, bank);
    }

    void guessFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format"); // -1: none
        QTest::newRow("plain text")
            << QByteArray("Тема\n\nВопрос?\n- да\n* нет\n") << int(Exchange::Format::Text);
        QTest::newRow("plain text, comment first")
            << QByteArray("# {=a ~b}\nТема\n\nВопрос?\n* да\n- нет\n")
            << int(Exchange::Format::Text);
        QTest::newRow("GIFT") << QByteArray("// c\n::Q1:: 2+2? {=4 ~3 ~5}\n")
                              << int(Exchange::Format::Gift);
        QTest::newRow("GIFT over lines")
            << QByteArray("2+2?\n{\n=4\n~3\n}\n") << int(Exchange::Format::Gift);
        QTest::newRow("Aiken") << QByteArray("2+2?\nA. 3\nB. 4\nANSWER: B\n")
                               << int(Exchange::Format::Aiken);
        QTest::newRow("Moodle XML")
            << QByteArray("<?xml version=\"1.0\"?>\n<quiz><question type=\"multichoice\"/></quiz>")
            << int(Exchange::Format::MoodleXml);
        QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?>\n<html/>") << -1;
        QTest::newRow("prose") << QByteArray("Просто текст.\nБез ответов.\n") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void guessFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        const std::optional<Exchange::Format> guessed = Exchange::guessFormat(bytes);
        QCOMPARE(guessed ? int(*guessed) : -1, format);
    }

    // An import of a GIFT file named .txt comes in as GIFT; the report names the format and
    // lists the refused question in its own text, no "Show Details" to press.
    void importRecognisesAndReports()
    {
        QTemporaryDir scratch;
        const QString test = scratch.filePath(QStringLiteral("test"));
        writeSample(test);
        Workbench workbench;
        workbench.start(test);
        workbench.show();
        const QString bank = scratch.filePath(QStringLiteral("банк.txt"));
        putFile(bank, "::A:: 2+2? {=4 ~3 ~5}\n\n::B:: Опишите день. {}\n");
        // The report stands beside the window, the refused in its own text: no "Show Details".
        QVERIFY(workbench.importRecognised(bank));
        QDialog *report = nullptr;
        for (auto *dialog : workbench.findChildren<QDialog *>(QStringLiteral("exchangeReport"))) {
            report = dialog->isVisible() ? dialog : report;
        }
        QVERIFY(report);
        QVERIFY(!report->isModal());
        QVERIFY(!qobject_cast<QMessageBox *>(report));
        QString summary;
        for (QLabel *label : report->findChildren<QLabel *>()) {
            summary += label->text() + QLatin1Char('\n');
        }
        auto *list = report->findChild<QPlainTextEdit *>();
        const QString notes = list ? list->toPlainText() : QString();
        QVERIFY2(summary.contains(QStringLiteral("Формат файла: GIFT")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("Добавлено вопросов: 1")), qPrintable(summary));
        QVERIFY2(notes.contains(QStringLiteral("«B»")), qPrintable(notes));
        QCOMPARE(workbench.editor()->document().questions.size(), 4);
        report->close();

        // Content in no known format, nothing chosen: refused, and said why.
        const QString prose = scratch.filePath(QStringLiteral("письмо.txt"));
        putFile(prose, "Уважаемые коллеги!\n");
        QVERIFY(!workbench.importRecognised(prose));
        QCOMPARE(m_recorder->messages.size(), 1);
        QVERIFY(m_recorder->messages.first().contains(QStringLiteral("формат")));
        m_recorder->messages.clear();
    }

    // F1 opens the Russian guide, with its parts on making, checking, importing, results and
    // keys.
    void guideOnF1()
    {
        Workbench workbench;
        QVERIFY(showActive(&workbench));
        QTest::keyClick(&workbench, Qt::Key_F1);
        auto *browser = workbench.findChild<QTextBrowser *>(QStringLiteral("guideText"));
        QVERIFY(browser);
        QVERIFY(browser->isVisible());
        const QString text = browser->toPlainText();
        for (const char *part : {"Руководство учителя",
                                 "Новый тест",
                                 "Проверка",
                                 "Импорт",
                                 "Оценки",
                                 "Ярлык",
                                 "Клавиши"}) {
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
        }
        QCOMPARE(Guide::text().left(21), QStringLiteral("# Руководство учителя"));
    }

    // The toolbar: each button an icon of its own, with the desktop's icon theme and without
    // one; the text beside the icons where the window has room for it, the icons alone where
    // it hasn't.
    void toolbar_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("no icon theme") << QStringLiteral("none-such");
        if (QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme"))) {
            QTest::newRow("Adwaita") << QStringLiteral("Adwaita");
        }
    }
    void toolbar()
    {
        QFETCH(QString, theme);
        const QString before = QIcon::themeName();
        QIcon::setThemeName(theme);
        const auto restore = qScopeGuard([&] { QIcon::setThemeName(before); });
        QTemporaryDir scratch;
        writeSample(scratch.filePath(QStringLiteral("test")));
        Workbench workbench;
        workbench.start(scratch.filePath(QStringLiteral("test")));
        workbench.resize(1100, 700);
        QVERIFY(showExposed(&workbench));
        auto *toolbar = workbench.findChild<QToolBar *>(QStringLiteral("questionToolbar"));
        QVERIFY(toolbar);
        QStringList names;
        QList<QImage> images;
        for (QAction *a : toolbar->actions()) {
            if (a->isSeparator()) {
                continue;
            }
            names.append(a->objectName());
            const QImage image = a->icon().pixmap(24, 24).toImage();
            QVERIFY2(!image.isNull(), qPrintable(a->objectName()));
            for (qsizetype i = 0; i < images.size(); ++i) {
                QVERIFY2(images[i] != image,
                         qPrintable(names[i] + QStringLiteral(" = ") + a->objectName()));
            }
            images.append(image);
            // With its words beside it, on screen, not in the overflow.
            auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(a));
            QVERIFY(button);
            QVERIFY2(button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon,
                     qPrintable(QStringLiteral("%1 wide, the toolbar's hint %2")
                                    .arg(workbench.width())
                                    .arg(toolbar->sizeHint().width())));
            QVERIFY2(button->isVisible(), qPrintable(a->objectName()));
            QVERIFY(!a->iconText().isEmpty());
        }
        QCOMPARE(names,
                 (QStringList{"save",
                              "addAfter",
                              "addAtEnd",
                              "duplicate",
                              "remove",
                              "moveUp",
                              "moveDown",
                              "preview",
                              "check"}));
        if (qEnvironmentVariableIsSet("OTSENKA_SCREENSHOTS") && theme == u"Adwaita") {
            toolbar->grab().save(qEnvironmentVariable("OTSENKA_SCREENSHOTS")
                                 + QStringLiteral("/workbench-toolbar.png"));
        }
        // A narrow window: the icons alone.
        workbench.resize(560, 600);
        QApplication::processEvents();
        auto *button = qobject_cast<QToolButton *>(
            toolbar->widgetForAction(workbench.findChild<QAction *>(QStringLiteral("save"))));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }

    // One name for the program: the window without a test, the start page, the menu entry and
    // the guide say "Otsenka — редактор тестов"; with a test the window's title starts with
    // "Otsenka — ", and message boxes are titled "Otsenka".
    void oneProgramName()
    {
        const QString name = QStringLiteral("Otsenka — редактор тестов");
        QFile entry(QStringLiteral(OTSENKA_SOURCE_DIR "/packaging/otsenka-editor.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(entry.readAll())
                    .contains(QStringLiteral("\nName=") + name + QLatin1Char('\n')));
        QVERIFY(Guide::text().contains(QStringLiteral("«") + name + QStringLiteral("»")));
        Workbench workbench;
        QCOMPARE(workbench.windowTitle(), name);
        QStringList labels;
        for (QLabel *label : workbench.findChild<StartPage *>()->findChildren<QLabel *>()) {
            labels.append(label->text());
        }
        QVERIFY2(labels.contains(name), qPrintable(labels.join('|')));
        QTemporaryDir scratch;
        writeSample(scratch.filePath(QStringLiteral("test")));
        workbench.start(scratch.filePath(QStringLiteral("test")));
        QVERIFY2(workbench.windowTitle().startsWith(QStringLiteral("Otsenka — Дроби — ")),
                 qPrintable(workbench.windowTitle()));
        QCOMPARE(Application->Title, QStringLiteral("Otsenka"));
    }

    // On a 1024 × 600 screen every field of the question editor stays reachable (the question
    // scrolls, nothing is cut off, the window grows no wider); a maximised 1920 × 1080 window
    // gives the list and the texts the room.
    void screenSizes()
    {
        QTemporaryDir scratch;
        writeSample(scratch.filePath(QStringLiteral("test")));
        Workbench workbench;
        workbench.start(scratch.filePath(QStringLiteral("test")));
        workbench.show();
        QuestionEditor &editor = *workbench.editor();
        auto *area = editor.findChild<QScrollArea *>(QStringLiteral("questionArea"));
        QVERIFY(area);

        workbench.resize(1024, 600 - 30); // a taskbar's height off
        QApplication::processEvents();
        QCOMPARE(workbench.size(), QSize(1024, 570));
        QVERIFY(editor.width() <= 1024);
        // Every control lies within the editor or the question's scrolling area, and the last
        // one scrolls into view.
        for (QWidget *control : editor.findChildren<QWidget *>()) {
            if (!control->isVisibleTo(&editor) || control->focusPolicy() == Qt::NoFocus) {
                continue;
            }
            QWidget *frame = area->widget()->isAncestorOf(control) ? area->widget() : &editor;
            const QRect r(control->mapTo(frame, QPoint()), control->size());
            QVERIFY2(frame->rect().contains(r), qPrintable(control->objectName()));
        }
        QRadioButton *last = editor.correctButton(3);
        area->ensureWidgetVisible(last);
        const QRect shown(last->mapTo(area->viewport(), QPoint()), last->size());
        QVERIFY(area->viewport()->rect().contains(shown));
        if (qEnvironmentVariableIsSet("OTSENKA_SCREENSHOTS")) {
            workbench.grab().save(qEnvironmentVariable("OTSENKA_SCREENSHOTS")
                                  + QStringLiteral("/workbench-1024x600.png"));
        }

        const int listHeight = editor.list()->height();
        const int textWidth = editor.textEdit()->width();
        workbench.resize(1920, 1080 - 30);
        QApplication::processEvents();
        QVERIFY(editor.list()->height() > listHeight * 3 / 2);
        QVERIFY(editor.textEdit()->width() > textWidth * 3 / 2);
        QVERIFY(editor.answerEdit(0)->width() > textWidth);
        if (qEnvironmentVariableIsSet("OTSENKA_SCREENSHOTS")) {
            workbench.grab().save(qEnvironmentVariable("OTSENKA_SCREENSHOTS")
                                  + QStringLiteral("/workbench-1920x1080.png"));
        }
    }
};

QTEST_MAIN(TestWorkbenchDesk)
#include "tst_workbenchdesk.moc"
