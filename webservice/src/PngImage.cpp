/*
 * Draws simple RGB pictures and encodes them as PNG. RgbImage stores three bytes per pixel, row by
 * row. set clips to the image, and fillRect and drawText build on it. toPng writes the signature,
 * IHDR, one IDAT holding the filtered rows compressed by qCompress, and IEND, each chunk closed by
 * crc32. webcamPicture paints a scene whose colours and shapes come from a CRC of the camera name
 * and whose light, sun and walker follow the local time.
 */
#include "PngImage.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumaro::webservice {

RgbImage::RgbImage(int width, int height)
    : m_width(width), m_height(height), m_pixels(std::size_t(width) * std::size_t(height) * 3, 0) {}

// Writes the low 24 bits as R, G, B. Coordinates outside the image are ignored, so shapes may run
// over the edges.
void RgbImage::set(int x, int y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const std::size_t i = (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 3;
    m_pixels[i] = std::uint8_t(rgb >> 16);
    m_pixels[i + 1] = std::uint8_t(rgb >> 8);
    m_pixels[i + 2] = std::uint8_t(rgb);
}

// Unlike set, at does no range check, so x and y must lie inside the image.
std::uint32_t RgbImage::at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 3;
    return (std::uint32_t(m_pixels[i]) << 16) | (std::uint32_t(m_pixels[i + 1]) << 8) | m_pixels[i + 2];
}

// The loop bounds clip the rectangle to the image; a zero or negative width or height draws
// nothing.
void RgbImage::fillRect(int x, int y, int w, int h, std::uint32_t rgb) {
    for (int yy = std::max(0, y); yy < std::min(m_height, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(m_width, x + w); ++xx)
            set(xx, yy, rgb);
}

namespace {

// 5x7 glyphs, one byte per row, bit 4 = leftmost column.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

// Linear search; a character without a glyph gives nullptr.
const Glyph* glyph(QChar c) {
    for (const Glyph& g : kGlyphs)
        if (QChar(QLatin1Char(g.c)) == c)
            return &g;
    return nullptr;
}

// Length, four-byte type, data, then a CRC over type and data, all big-endian; the length counts
// the data only.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    char len[4];
    qToBigEndian<quint32>(quint32(data.size()), len);
    png.append(len, 4);
    QByteArray body(type, 4);
    body += data;
    png += body;
    char crc[4];
    qToBigEndian<quint32>(crc32(body), crc);
    png.append(crc, 4);
}

// Blends each 8-bit channel, with t clamped to 0..1: t = 0 gives a and t = 1 gives b. Channels
// 0x00 and 0xFF at t = 0.5 give 127.5, rounded to 128.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [&](int shift) {
        const double x = double((a >> shift) & 0xFF) * (1 - t) + double((b >> shift) & 0xFF) * t;
        return std::uint32_t(std::lround(x)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

} // namespace

// Each character advances 6 scaled columns, 5 for the glyph and 1 for spacing; characters without
// a glyph still advance and leave a gap.
void RgbImage::drawText(int x, int y, const QString& text, int scale, std::uint32_t rgb) {
    for (const QChar c : text) {
        if (const Glyph* g = glyph(c)) {
            // 0x10 >> col selects bit 4 for column 0, down to bit 0 for column 4.
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[std::size_t(row)] & (0x10 >> col))
                        fillRect(x + col * scale, y + row * scale, scale, scale, rgb);
        }
        x += 6 * scale;
    }
}

// Table-driven CRC-32, as PNG chunks need; the table is built once. Inverting on entry and exit
// lets a caller continue a checksum, so crc32(b, crc32(a)) equals the CRC of a followed by b.
std::uint32_t crc32(const QByteArray& data, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const char ch : data)
        crc = table[(crc ^ std::uint8_t(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray RgbImage::toPng() const {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(m_width), header.data());
    qToBigEndian<quint32>(quint32(m_height), header.data() + 4);
    // Bytes 10 to 12 stay 0: deflate compression, standard filtering, no interlace.
    header[8] = 8; // bit depth
    header[9] = 2; // truecolour
    appendChunk(png, "IHDR", header);

    QByteArray raw;
    raw.reserve(m_height * (1 + m_width * 3));
    for (int y = 0; y < m_height; ++y) {
        // Each scanline starts with its filter type; 0 stores the pixels unchanged.
        raw.append('\0'); // filter: none
        raw.append(reinterpret_cast<const char*>(m_pixels.data()) + std::size_t(y) * std::size_t(m_width) * 3,
                   m_width * 3);
    }
    // qCompress gives a 4-byte length followed by a zlib stream, which is what IDAT holds.
    appendChunk(png, "IDAT", qCompress(raw, 6).mid(4));
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray webcamPicture(const QString& cameraName, const QDateTime& localTime) {
    constexpr int W = 320;
    constexpr int H = 240;
    RgbImage img(W, H);
    const std::uint32_t seed = crc32(cameraName.toUtf8());
    const QTime t = localTime.time();
    // Fraction of the day in 0..1. Noon gives 0.5, and light = 0.5 - 0.5·cos(π) = 1.
    const double dayFraction = (t.msecsSinceStartOfDay() / 1000.0) / 86400.0;
    // Light: 0 at midnight, 1 at noon.
    const double light = 0.5 - 0.5 * std::cos(dayFraction * 2 * M_PI);

    const std::uint32_t nightTop = 0x0B1026, nightLow = 0x1C2A4A;
    // The seed's low byte picks the day sky between two blues, and seed % 30 puts the horizon at
    // row 150 to 179.
    const std::uint32_t dayTop = mix(0x2E6FD8, 0x5AA0E8, double(seed & 0xFF) / 255.0), dayLow = 0xBFE3F7;
    const int horizon = 150 + int(seed % 30);
    // Each sky row blends top to low colour by v, then night to day by light.
    for (int y = 0; y < horizon; ++y) {
        const double v = double(y) / horizon;
        const std::uint32_t row = mix(mix(nightTop, nightLow, v), mix(dayTop, dayLow, v), light);
        img.fillRect(0, y, W, 1, row);
    }
    // Sun by day, moon by night, moving along an arc.
    const double arc = std::fmod(dayFraction + 0.75, 0.5) * 2; // 0..1 across the sky
    const int cx = int(arc * W);
    // cy reaches row 30 when arc is 0.5 and meets the horizon at both ends.
    const int cy = horizon - int(std::sin(arc * M_PI) * (horizon - 30));
    const std::uint32_t disc = light > 0.5 ? 0xFFE066 : 0xE8E8F0;
    // A disc of radius 12 (144 = 12·12); set clips whatever falls outside.
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx)
            if (dx * dx + dy * dy <= 144)
                img.set(cx + dx, cy + dy, disc);
    // Skyline or mountains in the camera's own shape.
    const std::uint32_t land =
        mix(0x101810, mix(0x2F5D2F, 0x6B5B3E, double((seed >> 8) & 0xFF) / 255.0), light);
    // Two sine waves with seed-derived phases give each camera its own outline, filled from there
    // to the bottom row.
    for (int x = 0; x < W; ++x) {
        const double wave =
            std::sin(x * 0.021 + double(seed % 97)) * 22 + std::sin(x * 0.057 + double(seed % 13)) * 9;
        const int top = horizon - 25 + int(wave);
        img.fillRect(x, top, 1, H - top, land);
    }
    // A ground band starts 20 rows below the horizon.
    img.fillRect(0, horizon + 20, W, H - horizon - 20, mix(0x202020, 0x7A7A70, light));
    // A walker that moves one step a second.
    const int walker = (t.second() + t.minute() * 60) % (W / 4) * 4;
    img.fillRect(walker, horizon + 30, 6, 14, 0xD04030);
    img.fillRect(walker + 1, horizon + 24, 4, 5, 0xF0C8A0);

    // A black bar of 26 rows holds the time stamp; the 2x font is 14 rows high and starts 6 rows
    // into the bar.
    img.fillRect(0, H - 26, W, 26, 0x000000);
    img.drawText(6, H - 20, localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 2, 0xF0F0F0);
    return img.toPng();
}

} // namespace lumaro::webservice
