/*
 * Shows an image centred in the widget and keeps a scaled copy between paints. New pictures go
 * through setImage, which drops that copy; paintEvent makes it again when the size needed in
 * physical pixels differs. A left click or an activating key emits clicked, and showLarger uses
 * the same class in a dialog that this signal closes.
 */
#include "picturebox.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Рисунок"));
}

bool PictureBox::setBytes(const QByteArray &bytes)
{
    const QImage image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    setImage(image);
    return !image.isNull();
}

void PictureBox::setImage(const QImage &image)
{
    m_image = image;
    // The paint code compares sizes only, so without this a new picture drawn at the same size
    // would show the old one.
    m_scaled = QPixmap();
    setCursor(image.isNull() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
    updateGeometry();
}

void PictureBox::clear()
{
    setImage(QImage());
}

double PictureBox::aspect() const
{
    return m_image.isNull() || m_image.height() == 0
               ? 0.0
               : double(m_image.width()) / double(m_image.height());
}

QRect PictureBox::pictureRect() const
{
    if (m_image.isNull()) {
        return {};
    }
    QSize size = m_image.size();
    // An 800 x 600 picture in a 400 x 400 widget becomes 400 x 300 and is placed at (0, 50).
    if (size.width() > width() || size.height() > height()) {
        size.scale(this->size(), Qt::KeepAspectRatio);
    }
    // A very thin picture can scale to nothing: 2000 x 1 fitted to a width of 200 gets height 0,
    // raised here to 1.
    size = size.expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QSize PictureBox::sizeHint() const
{
    return m_image.isNull() ? QSize(0, 0) : m_image.size().boundedTo(QSize(480, 320));
}

void PictureBox::paintEvent(QPaintEvent *)
{
    if (m_image.isNull()) {
        return;
    }
    const QRect target = pictureRect();
    const qreal ratio = devicePixelRatioF();
    // A 400 x 300 target at ratio 1.5 needs 600 x 450 pixels. The ratio set on the pixmap below
    // makes it cover 400 x 300 again when drawn.
    const QSize physical = (QSizeF(target.size()) * ratio).toSize();
    if (m_scaled.size() != physical) {
        m_scaled = QPixmap::fromImage(
            m_image.size() == physical
                ? m_image
                : m_image.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), m_scaled);
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_image.isNull()) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    // While empty, the widget passes these keys on, so a parent can still act on them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
         || event->key() == Qt::Key_Space)
        && !m_image.isNull()) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PictureBox::showLarger(QWidget *parent, const QImage &image, const QString &title)
{
    if (image.isNull()) {
        return;
    }
    auto *dialog = new QDialog(parent);
    // open() returns at once and no pointer is kept, so the dialog has to delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("largerPicture"));
    dialog->setWindowTitle(title);
    auto *box = new PictureBox(dialog);
    box->setImage(image);
    box->setAccessibleName(title);
    connect(box, &PictureBox::clicked, dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(box);
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 0.9 : QSize(1024, 768);
    QSize size = image.size();
    // With 1728 x 972 of room, a 3000 x 1000 picture becomes 1728 x 576; a smaller one keeps its
    // size.
    if (size.width() > room.width() || size.height() > room.height()) {
        size.scale(room, Qt::KeepAspectRatio);
    }
    // The 8 pixels are the layout's margins of 4 on both sides, so the box itself gets the
    // computed size.
    dialog->resize(size + QSize(8, 8));
    dialog->open();
}
