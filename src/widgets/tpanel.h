#pragma once
// TPanel: a panel with the window library's look: its own background colour, a raised outer bevel,
// an optional lowered inner bevel, a caption drawn centred. TAlign places a widget along its
// parent's edges the way the window library aligns controls: top and bottom first, then left and
// right, then the client area takes what is left.

#include <QColor>
#include <QFrame>
#include <QString>

class QWidget;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Sets the alignment and lays out the parent's aligned children now and on every resize.
void setAlign(QWidget *widget, TAlign align);
TAlign align(const QWidget *widget);

class TPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(bool bevelInnerLowered READ bevelInnerLowered WRITE setBevelInnerLowered)
    Q_PROPERTY(QString alignName READ alignName WRITE setAlignName)

public:
    explicit TPanel(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QColor color() const;
    void setColor(const QColor &color);
    bool bevelInnerLowered() const { return m_innerLowered; }
    void setBevelInnerLowered(bool lowered);
    // "alTop", "alBottom", "alLeft", "alRight", "alClient" or "alNone", as the form describes it.
    QString alignName() const;
    void setAlignName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    bool m_innerLowered = false;
};
