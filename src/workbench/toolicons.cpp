/*
 * Gives each toolbar command an icon, from the desktop theme by name or, where the theme has none,
 * from a small vector drawing. icon() looks the name up through themeName() and passes drawn() as
 * the fallback; drawn() wraps a DrawnEngine that remembers just the kind and paints it at the size
 * asked for. A new kind needs a case both in themeName() and in the engine's paint().
 */
#include "toolicons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace ToolIcons {

namespace {

// Freedesktop icon names, as icon themes carry them.
const char *themeName(Kind kind)
{
    switch (kind) {
    case Kind::AddAfter:
        return "list-add";
    case Kind::AddAtEnd:
        return "go-bottom";
    case Kind::Duplicate:
        return "edit-copy";
    case Kind::Remove:
        return "edit-delete";
    case Kind::MoveUp:
        return "go-up";
    case Kind::MoveDown:
        return "go-down";
    case Kind::Preview:
        return "document-print-preview";
    case Kind::Save:
        return "document-save";
    case Kind::Check:
        return "tools-check-spelling";
    }
    // Each kind returns from the switch, so this is reached just for a value outside the
    // enumeration. The empty name then leaves the lookup to the fallback.
    return "";
}

// Drawn on a 24 × 24 grid, scaled to the size asked; disabled ones in the palette's grey.
class DrawnEngine : public QIconEngine
{
public:
    explicit DrawnEngine(Kind kind)
        : m_kind(kind)
    {}

    // Picks colours for the mode, maps the 24-unit grid onto `rect` and draws one shape. Only the
    // disabled mode looks different: selected and active icons are drawn like normal ones, and the
    // on/off state is ignored.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const bool disabled = mode == QIcon::Disabled;
        // Read at each painting and not kept, so a drawing made after the application's palette
        // changed uses the new colours.
        const QPalette palette = QApplication::palette();
        const QColor ink = disabled ? palette.color(QPalette::Disabled, QPalette::WindowText)
                                    : palette.color(QPalette::Active, QPalette::WindowText);
        // Turns each accent into the grey ink when disabled, so the shapes below can name their
        // colours without asking about the mode.
        const auto colour = [&](QColor c) { return disabled ? ink : c; };
        const QColor green = colour(QColor(0x2e, 0x8b, 0x2e));
        const QColor red = colour(QColor(0xc0, 0x1c, 0x28));
        const QColor blue = colour(QColor(0x1c, 0x71, 0xd8));

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // After this the shapes use grid units whatever the size: in a 48 × 48 rectangle one unit
        // is two pixels, and a pen of width 3 draws 6. The move to the corner comes first, so it
        // is not scaled.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        const auto pen = [&](const QColor &c, qreal width) {
            painter->setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
        };
        // `half` is the arm's length from the centre: a centre of 12 with 8 gives lines from 4 to
        // 20, before the round caps.
        const auto plus = [&](QPointF centre, qreal half) {
            pen(green, 3);
            painter->drawLine(centre - QPointF(half, 0), centre + QPointF(half, 0));
            painter->drawLine(centre - QPointF(0, half), centre + QPointF(0, half));
        };
        // One outline for both directions. The head's base stays at y = 12 and the tip and tail
        // change places: up has its tip at 3 and tail at 21, down the reverse, as y grows
        // downwards.
        const auto arrow = [&](bool up) {
            QPainterPath path;
            const qreal tip = up ? 3 : 21;
            const qreal base = up ? 12 : 12;
            path.moveTo(12, tip);
            path.lineTo(4, base);
            path.lineTo(9, base);
            path.lineTo(9, up ? 21 : 3);
            path.lineTo(15, up ? 21 : 3);
            path.lineTo(15, base);
            path.lineTo(20, base);
            path.closeSubpath();
            painter->setPen(QPen(ink, 1));
            painter->setBrush(blue);
            painter->drawPath(path);
        };
        const auto page = [&](QRectF r, const QColor &fill) {
            painter->setPen(QPen(ink, 1.5));
            painter->setBrush(fill);
            painter->drawRoundedRect(r, 1.5, 1.5);
        };
        const QColor paper = disabled ? palette.color(QPalette::Disabled, QPalette::Base)
                                      : QColor(Qt::white);
        switch (m_kind) {
        case Kind::AddAfter:
            plus({12, 12}, 8);
            break;
        case Kind::AddAtEnd:
            plus({12, 9}, 6);
            pen(ink, 3);
            painter->drawLine(QPointF(4, 20.5), QPointF(20, 20.5));
            break;
        case Kind::Duplicate:
            page({3, 3, 12, 14}, paper);
            // Drawn second and filled, so it covers the corner of the first page where they
            // overlap and the two read as a stack.
            page({9, 7, 12, 14}, paper);
            break;
        case Kind::Remove:
            pen(red, 3.5);
            painter->drawLine(QPointF(5, 5), QPointF(19, 19));
            painter->drawLine(QPointF(19, 5), QPointF(5, 19));
            break;
        case Kind::MoveUp:
            arrow(true);
            break;
        case Kind::MoveDown:
            arrow(false);
            break;
        case Kind::Preview: {
            QPainterPath eye;
            // A quadratic curve passes halfway to its control point: with ends at y = 12 and
            // controls at 1 and 23 the lids reach 6.5 and 17.5. The pupil, from 8 to 16, therefore
            // fits between them.
            eye.moveTo(2, 12);
            eye.quadTo(12, 1, 22, 12);
            eye.quadTo(12, 23, 2, 12);
            painter->setPen(QPen(ink, 1.5));
            painter->setBrush(paper);
            painter->drawPath(eye);
            painter->setBrush(blue);
            painter->setPen(Qt::NoPen);
            painter->drawEllipse(QPointF(12, 12), 4, 4);
            break;
        }
        case Kind::Save:
            page({3, 3, 18, 18}, blue);
            // The two light areas go over the filled square. When disabled the square turns to ink
            // and these to the palette's disabled base, so the shape still shows.
            painter->setBrush(paper);
            painter->setPen(Qt::NoPen);
            painter->drawRect(QRectF(7, 4, 10, 6));
            painter->drawRect(QRectF(6, 14, 12, 6));
            break;
        case Kind::Check:
            pen(green, 3.5);
            painter->drawPolyline(QPolygonF({QPointF(4, 13), QPointF(10, 19), QPointF(20, 5)}));
            break;
        }
        // Undoes the shift, the scale, the pen and the brush, as the painter belongs to the caller
        // and may go on drawing.
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A new QPixmap has undefined contents, so it is cleared to transparent before painting;
        // the shapes do not cover the whole square.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // The kind is all the state there is, so a copy is a new engine of the same kind.
    QIconEngine *clone() const override { return new DrawnEngine(m_kind); }
    QString key() const override { return QStringLiteral("otsenka-drawn"); }

private:
    Kind m_kind;
};

} // namespace

QIcon drawn(Kind kind)
{
    // QIcon takes ownership of the engine.
    return QIcon(new DrawnEngine(kind));
}

QIcon icon(Kind kind)
{
    return QIcon::fromTheme(QLatin1String(themeName(kind)), drawn(kind));
}

} // namespace ToolIcons
