/*
 * Shows a TV guide dialog that fetches programme data over HTTP and lists it in a five-column
 * table, whose hidden fifth column holds each programme's description. The constructor builds the
 * widgets and starts a 500 ms single-shot timer. When that timer fires, the first update asks for
 * what runs now, falls back to 20:15 when that gives no rows, and then shows a one-time hint.
 * Every request goes through UpdateData, where m_requestRunning blocks a second request until the
 * reply arrives or done() cancels it. A double click or Enter stores the row's station and
 * accepts, and actEPGExecute then passes that station to playChosenStation.
 */
#include "guide/ui/frmmEPG.h"

#include "settings/Localisation.h"
#include "settings/SettingsStore.h"
#include "settings/ui/FormTranslator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaro {

namespace {

const QString kForm = QStringLiteral("frmEPG");
const QColor kDark(0x2F, 0x2F, 0x2F);

// A panel of fixed height whose dark background comes from the palette, since autoFillBackground
// paints the Window role; the middle panel is made with height 0 and lifts that limit afterwards.
QWidget* bar(QWidget* parent, const QString& name, int height) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(height);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, kDark);
    w->setPalette(p);
    return w;
}

// Auto-default is off so that focusing a button does not make it the dialog's default button for
// Enter.
QPushButton* button(QWidget* parent, const QString& name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(13);
    b->setFont(f);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmEPG::TfrmEPG(GuideEnvironment env, QWidget* owner) : QDialog(owner), m_env(std::move(env)) {
    setObjectName(QStringLiteral("frmEPG"));
    setWindowTitle(QStringLiteral("Fernsehprogramm"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    buildLayout();
    // This size becomes the minimum window size in FormCreate, so it must be set before FormCreate
    // runs.
    resize(618, 532);
    FormCreate();
}

void TfrmEPG::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    panTop = bar(this, QStringLiteral("panTop"), 31);
    btnNow = button(panTop, QStringLiteral("btnNow"), QStringLiteral("Jetzt"));
    btnNow->setGeometry(7, 8, 82, 20);
    btn2015 = button(panTop, QStringLiteral("btn2015"), QStringLiteral("20:15"));
    btn2015->setGeometry(91, 8, 82, 20);
    column->addWidget(panTop);

    // The fixed height 0 from bar is undone by the next two lines so that this panel can grow.
    auto* middle = bar(this, QStringLiteral("panTable"), 0);
    middle->setMinimumHeight(0);
    middle->setMaximumHeight(QWIDGETSIZE_MAX);
    middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(6, 6, 6, 6);
    lvEPG = new QTableWidget(0, 5, middle);
    lvEPG->setObjectName(QStringLiteral("lvEPG"));
    lvEPG->setHorizontalHeaderLabels({QStringLiteral("Sender"), QStringLiteral("Titel"),
                                      QStringLiteral("Start"), QStringLiteral("Ende"),
                                      QStringLiteral("Details")});
    lvEPG->verticalHeader()->hide();
    // Each row is 21 px tall.
    lvEPG->verticalHeader()->setDefaultSectionSize(19 + 2);
    lvEPG->setAlternatingRowColors(true);
    lvEPG->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEPG->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEPG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvEPG->setWordWrap(false);
    lvEPG->setTextElideMode(Qt::ElideRight);
    lvEPG->setTabKeyNavigation(false);
    QHeaderView* header = lvEPG->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    // Each width gets 3 px added: 163, 303, 58, 58 and 4. Column 4 is hidden and only carries the
    // description for the tool tips and the details label.
    const int widths[5] = {160, 300, 55, 55, 1};
    for (int c = 0; c < 5; ++c)
        lvEPG->setColumnWidth(c, widths[c] + 3);
    lvEPG->setColumnHidden(4, true);
    QFont cellFont = lvEPG->font();
    cellFont.setPixelSize(14);
    lvEPG->setFont(cellFont);
    middleLayout->addWidget(lvEPG);
    // The selected programme's description, for the keyboard as the tool tip is for the mouse.
    labDetails = new QLabel(middle);
    labDetails->setObjectName(QStringLiteral("labDetails"));
    labDetails->setWordWrap(true);
    labDetails->setTextFormat(Qt::PlainText);
    labDetails->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    labDetails->setMinimumHeight(labDetails->fontMetrics().lineSpacing() * 3);
    labDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    middleLayout->addWidget(labDetails);
    // Stretch factor 1 gives all spare height to the table panel, while the top and bottom bars
    // keep their fixed heights.
    column->addWidget(middle, 1);

    panBottom = bar(this, QStringLiteral("panBottom"), 25);
    auto* bottomLayout = new QHBoxLayout(panBottom);
    bottomLayout->setContentsMargins(0, 2, 4, 2);
    bottomLayout->addStretch(1);
    btnClose = button(panBottom, QStringLiteral("btnClose"), QString::fromUtf8("Schließen"));
    btnClose->setFixedWidth(93);
    bottomLayout->addWidget(btnClose);
    column->addWidget(panBottom);

    connect(btnNow, &QPushButton::clicked, this, &TfrmEPG::btnNowClick);
    connect(btn2015, &QPushButton::clicked, this, &TfrmEPG::btn2015Click);
    connect(btnClose, &QPushButton::clicked, this, &TfrmEPG::btnCloseClick);
    // Both the double click and Enter (through the event filter) act on the current row, not on
    // the clicked cell's arguments.
    connect(lvEPG, &QTableWidget::cellDoubleClicked, this, [this](int, int) { lvEPGCellDblClick(); });
    connect(lvEPG, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { showDetails(row); });
    lvEPG->installEventFilter(this);
    setTabOrder(btnNow, btn2015);
    setTabOrder(btn2015, lvEPG);
    setTabOrder(lvEPG, btnClose);
    // FormCreate starts this timer, so the first request runs half a second after construction
    // instead of inside it.
    StartTimer.setSingleShot(true);
    StartTimer.setInterval(500);
    connect(&StartTimer, &QTimer::timeout, this, &TfrmEPG::StartTimerTimer);
}

void TfrmEPG::FormCreate() {
    SelStation.clear();
    FMinFormWidth = width();
    FMinFormHeight = height();
    // The window can't be made smaller than its designed size, by the user or by the program.
    setMinimumSize(FMinFormWidth, FMinFormHeight);
    EPG.clear();
    if (m_env.localisation)
        Str_TranslateForm(*m_env.localisation, kForm, this, false);
    StartTimer.start();
}

// Without a localisation, the German text given here is used unchanged.
QString TfrmEPG::tr(const QString& text) const {
    return m_env.localisation ? m_env.localisation->Str_Translate(kForm, text) : text;
}

void TfrmEPG::hideSplash() {
    if (m_env.hideSplash)
        m_env.hideSplash();
}

bool TfrmEPG::IsOutsideEurope() const {
    return lumaro::IsOutsideEurope(*m_env.clock);
}

// The base caption is recorded once, so later updates append "Jetzt" or "20:15" to it instead of
// to each other. The chain is: now, then 20:15 if now gave no rows, then the hint.
void TfrmEPG::StartTimerTimer() {
    StartTimer.stop();
    FInitialCaption = windowTitle();
    UpdateData(QString(), QString(), [this] { afterNow([this] { showTipOnce(); }); });
}

// The hint only appears for the working language "de" and only once: the Hints/EPG setting is
// written as "1" before the message is shown. Without settings, no hint appears.
void TfrmEPG::showTipOnce() {
    if (m_env.localisation && m_env.localisation->GetWorkingLanguage() == u"de" && m_env.settings &&
        m_env.settings->GetConfig(QStringLiteral("Hints"), QStringLiteral("EPG"), QStringLiteral("0")) !=
            u"1") {
        m_env.settings->PutConfig(QStringLiteral("Hints"), QStringLiteral("EPG"), QStringLiteral("1"));
        m_env.dialogs->showInformation(
            QString::fromUtf8("Bewege den Mauszeiger über einen Eintrag und warte einen Moment, um mehr "
                              "Informationen zu einer Sendung zu erhalten."));
    }
}

void TfrmEPG::btnNowClick() {
    UpdateData(QString(), QString(), [this] { afterNow({}); });
}

// When the "now" answer left the table empty, 20:15 is requested and then is passed along, so it
// runs only after the second answer. The "Jetzt" caption set here is then replaced by the 20:15
// caption.
void TfrmEPG::afterNow(const std::function<void()>& then) {
    setWindowTitle(FInitialCaption + QLatin1Char(' ') + btnNow->text());
    if (lvEPG->rowCount() == 0)
        update2015(then);
    else if (then)
        then();
}

void TfrmEPG::btn2015Click() {
    update2015({});
}

// The time string is sent in the request address and is also parsed in UpdateData into today's
// moment for the user's own programmes.
void TfrmEPG::update2015(const std::function<void()>& then) {
    UpdateData(QStringLiteral("20:15:01"), QString(), [this, then] {
        setWindowTitle(FInitialCaption + QLatin1Char(' ') + btn2015->text());
        if (then)
            then();
    });
}

// The flag is cleared before cancelling, so a reply that still arrives returns early in its
// callback.
void TfrmEPG::cancelRequest() {
    if (!m_requestRunning)
        return;
    m_requestRunning = false;
    m_env.http->cancelAll();
    hideSplash();
}

// Every way of closing goes through here, so a request still out is cancelled and its splash
// hidden.
void TfrmEPG::done(int result) {
    cancelRequest();
    m_failed = false;
    QDialog::done(result);
}

// SelStation stays empty, as FormCreate cleared it, so an accept from here plays nothing:
// playChosenStation returns on empty text.
void TfrmEPG::btnCloseClick() {
    EPG.clear();
    // Closing does not wait for an answer.
    accept();
}

void TfrmEPG::lvEPGCellDblClick() {
    const int row = lvEPG->currentRow();
    // Nothing happens without a current row or without a station item in column 0.
    if (row < 0 || !lvEPG->item(row, 0))
        return;
    SelStation = lvEPG->item(row, 0)->text();
    accept();
}

void TfrmEPG::showDetails(int row) {
    // Row -1 (no current row) clears the label.
    const QTableWidgetItem* item = row >= 0 ? lvEPG->item(row, 4) : nullptr;
    labDetails->setText(item ? item->text() : QString());
}

bool TfrmEPG::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvEPG && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return or keypad Enter with no other modifier counts as a double click; KeypadModifier
        // is masked out for the keypad key. Shift+Enter, for example, is passed on unhandled.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            lvEPGCellDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString TfrmEPG::lvEPGGetCellToolTip(int column, int row) const {
    if (column == 0)
        return {};
    const QTableWidgetItem* item = lvEPG->item(row, 4);
    return item ? item->text() : QString();
}

// While a request is out, the call returns at once and then is dropped, never run. The table stays
// hidden until showAnswer succeeds; on failure it stays hidden until the window closes.
void TfrmEPG::UpdateData(QString rTime, QString rStation, std::function<void()> then) {
    if (m_requestRunning)
        return;
    // Outside Europe, the user's UTC offset in hours goes into the request address.
    const bool outside = IsOutsideEurope();

    lvEPG->hide();
    if (m_env.showSplash)
        m_env.showSplash(this, windowTitle(),
                         tr(QStringLiteral("Daten werden aktualisiert")) + QStringLiteral(" ..."));

    EPG.clear();
    HttpRequest request;
    request.address =
        guideRequestURL(m_env.buildScriptURL(QStringLiteral("lumaro_api")), rTime, rStation,
                        outside ? std::optional<int>(utcOffsetHours(*m_env.clock)) : std::nullopt);
    // The moment asked for, in the user's zone: now, or the given time of today.
    QDateTime moment = m_env.clock->nowUtc().toTimeZone(m_env.clock->zone());
    // An empty or unparsable rTime keeps the current time. For example, "20:15:01" gives today's
    // date at 20:15:01 in the user's zone.
    if (const QTime at = QTime::fromString(rTime, QStringLiteral("HH:mm:ss")); at.isValid())
        moment = QDateTime(moment.date(), at, m_env.clock->zone());
    m_requestRunning = true;
    m_env.http->request(request, m_guard.wrap([this, outside, then, moment](const HttpReply& reply) {
        // The flag is false here only after cancelRequest, so the answer to a cancelled request is
        // ignored.
        if (!m_requestRunning)
            return;
        // The flag is cleared before then runs, so then may start the next request (the 20:15
        // fallback). The reject check below then sees it running and leaves closing to that
        // request's own callback.
        m_requestRunning = false;
        if (!showAnswer(reply.body, outside, moment.toSecsSinceEpoch()))
            m_failed = true;
        if (then)
            then();
        // A failure closes the window once what it set off is over: the 20:15 update that follows a
        // failed "now" and the first-time tip.
        if (m_failed && !m_requestRunning)
            reject();
    }));
}

bool TfrmEPG::showAnswer(const QByteArray& body, bool outside, qint64 moment) {
    // An answer with fewer lines than kMinGuideLines is reported as an error, and the table is not
    // filled.
    if (countAnswerLines(body) < kMinGuideLines) {
        hideSplash();
        m_env.dialogs->showError(tr(QStringLiteral("Die Daten konnten nicht aktualisiert werden.")));
        return false;
    }
    EPG = parseGuideAnswer(body, outside, *m_env.clock, m_env.timeFormat);
    std::vector<REPG> rows = matchProgrammes(EPG, m_env.stations());
    // The user's lists' own guides beside the service's answer for the catalogue's stations.
    if (m_env.ownProgrammes) {
        // The user's own programmes for the requested moment are appended after the matched
        // catalogue rows.
        for (REPG& own : ownGuideRows(m_env.ownProgrammes(moment), rows, m_env.clock->zone()))
            rows.push_back(std::move(own));
    }
    fillTable(std::move(rows));
    hideSplash();
    lvEPG->show();
    return true;
}

void TfrmEPG::fillTable(std::vector<REPG> rows) {
    // Sorted by station, ascending, without regard to letter case; programmes of one station keep the
    // answer's order.
    std::stable_sort(rows.begin(), rows.end(), [](const REPG& a, const REPG& b) {
        return a.StationName.compare(b.StationName, Qt::CaseInsensitive) < 0;
    });
    // Repaints are suspended and sorting is turned off while filling, so setItem places each item
    // at exactly row r.
    lvEPG->setUpdatesEnabled(false);
    lvEPG->setSortingEnabled(false);
    lvEPG->clearContents();
    lvEPG->setRowCount(int(rows.size()));
    int r = 0;
    const QFontMetrics metrics(lvEPG->font());
    // Room for the widest time as the user's format writes it (12-hour times with AM/PM are longer).
    int timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00")) + 14;
    for (const REPG& p : rows) {
        const QString values[5] = {p.StationName, p.PlayTitle, p.PlayStart, p.PlayEnd, p.PlayTitleMore};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(values[c]);
            if (c != 0)
                item->setToolTip(p.PlayTitleMore);
            else if (metrics.horizontalAdvance(values[c]) + 8 > lvEPG->columnWidth(0))
                item->setToolTip(values[c]); // elided in the cell
            if (c == 2 || c == 3)
                timeWidth = std::max(timeWidth, metrics.horizontalAdvance(values[c]) + 14);
            lvEPG->setItem(r, c, item);
        }
        ++r;
    }
    for (int c : {2, 3})
        lvEPG->setColumnWidth(c, std::max(55 + 3, timeWidth));
    if (lvEPG->rowCount() > 0) {
        lvEPG->selectRow(0);
        lvEPG->setCurrentCell(0, 1);
    }
    // This call covers an empty table (row -1 clears the label) and a current cell that did not
    // change, in which case currentCellChanged does not fire.
    showDetails(lvEPG->currentRow());
    lvEPG->setUpdatesEnabled(true);
    // Arrow keys and Enter work on the programmes at once.
    lvEPG->setFocus(Qt::OtherFocusReason);
}

// The call returns at once: the dialog is shown with show(), not exec(), blocks other windows
// through application modality, and deletes itself on close.
TfrmEPG* actEPGExecute(const GuideEnvironment& env, QWidget* owner, GuideStationList list) {
    if (env.hideSplash)
        env.hideSplash();
    auto* guide = new TfrmEPG(env, owner);
    guide->setAttribute(Qt::WA_DeleteOnClose);
    guide->setWindowModality(Qt::ApplicationModal);
    QObject::connect(guide, &QDialog::finished, guide, [guide, list = std::move(list)](int result) {
        // The close button also accepts, but with an empty station, which playChosenStation
        // ignores.
        if (result == QDialog::Accepted)
            playChosenStation(Shorten(guide->selectedStation()), list);
    });
    guide->show();
    return guide;
}

void playChosenStation(const QString& text, const GuideStationList& list) {
    QAbstractItemView* view = list.view;
    // Nothing is done for empty text, a list that no longer exists, or a list without a model.
    if (text.isEmpty() || !view || !view->model())
        return;
    QAbstractItemModel* model = view->model();
    const auto find = [model, &text] {
        return findStationRow(
            model->rowCount(), [model](int r) { return model->index(r, 1).data(Qt::DisplayRole).toString(); },
            text);
    };
    int row = find();
    // A station that the list does not show now (another country, a filter) is looked up in all stations.
    if (row < 0 && list.showAllStations) {
        list.showAllStations();
        row = find();
    }
    if (row < 0)
        return;
    const QModelIndex index = model->index(row, 1);
    view->setCurrentIndex(index);
    view->scrollTo(index);
    // The row plays a moment later, unless the list is gone, was rebuilt or another row was chosen
    // meanwhile.
    const QPersistentModelIndex chosen(index);
    QTimer::singleShot(250, view, [view, chosen, play = list.play] {
        if (chosen.isValid() && view->model() == chosen.model() && view->currentIndex().row() == chosen.row())
            play(chosen.row());
    });
}

} // namespace lumaro
