#pragma once
// TGroupBox: a group box whose aligned children fill the window library's client area: inside a
// two-pixel frame and below a band as high as the caption's text. Drawn as the window library
// draws it: its colour fills the whole box, an etched frame starts half a caption high, and the
// caption stands on the frame's top line on a patch of the box's colour.

#include <QColor>
#include <QGroupBox>

class TGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QString alignName READ alignName WRITE setAlignName)

public:
    explicit TGroupBox(QWidget *parent = nullptr);

    QColor color() const;
    void setColor(const QColor &color);
    QString alignName() const;
    void setAlignName(const QString &name);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyClientArea();
    bool m_applying = false;
};
