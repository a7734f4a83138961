/*
 * Expands a JSON source of TV, newspaper, webcam and music-video groups, plus hand-made extras,
 * into catalogue records whose addresses point at this service. A Builder checks each entry and
 * appends its record and its MediaItem side by side, and it reserves every host plus path so that
 * no two served media share one. After the build, the media are indexed by location for find and
 * by video id for findVideo. addStreams can later append or substitute playlist stations, and
 * fileBytes writes the records out as the catalogue file.
 */
#include "DemoCatalogue.h"

#include "catalogue/Scrambler.h"
#include "common/Cp1252.h"
#include "settings/BuildSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace lumaro::webservice {

namespace {

// Keeps entries and media in step, so index i of both describes one entry. locations holds every
// reserved host plus path.
struct Builder {
    DemoCatalogue::Options options;
    QString error;
    StationList entries;
    std::vector<MediaItem> media;
    QSet<QString> locations;

    // Checks everything before storing, so a failure leaves entries and media unchanged and only
    // sets error. Each text must survive a round trip through Windows-1252. Ident is the new
    // record's position counted from 1, and the limit of 65534 entries keeps it within 16 bits.
    bool add(const QString& klasse, const QString& kategorie, const QString& name, const QString& address,
             int mediaTyp, bool encrypted, MediaItem item) {
        if (name.isEmpty() || name.size() > 50) {
            error = QStringLiteral("name \"%1\": it must have 1 to 50 characters").arg(name);
            return false;
        }
        if (kategorie.size() > 50 || klasse.size() > 50) {
            error = QStringLiteral("entry \"%1\": class and group may have at most 50 characters").arg(name);
            return false;
        }
        if (address.isEmpty() || address.size() > 220) {
            error = QStringLiteral("entry \"%1\": its address must have 1 to 220 characters").arg(name);
            return false;
        }
        for (const QString& text : {klasse, kategorie, name, address}) {
            if (cp1252::decode(cp1252::encode(text)) != text) {
                error = QStringLiteral("entry \"%1\": \"%2\" has characters outside Windows-1252")
                            .arg(name, text);
                return false;
            }
        }
        if (entries.size() >= 65534) {
            error = QStringLiteral("too many entries");
            return false;
        }
        REntries e = emptyEntry();
        setFieldText(e.Klasse, klasse);
        setFieldText(e.Kategorie, kategorie);
        setFieldText(e.Sendername, name);
        setFieldText(e.Adress, address);
        e.MediaTyp = static_cast<std::uint8_t>(mediaTyp);
        e.SystemFlag = 1;
        e.IsEncrypted = encrypted ? 1 : 0;
        e.Ident = static_cast<quint16>(entries.size() + 1);
        entries.push_back(e);
        media.push_back(std::move(item));
        return true;
    }

    // A path unique on its host: the slug, with a number appended when it is taken.
    QString uniquePath(const QString& host, const QString& prefix, const QString& slug,
                       const QString& suffix) {
        QString path = prefix + slug + suffix;
        // With /tv/ard taken on a host, the next one gets /tv/ard-2, then /tv/ard-3; the suffix
        // goes after the number.
        for (int n = 2; locations.contains(host + path); ++n)
            path = prefix + slug + u'-' + QString::number(n) + suffix;
        locations.insert(host + path);
        return path;
    }

    QString url(const QString& host, const QString& path) const {
        return QStringLiteral("http://") + DemoCatalogue::hostWithPort(host, options.port) + path;
    }
};

// Reads a list of objects with "group" and "names" under key, keeping their order. An element that
// is not an object reads as an empty one and fails on its missing group, while an empty names list
// is accepted. On failure out may already hold the groups read before it.
bool readGroups(const QJsonObject& root, const char* key, QList<QPair<QString, QStringList>>& out,
                QString* error) {
    const QJsonValue v = root.value(QLatin1String(key));
    if (!v.isArray()) {
        *error = QStringLiteral("\"%1\" must be a list of groups").arg(QLatin1String(key));
        return false;
    }
    for (const QJsonValue& g : v.toArray()) {
        const QJsonObject o = g.toObject();
        const QString group = o.value(QLatin1String("group")).toString();
        const QJsonValue names = o.value(QLatin1String("names"));
        if (group.isEmpty() || !names.isArray()) {
            *error =
                QStringLiteral("every group of \"%1\" needs \"group\" and \"names\"").arg(QLatin1String(key));
            return false;
        }
        QStringList list;
        for (const QJsonValue& n : names.toArray()) {
            if (!n.isString()) {
                *error = QStringLiteral("group \"%1\": names must be texts").arg(group);
                return false;
            }
            list << n.toString();
        }
        out.append({group, list});
    }
    return true;
}

QString lowerHost(const QString& h) {
    return h.trimmed().toLower();
}

} // namespace

// Port 80 and ports of zero or below give the bare host; a.localhost with 8080 gives
// a.localhost:8080.
QString DemoCatalogue::hostWithPort(const QString& host, int port) {
    if (port == 80 || port <= 0)
        return host;
    return host + u':' + QString::number(port);
}

// Works in steps: lower case, German umlauts and ß spelled out, dotless i made i, then canonical
// decomposition so that accents become separate non-spacing marks, which the loop drops. Every
// other run outside a-z and 0-9 becomes one dash, and only between kept characters. "Café Köln!"
// gives cafe-koeln; a name with nothing usable gives x.
QString DemoCatalogue::slug(const QString& name) {
    QString s = name.toLower();
    s.replace(u'ä', QStringLiteral("ae"))
        .replace(u'ö', QStringLiteral("oe"))
        .replace(u'ü', QStringLiteral("ue"));
    s.replace(u'ß', QStringLiteral("ss")).replace(u'ı', u'i');
    s = s.normalized(QString::NormalizationForm_D);
    QString out;
    bool dash = false;
    for (const QChar c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            if (dash && !out.isEmpty())
                out += u'-';
            out += c;
            dash = false;
        } else if (c.category() != QChar::Mark_NonSpacing) {
            dash = true;
        }
    }
    return out.isEmpty() ? QStringLiteral("x") : out;
}

// An unreadable file and an unusable source both give messages prefixed with the path.
std::optional<DemoCatalogue> DemoCatalogue::fromFile(const QString& path, const Options& options,
                                                     QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QString message;
    auto result = fromJson(f.readAll(), options, &message);
    if (!result && error)
        *error = QStringLiteral("%1: %2").arg(path, message);
    return result;
}

std::optional<DemoCatalogue> DemoCatalogue::fromJson(const QByteArray& json, const Options& options,
                                                     QString* error) {
    auto fail = [&](const QString& message) -> std::optional<DemoCatalogue> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A null document means the parse failed; the offset is a byte position in json.
    if (doc.isNull())
        return fail(QStringLiteral("not valid JSON at offset %1: %2")
                        .arg(parseError.offset)
                        .arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("the catalogue source must be a JSON object"));
    const QJsonObject root = doc.object();

    QList<QPair<QString, QStringList>> tv, papers, webcams, music;
    QString message;
    if (!readGroups(root, "tv", tv, &message) || !readGroups(root, "newspapers", papers, &message) ||
        !readGroups(root, "webcams", webcams, &message) || !readGroups(root, "musicvideos", music, &message))
        return fail(message);
    // fewStations keeps the first two TV groups whole. The other categories stay, and the extras
    // are dropped further down.
    if (options.fewStations && tv.size() > 2)
        tv = tv.mid(0, 2);

    // Webcams whose image the program fetches again every so many seconds (RefreshSek), by name.
    const QJsonObject webcamRefresh = root.value(QLatin1String("webcamRefresh")).toObject();

    QStringList tvHosts;
    for (const QString& h : BuildSettings::list("TV_STREAM_HOSTS"))
        tvHosts << lowerHost(h);
    const QStringList mtvSites = [] {
        QStringList s;
        for (const QString& h : BuildSettings::list("MTV_SITES"))
            s << lowerHost(h);
        return s;
    }();
    const QString viva = lowerHost(BuildSettings::value("VIVA_HOST"));
    const QString mtvnMedia = lowerHost(BuildSettings::value("MTVN_MEDIA_HOST"));
    // MTV_SITES needs two hosts because music entries 4 and 5 of every eight use the first and the
    // second.
    if (tvHosts.isEmpty() || mtvSites.size() < 2 || viva.isEmpty() || mtvnMedia.isEmpty())
        return fail(QStringLiteral("the build settings lack TV stream hosts or music-video hosts"));

    Builder b;
    b.options = options;
    // Every third entry is stored scrambled.
    auto scrambled = [&b] { return b.entries.size() % 3 == 1; };

    // scrambled is evaluated as an argument of add, before the entry is pushed, so it sees the
    // index that entry will get. That makes entries 1, 4, 7 and so on scrambled, counted from 0
    // across all categories.
    int tvIndex = 0;
    for (const auto& [group, names] : tv) {
        for (const QString& name : names) {
            MediaItem item;
            item.kind = MediaItem::Kind::Tv;
            item.name = name;
            item.group = group;
            // Every eighth TV entry (tvIndex 7, 15, …) gets a manifest address on kManifestHost.
            // The rest take the configured hosts in turn: with three hosts, tvIndex 4 uses the
            // second.
            if (tvIndex % 8 == 7) {
                item.host = QString::fromLatin1(kManifestHost);
                item.path = b.uniquePath(item.host, QStringLiteral("/live/"), slug(name),
                                         QStringLiteral("_manifest.f4m"));
            } else {
                item.host = tvHosts.at(tvIndex % tvHosts.size());
                item.path = b.uniquePath(item.host, QStringLiteral("/tv/"), slug(name), {});
            }
            const QString address = b.url(item.host, item.path);
            if (!b.add(QString::fromLatin1(kKlasseTv), group, name, address, kMediaTypTv, scrambled(), item))
                return fail(b.error);
            ++tvIndex;
        }
    }
    for (const auto& [group, names] : papers) {
        for (const QString& name : names) {
            MediaItem item;
            item.kind = MediaItem::Kind::Paper;
            item.name = name;
            item.group = group;
            item.host = QString::fromLatin1(kNewsHost);
            item.path = b.uniquePath(item.host, QStringLiteral("/paper/"), slug(name), {});
            if (!b.add(QString::fromLatin1(kKlasseZeitungen), group, name, b.url(item.host, item.path),
                       kMediaTypZeitung, scrambled(), item))
                return fail(b.error);
        }
    }
    for (const auto& [group, names] : webcams) {
        for (const QString& name : names) {
            MediaItem item;
            item.kind = MediaItem::Kind::Webcam;
            item.name = name;
            item.group = group;
            item.host = QString::fromLatin1(kWebcamHost);
            item.path = b.uniquePath(item.host, QStringLiteral("/cam/"), slug(name), QStringLiteral(".png"));
            if (!b.add(QString::fromLatin1(kKlasseWebcams), group, name, b.url(item.host, item.path),
                       kMediaTypWebcam, scrambled(), item))
                return fail(b.error);
            // A webcam missing from webcamRefresh gets 0, and values are clamped to 0..255, so 300
            // becomes 255. The record is changed after add because add does not set this field.
            const auto refresh = std::uint8_t(qBound(0, webcamRefresh.value(name).toInt(0), 255));
            b.entries.modify(b.entries.size() - 1, [refresh](REntries& e) { e.RefreshSek = refresh; });
        }
    }
    const QString germanSiteId = QStringLiteral("mgid:uma:video:") + mtvSites.at(0);
    QHash<int, int> byVideo;
    int musicIndex = 0;
    for (const auto& [group, names] : music) {
        for (const QString& name : names) {
            MediaItem item;
            item.kind = MediaItem::Kind::Music;
            item.name = name;
            item.group = group;
            // Ids are 1000 plus the running music index across all groups, so the first music
            // video is 1000.
            item.videoId = 1000 + musicIndex;
            const QString id = QString::number(item.videoId);
            const QString s = slug(name);
            QString address;
            // Music entries cycle through eight address forms by musicIndex. Forms 6 and 7 carry
            // the id in the address and are later left out of the location index, so they are
            // reached through findVideo.
            switch (musicIndex % 8) {
            case 0:
                item.host = viva;
                item.path = b.uniquePath(viva, QStringLiteral("/stars/player/"), s, {});
                break;
            case 1:
                item.host = viva;
                item.path = b.uniquePath(viva, QStringLiteral("/videos/detail/id/"), id, {});
                break;
            case 2:
                item.host = viva;
                item.path = b.uniquePath(viva, QStringLiteral("/charts/viva-top100/"), id, {});
                break;
            case 3:
                item.host = viva;
                item.path = b.uniquePath(viva, QStringLiteral("/musik/artists/"), s, {});
                break;
            case 4:
            case 5:
                item.host = mtvSites.at(musicIndex % 8 - 4);
                item.path = b.uniquePath(item.host, QStringLiteral("/videos/"), s, {});
                break;
            case 6:
                // Found by its media id, which the program rewrites for the user's country.
                item.host = mtvnMedia;
                // Every entry of this form shares the path /player, so no unique path is reserved;
                // the id travels only in the address's query.
                item.path = QStringLiteral("/player");
                address = b.url(mtvnMedia, QStringLiteral("/player?uri=") + germanSiteId + u':' + id);
                break;
            default:
                item.host = QString::fromLatin1(kMusicBoxHost);
                item.path = QStringLiteral("/embed/") + germanSiteId + u':' + id;
                address = b.url(item.host, item.path);
                break;
            }
            if (address.isEmpty())
                address = b.url(item.host, item.path);
            // Stored before add with the index the entry is about to get. If add fails, the whole
            // build fails, so no stray mapping survives.
            byVideo.insert(item.videoId, int(b.entries.size()));
            if (!b.add(QString::fromLatin1(kKlasseMusik), group, name, address, kMediaTypMusik, scrambled(),
                       item))
                return fail(b.error);
            ++musicIndex;
        }
    }

    // Hand-made entries, such as the special pages that exercise the program's navigation rules. An
    // address may hold "{port}", which becomes ":PORT" (nothing for port 80); "page" names what the
    // service shows at that address: "tv", "paper", "music" or a template of pages/; none for the streams
    // of MediaStreams. "player" and "refresh" set the record's Player and RefreshSek.
    static const QRegularExpression pageName(QStringLiteral("^[a-z0-9_-]{1,40}$"));
    const QJsonArray extras =
        options.fewStations ? QJsonArray() : root.value(QLatin1String("extras")).toArray();
    for (const QJsonValue& v : extras) {
        const QJsonObject o = v.toObject();
        MediaItem item;
        item.kind = MediaItem::Kind::Extra;
        item.name = o.value(QLatin1String("name")).toString();
        item.group = o.value(QLatin1String("kategorie")).toString();
        item.page = o.value(QLatin1String("page")).toString();
        // An empty page is allowed; such an extra has nothing served for it.
        if (!item.page.isEmpty() && !pageName.match(item.page).hasMatch())
            return fail(QStringLiteral("extra \"%1\": bad page name").arg(item.name));
        QString address = o.value(QLatin1String("address")).toString();
        address.replace(QStringLiteral("{port}"),
                        options.port == 80 ? QString() : u':' + QString::number(options.port));
        const QUrl url(address);
        // Only http and https addresses give the item a host and a path. Only extras with a page
        // reserve that location, and a clash with any earlier reservation fails the build.
        if (url.scheme() == u"http" || url.scheme() == u"https") {
            item.host = url.host().toLower();
            item.path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
            if (!item.page.isEmpty()) {
                if (b.locations.contains(item.host + item.path))
                    return fail(QStringLiteral("extra \"%1\": its address is taken").arg(item.name));
                b.locations.insert(item.host + item.path);
            }
        }
        // A missing or non-numeric mediatyp, player or refresh reads as 0.
        const int mediaTyp = o.value(QLatin1String("mediatyp")).toInt(0);
        if (mediaTyp < 0 || mediaTyp > 255)
            return fail(QStringLiteral("extra \"%1\": bad mediatyp").arg(item.name));
        const int player = o.value(QLatin1String("player")).toInt(0);
        const int refresh = o.value(QLatin1String("refresh")).toInt(0);
        if (player < 0 || player > 255 || refresh < 0 || refresh > 255)
            return fail(QStringLiteral("extra \"%1\": bad player or refresh").arg(item.name));
        // The class comes straight from the source and is held only to add's length and character
        // rules.
        if (!b.add(o.value(QLatin1String("klasse")).toString(), item.group, item.name, address, mediaTyp,
                   o.value(QLatin1String("encrypted")).toBool(false), item))
            return fail(b.error);
        b.entries.modify(b.entries.size() - 1, [&](REntries& e) {
            e.Player = std::uint8_t(player);
            e.RefreshSek = std::uint8_t(refresh);
        });
    }

    // The location index leaves out music of forms 6 and 7, extras without a page and items
    // without a host, so find never returns them.
    DemoCatalogue c;
    c.m_entries = std::move(b.entries);
    c.m_media = std::move(b.media);
    for (int i = 0; i < int(c.m_media.size()); ++i) {
        const MediaItem& m = c.m_media[std::size_t(i)];
        const bool byId = m.kind == MediaItem::Kind::Music &&
                          (m.host == mtvnMedia || m.host == QLatin1String(kMusicBoxHost));
        const bool served = m.kind != MediaItem::Kind::Extra || !m.page.isEmpty();
        if (!byId && served && !m.host.isEmpty())
            c.m_byLocation.insert(m.host + m.path, i);
    }
    c.m_byVideoId = byVideo;
    return c;
}

// Appends the playlist records unchanged, as TV items whose tvgId is taken by position; a list
// shorter than entries gives empty ids. They are not indexed, so find and findVideo skip them,
// while tvStationNames and tvGroups include them. Without keepDemo, all four containers are
// emptied first so that they stay parallel.
void DemoCatalogue::addStreams(const StationList& entries, const QStringList& tvgIds, bool keepDemo) {
    if (!keepDemo) {
        m_entries.clear();
        m_media.clear();
        m_byLocation.clear();
        m_byVideoId.clear();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        MediaItem m;
        m.kind = MediaItem::Kind::Tv;
        m.name = fieldText(entries[i].Sendername);
        m.group = fieldText(entries[i].Kategorie);
        m.tvgId = tvgIds.value(qsizetype(i));
        m_entries.push_back(entries[i]);
        m_media.push_back(m);
    }
}

// Works on a copy of each record, so the stored entries keep their addresses. For a record with
// IsEncrypted set, the address is passed through SimpleCryptDecrypt with the build's scramble key,
// then the record's kRecordSize bytes are appended as they lie in memory.
QByteArray DemoCatalogue::fileBytes() const {
    QByteArray out;
    out.reserve(int(m_entries.size()) * kRecordSize);
    const int key = BuildSettings::scrambleKey();
    for (REntries e : m_entries) {
        if (e.IsEncrypted)
            setFieldText(e.Adress, SimpleCryptDecrypt(fieldText(e.Adress), key));
        out.append(reinterpret_cast<const char*>(&e), kRecordSize);
    }
    return out;
}

// The pointer leads into m_media and becomes invalid when addStreams later grows or clears it.
const MediaItem* DemoCatalogue::find(const QString& host, const QString& path) const {
    const auto it = m_byLocation.constFind(host + path);
    return it == m_byLocation.constEnd() ? nullptr : &m_media[std::size_t(*it)];
}

const MediaItem* DemoCatalogue::findVideo(int id) const {
    const auto it = m_byVideoId.constFind(id);
    return it == m_byVideoId.constEnd() ? nullptr : &m_media[std::size_t(*it)];
}

QStringList DemoCatalogue::tvStationNames() const {
    QStringList out;
    for (const MediaItem& m : m_media)
        if (m.kind == MediaItem::Kind::Tv)
            out << m.name;
    return out;
}

// Groups in order of first appearance, each once.
QStringList DemoCatalogue::tvGroups() const {
    QStringList out;
    for (const MediaItem& m : m_media)
        if (m.kind == MediaItem::Kind::Tv && !out.contains(m.group))
            out << m.group;
    return out;
}

} // namespace lumaro::webservice
