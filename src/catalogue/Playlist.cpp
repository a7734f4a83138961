/*
 * Reads M3U playlists into entries, appends those it accepts to the station catalogue, and writes
 * catalogue entries back out as M3U. parsePlaylist splits the bytes into lines and keeps state
 * between them: an #EXTINF line opens a pending entry, #EXTGRP and #EXTVLCOPT lines collect a
 * group and request headers, and the next address line completes the entry and clears that state.
 * appendPlaylist runs each entry through checkStreamAddress, a case-insensitive address key and
 * CreateIdent, and builds a stream entry whose name and group are cut to 50 characters.
 * writePlaylist turns entries back into #EXTINF lines with the headers as #EXTVLCOPT lines or
 * after a '|'. exportPlaylist stores that text through QSaveFile.
 */
#include "catalogue/Playlist.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

namespace lumaro {

namespace {

// Field widths counted in characters: 50 for the name and the category, 220 for the address, the
// same limits the import summary names.
constexpr int kNameField = 50;
constexpr int kAddressField = 220;

// A UTF-8 byte order mark is dropped before the header test, so a file starting with it still
// counts as "#EXTM3U".
QByteArrayView stripBom(QByteArrayView bytes) {
    if (bytes.size() >= 3 && quint8(bytes[0]) == 0xEF && quint8(bytes[1]) == 0xBB && quint8(bytes[2]) == 0xBF)
        return bytes.sliced(3);
    return bytes;
}

// The choice covers the whole file: one invalid UTF-8 sequence anywhere makes every line decode as
// cp1252.
bool isValidUtf8(QByteArrayView bytes) {
    // Plain ASCII is the common case and needs no decoder.
    bool ascii = true;
    for (char c : bytes) {
        if (quint8(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return true;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// Control characters become spaces; the result is trimmed.
QString cleanText(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            c = u' ';
    }
    return text.trimmed();
}

// Only space and tab separate attributes; other whitespace stays part of a key or value.
bool isSpace(QChar c) {
    return c == u' ' || c == u'\t';
}

// "#EXTINF:<duration> key="value" key=value ...,<name>": the attributes and the name. A comma inside a
// quoted value does not end the attributes; without a comma outside quotes there is no name.
void parseExtinf(QStringView rest, PlaylistEntry& e) {
    // Example: for `-1 tvg-id="a,b" group-title=News,Das Erste` the duration "-1" is skipped,
    // tvgId becomes "a,b", group becomes "News" and name becomes "Das Erste".
    qsizetype i = 0;
    const qsizetype n = rest.size();
    // The duration.
    while (i < n && !isSpace(rest[i]) && rest[i] != u',')
        ++i;
    while (i < n) {
        while (i < n && isSpace(rest[i]))
            ++i;
        if (i >= n)
            return;
        if (rest[i] == u',') {
            e.name = cleanText(rest.sliced(i + 1).toString());
            return;
        }
        const qsizetype keyStart = i;
        while (i < n && rest[i] != u'=' && rest[i] != u',' && !isSpace(rest[i]))
            ++i;
        const QString key = rest.sliced(keyStart, i - keyStart).toString().toLower();
        // When the word stops at a space or a comma, i stays there, so the next pass skips the
        // space or reads the name after the comma.
        if (i >= n || rest[i] != u'=')
            continue; // a bare word: no value
        ++i;
        QString value;
        if (i < n && (rest[i] == u'"' || rest[i] == u'\'')) {
            const QChar quote = rest[i++];
            const qsizetype valueStart = i;
            // A missing closing quote takes the rest of the line as the value, and the entry then
            // gets no name.
            while (i < n && rest[i] != quote)
                ++i;
            value = rest.sliced(valueStart, i - valueStart).toString();
            if (i < n)
                ++i; // the closing quote
        } else {
            const qsizetype valueStart = i;
            // An unquoted value ends at a comma or a space, so `group-title=News,Name` gives the
            // group "News".
            while (i < n && rest[i] != u',' && !isSpace(rest[i]))
                ++i;
            value = rest.sliced(valueStart, i - valueStart).toString();
        }
        value = cleanText(value);
        if (key == u"tvg-name")
            e.tvgName = value;
        else if (key == u"tvg-id")
            e.tvgId = value;
        else if (key == u"tvg-logo")
            e.tvgLogo = value;
        else if (key == u"group-title")
            e.group = value;
        else if (key == u"radio")
            e.radio = value.compare(u"true", Qt::CaseInsensitive) == 0 || value == u"1";
        else if (key == u"catchup")
            e.catchup = value;
        else if (key == u"catchup-source")
            e.catchupSource = value;
        else if (key == u"catchup-days")
            e.catchupDays = qBound(0, value.toInt(), 365);
    }
}

// The first address of the header's x-tvg-url (else url-tvg); several are separated by commas or spaces.
QString headerGuideAddress(QStringView header) {
    // x-tvg-url wins over url-tvg whatever their order, and a key given twice keeps its last
    // value.
    QString xTvg, urlTvg;
    qsizetype i = 0;
    const qsizetype n = header.size();
    while (i < n) {
        while (i < n && isSpace(header[i]))
            ++i;
        const qsizetype keyStart = i;
        while (i < n && header[i] != u'=' && !isSpace(header[i]))
            ++i;
        const QString key = header.sliced(keyStart, i - keyStart).toString().toLower();
        if (i >= n || header[i] != u'=')
            continue;
        ++i;
        QString value;
        if (i < n && (header[i] == u'"' || header[i] == u'\'')) {
            const QChar quote = header[i++];
            const qsizetype start = i;
            while (i < n && header[i] != quote)
                ++i;
            value = header.sliced(start, i - start).toString();
            if (i < n)
                ++i;
        } else {
            const qsizetype start = i;
            // Unlike in #EXTINF, an unquoted value here runs to the next space, commas included;
            // the comma split happens at the end.
            while (i < n && !isSpace(header[i]))
                ++i;
            value = header.sliced(start, i - start).toString();
        }
        if (key == u"x-tvg-url")
            xTvg = value;
        else if (key == u"url-tvg")
            urlTvg = value;
    }
    const QString all = cleanText(xTvg.isEmpty() ? urlTvg : xTvg);
    // Example: x-tvg-url="a.xml, b.xml" gives "a.xml"; when neither key is present the result is
    // empty.
    return all.section(QRegularExpression(QStringLiteral("[,\\s]+")), 0, 0, QString::SectionSkipEmpty);
}

// Example: "News; Sport;News;" gives ["News", "Sport"]. The first-seen order is kept, and only
// duplicates with exactly the same letter case are removed.
QStringList splitGroups(const QString& group) {
    QStringList groups;
    for (const QString& g : group.split(u';')) {
        const QString t = g.trimmed();
        if (!t.isEmpty() && !groups.contains(t))
            groups << t;
    }
    return groups;
}

// "#EXTVLCOPT:http-user-agent=..." and its kin.
void readVlcOption(QStringView option, RequestHeaders& h) {
    const qsizetype eq = option.indexOf(u'=');
    // A line without '=', or with nothing before it, is ignored.
    if (eq <= 0)
        return;
    const QString key = option.first(eq).trimmed().toString().toLower();
    const QString value = cleanText(option.sliced(eq + 1).toString());
    if (key == u"http-user-agent")
        h.userAgent = value;
    else if (key == u"http-referrer" || key == u"http-referer")
        h.referrer = value;
    else if (key == u"http-origin")
        h.origin = value;
    else if (key == u"http-cookie")
        h.cookie = value;
}

// Only non-empty fields overwrite, so a header after the address's '|' replaces the same
// #EXTVLCOPT header and the others stay.
void mergeHeaders(RequestHeaders& into, const RequestHeaders& from) {
    if (!from.userAgent.isEmpty())
        into.userAgent = from.userAgent;
    if (!from.referrer.isEmpty())
        into.referrer = from.referrer;
    if (!from.origin.isEmpty())
        into.origin = from.origin;
    if (!from.cookie.isEmpty())
        into.cookie = from.cookie;
}

bool startsWithTag(QStringView line, QStringView tag) {
    return line.startsWith(tag, Qt::CaseInsensitive);
}

} // namespace

ParsedPlaylist parsePlaylist(QByteArrayView bytes, bool plainAllowed) {
    ParsedPlaylist result;
    const QByteArrayView body = stripBom(bytes);
    qsizetype start = 0;
    while (start < body.size() &&
           (body[start] == ' ' || body[start] == '\t' || body[start] == '\r' || body[start] == '\n'))
        ++start;
    // The header test compares bytes in exact case, while the later tag tests ignore case.
    // Whitespace before it is skipped only for this test.
    const bool header = body.sliced(start).startsWith("#EXTM3U");
    if (!header) {
        // Without the header, a file is read only when the caller allows plain lists and it holds
        // no NUL byte, which keeps binary files out.
        if (!plainAllowed || body.contains('\0'))
            return result;
    }
    result.isPlaylist = true;
    result.utf8 = isValidUtf8(body);
    const auto decode = [&](QByteArrayView line) {
        return result.utf8 ? QString::fromUtf8(line) : cp1252::decode(line.data(), int(line.size()));
    };

    // pending is the #EXTINF entry still waiting for its address line.
    PlaylistEntry pending;
    bool havePending = false;
    QString extgrp;
    RequestHeaders vlcHeaders; // #EXTVLCOPT lines since the last address
    // An #EXTINF that no address followed is still kept, with an empty address, so appendPlaylist
    // counts it as NoAddress. extgrp and vlcHeaders carry over to the next address.
    const auto flushWithoutAddress = [&] {
        if (havePending) {
            pending.groups = splitGroups(pending.group);
            result.entries.push_back(pending);
        }
        havePending = false;
        pending = PlaylistEntry{};
    };

    // lineNo counts physical lines, where CR LF, a lone LF and a lone CR each end one line; it
    // goes into PlaylistEntry::line.
    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < body.size()) {
        qsizetype end = pos;
        while (end < body.size() && body[end] != '\n' && body[end] != '\r')
            ++end;
        const QByteArrayView raw = body.sliced(pos, end - pos);
        // One line end: CR LF, LF or CR.
        pos = end;
        if (pos < body.size() && body[pos] == '\r')
            ++pos;
        if (pos < body.size() && body[pos] == '\n')
            ++pos;
        ++lineNo;

        // An overlong line is never decoded. An overlong #EXTINF still opens a pending entry,
        // marked infoTooLong with no attributes, and other overlong comments are dropped.
        if (raw.size() > kMaxPlaylistLineBytes) {
            if (raw.startsWith("#")) {
                // Compares the first 8 bytes with "#EXTINF:" ignoring letter case, the same test
                // startsWithTag makes on decoded lines.
                if (QByteArray::fromRawData(raw.data(), 8).compare("#EXTINF:", Qt::CaseInsensitive) == 0) {
                    flushWithoutAddress();
                    havePending = true;
                    pending.line = lineNo;
                    pending.infoTooLong = true;
                }
                continue;
            }
            // An overlong address line completes the pending entry but is marked addressTooLong,
            // so appendPlaylist skips it; vlcHeaders are not reset here.
            PlaylistEntry e = havePending ? pending : PlaylistEntry{};
            if (!havePending)
                e.line = lineNo;
            e.addressTooLong = true;
            result.entries.push_back(e);
            havePending = false;
            pending = PlaylistEntry{};
            extgrp.clear();
            continue;
        }

        const QString line = decode(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            if (startsWithTag(line, u"#EXTINF:")) {
                flushWithoutAddress();
                havePending = true;
                pending.line = lineNo;
                parseExtinf(QStringView(line).sliced(8), pending);
            } else if (startsWithTag(line, u"#EXTGRP:")) {
                extgrp = cleanText(line.mid(8));
            } else if (startsWithTag(line, u"#EXTVLCOPT:")) {
                readVlcOption(QStringView(line).sliced(11), vlcHeaders);
            } else if (startsWithTag(line, u"#EXTM3U") && result.guideAddress.isEmpty()) {
                result.guideAddress = headerGuideAddress(QStringView(line).sliced(7));
            }
            // Other directives and comments carry nothing kept here.
            continue;
        }
        // An address with no #EXTINF before it gets no name or tvg-name, so appendPlaylist skips
        // it as NoName.
        PlaylistEntry e = havePending ? pending : PlaylistEntry{};
        if (!havePending)
            e.line = lineNo;
        RequestHeaders tail;
        e.address = splitAddressHeaders(line, &tail);
        e.headers = vlcHeaders;
        mergeHeaders(e.headers, tail);
        // A group-title from #EXTINF wins over #EXTGRP.
        if (e.group.isEmpty())
            e.group = extgrp;
        e.groups = splitGroups(e.group);
        // Example: "A;B" gives groups ["A", "B"] and group "A".
        if (!e.groups.isEmpty())
            e.group = e.groups.first();
        result.entries.push_back(e);
        havePending = false;
        pending = PlaylistEntry{};
        extgrp.clear();
        vlcHeaders = RequestHeaders{};
    }
    flushWithoutAddress();
    return result;
}

QString splitAddressHeaders(const QString& line, RequestHeaders* headers) {
    const qsizetype bar = line.indexOf(u'|');
    if (bar < 0)
        return line;
    RequestHeaders h;
    bool any = false;
    for (const QString& pair : line.sliced(bar + 1).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = pair.first(eq).trimmed().toLower();
        const QString value = cleanText(QUrl::fromPercentEncoding(pair.sliced(eq + 1).toUtf8()));
        if (key == u"user-agent")
            h.userAgent = value;
        else if (key == u"referer" || key == u"referrer")
            h.referrer = value;
        else if (key == u"origin")
            h.origin = value;
        else if (key == u"cookie")
            h.cookie = value;
        else
            continue;
        any = true;
    }
    if (!any)
        return line;
    // When a known header was found, all four fields of *headers are replaced, so unset ones
    // become empty.
    if (headers)
        *headers = h;
    return line.first(bar).trimmed();
}

bool isPlaylistFileName(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

int PlaylistImportReport::skippedTotal() const {
    int total = 0;
    for (int n : skipped)
        total += n;
    return total;
}

std::optional<PlaylistSkip> checkStreamAddress(const QString& address, QString* stored) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return PlaylistSkip::NoAddress;
    for (QChar c : text) {
        if (c.unicode() <= 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            return PlaylistSkip::NotHttp;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == u"http" || scheme == u"https";
    // Receivers: a datagram stream needs its port, a session stream its host.
    const bool receiver = ((scheme == u"udp" || scheme == u"rtp") && url.port() > 0) || scheme == u"rtsp";
    if (!url.isValid() || !(web || receiver) || url.host().isEmpty())
        return PlaylistSkip::NotHttp;
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    // A non-ASCII address is stored in QUrl's percent-encoded form, and the 220 limit is applied
    // to that longer text.
    const QString result = ascii ? text : QString::fromLatin1(url.toEncoded());
    if (result.size() > kAddressField)
        return PlaylistSkip::AddressTooLong;
    if (stored)
        *stored = result;
    return std::nullopt;
}

// Cuts to max code points, a surrogate pair counting as one, after NFC composition for non-ASCII
// text. Example: 60 ASCII letters with max 50 give the first 50, trimmed, with *shortened true;
// text that is not cut is returned untrimmed.
QString shortenToField(const QString& text, int max, bool* shortened) {
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    const QString composed = ascii ? text : text.normalized(QString::NormalizationForm_C);
    qsizetype cut = 0;
    int characters = 0;
    while (cut < composed.size() && characters < max) {
        cut += (composed.at(cut).isHighSurrogate() && cut + 1 < composed.size() &&
                composed.at(cut + 1).isLowSurrogate())
                   ? 2
                   : 1;
        ++characters;
    }
    if (shortened)
        *shortened = cut < composed.size();
    return cut < composed.size() ? composed.left(cut).trimmed() : composed;
}

namespace {

// Addresses compared without regard to letter case: ASCII lower-cased bytes, otherwise the case-folded
// text.
QByteArray addressKey(QStringView address) {
    // The ASCII path lower-cases only A to Z. The first character at or above 0x80 switches to
    // case folding of the whole text, so both overloads must reach the same key for the same
    // address.
    QByteArray key;
    key.resize(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char16_t c = address[i].unicode();
        if (c >= 0x80)
            return address.toString().toCaseFolded().toUtf8();
        key[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return key;
}

QByteArray addressKey(const REntries& e) {
    // The stored field holds its length in byte 0, read here up to 220, and the characters after
    // it. A byte at or above 0x80 falls back to fieldText with the same case folding as the other
    // overload.
    const int len = e.Adress[0] < 220 ? e.Adress[0] : 220;
    QByteArray key(reinterpret_cast<const char*>(e.Adress + 1), len);
    for (char& c : key) {
        if (quint8(c) >= 0x80)
            return fieldText(e.Adress).toCaseFolded().toUtf8();
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return key;
}

} // namespace

QString playlistFallbackGroup(const QString& fileName) {
    return cleanText(QFileInfo(fileName).completeBaseName());
}

PlaylistImportReport appendPlaylist(StationCatalogue& catalogue, const std::vector<PlaylistEntry>& entries,
                                    const PlaylistImportOptions& options) {
    // r.idents gets one slot per playlist entry: the new identifier, the identifier of the entry
    // that already has the address, or -1 for other skips.
    PlaylistImportReport r;
    r.entries = int(entries.size());
    StationList& list = catalogue.stations();
    QHash<QByteArray, int> known; // address key -> identifier of the entry that has it
    known.reserve(qsizetype(list.size() + entries.size()));
    for (const REntries& e : list)
        known.insert(addressKey(e), e.Ident);
    r.idents.assign(entries.size(), -1);
    int index = -1;
    IdentSet used = catalogue.usedIdents();
    // Identifier 0 is marked taken in the set handed to CreateIdent.
    used.set(0);

    const auto skip = [&r](PlaylistSkip reason) { ++r.skipped[int(reason)]; };
    list.reserve(list.size() + entries.size());
    for (const PlaylistEntry& p : entries) {
        ++index;
        // addressTooLong is reported first when an entry carries both marks.
        if (p.addressTooLong || p.infoTooLong) {
            skip(p.addressTooLong ? PlaylistSkip::AddressTooLong : PlaylistSkip::LineTooLong);
            continue;
        }
        // The name after the #EXTINF comma wins, and tvg-name is used only when that is empty.
        const QString name = p.name.isEmpty() ? p.tvgName : p.name;
        if (name.isEmpty()) {
            skip(PlaylistSkip::NoName);
            continue;
        }
        QString address;
        if (const auto refused = checkStreamAddress(p.address, &address)) {
            skip(*refused);
            continue;
        }
        const QByteArray key = addressKey(address);
        if (const auto it = known.constFind(key); it != known.constEnd()) {
            r.idents[std::size_t(index)] = it.value();
            skip(PlaylistSkip::KnownAddress);
            continue;
        }
        const std::optional<quint16> ident = catalogue.CreateIdent(used);
        if (!ident) {
            skip(PlaylistSkip::NoFreeIdent);
            continue;
        }
        // New addresses join the known keys, so a repeated address later in the same playlist is
        // skipped as KnownAddress and gets this identifier in r.idents.
        known.insert(key, *ident);
        r.idents[std::size_t(index)] = *ident;

        bool nameCut = false;
        bool groupCut = false;
        const QString group = p.group.isEmpty() ? options.fallbackGroup : p.group;
        REntries e = emptyEntry();
        // allRadio marks every entry as radio; otherwise the entry's radio attribute decides
        // between the classes "Radio" and "TV".
        const bool radio = options.allRadio || p.radio;
        setFieldText(e.Klasse, radio ? u"Radio" : u"TV");
        setFieldText(e.Kategorie, shortenToField(group, kNameField, &groupCut));
        setFieldText(e.Sendername, shortenToField(name, kNameField, &nameCut));
        setFieldText(e.Adress, address);
        e.MediaTyp = 3;
        e.Player = std::uint8_t(PlayerKind::Stream);
        e.SystemFlag = 0;
        e.Ident = *ident;
        list.push_back(e);
        ++r.added;
        // Counted once per entry, even when both the name and the group were cut.
        if (nameCut || groupCut)
            ++r.shortened;
    }
    return r;
}

namespace {

QString attributeValue(QString text) {
    text = cleanText(text);
    // Double quotes become single quotes, so a value cannot close its quoted attribute early when
    // parseExtinf reads it back.
    text.replace(u'"', u'\'');
    return text;
}

QString headerValue(const QString& text) {
    // Percent-encoding leaves the listed characters as they are but encodes '&' and '|', so a
    // value cannot split the pairs or the address; splitAddressHeaders decodes it again.
    return QString::fromLatin1(QUrl::toPercentEncoding(cleanText(text), " /:;,=+@()"));
}

} // namespace

QByteArray writePlaylist(const std::vector<const REntries*>& entries, int* omitted,
                         const PlaylistExtrasLookup& extrasOf) {
    QString out = QStringLiteral("#EXTM3U\n");
    int left = 0;
    for (const REntries* e : entries) {
        // Extras given by the lookup override the stored name and group and add tvg-id, logo and
        // headers; without a lookup, only the record's fields are written.
        const std::optional<PlaylistExtras> extras = extrasOf ? extrasOf(*e) : std::nullopt;
        QString name = cleanText(fieldText(e->Sendername));
        if (extras && !cleanText(extras->name).isEmpty())
            name = cleanText(extras->name);
        QString address;
        // An entry with no name or an address that checkStreamAddress refuses is left out and
        // counted; the address written is the checked form, which may be percent-encoded.
        if (name.isEmpty() || checkStreamAddress(fieldText(e->Adress), &address)) {
            ++left;
            continue;
        }
        QString group = attributeValue(fieldText(e->Kategorie));
        // Several groups are joined with ';', which splitGroups takes apart again on import.
        if (extras && !extras->groups.isEmpty())
            group = attributeValue(extras->groups.join(u';'));
        out += QStringLiteral("#EXTINF:-1");
        if (extras && !extras->tvgId.isEmpty())
            out += QStringLiteral(" tvg-id=\"%1\"").arg(attributeValue(extras->tvgId));
        out += QStringLiteral(" tvg-name=\"%1\"").arg(attributeValue(name));
        if (extras && !extras->logo.isEmpty())
            out += QStringLiteral(" tvg-logo=\"%1\"").arg(attributeValue(extras->logo));
        if (!group.isEmpty())
            out += QStringLiteral(" group-title=\"%1\"").arg(group);
        if (fieldText(e->Klasse) == u"Radio")
            out += QStringLiteral(" radio=\"true\"");
        out += u',' + name + u'\n';
        const RequestHeaders h = extras ? extras->headers : RequestHeaders{};
        // With only a user agent and a referrer, the headers go on #EXTVLCOPT lines. With an
        // origin or a cookie, all headers follow the address after '|'.
        if (h.origin.isEmpty() && h.cookie.isEmpty()) {
            if (!h.userAgent.isEmpty())
                out += QStringLiteral("#EXTVLCOPT:http-user-agent=%1\n").arg(cleanText(h.userAgent));
            if (!h.referrer.isEmpty())
                out += QStringLiteral("#EXTVLCOPT:http-referrer=%1\n").arg(cleanText(h.referrer));
            out += address + u'\n';
        } else {
            QStringList pairs;
            if (!h.userAgent.isEmpty())
                pairs << QStringLiteral("User-Agent=") + headerValue(h.userAgent);
            if (!h.referrer.isEmpty())
                pairs << QStringLiteral("Referer=") + headerValue(h.referrer);
            if (!h.origin.isEmpty())
                pairs << QStringLiteral("Origin=") + headerValue(h.origin);
            if (!h.cookie.isEmpty())
                pairs << QStringLiteral("Cookie=") + headerValue(h.cookie);
            out += address + u'|' + pairs.join(u'&') + u'\n';
        }
    }
    if (omitted)
        *omitted = left;
    // UTF-8 without a byte order mark, whatever encoding the source playlist had.
    return out.toUtf8();
}

// Returns the number of entries written, that is entries minus omitted, or -1 when writing failed.
// *omitted is set even on failure, and QSaveFile replaces an existing file only after a successful
// commit.
int exportPlaylist(const QString& path, const std::vector<const REntries*>& entries, int* omitted,
                   QString* error, const PlaylistExtrasLookup& extras) {
    int left = 0;
    const QByteArray bytes = writePlaylist(entries, &left, extras);
    if (omitted)
        *omitted = left;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return -1;
    }
    return int(entries.size()) - left;
}

} // namespace lumaro
