#pragma once

#include "catalogue/RecordFields.h"
#include "common/Category.h"

#include <QFlags>
#include <QString>

namespace lumaro {

// The four media categories. They are not stored: each list decides them from the entry's fields.
// Klasse of UrlIsMusicVideo and URL of UrlIsZeitung / UrlIsWebcam are accepted and not used.
bool UrlIsSecret(const QString& Klasse, const QString& Kategorie, const QString& URL); // TV stream
// The same for an entry with its Player byte: a stream entry (PlayerKind::Stream) is TV when its address is
// http, https, udp, rtp or rtsp, whatever its host; for every other value the result is UrlIsSecret's.
bool UrlIsSecret(const QString& Klasse, const QString& Kategorie, const QString& URL, std::uint8_t Player);
// The address begins with "http://" or "https://" (letter case ignored).
bool isHttpAddress(QStringView URL);
// An address a stream-marked entry may play: http, https, udp, rtp or rtsp (letter case ignored).
bool isStreamMarkedAddress(QStringView URL);
bool UrlIsZeitung(int Mediatyp, const QString& Klasse, const QString& URL);
bool UrlIsWebcam(int Mediatyp, const QString& Klasse, const QString& URL);
bool UrlIsMusicVideo(const QString& Klasse, const QString& URL);
// The text holds an MTV media id.
bool IsMTVServer(const QString& text);

enum CategoryFlag : unsigned {
    CategoryTV = 0x1,
    CategoryZeitung = 0x2,
    CategoryWebcam = 0x4,
    CategoryMusicVideo = 0x8,
};
static_assert(unsigned(CategoryTV) == categoryBit(Category::TV));
static_assert(unsigned(CategoryZeitung) == categoryBit(Category::Zeitungen));
static_assert(unsigned(CategoryWebcam) == categoryBit(Category::Webcam));
static_assert(unsigned(CategoryMusicVideo) == categoryBit(Category::Musicvideo));
Q_DECLARE_FLAGS(Categories, CategoryFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(Categories)

// All four predicates for an entry whose address is plain, as in StationList. Works on the record's
// bytes without allocating for plain ASCII fields; the same results as the predicates above.
Categories classify(const REntries& entry);
// The same on the fields as they are stored (StationList::fields), without decoding the record.
Categories classify(const RecordFields& fields);

// The marker lists are read from the build settings once; this makes the next call read them again
// (after BuildSettings::reload() in tests).
void resetClassificationMarkers();

} // namespace lumaro
