#pragma once

#include "catalogue/StationList.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumaro::webservice {

// One medium that an entry of the demo catalogue leads to, served by this service.
struct MediaItem {
    enum class Kind { Tv, Paper, Webcam, Music, Extra };
    Kind kind = Kind::Tv;
    QString name;
    QString group;
    QString host; // lower case, without port
    QString path;
    QString page;    // template of an extra entry ("tv", "paper", "music" or a page name); may be empty
    int videoId = 0; // music videos: the number inside their media id
    QString tvgId;   // playlist stations: the guide's channel id; may be empty
};

// The demo catalogue: the source list of groups and names expanded into catalogue records whose
// addresses point at this service (marker hosts with the service's port).
class DemoCatalogue {
public:
    struct Options {
        int port = 47811;
        bool fewStations = false; // keep only the first two TV groups
    };

    // Reads the JSON source; nullopt with a message in *error when it is unusable.
    static std::optional<DemoCatalogue> fromFile(const QString& path, const Options& options, QString* error);
    static std::optional<DemoCatalogue> fromJson(const QByteArray& json, const Options& options,
                                                 QString* error);

    // Stations of playlists (their addresses lead elsewhere, nothing of them is served here), after the
    // demo entries or, without keepDemo, instead of them.
    void addStreams(const StationList& entries, const QStringList& tvgIds, bool keepDemo);

    // Records with plain addresses, Ident 1..N in order (playlist stations: identifiers of their own).
    const StationList& entries() const { return m_entries; }
    // The catalogue file: the records back to back, scrambled where IsEncrypted is set.
    QByteArray fileBytes() const;

    const std::vector<MediaItem>& media() const { return m_media; }
    // The medium behind host (lower case, no port) and path; nullptr when there is none.
    const MediaItem* find(const QString& host, const QString& path) const;
    // The music video with this media id number; nullptr when there is none.
    const MediaItem* findVideo(int id) const;
    // Names of the TV stations, in catalogue order.
    QStringList tvStationNames() const;
    QStringList tvGroups() const;

    // "host:port" as addresses carry it (no port for 80).
    static QString hostWithPort(const QString& host, int port);
    // Lower-case ASCII slug of a name for use in paths and host labels.
    static QString slug(const QString& name);

private:
    StationList m_entries;
    std::vector<MediaItem> m_media;   // parallel to m_entries
    QHash<QString, int> m_byLocation; // host + path -> index
    QHash<int, int> m_byVideoId;
};

// Classes and media kinds of the four categories.
inline constexpr const char* kKlasseTv = "TV";
inline constexpr const char* kKlasseZeitungen = "Zeitungen";
inline constexpr const char* kKlasseWebcams = "Webcams";
inline constexpr const char* kKlasseMusik = "Musikvideos";
inline constexpr int kMediaTypTv = 3; // the TV guide matches stations of this kind
inline constexpr int kMediaTypZeitung = 3;
inline constexpr int kMediaTypWebcam = 2;
inline constexpr int kMediaTypMusik = 1;

// Hosts of the media that are not address markers of the program.
inline constexpr const char* kNewsHost = "news.localhost";
inline constexpr const char* kWebcamHost = "webcam.localhost";
inline constexpr const char* kManifestHost = "hds.localhost";
inline constexpr const char* kMusicBoxHost = "musicbox.localhost";

} // namespace lumaro::webservice
