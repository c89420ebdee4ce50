// Draws the program's icon, a green four-leaf clover on a transparent ground, as 32-bit PNG images
// of 16, 32, 48 and 128 pixels, into the folder it is given (ui/icons/ in the source tree, where
// the output is committed).
//
//   make_icons FOLDER
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

// One heart-shaped leaf pointing up from the centre, in a 100 x 100 design space.
QPainterPath leaf() {
    QPainterPath path;
    path.moveTo(50, 50);
    path.cubicTo(28, 38, 26, 10, 40, 8);
    path.cubicTo(46, 7, 50, 12, 50, 16);
    path.cubicTo(50, 12, 54, 7, 60, 8);
    path.cubicTo(74, 10, 72, 38, 50, 50);
    return path;
}

QImage clover(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 100.0, size / 100.0);

    // The stem, curving down to the right.
    QPainterPath stem;
    stem.moveTo(50, 50);
    stem.cubicTo(54, 66, 60, 80, 72, 94);
    painter.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(stem);

    QLinearGradient green(0, 8, 0, 50);
    green.setColorAt(0, QColor(0x7c, 0xd6, 0x5a));
    green.setColorAt(1, QColor(0x2e, 0x9e, 0x3c));
    for (int quarter = 0; quarter < 4; ++quarter) {
        painter.save();
        painter.translate(50, 50);
        painter.rotate(45 + 90 * quarter);
        painter.translate(-50, -50);
        painter.setPen(QPen(QColor(0x1b, 0x5e, 0x20), size < 32 ? 3 : 1.6));
        painter.setBrush(green);
        painter.drawPath(leaf());
        // The pale middle vein of each leaf, where the size allows it.
        if (size >= 32) {
            painter.setPen(QPen(QColor(0xc8, 0xf0, 0xb0, 180), 1.4, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(50, 46), QPointF(50, 20));
        }
        painter.restore();
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = folder.filePath(QString("ostrevalen-%1.png").arg(size));
        if (!clover(size).save(file, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
