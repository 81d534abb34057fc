#pragma once
// The results at a glance, drawn with QPainter: how many got each grade, and each question's share
// of right answers, hardest first. One drawing serves the window and the printed sheet, so paper
// shows what the screen shows; plain painting needs no further library for two bar charts.

#include "quiz/results.h"

#include <QWidget>

class QPainter;

namespace Charts {

void paintGrades(QPainter &painter, const QRectF &area, const Results::GradeCounts &counts);
// `stats` in the order to draw them (Results::hardestFirst).
void paintShares(QPainter &painter, const QRectF &area, const QList<Results::QuestionStats> &stats);

} // namespace Charts

class ChartWidget : public QWidget
{
    Q_OBJECT

public:
    enum Kind { Grades, Shares };
    ChartWidget(Kind kind, QWidget *parent = nullptr);

    void setGrades(const Results::GradeCounts &counts);
    void setShares(const QList<Results::QuestionStats> &stats);
    // What is drawn, for tests and for the screen reader's description.
    Results::GradeCounts grades() const { return m_grades; }
    QList<Results::QuestionStats> shares() const { return m_shares; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describe();

    Kind m_kind;
    Results::GradeCounts m_grades{};
    QList<Results::QuestionStats> m_shares;
};
