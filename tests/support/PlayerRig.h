#pragma once

// What the player tests share: one service per suite, catalogue entries, a session logged in at the service,
// the four category pages in a window of their own, the main window's wiring of their signals, a real
// double-click on a row.
#include "browser/ui/CategoryPage.h"
#include "catalogue/REntries.h"
#include "playback/ui/PlayerController.h"
#include "service/ServerSession.h"
#include "support/GuiTestHelpers.h"
#include "support/Records.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <memory>
#include <optional>

namespace lumaro::test {

// A suite whose tests share one service, which the program's settings point at.
class ServiceSuite : public ::testing::Test {
protected:
    static inline ServiceProcess* service = nullptr;

    static void SetUpTestSuite() {
        service = new ServiceProcess();
        if (service->started())
            useService(*service);
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }
};

inline REntries stationEntry(const char* klasse, const QString& group, const QString& name,
                             const QString& address, int ident, int player = 0, int refreshSeconds = 0) {
    return record({.name = name,
                   .address = address,
                   .ident = ident,
                   .klasse = QString::fromUtf8(klasse),
                   .group = group,
                   .systemFlag = 0,
                   .player = player,
                   .refreshSeconds = refreshSeconds});
}

// The session's services with German texts and both settings files kept in `values`.
inline SessionServices sessionServices(HttpRequester& http, Dialogs& dialogs, UrlOpener& opener, Clock& clock,
                                       QHash<QString, QString>& values) {
    SessionServices services;
    services.http = &http;
    services.dialogs = &dialogs;
    services.urlOpener = &opener;
    services.clock = &clock;
    services.workingLanguage = [] { return QStringLiteral("de"); };
    services.readGlobal = [&values](const QString& s, const QString& n) { return values.value(s + n); };
    services.writeGlobal = [&values](const QString& s, const QString& n, const QString& v) {
        values.insert(s + n, v);
    };
    services.writeLocal = services.writeGlobal;
    return services;
}

// Logs in and starts the session; call through ASSERT_NO_FATAL_FAILURE.
inline void startSession(ServerSession& session) {
    session.SetHTTPAgent();
    std::optional<ServerSession::LoginResult> login;
    session.Login([&](ServerSession::LoginResult r) { login = r; });
    ASSERT_TRUE(waitFor([&] { return login.has_value(); }));
    ASSERT_EQ(*login, ServerSession::LoginResult::LoggedIn);
    bool started = false;
    session.StartSession([&] { started = true; });
    ASSERT_TRUE(waitFor([&] { return started; }));
}

// The centre of a station's row in `window`'s coordinates, the row scrolled into view; none without
// the row (the test has failed then).
inline std::optional<QPoint> stationRowCentre(CategoryPage* page, Category c, const QString& name,
                                              QWidget* window) {
    int row = -1;
    for (int r = 0; r < page->model()->rowCount(); ++r)
        if (page->model()->name(r) == name)
            row = r;
    EXPECT_GE(row, 0) << "no row " << name.toStdString();
    if (row < 0)
        return std::nullopt;
    const QModelIndex index = page->model()->index(row, 1);
    auto* list = child<QTableView>(*page, QStringLiteral("lvStations") + categorySuffix(c));
    if (!list)
        return std::nullopt;
    list->scrollTo(index);
    return list->viewport()->mapTo(window, list->visualRect(index).center());
}

// The four category pages in a stacked widget of a plain window, 1000 x 700.
struct PageWindow {
    std::unique_ptr<QWidget> window;
    QStackedWidget* tabControl = nullptr;
    std::array<CategoryPage*, kCategoryCount> pages{};

    void create(CatalogueBrowser* browser, const QString& title = {}) {
        window = std::make_unique<QWidget>();
        if (!title.isEmpty())
            window->setWindowTitle(title);
        auto* layout = new QVBoxLayout(window.get());
        tabControl = new QStackedWidget(window.get());
        layout->addWidget(tabControl);
        for (int i = 0; i < kCategoryCount; ++i) {
            pages[i] = new CategoryPage(Category(i), browser, tabControl);
            tabControl->addWidget(pages[i]);
        }
        window->resize(1000, 700);
    }

    // A player host over this window, its tab control and pages, with the session's services; the caller
    // sets the rest.
    PlayerHost host(ServerSession& session, Dialogs& dialogs, UrlOpener& opener, HttpRequester& http) const {
        PlayerHost h;
        h.window = window.get();
        h.tabControl = tabControl;
        h.pages = pages;
        h.session = &session;
        h.dialogs = &dialogs;
        h.urlOpener = &opener;
        h.http = &http;
        return h;
    }

    // The main window's wiring of the page signals, then the lists filled and the window shown.
    void connectAndShow(PlayerController* player) {
        for (CategoryPage* p : pages) {
            QObject::connect(p, &CategoryPage::stationActivated, player, &PlayerController::playEntry);
            QObject::connect(p, &CategoryPage::stopClicked, player, &PlayerController::stopPlayer);
            QObject::connect(p, &CategoryPage::externClicked, player, &PlayerController::playExtern);
            p->ShowCountries();
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A real double-click on the row of a station, its page shown first.
    void doubleClick(Category c, const QString& name) {
        CategoryPage* p = pages[int(c)];
        tabControl->setCurrentWidget(p);
        const std::optional<QPoint> at = stationRowCentre(p, c, name, window.get());
        ASSERT_TRUE(at);
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, *at);
    }
};

} // namespace lumaro::test
