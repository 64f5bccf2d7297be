// The link thread: the one worker that owns the serial port and talks to the device.
//
// It opens the port, identifies what answers, and then loops: every pass serves at
// most one raised request bit in the service order of the record table
// (record_table.h), and every half second it polls the device. With nothing to serve it
// sleeps until a request is raised or the poll is due. Every result, message and change
// of the link state is posted to the window through the LinkHost while the link goes on
// with the wire; what it sends comes from DeviceState's copies. The window only raises
// bits in `Requests` and reads `Finished`.
//
// Lifetime: Create() starts the thread at once. The thread keeps the link object, the
// host and the state block alive until it has left, so the window may drop its
// reference at any time (it never waits for the thread, except for the bounded wait
// at shutdown). The thread never calls into a window whose host has begun closing.
#pragma once

#include "device/device_state.h"
#include "device/record_table.h"
#include "link/firmware.h"
#include "link/link_host.h"
#include "link/protocol.h"
#include "link/serial_port.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenda {

// The waits of the link; the defaults are the product's, tests shorten them.
struct LinkTiming {
    int waitStepMs = 100;        // a reconnect wait is 10 such steps
    int pollMs = 500;            // the pace of the poll
    int bootloaderStartMs = 500; // after asking the device to restart into its bootloader
    int firmwareRetryMs = 500;   // after a firmware block that was not acknowledged
    // Waiting for a device that went away: the pause between tries doubles from the
    // first to the longest.
    int firstPauseMs = 2000;
    int longestPauseMs = 30000;
};

class TthdCom : public std::enable_shared_from_this<TthdCom> {
public:
    // Called on the link thread; the port's own time-outs apply (5000 ms in the product).
    using PortFactory = std::function<std::unique_ptr<IPort>()>;

    struct Options {
        PortFactory makePort; // empty: a QtSerialPort with the product's time-outs
        LinkTiming timing;
        // Raised when a device answers (none given: rqOnConnect); a caller that reads
        // what it needs itself (one command of the command line) asks for none.
        std::optional<uint32_t> connectReads;
    };

    // While the user edits, a due poll waits for the moment just after an edit, this
    // long at the most.
    static constexpr std::chrono::milliseconds kPollDeferral{100};
    static constexpr int kOpenAttempts = 5;
    static constexpr int kIdentifyAttempts = 5;
    static constexpr int kWaitSteps = 10;
    // Tries of a write the device does not acknowledge before its record is read back.
    static constexpr int kWriteTries = 3;
    // Schedule downloads in a row that bring no line not read before; then the lines
    // still missing are given up.
    static constexpr int kIdleDownloads = 3;
    // A connection's first read running longer than this says in the status bar what
    // it reads, so a slow link does not look like a dead one.
    static constexpr std::chrono::milliseconds kSlowFirstRead{2000};

    // Makes the link for the port text (the port name is the text before its first
    // blank) and starts it.
    static std::shared_ptr<TthdCom> Create(std::shared_ptr<DeviceState> state, std::shared_ptr<LinkHost> host,
                                           const QString& portText, bool debug, Options options = {});

    // `state` must be the block the host's window returns from State(). Not started:
    // for derived links; use Start() once the object is owned by a shared_ptr.
    TthdCom(std::shared_ptr<DeviceState> state, std::shared_ptr<LinkHost> host, const QString& portText,
            bool debug, Options options = {});
    virtual ~TthdCom();
    TthdCom(const TthdCom&) = delete;
    TthdCom& operator=(const TthdCom&) = delete;

    void Start();

    // ---- Window's side ----
    // Replaces the wanted port and the debug switch; the loop reconnects at its next pass.
    void SetPortName(const QString& portText, bool debug);
    // The thread ends at its next check (a port read in progress finishes first).
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // True once the end sequence has run.
    bool Finished() const { return finished_.load(); }
    // The window's bounded wait at shutdown: returns as soon as Finished holds, false
    // when it does not within `bound`. Begin closing the host first, or the link's last
    // reports wait for an event loop that is not running.
    bool WaitFinished(std::chrono::milliseconds bound = std::chrono::milliseconds(500)) const;
    QString WantedPortName() const;

    // The text before the first blank, all of it when there is none.
    static QString PortNameOf(const QString& portText);
    // The name shown for a foreign hardware type.
    static QString HardwareName(int hardwareType);
    // Waits until every link thread of the process has left (tests, and the program
    // after its window is gone). False when some are still running at the time-out.
    static bool WaitForThreads(int timeoutMs);

protected:
    // The firmware step, run while the bootloader answers and its boot information was
    // read: asks the window for a file until one is accepted or the dialog is
    // cancelled, sends the image block by block and resets the device
    // (firmware_update.cpp).
    virtual void RunFirmwareUpdate();

    // For the firmware step.
    Protocol& protocol() { return *protocol_; }
    LinkHost& host() { return *host_; }
    DeviceState& state() { return *state_; }
    uint16_t PageSize() const { return pageSize_; }
    uint32_t FlashSize() const { return flashSize_; }
    const QString& FirmwareFile() const { return firmwareFile_; }
    const QString& PortName() const { return portName_; }
    // Hand-overs that end the link when the window refuses them.
    void Log(const QString& text);
    void Status(const QString& text);
    void Progress(const QString& text, uint64_t done, uint64_t total);
    // Leaves the thread (through the end sequence) when terminated.
    void CheckTerminated();
    void Identify();

private:
    // Tells the window that an identification heard data that is no reply, and what was wrong.
    void RepliesUnusable(bool givenUp);
    struct Ended {}; // thrown to leave the thread through the end sequence

    void Run();
    void ConnectSequence();
    bool Pass(); // false: leave
    // The first request of the service order that is pending, served; false: none.
    bool ServeOne();
    void ServeRow(const ServiceRow& row, uint32_t bit);
    void ReadRecord(const RecordRow& record);
    // The write bit served: a failed write raises it again while tries are left, and
    // then the read, so the window shows what the device really holds.
    void WriteRecord(const RecordRow& record, uint32_t bit);
    // After a write: a success forgets earlier failures of `what`; a failure is logged
    // and gives true while another try is due, false once the tries are spent.
    bool WriteFailed(bool sent, const QString& what);
    // Clears its bit, raises what follows it, then sends the special function.
    void SpecialFunction(const ServiceRow& row);
    void DownloadSchedule();
    // The lines still missing are not asked for again: one log line names them, and
    // they stay unread, so they are never uploaded.
    void GiveUpDownload();
    void UploadScheduleRow();
    void FirmwareStep();
    // Parts of RunFirmwareUpdate. Reads and checks a chosen file; false after a refusal,
    // which has been reported.
    bool ReadFirmware(const QString& path, FirmwareImage& image, int32_t& first, int32_t& last);
    // Asks for files until one fits the flash; false when the dialog was cancelled.
    bool ChooseFirmware(FirmwareImage& image, FlashPlan& plan);
    // Sends the planned blocks with their retries; false when some block was not taken.
    bool SendFirmware(const FirmwareImage& image, const FlashPlan& plan, TransferBuffer& block);
    bool GetBootInfo();
    void StartBootloader();
    void EndSequence();
    void MarkFinished();
    // The application answers: the connection's reads, and the user's writes held while
    // the device was away: sent when it is the device they were meant for, else
    // dropped with a log line naming them.
    void RaiseOnConnect();
    // A connection's attempts found no device: from now on it is waited for, tried
    // again after a pause that grows, shown in the status bar with the next try's time
    // and not logged per try. The first call logs that the wait begins.
    void WaitForDevice();

    // While a connection's first read runs longer than kSlowFirstRead: `text` (what is
    // read now) in the status bar; once it is complete, the status set last comes back.
    void ShowFirstReadProgress(const QString& text);
    void EndFirstRead();

    void ConnectedChanged(bool usable);
    void Hand(bool accepted); // a refused hand-over ends the link
    void LogFromProtocol(const QString& text);
    std::chrono::milliseconds PollInterval() const;
    // 10 steps, leaving at once when terminated.
    void WaitASecond();
    // Sleeps, returning early when terminated.
    void Sleep(int ms);

    const std::shared_ptr<DeviceState> state_;
    const std::shared_ptr<LinkHost> host_;
    Options options_;

    // Guarded by state_->StateLock.
    QString wantedName_;
    bool wantedDebug_ = false;

    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false}; // set under finishMutex_, then finishedWake_ notified
    std::atomic<bool> started_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
    mutable std::mutex finishMutex_;
    mutable std::condition_variable finishedWake_;

    // Link thread only.
    std::unique_ptr<IPort> port_;
    std::unique_ptr<Protocol> protocol_;
    QString portName_; // the port the current connect sequence opened
    uint8_t lastHardwareType_ = 255;
    uint8_t lastVersion_ = 255;
    bool isApplication_ = false;
    bool isBootloader_ = false;
    uint16_t pageSize_ = 0;
    uint32_t flashSize_ = 0;
    QString firmwareFile_;
    std::chrono::steady_clock::time_point nextPoll_{};
    std::chrono::steady_clock::time_point editSentAt_{}; // the last quick edit on the wire
    bool pollHeld_ = false;                              // a due poll waits for an edit
    bool pollAside_ = false;                             // a due poll waits for what is pending
    std::map<QString, int> writeFailures_;               // failed tries per record or schedule line
    // Schedule lines a download has still to read; kept when the download is cut short,
    // so the next one goes on (the device hands out its lines in turn).
    std::vector<uint8_t> linesToRead_;
    int idleDownloads_ = 0;   // downloads in a row that read no missing line
    int failedConnects_ = 0;  // connections in a row whose identification found no device
    bool waiting_ = false;    // waiting for the device (WaitForDevice)
    int pauseMs_ = 0;         // the last pause while waiting
    bool keepStatus_ = false; // the status bar keeps why the link ended
    QString lastStatus_;      // the status the link set last
    // When the connection's first read began; none once it is complete.
    std::optional<std::chrono::steady_clock::time_point> firstReadFrom_;
    bool progressShown_ = false; // the status bar shows the first read's progress
};

} // namespace quenda
