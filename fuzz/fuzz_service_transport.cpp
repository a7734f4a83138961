// The service behind its transport: each input goes as raw bytes to a service on a loopback port (the
// connection handling and its limits, then head parsing and routes); the answer is read until it closes.
#include "FuzzSupport.h"

#include "WebService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

lumaro::webservice::WebService& service() {
    static lumaro::webservice::WebService* s = [] {
        lumaro::webservice::ServiceConfig config;
        config.port = 0;
        auto* created = new lumaro::webservice::WebService(config);
        QString error;
        if (!created->start(&error)) {
            fprintf(stderr, "service did not start: %s\n", qPrintable(error));
            std::abort();
        }
        return created;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int port = service().port();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Out of local ports or over the service's connection limits: the input is skipped.
        ::close(fd);
        return 0;
    }
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The service must answer or close within its own time-outs; a hang here is a finding (-timeout).
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    // A reset instead of TIME_WAIT, so thousands of inputs do not use up the local ports.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return 0;
}
