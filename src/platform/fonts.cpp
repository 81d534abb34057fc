/*
 * Registers a substitute family for Tahoma with Qt when the system lacks it.
 */
#include "fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace Fonts {

void mapTahoma()
{
    const QString tahoma = QStringLiteral("Tahoma");
    const QStringList families = QFontDatabase::families();
    if (families.contains(tahoma, Qt::CaseInsensitive)) {
        return;
    }
    // The order is the preference: the first installed family wins, and with none of them Qt's own
    // font matching decides.
    for (const char *candidate : {"Liberation Sans", "DejaVu Sans", "Arial"}) {
        const QString family = QString::fromLatin1(candidate);
        if (families.contains(family, Qt::CaseInsensitive)) {
            QFont::insertSubstitution(tahoma, family);
            return;
        }
    }
}

} // namespace Fonts
