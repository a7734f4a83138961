#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace lumaro::webservice {

// A small RGB raster with a PNG encoder (8-bit truecolour, zlib stream from Qt Core).
class RgbImage {
public:
    RgbImage(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    void set(int x, int y, std::uint32_t rgb);
    std::uint32_t at(int x, int y) const;
    void fillRect(int x, int y, int w, int h, std::uint32_t rgb);
    // Digits, ':', '-', '.' and space in a 5x7 font, each pixel drawn as a scale x scale block.
    void drawText(int x, int y, const QString& text, int scale, std::uint32_t rgb);
    QByteArray toPng() const;

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels; // RGB, row by row
};

std::uint32_t crc32(const QByteArray& data, std::uint32_t crc = 0);

// The still image of a webcam at a moment: a landscape whose light follows the time of day, a sun or
// moon that moves, a walker that moves every second, and the time stamp. Different cameras differ in
// colours and skyline.
QByteArray webcamPicture(const QString& cameraName, const QDateTime& localTime);

} // namespace lumaro::webservice
