/*
 * Draws the two bar charts on whatever painter it is given, and wraps them in a widget. The paint
 * functions take their spacing from the painter's current font and the given area, and restore the
 * painter's state when done. ChartWidget holds the figures; each setter stores them, renews the
 * text for screen readers and asks for a repaint, and paintEvent picks the drawing by the kind
 * fixed at construction.
 */
#include "charts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Charts {

namespace {

// Grades in the colours a school register's margin uses: red for 2, through to green for 5.
const QColor GradeColors[] = {QColor(0xd9, 0x53, 0x4f),
                              QColor(0xf0, 0xad, 0x4e),
                              QColor(0x5b, 0xc0, 0xde),
                              QColor(0x5c, 0xb8, 0x5c)};

// The limits belong to the upper colour: 0.5 is already orange and 0.75 green. The unrounded share
// counts, so 0.746 is labelled 75 % but stays orange. The third colour serves only the grade
// chart.
QColor shareColor(double share)
{
    return share < 0.5 ? GradeColors[0] : share < 0.75 ? GradeColors[1] : GradeColors[3];
}

} // namespace

void paintGrades(QPainter &painter, const QRectF &area, const Results::GradeCounts &counts)
{
    painter.save();
    const QFontMetricsF metrics(painter.font());
    const double line = metrics.height();
    // At least 1, so that with all counts zero the division below still works and gives bars of no
    // height.
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    const double slot = area.width() / 4;
    const double bottom = area.bottom() - line * 1.2;
    // A strip of 1.2 lines is kept below the bars for the grades and another above for the count
    // over the tallest bar.
    const double room = bottom - area.top() - line * 1.2;
    for (int i = 0; i < 4; ++i) {
        // The largest count fills the room: with 100 units of room and counts 2, 5, 10 and 3 the
        // bars are 20, 50, 100 and 30 high.
        const double height = room * counts[std::size_t(i)] / most;
        // A bar takes the middle 60 % of its slot: in a slot 50 wide it runs from 10 to 40. The
        // count above it gets the whole slot's width again.
        const QRectF bar(area.left() + slot * i + slot * 0.2, bottom - height, slot * 0.6, height);
        painter.fillRect(bar, GradeColors[i]);
        painter.setPen(painter.pen().color());
        painter.drawText(QRectF(bar.left() - slot * 0.2, bar.top() - line * 1.1, slot, line),
                         Qt::AlignCenter,
                         QString::number(counts[std::size_t(i)]));
        painter.drawText(QRectF(area.left() + slot * i, bottom + line * 0.1, slot, line),
                         Qt::AlignCenter,
                         QStringLiteral("«%1»").arg(i + 2));
    }
    painter.drawLine(QPointF(area.left(), bottom), QPointF(area.right(), bottom));
    painter.restore();
}

void paintShares(QPainter &painter, const QRectF &area, const QList<Results::QuestionStats> &stats)
{
    painter.save();
    const QFontMetricsF metrics(painter.font());
    const double line = metrics.height();
    // Both columns are measured on sample texts, so the bars start at the same place whatever the
    // question numbers are, up to four digits.
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("№ 0000")) + line * 0.5;
    const double valueWidth = metrics.horizontalAdvance(QStringLiteral("100 %")) + line * 0.5;
    // Only whole lines are drawn, and at least one: an area 100 high with lines of 16 shows 6
    // questions. Those at the end of the list are left out.
    const qsizetype fits = std::max<qsizetype>(1, qsizetype(area.height() / line));
    const qsizetype shown = std::min(stats.size(), fits);
    const double barRoom = area.width() - labelWidth - valueWidth;
    for (qsizetype i = 0; i < shown; ++i) {
        const Results::QuestionStats &q = stats[i];
        const double top = area.top() + line * double(i);
        painter.drawText(QRectF(area.left(), top, labelWidth - line * 0.3, line),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("№ %1").arg(q.number));
        // A share of zero still gets a bar one unit wide, so its row doesn't look empty.
        const QRectF bar(area.left() + labelWidth,
                         top + line * 0.15,
                         std::max(1.0, barRoom * q.rightShare()),
                         line * 0.7);
        painter.fillRect(bar, shareColor(q.rightShare()));
        painter.drawText(QRectF(bar.right() + line * 0.3, top, valueWidth, line),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 %").arg(qRound(q.rightShare() * 100)));
    }
    painter.restore();
}

} // namespace Charts

ChartWidget::ChartWidget(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setObjectName(kind == Grades ? QStringLiteral("gradeChart") : QStringLiteral("shareChart"));
    setAccessibleName(kind == Grades ? QStringLiteral("Оценки")
                                     : QStringLiteral("Доля верных ответов по вопросам"));
    setMinimumSize(160, 120);
    // Gives a grade chart its description, with four zeros, before any figures are set.
    describe();
}

void ChartWidget::setGrades(const Results::GradeCounts &counts)
{
    m_grades = counts;
    describe();
    update();
}

void ChartWidget::setShares(const QList<Results::QuestionStats> &stats)
{
    m_shares = stats;
    describe();
    update();
}

QSize ChartWidget::sizeHint() const
{
    return {260, 160};
}

void ChartWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The paint functions draw their text and the base line in the painter's current pen, so it
    // has to be set first.
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -6);
    if (m_kind == Grades) {
        Charts::paintGrades(painter, area, m_grades);
    } else {
        Charts::paintShares(painter, area, m_shares);
    }
}

// A chart is a picture; a screen reader gets its figures in words.
void ChartWidget::describe()
{
    QStringList parts;
    if (m_kind == Grades) {
        for (int i = 0; i < 4; ++i) {
            parts.append(QStringLiteral("«%1»: %2").arg(i + 2).arg(m_grades[std::size_t(i)]));
        }
    } else {
        // Goes through every question, including those the drawing has no room for.
        for (const Results::QuestionStats &q : m_shares) {
            parts.append(
                QStringLiteral("№ %1: %2 %").arg(q.number).arg(qRound(q.rightShare() * 100)));
        }
    }
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
}
