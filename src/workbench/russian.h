#pragma once
// Qt's own texts in the teacher's program: standard buttons, file dialogs, context menus in
// Russian, from Qt's translations (Debian's qt6-translations-l10n). The student program loads
// none: its boxes stay as they are.

class QCoreApplication;

namespace Russian {

// Installs Qt's Russian translations into `application`; false when they are not installed.
bool loadQtTranslations(QCoreApplication *application);

} // namespace Russian
