// The main window: owns the device-state block, the pages, the menus, the message
// log and the link manager. Everything here runs on the window's thread.
#pragma once

#include "app/command_line.h"
#include "app/menu_items.h"
#include "app/message_log.h"
#include "app/page_table.h"
#include "connection/link_manager.h"
#include "device/device_codes.h"
#include "device/device_state.h"
#include "link/link_host.h"
#include "pages/enable_rules.h"
#include "pages/services.h"
#include "pages/window_services.h"
#include "session/action_tracker.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;

namespace quenda {

class Page;
class TthdCom;
class ConnectionControl;
class HelpPages;
class FileMenu;
class UndoControl;
class FirmwareControl;
class StatusDisplay;
class TthdDiscover;
class BluetoothControl;
class ConnectionIndicator;

// Platform pieces the window can be given (tests replace them).
struct WindowOptions {
    QStringList args;                 // command line without the program name
    QString programFile;              // defaults to the running executable
    QString programDir;               // the backups' folder; defaults to the user's data folder
    std::shared_ptr<Dialogs> dialogs; // defaults to the real dialogs
    std::shared_ptr<Clock> clock;     // defaults to the computer's clock
    bool useTaskbar = true;
    // Replaces starting a real link (tests that only watch the window).
    std::function<void(const QString& port, bool debug)> startLink;
    // Options for real links (tests shorten the waits and the port's time-outs).
    std::function<std::shared_ptr<TthdCom>(std::shared_ptr<DeviceState>, std::shared_ptr<LinkHost>,
                                           const QString&, bool)>
        makeLink;
    // The ports for the Connection menu; empty: the system's serial ports and the
    // reachable Bluetooth controllers.
    PortEnumerator enumeratePorts;
    bool watchSystem = true; // port arrivals, suspend/resume, the Bluetooth daemon
    // Replaces the Bluetooth install and uninstall runs (tests give them a mock stack).
    std::function<std::shared_ptr<TthdDiscover>(std::shared_ptr<LinkHost>, bool install)> makeDiscover;
    // With no port given or remembered and no serial hardware, start on the demo device.
    bool demoWhenIdle = false;
};

class TfrmQuenda : public QMainWindow, public WindowServices, public LinkWindow {
    Q_OBJECT
public:
    explicit TfrmQuenda(WindowOptions options = {}, QWidget* parent = nullptr);
    ~TfrmQuenda() override;

    static constexpr int kClientWidth = 1009;
    static constexpr int kClientHeight = 655;

    // ---- WindowServices ----
    DeviceState& state() override { return *state_; }
    DeviceState& State() override { return *state_; }
    // For a link started from outside (the bench), which must share the block.
    std::shared_ptr<DeviceState> sharedState() const { return state_; }
    void AddLog(const QString& text) override;
    void ShowPage(PageId page) override;
    void SetMode(int mode) override;
    void ShowChannelsPage() override;
    bool isConnected() const override { return connected_; }
    Dialogs& dialogs() override { return *dialogs_; }
    Clock& clock() override { return *clock_; }

    void SetStatus(const QString& text) override;
    void ShowStatus(const QString& text) override;
    void ShowResult(const QString& text) override;
    // Shown after the status text in the status bar (the demo device says so there).
    void setStatusNote(const QString& note) { log_->setStatusNote(note); }
    void EnableControls(bool connected) override;
    void applyEnableRules(std::initializer_list<EnableWhen> only = {}) override;
    QWidget* mainWidget() override { return this; }
    void BackToRealTime() override;
    void SetClockFromComputer(const QDateTime& now) override;
    void SetZoneFromComputer(const ZoneRules& rules) override;

    // Every view of a record subscribes here.
    RecordChanges& changes() override { return changes_; }
    void userEdited(UserEdit edit) override;
    // A record reached the block whole (read from the device, or imported): its views
    // show it. The weather record, the last of the first reads after connecting, also
    // leaves the message log for the mode's page and remembers the port.
    void RecordStored(RecordKind kind) override;
    void ShowWeatherRatios() override;
    // Names the settings whose first read after a reconnect differed from what was known.
    void logChangedWhileAway();
    // Every page, in tab order.
    QList<Page*> allPages() const;
    void SetTaskbarProgress(uint64_t completed, uint64_t total) override;
    // The transfer's progress bar says which block; the log keeps one line per step.
    void ShowTransferProgress(const QString& text, uint64_t done, uint64_t total) override;
    QString ChooseFirmwareFile() override;
    void FirmwareTransferEnded(bool complete) override;
    void DeviceIdentified(uint8_t hardwareType, uint8_t version) override;
    void SpecialFunctionSent(uint8_t function, bool acknowledged) override;
    void RecordWritten(uint32_t request, bool acknowledged) override;
    void LineWritten(int line, bool acknowledged) override;
    void ConnectionLost(const QString& port) override;

    // Window state.
    const QString& portName() const override;
    const QString& programDir() const { return programDir_; }
    QTabWidget* pages() const { return pc_; }
    Page* page(PageId id) const { return pages_[std::size_t(id)]; }
    QPlainTextEdit* messageLog() const { return mem_; }
    // The menu items, for the controls that connect and show them.
    const MenuItems& menus() const { return menus_; }
    QLabel* statusPanel(int i) const override { return sbPanels_[i]; }
    ConnectionIndicator* connectionIndicator() const { return linkIndicator_; }
    MessageLog& messages() const { return *log_; }
    const StatusDisplay& statusDisplay() const { return *status_; }

    // The file-description line: path, modified time, size and "bytes"; empty when missing.
    static QString fileDescription(const QString& path);

public slots:
    void mnuExitClick();
    void mnuOptionsClick();
    void mnuModeManualClick() { chooseMode(Mode::Manual); }
    void mnuModeAutoClick() { chooseMode(Mode::Auto); }
    void mnuModeGeoClick() { chooseMode(Mode::Geo); }
    void mnuModeRGBDemoClick() { chooseMode(Mode::RGBDemo); }
    void mnuModeFlashClick() { chooseMode(Mode::Flash); }
    void mnuStepBigClick();
    void mnuShowExpertClick();
    void mnuShowRC433Click();
    void mnuRefreshClick();
    void mnuSaveEEPROMClick();
    void mnuIRLearnClick();
    void mnuLoadReefClick();
    void mnuHealthClick();
    void mnuDebugClick();
    void mnuAboutClick();
    void mnuAboutQtClick();
    void mnuSetTimeDateClick();
    void mnuAllOffClick();
    void mnuAll20Click();
    void mnuAllOnClick();
    void mnuDiscoverClick();
    void mnuRemoveClick();
    void memDblClick();
    void pcChange(int index);
    void ApplicationEventsException(const QString& message);

    // The port, the link and the rules that start, switch and stop it.
    LinkManager& links() const { return *links_; }
    const WindowOptions& options() const { return options_; }
    ConnectionControl* connection() const { return connection_; }
    BluetoothControl* bluetooth() const { return bluetooth_; }
    std::shared_ptr<LinkHost> linkHost() const { return linkHost_->Host(); }
    void BringToFront() override;
    FileMenu* fileMenu() const { return fileMenu_; }
    UndoControl* undo() const { return undo_; }
    FirmwareControl* firmware() const { return firmware_; }

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Life cycle, in the order the program runs them.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();

    // The clock fields from the computer, for the pages before a device is read; sends nothing.
    void GeoNow();
    void setTabVisible(PageId page, bool visible);
    bool isTabVisible(PageId page) const;
    void setGroupVisible(PageGroup group, bool visible);

private:
    void buildPages();
    void buildMenus();
    void buildStatusBar();
    void scaleToScreen();
    // Panels 1 and 2 wide enough for the widest clock and mode texts.
    void fitStatusPanels();
    // The first start: as wide as the tabs ask, within the screen, centred.
    void firstPlace();
    // Every channel to its level, on both channel pages, and sent.
    void setChannelLevels(const ChannelLevels& levels);
    // Every channel to `level` (the menu item `item`), after a backup, as one undo step.
    void setAllChannels(int level, QAction* item);
    // The configuration changed by the menu item `item`, as one undo step.
    EditScope configEdit(QAction* item);
    // A mode chosen in the menu: the device's action, one undo step, the mode's page.
    void chooseMode(Mode mode);
    // Sets programDir_; returns the log note when it had to fall back to a per-user folder.
    QString chooseProgramDir(const QString& exe);
    // How the manager makes links, lists ports, backs up and logs, from the options.
    LinkManager::Options linkOptions();
    // The items usable while a link runs (Disconnect, the firmware update), whenever
    // the link starts, stops or ends.
    void showLinkItems();
    // The status bar's connection indicator, from the manager and the link's reports.
    void showConnectionState();

    // The mode items and "Big step size" show the configuration's.
    void showMenuChecks();

    WindowOptions options_;
    std::shared_ptr<DeviceState> state_ = std::make_shared<DeviceState>();
    RecordChanges changes_; // before the pages and displays that subscribe
    std::unique_ptr<QtLinkHost> linkHost_;
    std::unique_ptr<LinkManager> links_;
    ConnectionControl* connection_ = nullptr;
    HelpPages* help_ = nullptr;
    BluetoothControl* bluetooth_ = nullptr;
    FileMenu* fileMenu_ = nullptr;
    UndoControl* undo_ = nullptr;
    FirmwareControl* firmware_ = nullptr;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<TaskbarProgress> taskbar_;
    std::unique_ptr<MessageLog> log_;
    std::unique_ptr<StatusDisplay> status_;

    QTabWidget* pc_ = nullptr;
    std::array<Page*, kPageCount> pages_{};
    QPlainTextEdit* mem_ = nullptr;
    QLabel* sbPanels_[3] = {};
    ConnectionIndicator* linkIndicator_ = nullptr;
    bool deviceSilent_ = false; // the device did not answer the link's identification
    // The device's actions raised here, until the link has served them.
    ActionTracker actions_;
    MenuItems menus_; // as buildMenus made them

    QString programDir_;
    bool connected_ = false;
    // The rules of the menu items; the pages keep their own.
    EnableRules menuRules_;
    bool formShown_ = false;
    bool irPairing_ = false; // a pairing was started from the menu and not ended there
};

} // namespace quenda
