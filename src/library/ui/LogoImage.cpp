/*
 * Turns downloaded logo bytes into the small PNG the cache keeps, and draws the square shown while
 * a logo is missing. prepareLogo guesses the format from the bytes, rejects images too large on
 * either side both before and after decoding, shrinks larger ones to fit kLogoSide, and encodes
 * the result as PNG; any failed step yields an empty array.
 */
#include "library/ui/LogoImage.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace lumaro {

QByteArray prepareLogo(const QByteArray& body) {
    if (body.isEmpty())
        return {};
    QBuffer in;
    in.setData(body);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&in);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    // Checked before decoding, so an oversized image is never read; a size the reader cannot give
    // is left to the check after reading.
    if (size.isValid() && (size.width() > kLogoMaxSourceSide || size.height() > kLogoMaxSourceSide))
        return {};
    // Vector images have no fixed size: read them at the logo's size.
    if (!size.isValid() || size.isEmpty())
        reader.setScaledSize(QSize(kLogoSide, kLogoSide));
    else if (size.width() > kLogoSide || size.height() > kLogoSide)
        reader.setScaledSize(size.scaled(kLogoSide, kLogoSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() || image.width() > kLogoMaxSourceSide || image.height() > kLogoMaxSourceSide)
        return {};
    // Shrinks again when the reader did not scale, e.g. 200×100 becomes 64×32.
    if (image.width() > kLogoSide || image.height() > kLogoSide)
        image = image.scaled(kLogoSide, kLogoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return out;
}

QPixmap logoPlaceholder(int side) {
    QPixmap p(side, side);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x80, 0x80, 0x80, 0x90));
    painter.setBrush(QColor(0x80, 0x80, 0x80, 0x40));
    // The half-pixel offset and side − 1 keep the whole outline inside the pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 3, 3);
    return p;
}

} // namespace lumaro
