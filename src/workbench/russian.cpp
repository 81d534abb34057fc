/*
 * Gives Qt's own Russian texts to the application; the translator is its named child, and by that
 * name a repeated call finds it and loads nothing twice.
 */
#include "russian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Russian {

bool loadQtTranslations(QCoreApplication *application)
{
    const QString name = QStringLiteral("qtbaseRussian");
    if (application->findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly)) {
        return true;
    }
    auto *translator = new QTranslator(application);
    translator->setObjectName(name);
    // qtbase holds the widgets' and dialogs' texts.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia),
                          QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deletion also takes it off the application's children, so after a failed load a later
        // call tries again.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace Russian
