// velora-icon-render SVG SIZE OUT.png: draws a scalable picture as a square PNG of SIZE pixels.
// The build makes the application icon's fixed sizes for the icon theme with it, so that the
// SVG stays the only drawing there is. Drawing into an image needs no application object.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velora-icon-render SVG SIZE OUT.png\n");
        return 2;
    }
    bool sizeIsNumber = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&sizeIsNumber);
    if (!sizeIsNumber || size < 1 || size > 4096) {
        std::fprintf(stderr, "velora-icon-render: bad size %s\n", argv[2]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "velora-icon-render: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "velora-icon-render: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
