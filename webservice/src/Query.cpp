/*
 * Parses request targets. Query splits the part after the first "?" into decoded name-value pairs,
 * kept in order, and decodePath decodes the part before it. Query::decode throws BadRequest on a
 * broken escape, while decodePath keeps it literally.
 */
#include "Query.h"

namespace lumaro::webservice {

namespace {

// The value of a hex digit in either case, or -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Query::Query(std::string_view target) {
    const std::size_t q = target.find('?');
    if (q == std::string_view::npos)
        return;
    const std::string_view query = target.substr(q + 1);
    std::size_t pos = 0;
    // The <= also reads the pair after the last "&". Empty pairs from "&&" or a trailing "&" are
    // skipped, so "a=1&&b" gives (a, 1) and (b, "").
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos)
            amp = query.size();
        const std::string_view pair = query.substr(pos, amp - pos);
        if (!pair.empty()) {
            // Only the first "=" splits, so "k=a=b" gives "a=b"; with no "=", the whole pair is
            // the name.
            const std::size_t eq = pair.find('=');
            std::string name = decode(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
            m_items.emplace_back(std::move(name), std::move(value));
        }
        pos = amp + 1;
    }
}

// Linear search in order, so the first of repeated names wins.
const std::string* Query::find(std::string_view name) const {
    for (const auto& [n, v] : m_items)
        if (n == name)
            return &v;
    return nullptr;
}

std::string Query::decode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+' && plusIsSpace) {
            out += ' ';
        } else if (s[i] == '%') {
            // Needs two characters after "%": "%4" (size 2, i + 2 = 2) throws.
            if (i + 2 >= s.size())
                throw BadRequest{QStringLiteral("malformed percent-encoding")};
            const int a = hexValue(s[i + 1]), b = hexValue(s[i + 2]);
            if (a < 0 || b < 0)
                throw BadRequest{QStringLiteral("malformed percent-encoding")};
            out += char(a * 16 + b);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string decodePath(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        int a = -1, b = -1;
        // Decodes only a complete escape with two hex digits; "%zz" or a trailing "%" is copied,
        // and "+" stays "+" in a path.
        if (path[i] == '%' && i + 2 < path.size() && (a = hexValue(path[i + 1])) >= 0 &&
            (b = hexValue(path[i + 2])) >= 0) {
            out += char(a * 16 + b);
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

} // namespace lumaro::webservice
