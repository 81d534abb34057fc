/*
 * Keeps forms designed for Tahoma in proportion through an application-wide substitution, pixel
 * sizes for a form's fonts and narrower type for a single label. fitLabel measures the font the
 * label has at that moment, so size changes belong before it.
 */
#include "fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace Fonts {

void mapTahoma()
{
    const QString tahoma = QStringLiteral("Tahoma");
    const QStringList families = QFontDatabase::families();
    if (families.contains(tahoma, Qt::CaseInsensitive)) {
        return;
    }
    // The first installed candidate wins; with none, no substitution is made.
    for (const char *candidate : {"Liberation Sans", "DejaVu Sans", "Arial"}) {
        const QString family = QString::fromLatin1(candidate);
        if (families.contains(family, Qt::CaseInsensitive)) {
            QFont::insertSubstitution(tahoma, family);
            return;
        }
    }
}

void usePixelHeights(QWidget *form)
{
    QList<QWidget *> widgets{form};
    widgets += form->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        QFont font = widget->font();
        // The point size is -1 once a font is set in pixels, so a second call changes nothing.
        // Children without a font of their own are skipped and go on inheriting the form's.
        if (font.pointSizeF() > 0 && (widget == form || widget->testAttribute(Qt::WA_SetFont))) {
            // 8 points become 10.67, rounded to 11 pixels.
            font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
            widget->setFont(font);
        }
    }
}

void fitLabel(QLabel *label, int width)
{
    QFont font = label->font();
    const int full = QFontMetrics(font).horizontalAdvance(label->text());
    if (full > width) {
        // Every stretch tried loads a font of its own: start where the proportion points and
        // step to the widest stretch that fits, as the advance grows with the stretch.
        const auto fits = [&font, label, width](int stretch) {
            font.setStretch(stretch);
            return QFontMetrics(font).horizontalAdvance(label->text()) <= width;
        };
        // A caption 120 wide in 100 pixels starts at stretch 83.
        int stretch = std::clamp(100 * width / full, 75, 99);
        while (stretch < 99 && fits(stretch + 1)) {
            ++stretch;
        }
        while (stretch > 75 && !fits(stretch)) {
            --stretch;
        }
        // The trials leave the last stretch tried in the font, not always the chosen one.
        font.setStretch(stretch);
    }
    label->setFont(font);
    label->adjustSize();
}

} // namespace Fonts
