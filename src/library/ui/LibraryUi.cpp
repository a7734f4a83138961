/*
 * Connects the library of playlist sources to the main window. The constructor opens the library
 * file, builds the PlaylistSources, LogoCache and LibraryRowExtras on it, adds the menu actions,
 * hooks the category pages and installs a drop filter on the window. A channel change flows from
 * PlaylistSources::channelsChanged to channelsChanged and on to updateBrowser. updateBrowser
 * rebuilds the three ident maps and the shared ListMarks that the browser and the pages read.
 * While m_collecting is set, refresh and import results are gathered instead of shown.
 * collectFinished shows them as one note once PlaylistSources::pending() reaches zero, so each
 * batch-starting method sets the flag, starts its work and then calls collectFinished.
 */
#include "library/ui/LibraryUi.h"

#include "common/Helpers.h"
#include "common/ui/LinkDrop.h"
#include "library/ui/LogoImage.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace lumaro {

LibraryUi::LibraryUi(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("libraryUi"));
    // The library is opened first because all three helpers below are given its address.
    m_library.open(m_services.libraryPath);
    PlaylistSources::Services s;
    s.library = &m_library;
    s.catalogue = m_services.catalogue;
    s.http = m_services.http;
    s.nowSecs = m_services.nowSecs;
    s.downloadFolder = m_services.downloadFolder;
    s.translate = m_services.translate;
    m_sources = std::make_unique<PlaylistSources>(s);
    LogoCache::Services logos;
    logos.library = &m_library;
    // Logos use their own requester when one is given, otherwise the shared one.
    logos.http = m_services.logoHttp ? m_services.logoHttp : m_services.http;
    logos.folder = m_services.logoFolder;
    logos.nowSecs = m_services.nowSecs;
    logos.prepare = prepareLogo;
    m_logos = std::make_unique<LogoCache>(logos);
    LibraryRowExtras::Services rows;
    rows.library = &m_library;
    rows.logos = m_logos.get();
    rows.clock = m_services.clock;
    rows.translate = m_services.translate;
    m_rowExtras = std::make_unique<LibraryRowExtras>(rows);
    connect(m_sources.get(), &PlaylistSources::channelsChanged, this, &LibraryUi::channelsChanged);
    connect(m_sources.get(), &PlaylistSources::sourceDone, this, &LibraryUi::sourceDone);
    // Only a successful guide read makes the rows read their table again. A failure with an empty
    // text shows no note. An open manage dialog is refilled either way so its columns match.
    connect(m_sources.get(), &PlaylistSources::guideDone, this, [this](qint64, bool ok, const QString& text) {
        if (ok)
            m_rowExtras->reloadGuide();
        if (!ok && !text.isEmpty())
            showNote(tr(QStringLiteral("Das Programm der Liste kann nicht gelesen werden:")) + u' ' + text);
        if (m_manageDialog)
            fillManageTable();
    });

    // The "Sender" menu's commands, after "Importieren".
    QMenu* menu = barMenu(QStringLiteral("mnuSender"));
    // The actions are children of the window, so it deletes them. Their texts are translated once,
    // further down.
    const auto make = [this](const QString& name, const QString& text) {
        auto* a = new QAction(text, m_services.window);
        a->setObjectName(name);
        return a;
    };
    QAction* add = make(QStringLiteral("actAddList"), QString::fromUtf8("Liste hinzufügen …"));
    QAction* refresh = make(QStringLiteral("actRefreshLists"), QStringLiteral("Listen aktualisieren"));
    QAction* manage = make(QStringLiteral("actManageLists"), QString::fromUtf8("Listen verwalten …"));
    connect(add, &QAction::triggered, this, [this] { showAddDialog(); });
    connect(refresh, &QAction::triggered, this, &LibraryUi::refreshAll);
    connect(manage, &QAction::triggered, this, &LibraryUi::showManageDialog);
    // The new actions go before the third existing action, i.e. after the first two; with two or
    // fewer, before is null and they are appended. The separator lands above add.
    if (menu) {
        const QList<QAction*> existing = menu->actions();
        QAction* before = existing.size() > 2 ? existing.at(2) : nullptr; // after import and export
        menu->insertActions(before, {add, refresh, manage});
        menu->insertSeparator(add);
    }
    m_startWithLast =
        make(QStringLiteral("actStartWithLast"), QStringLiteral("Mit dem letzten Sender starten"));
    m_startWithLast->setCheckable(true);
    m_startWithLast->setChecked(setting(QStringLiteral("StartWithLastChannel")) == u"1");
    connect(m_startWithLast, &QAction::toggled, this, [this](bool on) {
        if (m_services.writeSetting)
            m_services.writeSetting(QStringLiteral("StartWithLastChannel"),
                                    on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // The first call puts the start option before manage; the second moves manage in front of it.
    // The menu ends with add, refresh, manage and then the start option.
    if (menu) {
        menu->insertAction(manage, m_startWithLast);
        menu->insertAction(m_startWithLast, manage);
    }
    // Menu "Ansicht": hidden entries listed greyed, where they can be shown again.
    m_showHidden = make(QStringLiteral("actShowHidden"), QStringLiteral("Ausgeblendete anzeigen"));
    m_showHidden->setCheckable(true);
    m_showHidden->setChecked(setting(QStringLiteral("ShowHidden")) == u"1");
    connect(m_showHidden, &QAction::toggled, this, &LibraryUi::setShowHidden);
    if (QMenu* view = barMenu(QStringLiteral("mnuView"))) {
        view->addSeparator();
        view->addAction(m_showHidden);
    }
    for (QAction* a : {add, refresh, manage, m_startWithLast, m_showHidden})
        a->setText(tr(a->text()));
    // The browser maps and marks must exist before the pages start reporting plays and menus.
    updateBrowser();
    // The rows: plays are noted, each row has the station menu, the favourites are dragged into order.
    for (CategoryPage* p : m_services.pages) {
        connect(p, &CategoryPage::stationActivated, this,
                [this](Category, const QString&, const QString&, int ident) { played(ident); });
        connect(p, &CategoryPage::stationMenuRequested, this,
                [this, p](Category, int ident, const QPoint& at) { showStationMenu(p, ident, at); });
    }
    // The callback lives in the browser; the QPointer turns it into a no-op once this object is
    // gone.
    if (m_services.browser) {
        m_services.browser->reorderFavourites =
            [self = QPointer<LibraryUi>(this)](const std::vector<int>& order) {
                if (self)
                    self->reorderFavourites(order);
            };
    }
    // Installed after the import's drop filter, so it sees drops first and leaves other files to it.
    if (m_services.window)
        m_services.window->installEventFilter(this);
}

// http(s) links are taken as they are, local files only with a playlist file name, and other links
// are ignored. Plain text counts only as a single-line address. An empty result means the drop is
// not one of ours.
QStringList LibraryUi::droppedLists(const QMimeData* data) {
    QStringList out;
    if (!data)
        return out;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            const QString scheme = url.scheme().toLower();
            if (scheme == u"http" || scheme == u"https")
                out << url.toString();
            else if (url.isLocalFile() && isPlaylistFileName(url.toLocalFile()))
                out << url.toLocalFile();
        }
    } else if (data->hasText() && PlaylistSources::isAddress(data->text().trimmed()) &&
               !data->text().trimmed().contains(u'\n')) {
        out << data->text().trimmed();
    }
    return out;
}

// Every callback answers from droppedLists, so a drop holding no list is not taken and reaches the
// import's filter.
bool LibraryUi::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_services.window)
        return false;
    const auto takes = [](const QMimeData* data) { return !droppedLists(data).isEmpty(); };
    return takeLinkDrop(
        event, {.enter = takes, .move = takes, .drop = takes, .dropped = [this](const QMimeData* data) {
                    openNamed(droppedLists(data));
                }});
}

// The window's members (the browser among them) are gone when its children are deleted: nothing here
// touches them.
LibraryUi::~LibraryUi() = default;

// Builds the programmes running at a moment for all channels, named as their rows show them.
std::vector<OwnProgramme> LibraryUi::programmesAt(qint64 moment) const {
    std::vector<OwnProgramme> out;
    // From the rows' now/next table when it reaches the moment; the library is asked only for other times.
    const NowNextTable& table = m_rowExtras->nowNextTable();
    // The row table is used when it reaches the moment; otherwise the library is queried. There,
    // start <= moment keeps only programmes already running, not ones that merely come next.
    const bool fromTable = table.covers(moment);
    QHash<qint64, LibraryProgramme> running;
    if (fromTable) {
        for (qint64 c : table.channels()) {
            if (const LibraryProgramme* p = table.runningAt(c, moment))
                running.insert(c, *p);
        }
    } else {
        const QHash<qint64, NowNext> all = m_library.nowNextAll(moment);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it->hasNow() && it->now.start <= moment)
                running.insert(it.key(), it->now);
        }
    }
    if (running.isEmpty())
        return out;
    // The name a row shows: the library's full name for records made for a channel, else the record's.
    QHash<int, QString> recordNames;
    if (m_services.catalogue) {
        for (const REntries& e : m_services.catalogue->stations())
            recordNames.insert(int(e.Ident), fieldText(e.Sendername));
    }
    for (const LibraryChannel& c : m_library.channels()) {
        const auto n = running.constFind(c.id);
        if (n == running.constEnd())
            continue;
        OwnProgramme p;
        p.station = c.ownRecord || !recordNames.contains(c.ident) ? c.name : recordNames.value(c.ident);
        p.title = n->title;
        // Empty parts leave only trimmed newlines, so a programme with neither subtitle nor
        // description gets an empty text.
        p.more = QStringList{n->subtitle, n->description}.join(u'\n').trimmed();
        p.start = n->start;
        p.stop = n->stop;
        out.push_back(p);
    }
    return out;
}

QString LibraryUi::tr(const QString& text) const {
    return m_services.translate ? m_services.translate(text) : text;
}

// Returns the top-level menu with that object name; null without a window or a match.
QMenu* LibraryUi::barMenu(const QString& name) const {
    if (!m_services.window)
        return nullptr;
    for (QAction* top : m_services.window->menuBar()->actions()) {
        if (QMenu* m = top->menu(); m && m->objectName() == name)
            return m;
    }
    return nullptr;
}

QString LibraryUi::setting(const QString& name) const {
    return m_services.readSetting ? m_services.readSetting(name) : QString();
}

qint64 LibraryUi::now() const {
    return m_services.nowSecs ? m_services.nowSecs() : QDateTime::currentSecsSinceEpoch();
}

// The note callback wins when one is given. Otherwise the box is non-modal and deletes itself when
// closed, so a note never blocks.
void LibraryUi::showNote(const QString& text) {
    if (m_services.note) {
        m_services.note(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information,
                                m_services.window ? m_services.window->windowTitle() : QString(), text,
                                QMessageBox::Ok, m_services.window);
    box->setObjectName(QStringLiteral("libraryNote"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Runs once the window is up.
void LibraryUi::started() {
    if (!m_library.notice().isEmpty())
        showNote(tr(m_library.notice()));
    // The background refresh at start: one note at most, and only for lists that failed.
    m_collecting = true;
    m_collectFailuresOnly = true;
    m_collected.clear();
    m_sources->refreshDue();
    // Ends the collection here when nothing is pending, e.g. when no source was due; later answers
    // end it from sourceDone.
    collectFinished();
    if (m_startWithLast->isChecked())
        startWithLastChannel();
}

// The browser maps come first so the rows' reload and the listeners see the new idents. The
// catalogue is saved only when its data file is flagged as changed.
void LibraryUi::channelsChanged() {
    updateBrowser();
    m_rowExtras->reloadChannels();
    if (m_services.catalogue && m_services.catalogue->dataFileChanged())
        m_services.catalogue->SaveSenderList();
    if (m_services.listsChanged)
        m_services.listsChanged();
    if (m_manageDialog)
        fillManageTable();
}

// Gives the browser fresh name and export maps, then rebuilds the ident maps and marks.
void LibraryUi::updateBrowser() {
    CatalogueBrowser* browser = m_services.browser;
    if (browser) {
        browser->fullNames = std::make_shared<const QHash<int, QString>>(m_library.fullNames());
        auto extras = std::make_shared<QHash<int, PlaylistExtras>>();
        // Export extras come only from channels with their own record and a non-negative ident,
        // the first channel per ident. The lambda holds its own map, so a later rebuild replaces
        // rather than edits it.
        for (const LibraryChannel& c : m_library.channels()) {
            if (c.ident < 0 || !c.ownRecord || extras->contains(c.ident))
                continue;
            PlaylistExtras x;
            x.name = c.name;
            x.groups = c.groups;
            x.logo = c.logo;
            x.tvgId = c.tvgId;
            x.headers = c.headers;
            extras->insert(c.ident, x);
        }
        browser->exportExtras = [extras](const REntries& e) -> std::optional<PlaylistExtras> {
            const auto it = extras->constFind(int(e.Ident));
            if (it == extras->constEnd())
                return std::nullopt;
            return it.value();
        };
        browser->invalidateIndex();
    }
    m_ownChannel.clear();
    m_channelIdent.clear();
    m_listingChannel.clear();
    // m_listingChannel prefers a channel with its own record, otherwise the first channel listing
    // the ident. Example: ident 7 from channel 3 (plain) and then channel 9 (own) maps to 9; in
    // the reverse order, 9 is inserted first and 3 is skipped.
    for (const LibraryChannel& c : m_library.channels()) {
        if (c.ident < 0)
            continue;
        if (c.ownRecord) {
            m_ownChannel.insert(c.ident, c.id);
            m_channelIdent.insert(c.id, c.ident);
            m_listingChannel.insert(c.ident, c.id);
        } else if (!m_listingChannel.contains(c.ident)) {
            m_listingChannel.insert(c.ident, c.id);
        }
    }
    rebuildMarks();
}

// Idents with their own record are marked by channel, so marks follow the channel; all others are
// marked by catalogue ident.
EntryRef LibraryUi::refOf(int ident) const {
    const auto own = m_ownChannel.constFind(ident);
    if (own != m_ownChannel.constEnd())
        return {EntryRef::Channel, *own};
    return {EntryRef::Catalogue, ident};
}

// A channel reference with no own-record mapping gives -1, which rebuildMarks skips.
int LibraryUi::identOf(const EntryRef& ref) const {
    if (ref.kind == EntryRef::Catalogue)
        return int(ref.id);
    return m_channelIdent.value(ref.id, -1);
}

// A linear scan that returns a copy of the record; nullopt for a negative ident, a missing
// catalogue or no match.
std::optional<REntries> LibraryUi::record(int ident) const {
    if (ident < 0 || !m_services.catalogue)
        return std::nullopt;
    const StationList& list = m_services.catalogue->stations();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (int(list.ident(i)) == ident)
            return list[i];
    }
    return std::nullopt;
}

// A new ListMarks object is built and shared with the browser on each rebuild rather than edited
// in place. showHidden is false while there is no action.
void LibraryUi::rebuildMarks() {
    auto marks = std::make_shared<ListMarks>();
    for (const EntryRef& r : m_library.hidden()) {
        if (const int i = identOf(r); i >= 0)
            marks->hidden.insert(i);
    }
    marks->showHidden = m_showHidden && m_showHidden->isChecked();
    for (const EntryRef& r : m_library.recentlyPlayed(Library::kHistoryKept)) {
        if (const int i = identOf(r); i >= 0)
            marks->recent.push_back(i);
    }
    for (const EntryRef& r : m_library.favouriteOrder()) {
        if (const int i = identOf(r); i >= 0)
            marks->favouriteOrder.push_back(i);
    }
    m_marks = marks;
    if (m_services.browser)
        m_services.browser->marks = marks;
}

// Pages with no country entries are skipped. rows says whether the rows themselves must be
// rebuilt, not only the marks' lists.
void LibraryUi::updateMarks(bool rows) {
    rebuildMarks();
    for (CategoryPage* p : m_services.pages) {
        if (p->countryCount() > 0)
            p->marksChanged(rows);
    }
}

void LibraryUi::played(int ident) {
    if (ident < 0)
        return;
    // A play changes only the recent list, so rows are not rebuilt.
    m_library.addPlayed(refOf(ident), now());
    updateMarks(false);
}

void LibraryUi::setHidden(int ident, bool hidden) {
    if (ident < 0)
        return;
    m_library.setHidden(refOf(ident), hidden);
    updateMarks(true);
}

// A call that does not match the action's state only sets the action; toggled brings it back here
// with a matching state, so the setting is written and marks updated once.
void LibraryUi::setShowHidden(bool on) {
    if (m_showHidden->isChecked() != on) {
        m_showHidden->setChecked(on); // comes back here through toggled
        return;
    }
    if (m_services.writeSetting)
        m_services.writeSetting(QStringLiteral("ShowHidden"), on ? QStringLiteral("1") : QStringLiteral("0"));
    updateMarks(true);
}

// Example: dragged [5, 3, 5] with an earlier order [3, 8, 5] gives 5, 3, 8.
void LibraryUi::reorderFavourites(const std::vector<int>& idents) {
    // The dragged rows first, then favourites ordered before that are not listed now (e.g. hidden ones).
    std::vector<EntryRef> order;
    QSet<int> seen;
    for (int i : idents) {
        if (!seen.contains(i)) {
            seen.insert(i);
            order.push_back(refOf(i));
        }
    }
    for (int i : m_marks->favouriteOrder) {
        if (!seen.contains(i)) {
            seen.insert(i);
            order.push_back(refOf(i));
        }
    }
    m_library.setFavouriteOrder(order);
    rebuildMarks();
}

// Empty for an ident without a record. The group starts as the catalogue category, translated by
// the browser when it can; the listing channel's groups, list name (or address) and guide id
// replace it when present.
QString LibraryUi::entryInformation(int ident) const {
    const std::optional<REntries> e = record(ident);
    if (!e)
        return {};
    QString group = fieldText(e->Kategorie);
    if (m_services.browser && m_services.browser->translateCabel)
        group = m_services.browser->translateCabel(group);
    QString source = tr(QStringLiteral("Katalog"));
    QString guideId;
    QString name = fieldText(e->Sendername);
    if (const auto it = m_listingChannel.constFind(ident); it != m_listingChannel.constEnd()) {
        if (const std::optional<LibraryChannel> c = m_library.channel(*it)) {
            if (!c->groups.isEmpty())
                group = c->groups.join(QStringLiteral(", "));
            if (const std::optional<LibrarySource> s = m_library.source(c->source))
                source = s->name.isEmpty() ? s->address : s->name;
            guideId = c->tvgId;
            if (c->ownRecord)
                name = c->name;
        }
    }
    return name + QStringLiteral("\n\n") + tr(QStringLiteral("Adresse:")) + u' ' + fieldText(e->Adress) +
           u'\n' + tr(QStringLiteral("Gruppe:")) + u' ' + group + u'\n' + tr(QStringLiteral("Liste:")) +
           u' ' + source + u'\n' + tr(QStringLiteral("Programm-Kennung:")) + u' ' +
           (guideId.isEmpty() ? QStringLiteral("–") : guideId);
}

// An earlier menu is deleted later. The page is held by QPointer, so actions do nothing after it
// is gone. The hidden state is captured when the menu opens, and triggering sets its opposite.
void LibraryUi::showStationMenu(CategoryPage* page, int ident, const QPoint& global) {
    const std::optional<REntries> e = record(ident);
    if (!page || !e)
        return;
    if (m_stationMenu)
        m_stationMenu->deleteLater();
    auto* menu = new QMenu(m_services.window);
    menu->setObjectName(QStringLiteral("mnuStation"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CategoryPage> p(page);
    QAction* play = menu->addAction(tr(QStringLiteral("Abspielen")));
    play->setObjectName(QStringLiteral("actStationPlay"));
    connect(play, &QAction::triggered, this, [p, ident] {
        if (p && p->selectIdent(ident))
            p->playCurrentRow();
    });
    QAction* favourite = menu->addAction(tr(QStringLiteral("Favorit")));
    favourite->setObjectName(QStringLiteral("actStationFavourite"));
    favourite->setCheckable(true);
    favourite->setChecked(e->Favorite != 0);
    connect(favourite, &QAction::triggered, this, [this, p, ident] {
        if (p && p->selectIdent(ident))
            p->toggleCurrentFavourite();
        // The country box gets or loses "Meine Favoriten".
        if (p)
            p->marksChanged(false);
    });
    QAction* hide = menu->addAction(tr(QStringLiteral("Ausblenden")));
    hide->setObjectName(QStringLiteral("actStationHide"));
    hide->setCheckable(true);
    const bool hidden = m_marks->hidden.contains(ident);
    hide->setChecked(hidden);
    connect(hide, &QAction::triggered, this, [this, ident, hidden] { setHidden(ident, !hidden); });
    QAction* info = menu->addAction(tr(QStringLiteral("Informationen")));
    info->setObjectName(QStringLiteral("actStationInfo"));
    connect(info, &QAction::triggered, this, [this, ident] {
        auto* box = new QMessageBox(QMessageBox::Information, tr(QStringLiteral("Informationen")),
                                    entryInformation(ident), QMessageBox::Ok, m_services.window);
        box->setObjectName(QStringLiteral("stationInformation"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
    m_stationMenu = menu;
    menu->popup(global);
}

// Walks the recent idents in order, skipping ones without a record or hidden. The first one whose
// classification bits match a page's category opens that page, selects the country entry whose
// text matches the recent one, and plays the row. It then stops, even if selecting the ident
// fails.
void LibraryUi::startWithLastChannel() {
    if (!m_services.openCategory || !m_services.browser || !m_services.browser->classify)
        return;
    for (int ident : m_marks->recent) {
        const std::optional<REntries> e = record(ident);
        if (!e || m_marks->hidden.contains(ident))
            continue;
        const unsigned bits = m_services.browser->classify(RecordFields::of(*e));
        for (CategoryPage* p : m_services.pages) {
            if (!(bits & categoryBit(p->category())))
                continue;
            m_services.openCategory(p->category());
            const QString recent = m_services.browser->countryTexts().recent;
            for (int i = 0; i < p->countryCount(); ++i) {
                if (p->countryText(i) == recent)
                    p->selectCountry(i);
            }
            if (p->selectIdent(ident))
                p->playCurrentRow();
            return;
        }
    }
}

// During a collection, failures are always kept and successes only when the batch asked for them.
// Every answer tries to end the collection.
void LibraryUi::sourceDone(qint64, bool ok, const QString& text) {
    if (m_manageDialog)
        fillManageTable();
    if (m_collecting) {
        if (!ok || !m_collectFailuresOnly)
            m_collected << text;
        collectFinished();
        return;
    }
    showNote(text);
}

// Nothing is shown while a refresh or guide read is still pending. The gathered texts become one
// note, one per line.
void LibraryUi::collectFinished() {
    if (!m_collecting || m_sources->pending() > 0)
        return;
    m_collecting = false;
    if (!m_collected.isEmpty())
        showNote(m_collected.join(u'\n'));
    m_collected.clear();
}

// Names with an import file name that are not addresses go to the importer right away; everything
// else is added as a source, whose answer arrives through sourceDone. Add errors are collected at
// once.
void LibraryUi::openNamed(const QStringList& names) {
    m_collecting = true;
    m_collectFailuresOnly = false;
    m_collected.clear();
    bool recordsImported = false;
    for (const QString& name : names) {
        const QString t = name.trimmed();
        if (t.isEmpty())
            continue;
        if (!PlaylistSources::isAddress(t) && isImportFileName(QFileInfo(t).fileName()) &&
            m_services.importer) {
            const QString file = PlaylistSources::normalisedLocation(t);
            if (m_services.importer->ImportDataFile(file)) {
                const ImportReport& r = m_services.importer->lastReport();
                m_collected << QFileInfo(file).fileName() + QStringLiteral(": ") +
                                   Format(tr(QString::fromUtf8("%d Sender übernommen.")), r.accepted);
                recordsImported = true;
            } else {
                m_collected << QFileInfo(file).fileName() + QStringLiteral(": ") +
                                   tr(QStringLiteral("Es trat ein Fehler beim einlesen der Datei auf."));
            }
            continue;
        }
        QString error;
        if (!m_sources->add(t, {}, {}, &error))
            m_collected << t + QStringLiteral(": ") + error;
    }
    // Imported records change the catalogue: it is saved, reloaded only after a successful save,
    // and then treated as a channel change.
    if (recordsImported) {
        StationCatalogue& catalogue = *m_services.catalogue;
        catalogue.setDataFileChanged(true);
        if (catalogue.SaveSenderList())
            catalogue.LoadStationList();
        channelsChanged();
    }
    collectFinished();
}

// With no sources, a note is shown and no collection is started.
void LibraryUi::refreshAll() {
    if (m_library.sources().empty()) {
        showNote(tr(QStringLiteral("Es gibt keine Listen zum Aktualisieren.")));
        return;
    }
    m_collecting = true;
    m_collectFailuresOnly = false;
    m_collected.clear();
    m_sources->refreshAll();
    collectFinished();
}

// Only one add dialog exists at a time. A failing add keeps the dialog open with the reason;
// success closes it, and the refresh result later arrives through sourceDone.
void LibraryUi::showAddDialog(const QString& location) {
    if (m_addDialog) {
        m_addDialog->raise();
        m_addDialog->activateWindow();
        return;
    }
    auto* dialog = new QDialog(m_services.window);
    dialog->setObjectName(QStringLiteral("dlgAddList"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr(QStringLiteral("Liste hinzufügen")));
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    auto* address = new QLineEdit(location, dialog);
    address->setObjectName(QStringLiteral("edtListAddress"));
    address->setPlaceholderText(QStringLiteral("https://… / ~/Liste.m3u"));
    address->setDragEnabled(true);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("edtListName"));
    auto* guide = new QLineEdit(dialog);
    guide->setObjectName(QStringLiteral("edtListGuide"));
    guide->setPlaceholderText(tr(QStringLiteral("aus der Liste (x-tvg-url)")));
    form->addRow(tr(QStringLiteral("Adresse oder Datei:")), address);
    form->addRow(tr(QStringLiteral("Name (optional):")), name);
    form->addRow(tr(QStringLiteral("Programm-Adresse (optional):")), guide);
    layout->addLayout(form);
    auto* problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("lblListProblem"));
    problem->setWordWrap(true);
    layout->addWidget(problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(tr(QStringLiteral("Hinzufügen")));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr(QStringLiteral("Abbrechen")));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, address, name, guide, problem] {
        QString error;
        if (!m_sources->add(address->text(), name->text(), guide->text(), &error)) {
            problem->setText(error);
            return;
        }
        dialog->close();
    });
    m_addDialog = dialog;
    dialog->resize(560, dialog->sizeHint().height());
    dialog->show();
}

// Does nothing once the dialog's table is gone. Column 0 holds the source id for selected(). A
// last fetch of 0 shows "nie", and the date format is itself translated.
void LibraryUi::fillManageTable() {
    if (!m_manageTable)
        return;
    const std::vector<LibrarySource> sources = m_library.sources();
    m_manageTable->setRowCount(int(sources.size()));
    int row = 0;
    for (const LibrarySource& s : sources) {
        const QString when =
            s.lastFetch > 0
                ? QDateTime::fromSecsSinceEpoch(s.lastFetch).toString(tr(QStringLiteral("dd.MM.yyyy HH:mm")))
                : tr(QStringLiteral("nie"));
        const QStringList cells = {s.name, s.address, QString::number(s.channelCount), when, s.lastError};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (c == 0)
                item->setData(Qt::UserRole, s.id);
            item->setToolTip(cells[c]);
            m_manageTable->setItem(row, c, item);
        }
        ++row;
    }
}

// Counts favourites among the catalogue records made for this source's own channels and asks for
// confirmation only when there are some. False when the source is unknown or the user declines.
bool LibraryUi::removeSource(qint64 id) {
    const std::optional<LibrarySource> s = m_library.source(id);
    if (!s)
        return false;
    QSet<int> idents;
    for (const LibraryChannel& c : m_library.channels(id)) {
        if (c.ownRecord)
            idents.insert(c.ident);
    }
    int favourites = 0;
    for (const REntries& e : m_services.catalogue->stations()) {
        if (e.Favorite && idents.contains(int(e.Ident)))
            ++favourites;
    }
    if (favourites > 0 &&
        !m_services.dialogs->confirm(
            Format(tr(QString::fromUtf8("Die Liste „%s“ enthält %d Favoriten. Trotzdem entfernen?")), s->name,
                   favourites)))
        return false;
    int removed = 0;
    return m_sources->remove(id, &removed);
}

// A second call refills and raises the open dialog.
void LibraryUi::showManageDialog() {
    if (m_manageDialog) {
        fillManageTable();
        m_manageDialog->raise();
        m_manageDialog->activateWindow();
        return;
    }
    auto* dialog = new QDialog(m_services.window);
    dialog->setObjectName(QStringLiteral("dlgManageLists"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr(QStringLiteral("Listen verwalten")));
    auto* layout = new QVBoxLayout(dialog);
    auto* table = new QTableWidget(0, 5, dialog);
    table->setObjectName(QStringLiteral("tblLists"));
    table->setHorizontalHeaderLabels({tr(QStringLiteral("Name")), tr(QStringLiteral("Adresse")),
                                      tr(QStringLiteral("Sender")), tr(QStringLiteral("Zuletzt gelesen")),
                                      tr(QStringLiteral("Fehler"))});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* refresh =
        buttons->addButton(tr(QStringLiteral("Aktualisieren")), QDialogButtonBox::ActionRole);
    QPushButton* remove = buttons->addButton(tr(QStringLiteral("Entfernen")), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(tr(QStringLiteral("Schließen")));
    refresh->setObjectName(QStringLiteral("btnRefreshList"));
    remove->setObjectName(QStringLiteral("btnRemoveList"));
    layout->addWidget(buttons);
    // Gives 0 without a selected row; both buttons treat 0 as no selection.
    const auto selected = [table]() -> qint64 {
        const int row = table->currentRow();
        QTableWidgetItem* item = row >= 0 ? table->item(row, 0) : nullptr;
        return item ? item->data(Qt::UserRole).toLongLong() : 0;
    };
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    connect(refresh, &QPushButton::clicked, this, [this, selected] {
        if (const qint64 id = selected())
            m_sources->refresh(id, true);
    });
    connect(remove, &QPushButton::clicked, this, [this, selected] {
        if (const qint64 id = selected())
            removeSource(id);
        // The table is refilled whether or not the removal happened.
        fillManageTable();
    });
    m_manageDialog = dialog;
    m_manageTable = table;
    // Clearing the table pointer on close makes later fillManageTable calls do nothing.
    connect(dialog, &QObject::destroyed, this, [this] { m_manageTable = nullptr; });
    fillManageTable();
    dialog->resize(760, 360);
    dialog->show();
}

} // namespace lumaro
