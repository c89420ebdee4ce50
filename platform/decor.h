// The window's own painting: JPEG pictures decoded with libjpeg-turbo, picture boxes that draw one
// as is or stretched, and owner-drawn image buttons with their normal, hover, pressed and disabled
// looks. Qt only paints what these classes decide.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <string_view>
#include <vector>

#include "platform/window_description.h"

namespace platform {

// Decodes a baseline JPEG (its Exif, XMP, Photoshop and ICC segments are skipped) into an RGB image;
// a null image when the data is no JPEG.
QImage DecodeJpeg(std::string_view data);

QColor ToColour(std::uint32_t rgb);

class PictureBox : public QWidget {
public:
    PictureBox(QImage picture, Drawing drawing, QColor background);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    Drawing drawing_;
    QColor background_;
};

// pictures: normal, hover, disabled. Pixels of exactly #FF00FF are not drawn. Return and Enter press
// it, as Space does.
class ImageButton : public QPushButton {
public:
    ImageButton(const QString& caption, std::vector<QImage> pictures);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const QImage& picture_for_state() const;
    std::vector<QImage> pictures_;
};

}  // namespace platform
