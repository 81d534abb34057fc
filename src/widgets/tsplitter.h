#pragma once
// TSplitter: a thin bar aligned beside a control; dragging it resizes that control, and the
// aligned layout gives the rest to the others. Each side keeps at least MinSize pixels.

#include <QWidget>

class TSplitter : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString alignName READ alignName WRITE setAlignName)
    Q_PROPERTY(int MinSize READ MinSize WRITE setMinSize)

public:
    explicit TSplitter(QWidget *parent = nullptr);

    QString alignName() const;
    void setAlignName(const QString &name);
    int MinSize() const { return m_minSize; }
    void setMinSize(int size) { m_minSize = size; }

    // The control the splitter resizes: the one aligned the same way that it touches.
    QWidget *control() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_minSize = 30;
    QWidget *m_dragged = nullptr;
    int m_startX = 0;
    int m_startWidth = 0;
};
