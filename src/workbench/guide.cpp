/*
 * Builds the guide's window on the first call and finds it again by object name on later ones, so
 * the parent's children are the record of whether it exists. The Markdown is read from the
 * built-in resource once, while the window is being made.
 */
#include "guide.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

// The resource lives in a static library: nothing would keep it linked in otherwise.
static void initResource()
{
    Q_INIT_RESOURCE(guide);
}

namespace Guide {

QString text()
{
    initResource();
    QFile file(QStringLiteral(":/guide/guide.ru.md"));
    // A resource that cannot be opened gives an empty text: the window still comes up, with
    // nothing in it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QTextBrowser *show(QWidget *parent)
{
    auto *window = parent->findChild<QDialog *>(QStringLiteral("guide"));
    if (!window) {
        window = new QDialog(parent);
        window->setObjectName(QStringLiteral("guide"));
        window->setWindowTitle(QStringLiteral("Руководство учителя"));
        window->setWindowFlag(Qt::WindowMinMaxButtonsHint);
        auto *browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("guideText"));
        browser->setAccessibleName(QStringLiteral("Текст руководства"));
        browser->setOpenExternalLinks(true);
        browser->setMarkdown(text());
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(browser);
        layout->addWidget(buttons);
        // Readable lines, within the screen.
        QSize size(760, 640);
        if (QScreen *screen = parent->screen()) {
            // Width and height are limited separately: with 1024 x 600 available the limit is 922
            // x 540, so 760 x 640 becomes 760 x 540.
            size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
        }
        window->resize(size);
    }
    window->show();
    window->raise();
    window->activateWindow();
    auto *browser = window->findChild<QTextBrowser *>(QStringLiteral("guideText"));
    browser->setFocus();
    return browser;
}

} // namespace Guide
