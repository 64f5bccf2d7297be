#include "app/main_window.h"

#include "app/bluetooth_control.h"
#include "app/connection.h"
#include "app/connection_indicator.h"
#include "app/copy_keys.h"
#include "app/file_menu.h"
#include "app/firmware_control.h"
#include "app/help_pages.h"
#include "app/page_menu.h"
#include "app/undo_control.h"
#include "app/window_place.h"
#include "bluetooth/bluetooth_ports.h"
#include "connection/link_manager.h"
#include "device/device_codes.h"
#include "files/backup.h"
#include "files/settings_snapshot.h"
#include "files/settings_upload.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "pages/apply_language.h"
#include "pages/channel_page.h"
#include "pages/config_page.h"
#include "pages/enable_rules.h"
#include "pages/expert_page.h"
#include "pages/geo_page.h"
#include "pages/page.h"
#include "pages/page_layout.h"
#include "schedule/schedule_page.h"
#include "status/status_display.h"
#include "values/number_text.h"

#include <quenda_version.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quenda {

namespace {
// The page of the class the page table makes for `id`.
template <class P> P* pageOf(const TfrmQuenda& w, PageId id) {
    auto* p = qobject_cast<P*>(w.page(id));
    Q_ASSERT(p);
    return p;
}
} // namespace

TfrmQuenda::TfrmQuenda(WindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("frmQuenda"));
    dialogs_ = options_.dialogs ? options_.dialogs : std::make_shared<Dialogs>();
    clock_ = options_.clock ? options_.clock : std::make_shared<Clock>();
    FormCreate();
}

TfrmQuenda::~TfrmQuenda() {
    FormDestroy();
    // Let focus leave while the window is whole: the focus-out handlers of the pages
    // still call into it, which they cannot once its own destructor has run.
    if (QWidget* f = focusWidget()) f->clearFocus();
    hide();
}

// ---- Start-up ---------------------------------------------------------------

void TfrmQuenda::FormCreate() {
    // The language first: the window's parts and the first log lines are built in it.
    const CommandLine cl = parseCommandLine(options_.args);
    LoadLanguage(static_cast<LanguageChoice>(cl.language));
    if (options_.useTaskbar) taskbar_ = createTaskbarProgress();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    pc_ = new QTabWidget(central);
    pc_->setObjectName(QStringLiteral("pc"));
    // Qt's tab bar cannot wrap onto several rows; scroll buttons keep every tab reachable.
    pc_->setUsesScrollButtons(true);
    addPageMenu(*pc_, QStringLiteral("btnPages"));
    layout->addWidget(pc_);
    setCentralWidget(central);
    buildStatusBar();
    buildPages();
    status_ = std::make_unique<StatusDisplay>(*this);
    log_ = std::make_unique<MessageLog>(mem_, sbPanels_[0]);
    log_->setClock([this] { return clock_->now(); });
    log_->setAskSavePath([this] {
        return dialogs_->saveFileName(this, Msg(QStringLiteral("LogSaveTitle")), QString(),
                                      Msg(QStringLiteral("LogFilter")) + QStringLiteral(" (*.txt *.log)"),
                                      QStringLiteral("txt"));
    });
    new CopyKeys(this);
    linkHost_ = std::make_unique<QtLinkHost>(static_cast<LinkWindow&>(*this), this);
    buildMenus();
    linkIndicator_ = new ConnectionIndicator(menus_.connection, statusBar());
    statusBar()->addPermanentWidget(linkIndicator_);
    firmware_ = new FirmwareControl(*this);
    scaleToScreen();
    const QString exe =
        options_.programFile.isEmpty() ? QCoreApplication::applicationFilePath() : options_.programFile;

    bluetooth_ = new BluetoothControl(*this);
    links_ = std::make_unique<LinkManager>(linkOptions());
    // A controller just paired and made reachable arrives like a plugged-in adapter.
    connect(bluetooth_, &BluetoothControl::portsChanged, links_.get(), &LinkManager::rescanPorts);
    connect(links_.get(), &LinkManager::linkStateChanged, this, [this](bool running) {
        deviceSilent_ = false; // a new link has not asked the device yet
        showLinkItems();
        if (!running) return;
        // The status bar says when the demo device is on the other end.
        setStatusNote(links_->demoActive() ? Msg(QStringLiteral("DemoDevice")) : QString());
        if (taskbar_) taskbar_->setState(TaskbarProgress::State::Paused);
    });
    connection_ = new ConnectionControl(*this, *links_, menus_);
    help_ = new HelpPages(*this, menus_.helpPages);
    fileMenu_ = new FileMenu(*this);
    undo_ = new UndoControl(*this);
    firmware_->setBackup(
        [this] { return WriteUpdateBackup(*state_, programDir_, portName(), clock_->now()); },
        [this](const QString& path) { return fileMenu_->RestoreBackup(path); },
        [this](const QString& path) { return DiffersFromBackup(*state_, path); });
    links_->loadRememberedPort();

    setGroupVisible(PageGroup::Expert, false);
    setGroupVisible(PageGroup::RC433, false);

    for (const QString& line : cl.logLines())
        AddLog(line);
    if (!cl.port.isEmpty()) links_->setPort(cl.port);
    if (cl.expert) setGroupVisible(PageGroup::Expert, true);
    if (cl.rc433) setGroupVisible(PageGroup::RC433, true);
    links_->setDebug(cl.debug);
    // The designed least page area, where the screen is large enough for it.
    fitMinimumToScreen(*this, *pc_, QSize(767, 531));
    bool expertShown = false;
    const bool placed = restoreWindowPlace(*this, &expertShown);
    if (expertShown) setGroupVisible(PageGroup::Expert, true);

    // The log's introductory text replaces the log's content; keep the lines logged so far.
    const QString earlier = mem_->toPlainText();
    ApplyLanguage(this, static_cast<LanguageChoice>(cl.language));
    if (!earlier.isEmpty()) mem_->appendPlainText(earlier);
    for (auto* p : allPages())
        p->languageApplied();
    fitStatusPanels(); // in the language's texts
    fitMinimumToScreen(*this, *pc_, QSize(767, 531));
    undo_->showItems();

    QApplication::setApplicationDisplayName(QString());
    const QString backupNote = chooseProgramDir(exe);
    AddLog(Msg(QStringLiteral("Started")) + QLatin1Char(' ') + QString::fromLatin1(kAppTitle));
    AddLog(fileDescription(exe));
    if (!backupNote.isEmpty()) AddLog(backupNote);

    setTabVisible(PageId::ChannelsGL, true);
    for (auto& s : state_->Chart.Sample)
        s = kNoMeasurement;
    menus_.showRC433->setVisible(false);
    menus_.showRC433->setEnabled(false);
    state_->Config.Lat = 501;
    state_->Config.Lon = 85;
    GeoNow();
    changes_.announce(RecordKind::Config);
    connected_ = true; // the first EnableControls(false) finds the window as if it had been connected
    EnableControls(false);
    if (!placed) firstPlace();
    links_->startAtLaunch(cl.demo);
}

LinkManager::Options TfrmQuenda::linkOptions() {
    LinkManager::Options o;
    o.makeLink = [this](const QString& port, bool debug) -> std::shared_ptr<TthdCom> {
        if (options_.startLink) {
            options_.startLink(port, debug);
            return nullptr;
        }
        if (options_.makeLink) return options_.makeLink(state_, linkHost_->Host(), port, debug);
        TthdCom::Options link;
        link.makePort = [] { return std::make_unique<LinkPort>(); };
        return TthdCom::Create(state_, linkHost_->Host(), port, debug, std::move(link));
    };
    // The system's serial ports, then the reachable Bluetooth controllers.
    o.enumerate = options_.enumeratePorts ? options_.enumeratePorts : [this] {
        return SerialPortRecords() + bluetooth_->portRecords();
    };
    o.writeBackup = [this](const QString& port) {
        if (fileMenu_) fileMenu_->WriteBackup(port);
    };
    o.carryBackups = [this](const QString& oldPort, const QString& newPort) {
        if (fileMenu_) fileMenu_->CarryOverBackups(oldPort, newPort);
    };
    // Nothing the state holds came from the device on the new port: neither a backup nor
    // an export of it may take the old device's values for its own; nor may an undo.
    o.otherDevice = [this] {
        state_->forgetReads();
        if (undo_) undo_->otherDevice();
    };
    o.log = [this](const QString& text) { AddLog(text); };
    o.demoWhenIdle = options_.demoWhenIdle;
    o.watchSystem = options_.watchSystem;
    return o;
}

void TfrmQuenda::buildStatusBar() {
    auto* sb = statusBar();
    sb->setObjectName(QStringLiteral("sb"));
    sb->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        sbPanels_[i] = new QLabel(sb);
        sbPanels_[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        sbPanels_[i]->setFrameShape(QFrame::StyledPanel);
        sbPanels_[i]->setFrameShadow(QFrame::Sunken);
        sb->addWidget(sbPanels_[i], i == 0 ? 1 : 0);
    }
}

void TfrmQuenda::buildPages() {
    for (const PageEntry& e : pageTable()) {
        const QString caption = QString::fromLatin1(e.caption);
        Page* p = e.create(QString::fromLatin1(e.name), caption, *this, pc_);
        pages_[std::size_t(e.id)] = p;
        scrollWhenSqueezed(p);
        pc_->addTab(p, caption);
    }
    mem_ = static_cast<MessagesPage*>(page(PageId::Messages))->log();
    mem_->viewport()->installEventFilter(this);
    connect(pc_, &QTabWidget::currentChanged, this, &TfrmQuenda::pcChange);
    pc_->setCurrentWidget(page(PageId::Messages));
}

QList<Page*> TfrmQuenda::allPages() const {
    QList<Page*> out;
    for (int i = 0; i < pc_->count(); ++i)
        if (auto* p = qobject_cast<Page*>(pc_->widget(i))) out << p;
    return out;
}

void TfrmQuenda::RecordStored(RecordKind kind) {
    const bool initialReadEnds = kind == RecordKind::ExpertWeather;
    if (initialReadEnds && pc_->currentWidget() == page(PageId::Messages)) {
        const int mode = state_->Config.Mode;
        ShowPage(isMode(mode, Mode::Auto)  ? PageId::Schedule
                 : isMode(mode, Mode::Geo) ? PageId::Geo
                                           : PageId::Channels);
    }
    changes_.announce(kind);
    actions_.stored(*state_);
    logChangedWhileAway();
    // A link that delivered its weather record has a port worth remembering.
    if (initialReadEnds && links_) links_->rememberPort();
}

void TfrmQuenda::userEdited(UserEdit edit) {
    if (undo_) undo_->pushEdit(std::move(edit));
}

void TfrmQuenda::logChangedWhileAway() {
    const DeviceState::ChangedWhileAway away = state_->takeChangedWhileAway();
    if (away.empty()) return;
    QStringList what;
    const std::pair<RecordKind, const char*> kNames[] = {{RecordKind::Config, "AwayConfig"},
                                                         {RecordKind::Expert, "AwayExpert"},
                                                         {RecordKind::ExpertWeather, "AwayWeather"}};
    for (const auto& [kind, key] : kNames)
        if (away.records & (uint32_t{1} << unsigned(kind))) what << Msg(QLatin1String(key));
    if (!away.lines.empty()) {
        QStringList lines;
        for (const int line : away.lines)
            lines << QString::number(line);
        what << MsgFmt(QStringLiteral("AwayLines"), {lines.join(QStringLiteral(", "))});
    }
    AddLog(MsgFmt(QStringLiteral("ChangedWhileAway"), {portName(), what.join(QStringLiteral(", "))}));
}

void TfrmQuenda::ShowWeatherRatios() {
    status_->showWeatherRatios();
}

namespace {
// The menus as data: a row is an item, a separator (name nullptr), with `menu` set the
// start of a menu, or with a name and `keepMenu` a submenu. Items without a slot are
// connected by their owners (the connection control, the file handlers, the firmware
// control), which the window hands the pointers kept in MenuItems.
using Slot = void (TfrmQuenda::*)();
enum ItemFlag : uint8_t {
    kPlain = 0,
    kCheckable = 1,
    kHidden = 2,
    kConnected = 4, // enabled only while a device is connected
    kMode = 8,      // chooses a mode: such rows stand for the modes in order
    kHelpPage = 16, // opens a section of the guide
};
struct MenuRow {
    const char* menu;    // object name of a new top-level menu, or nullptr
    const char* name;    // object name of the item; nullptr: a separator
    const char* caption; // English caption
    QKeyCombination key;
    Slot slot;
    uint8_t flags;
    QAction* MenuItems::*keep = nullptr; // where the item's pointer goes
    QMenu* MenuItems::*keepMenu = nullptr;
};
constexpr QKeyCombination kNoKey{};
using T = TfrmQuenda;
using M = MenuItems;
const MenuRow kMenus[] = {
    {"mnuConnection", nullptr, "&Connection", kNoKey, nullptr, kPlain, nullptr, &M::connection},
    {nullptr, "mnuDiscover", "Install devices automatically", Qt::CTRL | Qt::Key_I, &T::mnuDiscoverClick,
     kPlain, &M::discover},
    {nullptr, "mnuRemove", "Uninstall devices automatically", Qt::CTRL | Qt::Key_U, &T::mnuRemoveClick,
     kPlain, &M::remove},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuConnect", "Connect to", kNoKey, nullptr, kPlain, nullptr,
     &M::connect}, // filled as it opens
    {nullptr, "mnuDisconnect", "Disconnect", Qt::CTRL | Qt::Key_D, nullptr, kPlain, &M::disconnect},
    {"mnuFile", nullptr, "&File", kNoKey, nullptr, kPlain},
    {nullptr, "mnuScheduleImport", "Import schedule...", Qt::CTRL | Qt::Key_T, nullptr, kConnected,
     &M::scheduleImport},
    {nullptr, "mnuConfigImport", "Import configuration...", Qt::CTRL | Qt::Key_K, nullptr, kConnected,
     &M::configImport},
    {nullptr, "mnuScheduleConfigExport", "Export schedule and configuration...", Qt::CTRL | Qt::Key_E,
     nullptr, kConnected, &M::scheduleConfigExport},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuFirmwareUpdate", "Update firmware...", kNoKey, nullptr, kPlain, &M::firmwareUpdate},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuExit", "Exit", Qt::ALT | Qt::Key_F4, &T::mnuExitClick, kPlain},
    {"mnuEdit", nullptr, "&Edit", kNoKey, nullptr, kPlain},
    // Handed to the undo control; a text edit with the focus keeps these keys for its own undo.
    {nullptr, "mnuUndo", "Undo", Qt::CTRL | Qt::Key_Z, nullptr, kPlain, &M::undo},
    {nullptr, "mnuRedo", "Redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, nullptr, kPlain, &M::redo},
    {"mnuOptions", nullptr, "&Options", kNoKey, &T::mnuOptionsClick, kPlain},
    {nullptr, "mnuModeManual", "Mode: Manual", Qt::CTRL | Qt::Key_F1, &T::mnuModeManualClick,
     kCheckable | kConnected | kMode},
    {nullptr, "mnuModeAuto", "Mode: Auto", Qt::CTRL | Qt::Key_F2, &T::mnuModeAutoClick,
     kCheckable | kConnected | kMode},
    {nullptr, "mnuModeGeo", "Mode: Geo", Qt::CTRL | Qt::Key_F3, &T::mnuModeGeoClick,
     kCheckable | kConnected | kMode},
    {nullptr, "mnuModeRGBDemo", "Mode: RGB demo", Qt::CTRL | Qt::Key_F4, &T::mnuModeRGBDemoClick,
     kCheckable | kConnected | kMode},
    {nullptr, "mnuModeFlash", "Mode: Flash", Qt::CTRL | Qt::Key_F5, &T::mnuModeFlashClick,
     kCheckable | kConnected | kMode},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuAllOff", "Set all channels to 0%", Qt::CTRL | Qt::Key_0, &T::mnuAllOffClick, kConnected,
     &M::allOff},
    {nullptr, "mnuAll20", "Set all channels to 20%", Qt::CTRL | Qt::Key_2, &T::mnuAll20Click, kConnected,
     &M::all20},
    {nullptr, "mnuAllOn", "Set all channels to 100%", Qt::CTRL | Qt::Key_1, &T::mnuAllOnClick, kConnected,
     &M::allOn},
    {nullptr, "mnuSetTimeDate", "Set current time and date", Qt::CTRL | Qt::Key_C, &T::mnuSetTimeDateClick,
     kConnected},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuStepBig", "Big step size", QKeyCombination(Qt::Key_F4), &T::mnuStepBigClick,
     kCheckable | kConnected, &M::stepBig},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuShowExpert", "Show Expert options", QKeyCombination(Qt::Key_F6), &T::mnuShowExpertClick,
     kCheckable, &M::showExpert},
    {nullptr, "mnuShowRC433", "433 MHz", QKeyCombination(Qt::Key_F8), &T::mnuShowRC433Click, kCheckable,
     &M::showRC433},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuRefresh", "Refresh", QKeyCombination(Qt::Key_F5), &T::mnuRefreshClick, kConnected},
    {nullptr, "mnuSaveEEPROM", "Save settings permanently", Qt::CTRL | Qt::Key_S, &T::mnuSaveEEPROMClick,
     kConnected},
    {nullptr, "mnuIRLearn", "Pair IR remote control...", Qt::CTRL | Qt::Key_R, &T::mnuIRLearnClick,
     kCheckable | kConnected},
    {nullptr, "mnuLoadReef", "Load reef bundle defaults", kNoKey, &T::mnuLoadReefClick, kConnected},
    // Reached by their short-cuts only: actions of the window, not in the menu.
    {nullptr, "mnuHealth", "Read health data", Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_X, &T::mnuHealthClick,
     kHidden | kConnected},
    {nullptr, "mnuDebug", "Debug", Qt::CTRL | Qt::ALT | Qt::Key_D, &T::mnuDebugClick, kHidden},
    {"mnuHelp", nullptr, "&Help", kNoKey, nullptr, kPlain},
    {nullptr, "mnuHardware", "Hardware manual", kNoKey, nullptr, kHelpPage},
    {nullptr, "mnuSoftware", "Software manual / updates", kNoKey, nullptr, kHelpPage},
    {nullptr, "mnuFAQ", "FAQ / error tracking", QKeyCombination(Qt::Key_F1), nullptr, kHelpPage},
    {nullptr, nullptr, nullptr, kNoKey, nullptr, kPlain},
    {nullptr, "mnuAbout", "About Quenda...", kNoKey, &T::mnuAboutClick, kPlain},
    {nullptr, "mnuAboutQt", "About Qt", kNoKey, &T::mnuAboutQtClick, kPlain},
};
} // namespace

void TfrmQuenda::buildMenus() {
    auto* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    QMenu* menu = nullptr;
    std::size_t modes = 0, helpPages = 0;
    for (const MenuRow& r : kMenus) {
        if (r.menu) {
            menu = bar->addMenu(QString::fromLatin1(r.caption));
            menu->menuAction()->setObjectName(QString::fromLatin1(r.menu));
            menu->setObjectName(QString::fromLatin1(r.menu) + QStringLiteral("Menu"));
            // A menu's slot runs as it opens.
            if (r.slot) connect(menu, &QMenu::aboutToShow, this, r.slot);
            if (r.keepMenu) menus_.*r.keepMenu = menu;
            continue;
        }
        if (!r.name) {
            menu->addSeparator();
            continue;
        }
        const QString name = QString::fromLatin1(r.name);
        if (r.keepMenu) {
            QMenu* sub = menu->addMenu(QString::fromLatin1(r.caption));
            sub->setObjectName(name + QStringLiteral("Menu"));
            sub->menuAction()->setObjectName(name);
            menus_.*r.keepMenu = sub;
            continue;
        }
        auto* a = new QAction(QString::fromLatin1(r.caption), this);
        a->setObjectName(name);
        if (r.key != kNoKey) {
            a->setShortcut(QKeySequence(r.key));
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        a->setCheckable(r.flags & kCheckable);
        if (r.flags & kConnected) menuRules_.push_back({a, EnableWhen::Connected});
        if (r.slot) connect(a, &QAction::triggered, this, r.slot);
        if (r.keep) menus_.*r.keep = a;
        if (r.flags & kMode) menus_.modes.at(modes++) = a;
        if (r.flags & kHelpPage) menus_.helpPages.at(helpPages++) = a;
        if (r.flags & kHidden)
            QMainWindow::addAction(a);
        else
            menu->addAction(a);
    }
    Q_ASSERT(modes == menus_.modes.size() && helpPages == menus_.helpPages.size());
    connect(&changes_, &RecordChanges::recordChanged, this, [this](RecordKind kind) {
        if (kind == RecordKind::Config) showMenuChecks();
    });
}

void TfrmQuenda::mnuAboutClick() {
    dialogs().about(this, Msg(QStringLiteral("AboutCaption")),
                    MsgFmt(QStringLiteral("AboutVersion"), {QStringLiteral(QUENDA_VERSION)}) +
                        QLatin1Char('\n') + Msg(QStringLiteral("AboutText")) + QStringLiteral("\n\n") +
                        MsgFmt(QStringLiteral("AboutLicence"), {QStringLiteral(QUENDA_LICENSE)}) +
                        QStringLiteral("\n") + Msg(QStringLiteral("AboutMapCredit")));
}

void TfrmQuenda::mnuAboutQtClick() {
    dialogs().aboutQt(this, Msg(QStringLiteral("AboutQtCaption")));
}

QString TfrmQuenda::fileDescription(const QString& path) {
    return FileDescription(path);
}

void TfrmQuenda::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void TfrmQuenda::FormShow() {
    if (!taskbar_) return;
    taskbar_->setProgress(1, 1);
    taskbar_->setState(TaskbarProgress::State::Error);
}

void TfrmQuenda::closeEvent(QCloseEvent* e) {
    FormClose();
    QMainWindow::closeEvent(e);
}

void TfrmQuenda::FormClose() {
    saveWindowPlace(*this, isTabVisible(PageId::Expert));
    links_->stop();
}

void TfrmQuenda::FormDestroy() {
    // From here on the link's hand-overs are refused, so it cannot wait on this
    // window; then give it at most half a second to finish.
    if (linkHost_) linkHost_->BeginClose();
    if (bluetooth_) bluetooth_->Close(100);
    if (links_) links_->shutdown();
}

// ---- Services -----------------------------------------------------------------

void TfrmQuenda::AddLog(const QString& text) {
    log_->AddLog(text);
}
void TfrmQuenda::ShowStatus(const QString& text) {
    log_->ShowStatus(text);
}

void TfrmQuenda::SetStatus(const QString& text) {
    log_->SetStatus(text);
}
void TfrmQuenda::ShowResult(const QString& text) {
    log_->ShowResult(text);
}

void TfrmQuenda::ShowPage(PageId id) {
    Page* p = page(id);
    if (pc_->currentWidget() == p) return;
    // Switching emits currentChanged, which runs pcChange.
    pc_->setCurrentIndex(pc_->indexOf(p));
}

void TfrmQuenda::SetMode(int mode) {
    if (state_->Config.Mode == mode) return;
    state_->Config.Mode = static_cast<uint8_t>(mode);
    // Shown at once (the schedule's time column, the mode text, the menu), before the
    // device has it.
    changes_.announce(RecordKind::Config);
}

void TfrmQuenda::ShowChannelsPage() {
    if (pc_->currentWidget() != page(PageId::ChannelsGL)) ShowPage(PageId::Channels);
}

void TfrmQuenda::BackToRealTime() {
    pageOf<ConfigPage>(*this, PageId::Config)->backToRealTime();
}

void TfrmQuenda::SetClockFromComputer(const QDateTime& now) {
    // Through the Configuration page's "Realtime", for its undo step and its display.
    BackToRealTime();
    actions_.follow(*state_, actions::setClock(*state_, now, false),
                    [this](const ActionResult& r) { ShowResult(r.text); });
}

void TfrmQuenda::SetZoneFromComputer(const ZoneRules& rules) {
    actions_.follow(*state_, actions::setZone(*state_, rules), [this](const ActionResult& r) {
        if (!r.done) ShowResult(r.text);
    });
}

void TfrmQuenda::SetTaskbarProgress(uint64_t completed, uint64_t total) {
    if (taskbar_) taskbar_->setProgress(completed, total);
    firmware_->SetProgress(completed, total);
}

void TfrmQuenda::ShowTransferProgress(const QString& text, uint64_t done, uint64_t total) {
    SetTaskbarProgress(done, total);
    firmware_->SetProgressText(text);
}

QString TfrmQuenda::ChooseFirmwareFile() {
    return firmware_->ChooseFirmwareFile();
}

void TfrmQuenda::FirmwareTransferEnded(bool) {
    if (taskbar_) taskbar_->setProgress(1, 1); // the full bar that shows the link state
    firmware_->TransferEnded();
}

void TfrmQuenda::setTabVisible(PageId id, bool visible) {
    pc_->setTabVisible(pc_->indexOf(page(id)), visible);
}

void TfrmQuenda::setGroupVisible(PageGroup group, bool visible) {
    for (PageId id : pagesOf(group))
        setTabVisible(id, visible);
}

bool TfrmQuenda::isTabVisible(PageId id) const {
    return pc_->isTabVisible(pc_->indexOf(page(id)));
}

void TfrmQuenda::EnableControls(bool connected) {
    const bool wasConnected = connected_;
    connected_ = connected;

    applyEnableRules();

    for (auto* p : allPages())
        p->controlsEnabled(connected);
    showLinkItems(); // a link that gave up by itself says so here
    if (undo_) connected ? undo_->showItems() : undo_->connectionEnded();
    if (connected) {
        if (taskbar_) taskbar_->setState(TaskbarProgress::State::Normal);
        firmware_->Connected();
        return;
    }
    if (wasConnected) ShowPage(PageId::Messages);
    sbPanels_[1]->clear();
    sbPanels_[2]->clear();
    status_->clearBoard();
    setWindowTitle(WindowCaption(QString())); // no status: the program's name alone
    if (taskbar_)
        taskbar_->setState(links_ && links_->running() ? TaskbarProgress::State::Paused
                                                       : TaskbarProgress::State::Error);
}

void TfrmQuenda::applyEnableRules(std::initializer_list<EnableWhen> only) {
    EnableInputs in;
    in.connected = connected_;
    in.mode = state_->Config.Mode;
    in.tempWater = state_->Info.TempWater;
    in.tempSlave = state_->Info.TempSlave;
    in.fanMode = state_->Expert.FanMode;
    in.fanByBrightness = pageOf<ExpertPage>(*this, PageId::Expert)->fanByBrightness();

    quenda::applyEnableRules(menuRules_, in, only);
    for (const Page* p : allPages())
        quenda::applyEnableRules(p->enableRules(), in, only);
}

const QString& TfrmQuenda::portName() const {
    return links_->port();
}

void TfrmQuenda::GeoNow() {
    const QDateTime now = clock_->now();
    state_->setClock({now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                      now.time().minute(), now.time().second(), now.time().msec()});
}

// ---- Menus --------------------------------------------------------------------

void TfrmQuenda::mnuExitClick() {
    close();
}

void TfrmQuenda::showMenuChecks() {
    for (int i = 0; i < kModeCount; ++i)
        menus_.modes[std::size_t(i)]->setChecked(state_->Config.Mode == i);
    menus_.stepBig->setChecked(state_->Config.Flag & Flag::StepBig);
}

void TfrmQuenda::mnuOptionsClick() {
    // A checkable item unchecks itself when chosen again; the record decides.
    showMenuChecks();
    menus_.showExpert->setChecked(isTabVisible(PageId::Expert));
    menus_.showRC433->setChecked(isTabVisible(PageId::Rc433));
}

void TfrmQuenda::showLinkItems() {
    if (!links_) return;
    showConnectionState();
    menus_.firmwareUpdate->setEnabled(links_->running());
    if (connection_) connection_->showLinkState();
}

void TfrmQuenda::showConnectionState() {
    if (!linkIndicator_ || !links_) return;
    linkIndicator_->showState(linkShown(links_->running(), connected_, deviceSilent_, links_->demoActive()),
                              links_->port());
}

void TfrmQuenda::DeviceIdentified(uint8_t hardwareType, uint8_t) {
    deviceSilent_ = hardwareType == kHardwareNone;
    showConnectionState();
}

void TfrmQuenda::SpecialFunctionSent(uint8_t function, bool acknowledged) {
    actions_.specialSent(*state_, function, acknowledged);
}

void TfrmQuenda::RecordWritten(uint32_t request, bool acknowledged) {
    if (undo_) undo_->recordWritten(request, acknowledged);
    actions_.written(*state_, request, acknowledged);
}

void TfrmQuenda::LineWritten(int line, bool acknowledged) {
    if (undo_) undo_->lineWritten(line, acknowledged);
}

void TfrmQuenda::ConnectionLost(const QString& port) {
    ShowResult(MsgFmt(QStringLiteral("ConnectionLost"), {port}));
}

void TfrmQuenda::chooseMode(Mode mode) {
    const EditScope step = configEdit(menus_.modes[std::size_t(mode)]);
    const bool changed = !isMode(state_->Config.Mode, mode);
    // The result shows only when the device did not take it; the mode's page says it did.
    actions_.follow(*state_, actions::setMode(*state_, int(mode)), [this](const ActionResult& r) {
        if (!r.done) ShowResult(r.text);
    });
    // Shown at once (the schedule's time column, the mode text, the menu), before the
    // device has it.
    if (changed) changes_.announce(RecordKind::Config);
    switch (mode) {
    case Mode::Auto:
        ShowPage(PageId::Schedule);
        break;
    case Mode::Geo:
        ShowPage(PageId::Geo);
        break;
    case Mode::RGBDemo:
        ShowPage(PageId::ChannelsGL);
        break;
    case Mode::Manual:
    case Mode::Flash:
        ShowChannelsPage();
        break;
    }
}

void TfrmQuenda::mnuStepBigClick() {
    const EditScope step = configEdit(menus_.stepBig);
    // The device's flag as it stands decides, not the item's check mark, which toggled
    // itself when triggered and may be older than the last configuration read.
    state_->Config.Flag ^= Flag::StepBig;
    changes_.announce(RecordKind::Config); // its check mark follows the record
    raiseRequest(rqSetConfig);
}

EditScope TfrmQuenda::configEdit(QAction* item) {
    return EditScope(*this, {RecordKind::Config}, rqSetConfig, textOf(item));
}

void TfrmQuenda::mnuShowExpertClick() {
    const bool visible = !isTabVisible(PageId::Expert);
    setGroupVisible(PageGroup::Expert, visible);
    if (visible) ShowPage(PageId::Expert);
}

void TfrmQuenda::mnuShowRC433Click() {}

void TfrmQuenda::mnuRefreshClick() {
    raiseRequest(rqRefreshAll);
}

void TfrmQuenda::mnuSaveEEPROMClick() {
    actions_.follow(*state_, actions::saveSettings(*state_),
                    [this](const ActionResult& r) { ShowResult(r.text); });
}

void TfrmQuenda::mnuIRLearnClick() {
    const QString text = MsgFmt(QStringLiteral("IRLearnDlgText"), {QStringLiteral("Drevanilux2")});
    auto* item = findChild<QAction*>(QStringLiteral("mnuIRLearn"));
    // The item's tick shows a pairing under way (a choice that was answered No keeps it).
    const auto showPairing = [this, item] {
        if (item) item->setChecked(irPairing_);
    };
    if (!dialogs_->askYesNo(this, Msg(QStringLiteral("IRLearnDlgCaption")), text)) return showPairing();
    // Through the field table: the record is packed, its members may be unaligned.
    for (const char* key : {"Up", "Down", "Left", "Right", "Previous", "Next", "Settings", "Step"}) {
        const FieldDesc* f = findField(RecordKind::Expert, key);
        writeField(&state_->Expert, *f, 0, readField(&state_->Expert, *f) ^ 0x1000);
    }
    raiseRequest(rqSetExpert);
    irPairing_ = !irPairing_;
    showPairing();
    ShowResult(Msg(irPairing_ ? QStringLiteral("IRPairingRuns") : QStringLiteral("IRPairingEnded")));
}

void TfrmQuenda::mnuLoadReefClick() {
    const int lines = int(std::min<std::size_t>(state_->Info.RowCount, state_->Schedule.size()));
    if (!undo_->confirm(QStringLiteral("LoadReef"), Msg(QStringLiteral("LoadReefAskCaption")),
                        MsgFmt(QStringLiteral("LoadReefAskText"),
                               {QString::number(lines), QString::number(lines * ScheduleLineFields())})))
        return;
    // Only for an action taken: a No would push a before-action copy out of the ten kept.
    undo_->backupBefore(Msg(QStringLiteral("UndoLoadReef")));
    const SettingsSnapshot before = undo_->snapshot();
    ShowPage(PageId::Schedule);
    raiseRequest(rqLoadReef);
    // The preset is the device's own: the step learns it from the read that follows.
    undo_->push(OverwriteStep{.text = [] { return Msg(QStringLiteral("UndoLoadReef")); },
                              .part = SettingsPart::All,
                              .before = before,
                              .pending = rqLoadReef,
                              .redo = [this] { raiseRequest(rqLoadReef); }});
}

void TfrmQuenda::mnuHealthClick() {
    setGroupVisible(PageGroup::Expert, true);
    ShowPage(PageId::Config);
    raiseRequest(rqGetHealth);
}

void TfrmQuenda::mnuDebugClick() {
    links_->stop();
    links_->setDebug(!links_->debug());
    AddLog(Msg(links_->debug() ? QStringLiteral("DebugMessagesActive")
                               : QStringLiteral("DebugMessagesInactive")));
}

void TfrmQuenda::mnuSetTimeDateClick() {
    ShowPage(PageId::Geo);
    pageOf<GeoPage>(*this, PageId::Geo)->btnNowClick();
}

void TfrmQuenda::setChannelLevels(const ChannelLevels& levels) {
    // Raised first: the link sends its copy of the levels while the pages redraw. Set
    // all works in every mode; the poll shows what the device holds, no read-back.
    actions::setChannels(*state_, levels, ChannelsIn::AnyMode);
    ShowChannelsPage();
    for (PageId id : {PageId::Channels, PageId::ChannelsGL})
        pageOf<ChannelPage>(*this, id)->showLevels();
}

void TfrmQuenda::setAllChannels(int level, QAction* item) {
    // Named as the menu item is, in the language it shows.
    // No backup: the levels are all it changes, and its undo step holds them. Nothing
    // between the key and the raise touches a file.
    const auto action = textOf(item);
    ChannelLevels before{};
    for (int n = 0; n < kChannels; ++n)
        before[std::size_t(n)] = state_->Info.Channel[n];
    ChannelLevels after{};
    after.fill(level);
    setChannelLevels(after);
    // Sent, but the schedule sets the channels again at once in these modes.
    if (weatherMode(state_->Config.Mode))
        ShowResult(MsgFmt(QStringLiteral("SetAllScheduleTakes"), {action()}));
    // Taken back or again only while the device holds the levels the step left.
    const auto holds = [this, action](const ChannelLevels& levels, bool again) {
        if (!state_->known(RecordKind::Info))
            return MsgFmt(again ? QStringLiteral("EditRedoRefused") : QStringLiteral("EditUndoRefused"),
                          {action(), Msg(QStringLiteral("UndoNotReadAgain"))});
        for (int n = 0; n < kChannels; ++n)
            if (const int level = state_->Info.Channel[n]; level != levels[std::size_t(n)])
                return MsgFmt(
                    again ? QStringLiteral("RedoDeviceHolds") : QStringLiteral("UndoDeviceHolds"),
                    {action(), QStringLiteral("%1 %2 %").arg(QChar(u'A' + n), levelPercentText(level))});
        return QString();
    };
    undo_->push(
        {.text = action,
         .undo = [this, before] { setChannelLevels(before); },
         .redo = [this, after] { setChannelLevels(after); },
         .refusal = [holds, before, after](bool again) { return holds(again ? before : after, again); }});
}

void TfrmQuenda::mnuAllOffClick() {
    setAllChannels(0, menus_.allOff);
}
void TfrmQuenda::mnuAll20Click() {
    setAllChannels(ChannelPage::kLevel20, menus_.all20);
}
void TfrmQuenda::mnuAllOnClick() {
    setAllChannels(kLevelMax, menus_.allOn);
}

void TfrmQuenda::mnuDiscoverClick() {
    bluetooth_->mnuDiscoverClick();
}

void TfrmQuenda::mnuRemoveClick() {
    bluetooth_->mnuRemoveClick();
}

void TfrmQuenda::BringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TfrmQuenda::memDblClick() {
    connection_->memDblClick();
}

bool TfrmQuenda::eventFilter(QObject* watched, QEvent* event) {
    if (mem_ && watched == mem_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        memDblClick();
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmQuenda::pcChange(int index) {
    auto* p = qobject_cast<Page*>(pc_->widget(index));
    if (!p) return;
    if (p == page(PageId::Chart)) raiseRequest(rqGetChart);
    if (p == page(PageId::Schedule) && state_->isRaised(rqGetSchedule)) return;
    p->pageShown();
}

void TfrmQuenda::ApplicationEventsException(const QString& message) {
    AddLog(message);
}

} // namespace quenda
