#pragma once

#include "HttpMessage.h"
#include "Routes.h"

#include <QString>

namespace lumaro::webservice {

// The demo streams of broadcast form under "/streams/" (made by media/make-media.sh beside the others):
//   /mp2.ts                  MPEG-TS with MP2 sound        /ac3/index.m3u8   HLS with AC-3 sound
//   /twolang.ts              MPEG-TS, two sound tracks tagged "deu" (440 Hz) and "eng" (880 Hz)
//   /hd/index.m3u8           HLS live, 1280x720, a sliding window over its ring as /live/ has
//   /guarded/agent/...       the live stream, answered only for the User-Agent kDemoAgent (403 otherwise)
//   /guarded/referer/...     the live stream, answered only for the Referer kDemoReferer (403 otherwise)
//   /demo.m3u                a playlist of the guarded channels with the headers they need, and of the
//                            UDP demo when a sender sends it (udpDemoPort)
// Every other address is left to the next route.
class BroadcastStreams {
public:
    static constexpr const char* kDemoAgent = "LumaroDemoBox/1.0";
    static constexpr const char* kDemoReferer = "https://portal.lumaro.localhost/";

    // port: the service's own (the guarded channels' addresses name it, as the catalogue's do).
    static RouteHandler route(const QString& folder, int port, int udpDemoPort = 0);
    static QByteArray demoPlaylist(int port, int udpDemoPort);
};

} // namespace lumaro::webservice
