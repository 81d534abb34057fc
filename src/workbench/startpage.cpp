/*
 * Lists the remembered tests and turns the user's choice into signals; it opens no test itself.
 * The recent folders and the last used folder share one JSON object on disk, with no copy kept in
 * memory: a getter reads the file anew, and a setter reads the whole object, replaces its own key
 * and writes everything back, so the other key survives. The list is rebuilt from that file when
 * the page is built and at every show.
 */
#include "startpage.h"

#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"
#include "widgets/accessibility.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const QString RecentKey = QStringLiteral("recentTests");
const QString LastFolderKey = QStringLiteral("lastFolder");
constexpr qint64 SettingsLimit = 64 * 1024;

// Broken JSON doesn't throw: parsing yields a null document, whose object is empty, so it ends
// like a missing file.
QJsonObject readSettings()
{
    try {
        const QString path = StartPage::settingsFile();
        if (!QFileInfo::exists(path)) {
            return {};
        }
        return QJsonDocument::fromJson(RegularFile::read(path, SettingsLimit)).object();
    } catch (const std::exception &) {
        return {}; // unreadable: nothing remembered, and the next write makes it anew
    }
}

// The directory is made first, as it may not exist before the first write. Nothing is caught here:
// an exception from the write reaches the caller of remember() or setLastFolder().
void writeSettings(const QJsonObject &settings)
{
    const QString path = StartPage::settingsFile();
    QDir().mkpath(QFileInfo(path).path());
    SafeWrite::writeAtomically(path, QJsonDocument(settings).toJson());
}

// The test's topic as its header holds it; the folder's name when it can't be read.
QString topicOf(const QString &folder)
{
    try {
        TClientDataSet header;
        header.setFileName(QDir(folder).filePath(TestTables::HeaderFile));
        header.Open();
        const QString topic = header.RecordCount() > 0
                                  ? header.fieldTextAt(1, QStringLiteral("name_test")).trimmed()
                                  : QString();
        header.closeWithoutWriting();
        // A blank topic, a header without records and an exception all fall through to the
        // folder's name, so one damaged test doesn't stop the list from filling.
        if (!topic.isEmpty()) {
            return topic;
        }
    } catch (const std::exception &) {
    }
    return QDir(folder).dirName();
}

// Looks only for the two files, not into them: a test with a damaged header is still listed, under
// its folder's name.
bool holdsTest(const QString &folder)
{
    return QFileInfo::exists(QDir(folder).filePath(TestTables::HeaderFile))
           && QFileInfo::exists(QDir(folder).filePath(TestTables::QuestionFile));
}

} // namespace

StartPage::StartPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startPage"));
    auto *title = new QLabel(QStringLiteral("Конструктор тестов"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    auto *hint = new QLabel(QStringLiteral("Откройте тест, с которым работали, создайте новый "
                                           "или откройте папку теста."),
                            this);
    hint->setWordWrap(true);

    auto *recentLabel = new QLabel(QStringLiteral("&Недавние тесты:"), this);
    m_recent = new QListWidget(this);
    m_recent->setObjectName(QStringLiteral("recentTests"));
    m_recent->setAccessibleName(QStringLiteral("Недавние тесты"));
    Accessibility::focusCurrentOnEntry(m_recent);
    // The label takes no focus itself; the buddy makes its Alt+Н lead to the list.
    recentLabel->setBuddy(m_recent);
    m_create = new QPushButton(QStringLiteral("Со&здать тест…"), this);
    m_create->setObjectName(QStringLiteral("createTest"));
    m_open = new QPushButton(QStringLiteral("&Открыть папку…"), this);
    m_open->setObjectName(QStringLiteral("openFolder"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_create);
    buttons->addWidget(m_open);
    m_class = new QPushButton(QStringLiteral("&Класс по тестам…"), this);
    m_class->setObjectName(QStringLiteral("classView"));
    buttons->addWidget(m_class);
    buttons->addStretch(1);
    auto *column = new QVBoxLayout;
    column->addWidget(title);
    column->addWidget(hint);
    column->addSpacing(12);
    column->addLayout(buttons);
    column->addSpacing(12);
    column->addWidget(recentLabel);
    column->addWidget(m_recent, 1);
    // A readable column in the middle of a wide window.
    auto *outer = new QHBoxLayout(this);
    outer->addStretch(1);
    // Stretches 1 : 4 : 1 give the column about two thirds of the width, some 800 of 1200 pixels.
    outer->addLayout(column, 4);
    outer->addStretch(1);

    connect(m_create, &QPushButton::clicked, this, &StartPage::createRequested);
    connect(m_open, &QPushButton::clicked, this, [this] { emit openRequested(QString()); });
    connect(m_class, &QPushButton::clicked, this, &StartPage::classRequested);
    connect(m_recent, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        emit openRequested(item->data(Qt::UserRole).toString());
    });
    fill();
}

// Filled again at every show, so tests remembered or deleted meanwhile appear or vanish.
void StartPage::showEvent(QShowEvent *event)
{
    fill();
    QWidget::showEvent(event);
}

void StartPage::fill()
{
    m_recent->clear();
    for (const QString &folder : recentTests()) {
        auto *item = new QListWidgetItem(QStringLiteral("%1 — %2").arg(topicOf(folder),
                                                                       QDir::toNativeSeparators(
                                                                           folder)),
                                         m_recent);
        // The path is kept apart from the text, where it is joined to the topic and has native
        // separators; activation sends this one.
        item->setData(Qt::UserRole, folder);
    }
    if (m_recent->count() == 0) {
        auto *none = new QListWidgetItem(QStringLiteral("Пока нет: откройте или создайте тест."),
                                         m_recent);
        // Without flags the line can be neither selected nor activated. The focus choice below
        // knows it by that, since the count is 1 with this line as with a single test.
        none->setFlags(Qt::NoItemFlags);
    } else {
        m_recent->setCurrentRow(0);
    }
    // The list when it has a test to open, else the first button.
    setFocusProxy(m_recent->count() && m_recent->item(0)->flags() ? static_cast<QWidget *>(m_recent)
                                                                  : m_create);
}

QStringList StartPage::recentTests()
{
    QStringList folders;
    for (const QJsonValue &value : readSettings().value(RecentKey).toArray()) {
        const QString folder = value.toString();
        // A folder that is gone is passed over but stays in the file, so a test on an unplugged
        // drive shows again once it is back.
        if (holdsTest(folder) && !folders.contains(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

// Puts the folder first and drops its older entry: A, B, C becomes C, A, B after C. The path is
// made absolute so that a relative spelling adds no second entry; symbolic links aren't resolved.
void StartPage::remember(const QString &folder)
{
    const QString absolute = QDir(folder).absolutePath();
    QJsonObject settings = readSettings();
    QJsonArray folders{absolute};
    for (const QJsonValue &value : settings.value(RecentKey).toArray()) {
        // The new folder already counts towards the limit, so with a full list a new test pushes
        // the oldest out.
        if (value.toString() != absolute && folders.size() < RecentCount) {
            folders.append(value);
        }
    }
    settings.insert(RecentKey, folders);
    writeSettings(settings);
}

QString StartPage::lastFolder()
{
    const QString folder = readSettings().value(LastFolderKey).toString();
    // Nothing stored, or a directory deleted since, gives the home directory.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void StartPage::setLastFolder(const QString &folder)
{
    // QDir takes an empty path for the current directory, which would otherwise be stored as the
    // last folder.
    if (folder.isEmpty()) {
        return;
    }
    QJsonObject settings = readSettings();
    settings.insert(LastFolderKey, QDir(folder).absolutePath());
    writeSettings(settings);
}

// The generic location holds no application name, hence the subfolder here: typically
// ~/.config/otsenka on Linux.
QString StartPage::settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/otsenka/otsenka-editor.json");
}
