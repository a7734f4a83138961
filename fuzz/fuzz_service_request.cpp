// The service's request parsing without a transport: the head (request line, headers), a chunked body, the
// query and every route the request reaches, with the body of a streamed answer pulled to its end.
#include "FuzzSupport.h"

#include "RequestHead.h"
#include "Routes.h"

#include <string_view>

namespace {

const lumaro::webservice::Routes& routes() {
    static lumaro::webservice::Routes* r = [] {
        auto* created = new lumaro::webservice::Routes(lumaro::webservice::ServiceConfig{});
        QString error;
        if (!created->prepare(47811, &error)) {
            fprintf(stderr, "routes not prepared: %s\n", qPrintable(error));
            std::abort();
        }
        return created;
    }();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro::webservice;
    const std::string_view buf(reinterpret_cast<const char*>(data), size);
    const std::size_t end = findHeadEnd(buf);
    if (end == std::string_view::npos)
        return 0;
    Request request;
    const int status = parseRequestHead(buf.substr(0, end), HeadLimits{}, request);
    FUZZ_CHECK(status == 0 || (status >= 400 && status < 600));
    if (status != 0)
        return 0;
    if (hasChunkedBody(request)) {
        // The chunked decoder fed in two pieces: what it decodes never exceeds its limit.
        ChunkedBody decoder(4096, 1024);
        std::string in(buf.substr(end, (size - end) / 2)), body;
        ChunkedBody::Result result = decoder.feed(in, body);
        if (result == ChunkedBody::Result::NeedMore) {
            in.append(buf.substr(end + (size - end) / 2));
            result = decoder.feed(in, body);
        }
        FUZZ_CHECK(body.size() <= 4096);
        request.body = std::move(body);
    } else {
        request.body = std::string(buf.substr(end, contentLength(request)));
    }
    request.clientAddress = "127.0.0.1";
    const Reply reply = routes().handle(request);
    FUZZ_CHECK(reply.status >= 100 && reply.status < 600);
    if (reply.stream) {
        std::string out;
        for (int piece = 0; piece < 10000 && reply.stream(out).kind == StreamStep::More; ++piece)
            out.clear();
    }
    return 0;
}
