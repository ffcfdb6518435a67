/*
 * Paints an SVG text once into an 80 by 80 image and gives that one picture out in three forms:
 * the image with its hash, a gui element, and PNG bytes. All three go through logo_image(), whose
 * first call does the painting.
 */
#include "ui/logo.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>

namespace ui {

namespace {

// A quill over a rounded tile; drawn once into the PNG the program keeps.
constexpr char logo_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80" viewBox="0 0 80 80">
<defs><linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#7c4dff"/><stop offset="1" stop-color="#d81b60"/></linearGradient></defs>
<rect x="4" y="4" width="72" height="72" rx="18" fill="url(#tile)"/>
<path d="M58 16c-14 2-26 12-31 27l-3 10 7-5c11-2 20-10 24-21l-7 2 8-6c1-2 2-5 2-7z" fill="#ffffff"/>
<path d="M22 62l14-20" stroke="#ffffff" stroke-width="3.5" stroke-linecap="round"/>
</svg>)svg";

LogoImage make_logo() {
    LogoImage logo;
    logo.image = QImage(80, 80, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill they would show in the corners
    // outside the rounded tile.
    logo.image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are hashed below.
        QSvgRenderer renderer{QByteArray(logo_svg)};
        QPainter painter(&logo.image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    logo.id = qHashBits(logo.image.constBits(), static_cast<std::size_t>(logo.image.sizeInBytes()));
    return logo;
}

}  // namespace

const LogoImage& logo_image() {
    static const LogoImage logo = make_logo();
    return logo;
}

QByteArray logo_png() {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo_image().image.save(&buffer, "PNG");
    return png;
}

gui::Element logo(float size) { return gui::img(logo_image().image).w(gui::rem(size)).h(gui::rem(size)).flex_none(); }

}  // namespace ui
