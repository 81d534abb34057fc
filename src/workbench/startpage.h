#pragma once
// The workbench's page with no test open: the tests opened or made before, "Создать тест…" and
// "Открыть папку…". It only asks: the window opens or makes the test, in a folder the teacher
// chose. Beside it, what the workbench remembers between runs: those tests and the folder its
// file dialogs last went to.

#include <QStringList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;

class StartPage : public QWidget
{
    Q_OBJECT

public:
    explicit StartPage(QWidget *parent = nullptr);

    QListWidget *recentList() const { return m_recent; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *classButton() const { return m_class; }

    // The folders of recent tests, the latest first, those that still hold a test only.
    static QStringList recentTests();
    // `folder` first among the recent tests. The list is kept in a file of the teacher's
    // settings folder; a failed write is an exception with its reason.
    static void remember(const QString &folder);
    // Where file dialogs start: the folder they last went to, else the home folder. Setting it
    // writes the same file.
    static QString lastFolder();
    static void setLastFolder(const QString &folder);
    // The file both are kept in.
    static QString settingsFile();

    static constexpr int RecentCount = 10;

signals:
    void createRequested();
    // The test in `folder`; empty when the teacher is to choose one.
    void openRequested(const QString &folder);
    // The class across tests, over a folder the teacher chooses.
    void classRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill();

    QListWidget *m_recent = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_class = nullptr;
};
