/*
 * Parses HTTP/1.x request heads and decodes chunked request bodies. findHeadEnd finds where a head
 * ends in a receive buffer. parseRequestHead then walks that head line by line with nextLine,
 * checks the request line, version and each header, and fills a Request or returns the status to
 * answer. contentLength, hasChunkedBody and expectsContinue read that parsed Request and rely on
 * the checks parseRequestHead already made. ChunkedBody keeps its stage and remaining chunk length
 * between feed calls, so each call consumes only a prefix of the input and resumes where the last
 * one stopped.
 */
#include "RequestHead.h"

#include "Query.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace lumaro::webservice {

namespace {

// The characters allowed in an HTTP token, which method and header names must be: letters, digits
// and the listed punctuation.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is not a token, so an empty method or an empty header name (": x") is refused.
bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// Visible ASCII and bytes above 0x7f; no controls, no spaces.
bool isTargetChar(char c) {
    // The cast to unsigned makes bytes above 0x7f compare as 0x80 to 0xff instead of as negative
    // values, so UTF-8 bytes pass.
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
}

bool isFieldValueChar(char c) {
    // Tab, space, visible ASCII and bytes above 0x7f; CR, LF, NUL, other controls and DEL are
    // refused.
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u != 0x7f);
}

// Only spaces and tabs are trimmed; a CR stays and later fails isFieldValueChar.
std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits off the next line (without its CRLF or LF).
bool nextLine(std::string_view& rest, std::string_view& line) {
    // With no LF yet, rest is left untouched and false tells the caller the line is incomplete.
    // "Host: a\r\nX" yields "Host: a" and leaves "X".
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos)
        return false;
    line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    rest.remove_prefix(lf + 1);
    return true;
}

// At most 18 digits keeps the number below 10^18, so strtoull in contentLength cannot overflow. An
// empty value is not a number.
bool isDigits(std::string_view s) {
    return !s.empty() && s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// host = IP-literal / IPv4address / reg-name, then an optional ":" port (RFC 3986 authority without
// userinfo).
bool isValidHost(std::string_view h) {
    // An empty host, such as "Host:" with nothing after it, is refused.
    if (h.empty())
        return false;
    std::string_view port;
    if (h.front() == '[') {
        // end < 3 needs at least two characters between the brackets, so "[]" and "[:]" are
        // refused while "[::1]" passes.
        const std::size_t end = h.find(']');
        if (end == std::string_view::npos || end < 3)
            return false;
        const std::string_view literal = h.substr(1, end - 1);
        // Only hex digits, colons and dots are allowed inside the brackets, so a "%" zone suffix
        // is refused.
        if (!std::all_of(literal.begin(), literal.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return false;
        const std::string_view rest = h.substr(end + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        // The first colon splits the name from the port. "a:b:c" leaves the port "b:c", which
        // fails the digit check below.
        const std::size_t colon = h.find(':');
        const std::string_view name = h.substr(0, colon);
        if (colon != std::string_view::npos)
            port = h.substr(colon + 1);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) ||
                       std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
            }))
            return false;
        // An empty port after a colon is accepted at once, skipping the digit check.
        if (colon != std::string_view::npos && port.empty())
            return true; // "host:" (an empty port) is allowed
    }
    // Up to five digits with no range check, so "99999" passes and "123456" does not.
    return port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The comma-separated tokens of a list-valued header, lower-cased, empty elements skipped.
std::vector<std::string> tokenList(std::string_view value) {
    // Example: " TE , ,Close" gives ["te", "close"]. A value without a comma is a single item.
    std::vector<std::string> out;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view item = trimSpace(value.substr(0, comma));
        if (!item.empty()) {
            std::string t(item);
            std::transform(t.begin(), t.end(), t.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            out.push_back(std::move(t));
        }
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return out;
}

} // namespace

// Tokens of repeated headers are joined in header order. "Transfer-Encoding: gzip" followed by
// "Transfer-Encoding: chunked" gives ["gzip", "chunked"], and parseRequestHead relies on that
// order to find the final coding.
std::vector<std::string> headerTokens(const Request& request, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [n, v] : request.headers) {
        if (!equalsIgnoreCase(n, name))
            continue;
        for (std::string& t : tokenList(v))
            out.push_back(std::move(t));
    }
    return out;
}

std::size_t findHeadEnd(std::string_view buf) {
    // pos is the start of the current line. An empty line at the very start (lineStart 0) does not
    // end the head, matching parseRequestHead's skip of one empty line before the request line.
    std::size_t pos = 0;
    while (true) {
        const std::size_t lf = buf.find('\n', pos);
        if (lf == std::string_view::npos)
            return std::string_view::npos;
        // An empty line: LF directly after the previous line's LF (or at the start), optionally with CR.
        const std::size_t lineStart = pos;
        const std::size_t length = lf - lineStart;
        if (lineStart > 0 && (length == 0 || (length == 1 && buf[lineStart] == '\r')))
            return lf + 1;
        pos = lf + 1;
    }
}

// The checks run in a fixed order, so the first one that fails decides the status. A request line
// that is too long is answered 414 even when the head is also too large for 431.
int parseRequestHead(std::string_view head, const HeadLimits& limits, Request& out) {
    std::string_view rest = head;
    std::string_view line;
    // Without any LF there is no request line. The head's size picks 414 when it is over the
    // request-line limit, else 400.
    if (!nextLine(rest, line))
        return head.size() > limits.maxRequestLine ? 414 : 400;
    if (line.empty() && !nextLine(rest, line)) // one empty line before the request line
        return 400;
    if (line.size() > limits.maxRequestLine)
        return 414;
    if (head.size() > limits.maxHeaderBytes)
        return 431;
    // The request line must have exactly two spaces. "GET  / HTTP/1.1" gives sp2 = 4 and an empty
    // target, so it ends in 400.
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return 400;
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(method) || target.empty() || !std::all_of(target.begin(), target.end(), isTargetChar))
        return 400;
    // absolute-form: "http://authority/path?query"; its authority names the host.
    std::string_view authority;
    bool absolute = false;
    // Any target not starting with "/" must be absolute-form with an http or https scheme. "*" and
    // "host:port" forms are answered 400.
    if (target.front() != '/') {
        const std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || !(equalsIgnoreCase(target.substr(0, scheme), "http") ||
                                                  equalsIgnoreCase(target.substr(0, scheme), "https")))
            return 400;
        const std::string_view afterScheme = target.substr(scheme + 3);
        const std::size_t pathStart = afterScheme.find_first_of("/?");
        authority = afterScheme.substr(0, pathStart);
        if (!isValidHost(authority))
            return 400;
        target = pathStart == std::string_view::npos ? std::string_view() : afterScheme.substr(pathStart);
        absolute = true;
    }
    // The version must be exactly "HTTP/d.d", eight characters long.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return 400;
    // Any major version other than 1, such as "HTTP/2.0" or "HTTP/0.9", gets 505 rather than 400.
    if (version[5] != '1')
        return 505;
    out.method = std::string(method);
    out.target = target.empty()          ? std::string("/")
                 : target.front() == '?' ? "/" + std::string(target)
                                         : std::string(target);
    out.path = decodePath(out.target);
    out.version = version[7] == '0' ? "HTTP/1.0" : "HTTP/1.1"; // 1.2 and above: answered as 1.1
    // Clearing the headers matters when out is reused, so no header of an earlier request
    // survives.
    out.headers.clear();

    std::string length;
    int hosts = 0;
    bool transferEncoding = false;
    while (nextLine(rest, line)) {
        if (line.empty())
            break;
        // The count is checked before the next header is added. With maxHeaderCount 64, the 65th
        // header line gets 431.
        if (out.headers.size() >= limits.maxHeaderCount)
            return 431;
        if (line.front() == ' ' || line.front() == '\t')
            return 400; // folded header lines are obsolete
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return 400;
        const std::string_view value = trimSpace(line.substr(colon + 1));
        if (!std::all_of(value.begin(), value.end(), isFieldValueChar))
            return 400;
        // The name keeps its case as sent; the checks below and findHeader compare names with
        // equalsIgnoreCase.
        out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        const std::string& name = out.headers.back().first;
        const std::string& v = out.headers.back().second;
        if (equalsIgnoreCase(name, "Transfer-Encoding"))
            transferEncoding = true;
        if (equalsIgnoreCase(name, "Host")) {
            // A second Host header or an invalid value is refused. In absolute form the value is
            // replaced by the target's authority.
            if (++hosts > 1 || !isValidHost(v))
                return 400;
            if (absolute)
                out.headers.back().second = std::string(authority);
        }
        if (equalsIgnoreCase(name, "Content-Length")) {
            // Repeated Content-Length headers must have the same text: "5" twice passes, "5" and
            // "05" are refused.
            if (!isDigits(v) || (!length.empty() && length != v))
                return 400;
            length = v;
        }
    }
    // When the loop stopped because no LF was left, line still holds the last line read, which is
    // not empty.
    if (!line.empty())
        return 400; // no empty line: the head is incomplete
    // Only HTTP/1.0 may omit Host.
    if (out.version == "HTTP/1.1" && hosts == 0)
        return 400;
    // An absolute-form request without Host gets one from its authority, so later host lookups
    // still find it.
    if (absolute && hosts == 0)
        out.headers.emplace_back("Host", std::string(authority));
    if (transferEncoding) {
        // Two ways to frame one body are how requests get smuggled past proxies: refused.
        if (!length.empty() || out.version == "HTTP/1.0")
            return 400;
        // Example: "gzip, chunked" gives 501, "chunked, chunked" and "gzip" give 400, and
        // "chunked" alone passes.
        const std::vector<std::string> codings = headerTokens(out, "Transfer-Encoding");
        if (codings.empty() || codings.back() != "chunked" ||
            std::count(codings.begin(), codings.end(), "chunked") > 1)
            return 400;
        if (codings.size() > 1)
            return 501; // a coding under chunked that the service does not decode
    }
    return 0;
}

std::size_t contentLength(const Request& request) {
    // The value has already passed isDigits, so strtoull reads it whole. A missing header counts
    // as 0.
    const std::string* v = findHeader(request.headers, "Content-Length");
    return v ? std::size_t(std::strtoull(v->c_str(), nullptr, 10)) : 0;
}

bool hasChunkedBody(const Request& request) {
    // The header's presence is enough, because parseRequestHead refused any header whose last
    // coding is not chunked.
    return request.hasHeader("Transfer-Encoding");
}

bool expectsContinue(const Request& request) {
    const std::string* v = findHeader(request.headers, "Expect");
    // Only a value of exactly "100-continue" (any case) counts; a list containing it does not.
    return v && equalsIgnoreCase(*v, "100-continue");
}

ChunkedBody::Result ChunkedBody::feed(std::string& in, std::string& body) {
    constexpr std::size_t kMaxLine = 4096;
    // pos counts the bytes of in that have been consumed. Every return goes through result, which
    // erases them, so the next call starts at unread bytes in the stage saved in m_stage.
    std::size_t pos = 0;
    auto result = [&](Result r) {
        in.erase(0, pos);
        return r;
    };
    while (true) {
        if (m_stage == Stage::Data) {
            const std::size_t take = std::min(m_left, in.size() - pos);
            body.append(in, pos, take);
            pos += take;
            m_left -= take;
            if (m_left > 0)
                return result(Result::NeedMore);
            m_stage = Stage::DataEnd;
        }
        if (m_stage == Stage::DataEnd) {
            // After a chunk's data exactly CRLF must follow. With fewer than two bytes, the
            // decoder waits instead of judging.
            if (in.size() - pos < 2)
                return result(Result::NeedMore);
            if (in.compare(pos, 2, "\r\n") != 0)
                return result(Result::Malformed);
            pos += 2;
            m_stage = Stage::Size;
        }
        const std::size_t lf = in.find('\n', pos);
        if (lf == std::string::npos)
            return result(in.size() - pos > kMaxLine ? Result::Malformed : Result::NeedMore);
        // lf == pos is a bare LF line. Every line, the final empty one included, must end in CRLF.
        if (lf - pos > kMaxLine || lf == pos || in[lf - 1] != '\r')
            return result(Result::Malformed);
        const std::string_view line(in.data() + pos, lf - 1 - pos);
        pos = lf + 1;
        if (m_stage == Stage::Trailer) {
            // Each trailer line counts with its CRLF. The empty line ends the body and leaves in
            // starting at the next request.
            m_trailerBytes += line.size() + 2;
            if (m_trailerBytes > m_maxTrailerBytes)
                return result(Result::TooLarge);
            if (line.empty())
                return result(Result::Done);
            continue; // trailer fields are not used
        }
        // chunk-size [ BWS ";" chunk-ext ]
        std::size_t digits = 0;
        // At most 16 hex digits fit in 64 bits, so strtoull below cannot overflow. A 17th digit
        // makes the line malformed.
        while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits == 0 || digits > 16)
            return result(Result::Malformed);
        // After the digits, optional spaces and then only a ";" extension may follow. "1a ; n=v"
        // is accepted and "1a x" is refused.
        const std::string_view ext = trimSpace(line.substr(digits));
        if (!ext.empty() && (ext.front() != ';' || !std::all_of(ext.begin(), ext.end(), isFieldValueChar)))
            return result(Result::Malformed);
        const unsigned long long size =
            std::strtoull(std::string(line.substr(0, digits)).c_str(), nullptr, 16);
        // Checking size alone first keeps body.size() + size from wrapping around for sizes near
        // 2^64. Example: maxBody 1000, 900 bytes decoded, a chunk of 0x100 (256) bytes gives 1156,
        // so TooLarge.
        if (size > m_maxBody || body.size() + size > m_maxBody)
            return result(Result::TooLarge);
        // A zero-size chunk is the last chunk; only trailer lines and the empty line may follow
        // it.
        if (size == 0) {
            m_stage = Stage::Trailer;
            continue;
        }
        m_left = std::size_t(size);
        m_stage = Stage::Data;
    }
}

} // namespace lumaro::webservice
