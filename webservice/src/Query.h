#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::webservice {

// Thrown by request parsing and by routes: the answer is status 400 with "bad request: REASON".
struct BadRequest {
    QString reason;
};

// The query of a request target: "&"-separated pairs, the first "=" separating name and value, "+" for a
// space and "%XX" escapes. A malformed escape throws BadRequest. The first of repeated names counts.
class Query {
public:
    Query() = default;
    explicit Query(std::string_view target);

    const std::string* find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return m_items; }

    // "%XX" escapes and (with plusIsSpace) "+" for a space; throws BadRequest on a malformed escape.
    static std::string decode(std::string_view s, bool plusIsSpace = true);

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

// The path of a request target, "%XX" escapes decoded; a malformed escape stays as it is.
std::string decodePath(std::string_view target);

} // namespace lumaro::webservice
