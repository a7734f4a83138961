#include "RequestHead.h"

#include "Query.h"

#include <algorithm>
#include <cstdlib>

namespace lumaro::webservice {

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// Visible ASCII and bytes above 0x7f; no controls, no spaces.
bool isTargetChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
}

bool isFieldValueChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u != 0x7f);
}

std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits off the next line (without its CRLF or LF).
bool nextLine(std::string_view& rest, std::string_view& line) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos)
        return false;
    line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    rest.remove_prefix(lf + 1);
    return true;
}

bool isDigits(std::string_view s) {
    return !s.empty() && s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::size_t findHeadEnd(std::string_view buf) {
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

int parseRequestHead(std::string_view head, const HeadLimits& limits, Request& out) {
    std::string_view rest = head;
    std::string_view line;
    if (!nextLine(rest, line))
        return head.size() > limits.maxRequestLine ? 414 : 400;
    if (line.size() > limits.maxRequestLine)
        return 414;
    if (head.size() > limits.maxHeaderBytes)
        return 431;
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return 400;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), isTargetChar))
        return 400;
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return 400;
    if (version.substr(5) != "1.1" && version.substr(5) != "1.0")
        return 505;
    out.method = std::string(method);
    out.target = std::string(target);
    out.path = decodePath(target);
    out.version = std::string(version);
    out.headers.clear();

    std::string length;
    while (nextLine(rest, line)) {
        if (line.empty())
            break;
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
        out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        const std::string& name = out.headers.back().first;
        const std::string& v = out.headers.back().second;
        if (equalsIgnoreCase(name, "Transfer-Encoding"))
            return 501;
        if (equalsIgnoreCase(name, "Content-Length")) {
            if (!isDigits(v) || (!length.empty() && length != v))
                return 400;
            length = v;
        }
    }
    if (!line.empty())
        return 400; // no empty line: the head is incomplete
    return 0;
}

std::size_t contentLength(const Request& request) {
    const std::string* v = findHeader(request.headers, "Content-Length");
    return v ? std::size_t(std::strtoull(v->c_str(), nullptr, 10)) : 0;
}

} // namespace lumaro::webservice
