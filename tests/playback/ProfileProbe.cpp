// profile_probe FOLDER URL: opens URL in a player view whose profile lives in FOLDER, prints what the page
// finds of an earlier run ("cookie=...;storage=..."), then stores a lasting cookie, a session cookie and a
// local-storage value, and ends like the program does.
#include "playback/ui/PlayerProfile.h"
#include "playback/ui/PlayerWebView.h"

#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    lumaro::setPlayerProfileFolder(QString::fromLocal8Bit(argv[1]));
    int rc = 1;
    {
        QWebEngineView view;
        lumaro::PlayerWebView player(&view);
        view.resize(400, 300);
        view.show();
        player.NavigateComplete = [&](const QString&) {
            const QString found = player.ExecuteJavaScript(
                QStringLiteral("'cookie=' + document.cookie + ';storage=' + localStorage.getItem('probe')"));
            std::printf("%s\n", found.toUtf8().constData());
            player.ExecuteJavaScript(QStringLiteral("document.cookie = 'consent=ja; max-age=86400; path=/'; "
                                                    "document.cookie = 'login=sitzung; path=/';"
                                                    "localStorage.setItem('probe', 'gespeichert'); 'ok'"));
            rc = 0;
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        };
        player.Navigate(QString::fromLocal8Bit(argv[2]));
        QTimer::singleShot(20000, &app, &QCoreApplication::quit);
        app.exec();
    }
    std::fflush(stdout);
    return rc;
}
