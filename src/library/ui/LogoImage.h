#pragma once

#include <QByteArray>
#include <QPixmap>

namespace lumaro {

// The side of a prepared logo, in pixels.
constexpr int kLogoSide = 64;
// Images larger than this on either side are not read.
constexpr int kLogoMaxSourceSide = 4096;

// A downloaded logo as the cache keeps it: decoded (any format Qt reads), scaled to fit kLogoSide keeping
// its aspect ratio, as PNG. Empty when the bytes are no image or one too large. Safe on any thread.
QByteArray prepareLogo(const QByteArray& body);

// The neutral square shown while a logo is missing, side pixels wide.
QPixmap logoPlaceholder(int side);

} // namespace lumaro
