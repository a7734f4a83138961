#pragma once

#include "HttpMessage.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::webservice {

struct HeadLimits {
    std::size_t maxRequestLine = 8192;
    std::size_t maxHeaderCount = 64;
    std::size_t maxHeaderBytes = 16384;
};

// Where the request head at the start of buf ends (just after its empty line), or npos while it is
// incomplete. Lines end in CRLF or LF.
std::size_t findHeadEnd(std::string_view buf);

// Parses a complete request head (request line, header lines, empty line) into out: method, target,
// decoded path, version and headers. Returns 0 when it is well formed, else the status to answer:
// 400 (malformed), 414 (request line too long), 431 (too many or too large header lines),
// 501 (a transfer coding other than chunked), 505 (not HTTP/1.x).
// - One empty line before the request line is ignored.
// - HTTP/1.x with a minor version above 1 is read as HTTP/1.1 (out.version says "HTTP/1.1").
// - An absolute-form target ("http://host/path") is accepted: out.target becomes its path and query, and
//   its host replaces the Host header's value.
// - Host: at most once and a valid host[:port]; on HTTP/1.1 exactly once.
// - Content-Length, when present, must be a plain decimal number (and the same in every copy); together
//   with Transfer-Encoding it is refused, as is Transfer-Encoding on HTTP/1.0 or one whose last coding
//   is not chunked.
int parseRequestHead(std::string_view head, const HeadLimits& limits, Request& out);

// The request's Content-Length (0 when absent); only valid after parseRequestHead returned 0.
std::size_t contentLength(const Request& request);
// The comma-separated tokens of every header of that name, lower-cased ("Connection: TE, close").
std::vector<std::string> headerTokens(const Request& request, std::string_view name);
// Whether the body comes chunked; only valid after parseRequestHead returned 0.
bool hasChunkedBody(const Request& request);
// Whether the client waits for "100 Continue" before it sends the body.
bool expectsContinue(const Request& request);

// Decodes a chunked request body as it arrives, piece by piece, so a client that sends it a byte at a
// time costs no more than one that sends it at once. Chunk-size lines are at most 16 hexadecimal digits
// plus extensions (4096 bytes in all), the decoded body at most maxBody bytes, trailers at most
// maxTrailerBytes; lines end in CRLF.
class ChunkedBody {
public:
    enum class Result { NeedMore, Done, Malformed, TooLarge };
    explicit ChunkedBody(std::size_t maxBody, std::size_t maxTrailerBytes = 16384)
        : m_maxBody(maxBody), m_maxTrailerBytes(maxTrailerBytes) {}
    // Takes what it can from the front of `in` and appends the data to `body`. After Done, `in` starts with
    // what follows the body (a pipelined request).
    Result feed(std::string& in, std::string& body);

private:
    enum class Stage { Size, Data, DataEnd, Trailer };
    Stage m_stage = Stage::Size;
    std::size_t m_left = 0;
    std::size_t m_trailerBytes = 0;
    std::size_t m_maxBody;
    std::size_t m_maxTrailerBytes;
};

} // namespace lumaro::webservice
