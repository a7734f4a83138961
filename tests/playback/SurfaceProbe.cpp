// surface_probe ADDRESS: plays ADDRESS with the stream engine on the surface the program chooses on this
// display and prints "surface=opengl|software frames=N changed=0|1" (whether two frames 1.5 s apart differ)
// once the picture has run for 2 s; exit status 1 when nothing was drawn within 20 s.
#include "playback/StreamRequest.h"
#include "playback/ui/engine/StreamEngine.h"
#include "playback/ui/engine/VideoSurface.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QWidget window;
    window.resize(480, 300);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    lumaro::StreamEngine engine;
    engine.setAudioOutput(QStringLiteral("null"));
    lumaro::VideoSurface* surface = lumaro::createVideoSurface(&engine, &window);
    layout->addWidget(surface->widget());
    window.show();
    lumaro::StreamRequest request;
    request.address = QString::fromLocal8Bit(argv[1]);
    engine.play(request);

    int rc = 1;
    QImage first;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (surface->framesRendered() == 0 || engine.timePos() < 2.0)
            return;
        poll.stop();
        first = surface->lastFrame();
        QTimer::singleShot(1500, &app, [&] {
            const QImage second = surface->lastFrame();
            const bool changed = !first.isNull() && !second.isNull() && first != second;
            std::printf("surface=%s frames=%llu changed=%d\n", surface->usesOpenGl() ? "opengl" : "software",
                        static_cast<unsigned long long>(surface->framesRendered()), changed ? 1 : 0);
            rc = 0;
            app.quit();
        });
    });
    poll.start(50);
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    app.exec();
    engine.stop();
    delete surface->widget();
    std::fflush(stdout);
    return rc;
}
