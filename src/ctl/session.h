// quenda-ctl's connection to the device: the port chosen as the desktop tool would
// (given, remembered, or the demo device when asked for), the link started by the
// same LinkManager, and the waits a command needs: until the application answers,
// until records are read after a given moment, until raised writes are served.
//
// The link hands everything over through a HeadlessLinkHost to CtlWindow, which stands
// where the desktop tool has its window. The program's own thread waits on the host and
// touches the records only through withState(), under the host's lock.
#pragma once

#include "device/device_state.h"
#include "lang/texts.h"
#include "link/link_host.h"
#include "process/stop_signals.h"
#include "session/device_actions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace quenda {
class LinkManager;
}

namespace quenda::ctl {

class Output;

enum ExitCode : int {
    kExitDone = 0,
    kExitRefused = 1,
    kExitUsage = 2,
    kExitNoDevice = 3,
    kExitSkipped = 4,     // done, but keys of the file were skipped
    kExitInterrupted = 5, // stopped by SIGTERM or SIGINT
};

// Ends the program with its exit code and message.
struct Failure {
    int code;
    QString message;
};

// A text of the language tables, and bad usage (exit 2) said with one.
inline QString text(const char* key, const QStringList& args = {}) {
    return MsgFmt(QString::fromLatin1(key), args);
}
inline Failure usage(const char* key, const QStringList& args = {}) {
    return Failure{kExitUsage, text(key, args)};
}

// The window's side of the link for a program without a window. Every member runs
// under the host's lock (on the link thread, or in the program's waits).
class CtlWindow : public LinkWindow {
public:
    CtlWindow(std::shared_ptr<DeviceState> state, Output& out);

    DeviceState& State() override { return *state_; }
    void AddLog(const QString& text) override;
    void SetStatus(const QString& text) override;
    void EnableControls(bool connected) override;
    void RecordStored(RecordKind kind) override;
    void SetTaskbarProgress(uint64_t done, uint64_t total) override;
    QString ChooseFirmwareFile() override;
    void FirmwareTransferEnded(bool complete) override;
    void DeviceIdentified(uint8_t hardwareType, uint8_t version) override;
    void SpecialFunctionSent(uint8_t function, bool acknowledged) override;
    void ConnectionLost(const QString& port) override;
    void RepliesUnusable(const QString& why, bool givenUp) override;
    void LinkEnding() override;
    void RecordWritten(uint32_t request, bool acknowledged) override;

    bool connected = false; // the application answers and its controls would be enabled
    bool ended = false;     // the link has left
    QString endReason;      // the link's last status before it left
    QString unusable;       // why what answers is no device to work with
    QString heardNoReply;   // what was wrong with the last data heard that was no reply
    QString lostPort;       // the port on which the device stopped answering
    // The request bits of record writes that ended since the last wait for writes:
    // acknowledged, or refused after their last try.
    uint32_t acknowledgedWrites = 0, refusedWrites = 0;
    // Writes (records and schedule lines) left unsent when a signal stopped the command.
    int unsentAtStop = 0;
    int hardwareType = -1; // the last identification; -1 before the first
    int version = -1;
    // How often each record's read reached the records (what a window would show), by
    // RecordKind; for the schedule, once per download.
    std::array<uint64_t, kRecordKindCount> stored{};
    uint64_t& storedOf(RecordKind kind) { return stored[static_cast<std::size_t>(kind)]; }
    QDateTime infoShownAt; // the computer's clock when the last Info arrived
    QString lastStatus;
    QString lastLog;
    // The firmware step: the file offered the first time the link asks; later asks
    // (after a refusal) are cancelled.
    QString firmwareFile;
    int firmwareAsks = 0;
    uint64_t progressSteps = 0;
    int transfersEnded = 0;
    bool transferComplete = false;
    // Acknowledged and refused special functions, by function code.
    std::array<int, 8> specialAcks{}, specialNaks{};

private:
    std::shared_ptr<DeviceState> state_;
    Output& out_;
    bool progressText_ = false; // the next log line is a progress step's text
};

struct SessionOptions {
    QString port; // empty: the desktop tool's remembered port
    bool demo = false;
    int timeoutMs = 30000;
    int waitForPortMs = 0; // how long a port another program holds is waited for
    bool debug = false;    // the link's command lines in the log
};

class Session {
public:
    Session(SessionOptions options, Output& out);
    ~Session(); // ends the link and waits for it

    // Chooses the port, starts the link and waits until the application answers (or,
    // with `bootloaderToo`, its bootloader). Throws Failure.
    void connect(bool bootloaderToo = false);
    bool inBootloader();
    // The port as the user knows it: the path, or the demo device.
    QString portName() const;
    // The port as the desktop tool keeps it (what its backups are named after).
    QString portText() const;

    // Waits until each of the records has arrived since it was last read by this call
    // (raising those not on their way) and, for rqGetSchedule, every line has arrived
    // after this call. Throws Failure (refused) naming what was not read in time.
    void read(uint32_t reads);
    // The device changed on its own (a restart): every record is read anew.
    void forgetReads();
    // Waits until the link has served the writes raised, exactly those (schedule lines
    // included).
    void awaitWrites(uint32_t writes);
    // Waits until `done` holds on the window's side; false when it did not within
    // `timeoutMs` (the session's time-out when negative). With `progress`, the time-out is
    // the longest silence: each change of what progress gives starts it anew. Throws
    // Failure when the link ended.
    bool waitFor(const std::function<bool(CtlWindow&)>& done, int timeoutMs = -1,
                 const std::function<uint64_t(CtlWindow&)>& progress = {});
    // Runs fn on the window's side: the records, the schedule and the window's counters.
    void withWindow(const std::function<void(CtlWindow&)>& fn);
    void withState(const std::function<void(DeviceState&)>& fn);
    // Raises an action on the records (`raise` calls it) and waits for its end with the
    // waits above: its writes served, its read-back read. Throws Failure when a rule
    // refused it, a write was not acknowledged, or (`mustHold`) the device does not hold
    // what it asked; without `mustHold` that result is returned for the caller to show.
    ActionResult run(const std::function<Action(DeviceState&)>& raise, bool mustHold = true);
    int timeoutMs() const { return options_.timeoutMs; }

private:
    QString choosePort();
    // Throws when the port cannot be used; one another program holds is waited for
    // while `waited` is within the wait for the port.
    void checkPort(const QString& port, const QElapsedTimer& waited);
    // Waits until the application answers (or the bootloader, when asked for).
    void awaitAnswer();
    // Throws when the link has ended, or the device answers with something the command
    // cannot work with (or no longer answers).
    void throwIfUnusable(CtlWindow& w);

    SessionOptions options_;
    Output& out_;
    std::shared_ptr<DeviceState> state_;
    CtlWindow window_;
    std::shared_ptr<HeadlessLinkHost> host_;
    std::unique_ptr<LinkManager> links_;
    // Per record kind, the window's count of stored reads up to which read() has used
    // them (or a write made them old): a later arrival is new to the command.
    std::array<uint64_t, kRecordKindCount> unusedFrom_{};
    // The firmware step passes through the bootloader, and the device restarts twice.
    bool bootloaderToo_ = false;
};

} // namespace quenda::ctl
