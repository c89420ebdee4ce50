// JPEG decoding, picture boxes and image buttons.
#include "platform/decor.h"

#include <cstddef>
#include <cstdio>
#include <csetjmp>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include <QKeyEvent>
#include <QPainter>

namespace platform {
namespace {

// The manager must stay the first member: libjpeg hands the error handler a pointer to it, which
// is cast back to the whole JpegError to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Only the pixels of exactly #FF00FF become transparent.
QImage without_magenta(const QImage& picture) {
    // ARGB32 gives each pixel one 32-bit value, so a row can be read as QRgb. The mask below
    // ignores alpha: 0xFFFF00FF matches and becomes 0, fully transparent, while 0xFFFE00FF stays.
    // A null picture has height 0 and comes back null.
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            if ((row[x] & 0xffffff) == 0xff00ff) row[x] = 0;
    }
    return result;
}

}  // namespace

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue 0, fully
// opaque.
QColor ToColour(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

QImage DecodeJpeg(std::string_view data) {
    if (data.empty()) return {};
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // libjpeg's own error_exit ends the process, and a replacement must not return to it, hence
    // the jump.
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegError*>(common->err)->back, 1);
    };
    QImage image;
    // Set before the first libjpeg call that can fail. A jump lands here with a nonzero value, and
    // the decoder's memory is released before the null image is returned.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    // The bytes are not copied, so `data` must stay alive until decoding has ended.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header chooses a default output colour space, so this has to come after it and
    // before the start. Three bytes a pixel then match Format_RGB888.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        // QImage pads its rows to four bytes, so each row's address is asked for: at width 5, 15
        // bytes of pixels lie in a row of 16.
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

PictureBox::PictureBox(QImage picture, Drawing drawing, QColor background)
    : picture_(std::move(picture)), drawing_(drawing), background_(background) {}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (picture_.isNull()) return;
    // Scaled to the whole widget without keeping the proportions; otherwise drawn at its own size
    // from the top left corner and cut off at the edges.
    if (drawing_ == Drawing::Stretched) painter.drawImage(rect(), picture_);
    else painter.drawImage(0, 0, picture_);
}

ImageButton::ImageButton(const QString& caption, std::vector<QImage> pictures) : QPushButton(caption) {
    for (QImage& picture : pictures) pictures_.push_back(without_magenta(picture));
    // Missing pictures become null images and surplus ones are dropped, so picture_for_state can
    // use indexes 0 to 2 unchecked.
    pictures_.resize(3);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

// Normal and hover stand in for each other when one is null. The disabled picture has no
// substitute: if it is null, only the caption is drawn over the white ground.
const QImage& ImageButton::picture_for_state() const {
    const QImage& normal = pictures_[0];
    const QImage& hover = pictures_[1];
    if (!isEnabled()) return pictures_[2];
    if (isDown() || underMouse()) return hover.isNull() ? normal : hover;
    return normal.isNull() ? hover : normal;
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const bool pressed = isDown();
    const bool hovered = underMouse() || pressed;
    if (hovered) {
        // A one-pixel 3-D edge: raised while the mouse is over the button, sunken while pressed.
        const QColor light = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
        // Swapping the two colours turns the raised edge into a sunken one.
        const QColor top_left = pressed ? shadow : light, bottom_right = pressed ? light : shadow;
        painter.setPen(top_left);
        painter.drawLine(0, 0, width() - 1, 0);
        painter.drawLine(0, 0, 0, height() - 1);
        painter.setPen(bottom_right);
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
        painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    // Picture and caption move together one pixel right and down while the button is pressed.
    const int shift = pressed ? 1 : 0;
    painter.drawImage(shift, shift, picture_for_state());
    const QRect caption = rect().translated(shift, shift);
    if (!isEnabled()) {
        // The light copy, one pixel lower and further right, goes first so that the dark text lies
        // over it and looks engraved.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(caption.translated(1, 1), Qt::AlignCenter | Qt::TextWordWrap, text());
        painter.setPen(palette().color(QPalette::Dark));
    } else {
        painter.setPen(hovered ? QColor(0xc0, 0xc0, 0xc0) : QColor(0xff, 0xff, 0xff));
    }
    painter.drawText(caption, Qt::AlignCenter | Qt::TextWordWrap, text());
}

void ImageButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    update();
}

void ImageButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    update();
}

// A push button outside a dialog takes only Space in Qt; keyboard users press a focused button with
// Return too. A held key presses it once.
void ImageButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that one is allowed; with any other
    // modifier, such as Ctrl, the key is left to QPushButton.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat()) animateClick();
    // Repeats of a held key are accepted too, so they do not travel on to the parent widget.
    event->accept();
}

}  // namespace platform
