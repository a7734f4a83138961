#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::webservice {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Case-insensitive lookup in a header list; the first match counts.
const std::string* findHeader(const HeaderList& headers, std::string_view name);

// One HTTP request as the routes see it, independent of the transport.
struct Request {
    std::string method;  // "GET", "HEAD", ...
    std::string target;  // as sent: path and query, still encoded
    std::string path;    // the target's path, percent-decoded
    std::string version; // "HTTP/1.1"
    HeaderList headers;
    std::string body;
    std::string clientAddress; // the peer's address ("127.0.0.1", "::1")

    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return findHeader(headers, name) != nullptr; }
    // The Host header without its port, in lower case ("[::1]" keeps its brackets).
    std::string host() const;
};

// What a stream's producer says after a call: more follows (after waitMs, for a paced stream), the body
// is complete, or it failed (the connection then ends without the final chunk, so the client can tell an
// incomplete answer from a complete one).
struct StreamStep {
    enum Kind { More, Done, Failed };
    Kind kind = More;
    int waitMs = 0;
    static StreamStep more(int waitMs = 0) { return {More, waitMs}; }
    static StreamStep done() { return {Done, 0}; }
    static StreamStep failed() { return {Failed, 0}; }
};

// The answer to a request. The body is one of: `body`, the contents of the file `filePath` (sent in
// pieces, for large media) or the pieces `stream` produces (sent chunked, for bodies generated on the fly).
struct Reply {
    int status = 200;
    std::string contentType; // empty: no Content-Type (and no body)
    std::string body;
    HeaderList headers; // further headers (Cache-Control, Location, Last-Modified, ...)
    std::string filePath;
    // Appends the next piece to `out` (it may append nothing) and says how to go on. Called on the
    // transport's event thread whenever the previous piece has been sent (or its wait is over), so it must
    // never block: a paced stream returns StreamStep::more(ms) instead of sleeping.
    std::function<StreamStep(std::string& out)> stream;
    // Held back this long before it is sent, on the transport's timer (never on a worker).
    int delayMs = 0;

    // Replaces a header of that name or adds it.
    void setHeader(const std::string& name, const std::string& value);
    std::string header(std::string_view name) const;
    void setContent(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
};

} // namespace lumaro::webservice
