#pragma once
// A picture shown whole in the room it is given: scaled down to fit (never up, which only blurs),
// its proportions kept, drawn from the original at the screen's own pixel density so that it
// stays sharp. Bytes that are no picture leave it empty. A click asks to see it larger.

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    // False, and empty, when the bytes can't be read as a picture.
    bool setBytes(const QByteArray &bytes);
    void setImage(const QImage &image);
    void clear();
    bool isEmpty() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // Width over height of the picture, 0 when empty.
    double aspect() const;
    // The rectangle the picture takes inside the widget now.
    QRect pictureRect() const;

    QSize sizeHint() const override;

    // A window showing `image` as large as the screen lets it, closed by Esc or a click.
    static void showLarger(QWidget *parent, const QImage &image, const QString &title);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QImage m_image;
    mutable QPixmap m_scaled; // the picture at the size last drawn
};
