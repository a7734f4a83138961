#pragma once

#include "HttpMessage.h"

#include <cstddef>
#include <string_view>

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
// 501 (a transfer coding, which requests here never need), 505 (not HTTP/1.x).
// Content-Length, when present, must be a plain decimal number (and the same in every copy).
int parseRequestHead(std::string_view head, const HeadLimits& limits, Request& out);

// The request's Content-Length (0 when absent); only valid after parseRequestHead returned 0.
std::size_t contentLength(const Request& request);

} // namespace lumaro::webservice
