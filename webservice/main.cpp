#include "GuestTokens.h"
#include "ServiceConfig.h"
#include "WebService.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

using namespace lumaro::webservice;

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    ServiceConfig config;
    bool help = false;
    QString error;
    if (!parseCommandLine(args, config, &help, &error)) {
        std::fprintf(stderr, "lumaro-webservice: %s\n(see --help)\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (help) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // The key that signs guest sessions outlives a restart: sessions stay valid across it. Without a usable
    // default file (no home folder, say) the key lives in this process only; a named file must work.
    if (config.sessionKeyFile.isEmpty() && config.sessionStore.isEmpty()) {
        const QString path = GuestTokens::defaultKeyFile();
        QString why;
        if (GuestTokens::loadOrCreateKey(path, &why))
            config.sessionKeyFile = path;
        else
            std::fprintf(stderr, "lumaro-webservice: %s; guest sessions end with this process\n",
                         why.toLocal8Bit().constData());
    }

    // Every connection is a descriptor: allow as many as the hard limit does. Few malloc arenas keep the
    // memory of many worker threads small.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    mallopt(M_ARENA_MAX, 2);

    // The stop signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    WebService service(config);
    if (!service.start(&error)) {
        std::fprintf(stderr, "lumaro-webservice: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("listening on %s\n", service.baseUrl().toLocal8Bit().constData());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    service.stop();
    if (config.verbose)
        std::fprintf(stderr, "lumaro-webservice: stopped (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
