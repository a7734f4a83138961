/*
 * Case-insensitive header lookup and editing for Request and Reply, plus the Host header reduced
 * to its name.
 */
#include "HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace lumaro::webservice {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // ASCII case folding byte by byte through std::tolower on unsigned values; strings of
    // different length never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const std::string* findHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (equalsIgnoreCase(n, name))
            return &v;
    return nullptr;
}

std::string Request::header(std::string_view name) const {
    const std::string* v = findHeader(headers, name);
    return v ? *v : std::string();
}

// "Example.COM:8080" gives "example.com" and "[::1]:8080" gives "[::1]"; a "[" without "]" comes
// back whole, and no Host header gives "".
std::string Request::host() const {
    std::string h = header("Host");
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!h.empty() && h.front() == '[') {
        const std::size_t end = h.find(']');
        return end == std::string::npos ? h : h.substr(0, end + 1);
    }
    return h.substr(0, h.find(':'));
}

void Reply::setHeader(const std::string& name, const std::string& value) {
    // Only the first header of that name is replaced; any later duplicates stay as they are.
    for (auto& [n, v] : headers) {
        if (equalsIgnoreCase(n, name)) {
            v = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

std::string Reply::header(std::string_view name) const {
    const std::string* v = findHeader(headers, name);
    return v ? *v : std::string();
}

} // namespace lumaro::webservice
