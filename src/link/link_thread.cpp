#include "link/link_thread.h"

#include "device/device_codes.h"
#include "lang/texts.h"
#include "link/port_access.h"
#include "link/port_list.h"
#include "link/qt_serial_port.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace quenda {

namespace {

// The identity this tool works with.
const QString kDeviceName = QStringLiteral("Drevanilux");
const QString kApplicationName = QStringLiteral("Drevanilux 2.x.5");
const QString kWrongVersionPrefix = QStringLiteral("Drevanilux 2.x.");

constexpr uint8_t kNoAnswer = kHardwareNone;

// Live link threads of the process. Never destroyed: a thread may still be leaving
// while static objects are torn down.
struct ThreadCount {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
};
ThreadCount& threadCount() {
    static auto* count = new ThreadCount;
    return *count;
}

// Clears request bits when a step ends, also when it is cut short.
class ClearOnExit {
public:
    ClearOnExit(DeviceState& state, uint32_t bits) : state_(state), bits_(bits) {}
    ~ClearOnExit() { state_.clearRequests(bits_); }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    DeviceState& state_;
    uint32_t bits_;
};

// The language key saying what is wrong with replies of that kind.
const char* ReplyFaultKey(wire::ReplyStatus status) {
    switch (status) {
    case wire::ReplyStatus::NotHex:
        return "ReplyNotHex";
    case wire::ReplyStatus::WrongEcho:
        return "ReplyWrongEcho";
    case wire::ReplyStatus::Ok:
    case wire::ReplyStatus::BadCount:
    case wire::ReplyStatus::WrongLength:
    case wire::ReplyStatus::NoLineEnd:
        break;
    }
    return "ReplyWrongLength";
}

// What a slow first read shows while it reads the record; none for the records
// whose read has a status of its own, or that are not part of it.
const char* SlowReadKey(RecordKind kind) {
    switch (kind) {
    case RecordKind::Info:
        return "SlowReadInfo";
    case RecordKind::Config:
        return "SlowReadConfig";
    case RecordKind::Expert:
        return "SlowReadExpert";
    case RecordKind::ExpertWeather:
        return "SlowReadWeather";
    default:
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and the window's side

std::shared_ptr<TthdCom> TthdCom::Create(std::shared_ptr<DeviceState> state, std::shared_ptr<LinkHost> host,
                                         const QString& portText, bool debug, Options options) {
    auto link =
        std::make_shared<TthdCom>(std::move(state), std::move(host), portText, debug, std::move(options));
    link->Start();
    return link;
}

TthdCom::TthdCom(std::shared_ptr<DeviceState> state, std::shared_ptr<LinkHost> host, const QString& portText,
                 bool debug, Options options)
    : state_(std::move(state)), host_(std::move(host)), options_(std::move(options)),
      wantedName_(PortNameOf(portText)), wantedDebug_(debug) {
    if (!options_.makePort) options_.makePort = [] { return std::make_unique<QtSerialPort>(); };
}

TthdCom::~TthdCom() = default;

void TthdCom::Start() {
    if (started_.exchange(true)) return;
    auto& count = threadCount();
    {
        std::lock_guard lock(count.mutex);
        ++count.live;
    }
    // The thread holds the link (and through it the host and the state block) until it
    // has left, so nothing it touches can be freed under it.
    std::thread([self = shared_from_this()]() mutable {
        self->Run();
        self.reset();
        auto& c = threadCount();
        {
            std::lock_guard lock(c.mutex);
            --c.live;
        }
        c.changed.notify_all();
    }).detach();
}

bool TthdCom::WaitForThreads(int timeoutMs) {
    auto& count = threadCount();
    std::unique_lock lock(count.mutex);
    return count.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count.live == 0; });
}

void TthdCom::SetPortName(const QString& portText, bool debug) {
    {
        std::lock_guard lock(state_->StateLock);
        wantedName_ = OwnCopy(PortNameOf(portText)); // the window keeps no share of it
        wantedDebug_ = debug;
    }
    state_->wakeWaiters(); // an idle link takes the new port at once
}

bool TthdCom::WaitFinished(std::chrono::milliseconds bound) const {
    std::unique_lock lock(finishMutex_);
    return finishedWake_.wait_for(lock, bound, [this] { return finished_.load(); });
}

void TthdCom::MarkFinished() {
    {
        std::lock_guard lock(finishMutex_);
        finished_ = true;
    }
    finishedWake_.notify_all();
}

QString TthdCom::WantedPortName() const {
    std::lock_guard lock(state_->StateLock);
    return OwnCopy(wantedName_); // asked from the window too
}

void TthdCom::Terminate() {
    {
        std::lock_guard lock(sleepMutex_);
        terminated_ = true;
    }
    sleepWake_.notify_all();
    state_->wakeWaiters(); // an idle pass ends at once
}

QString TthdCom::PortNameOf(const QString& portText) {
    const qsizetype blank = portText.indexOf(QLatin1Char(' '));
    return blank < 0 ? portText : portText.left(blank);
}

QString TthdCom::HardwareName(int hardwareType) {
    static const char* const kFamilies[] = {"Drevanilux 1.x", "Ostrevik 1.x", "Drevanilux 2.x",
                                            "Ostrevik 2.x", "Pellumar 1.x"};
    if (hardwareType >= 0 && hardwareType <= 9) return QString::fromLatin1(kFamilies[hardwareType / 2]);
    return QString::number(hardwareType);
}

// ---------------------------------------------------------------------------
// Hand-overs and waits

void TthdCom::Hand(bool accepted) {
    if (accepted) return;
    Terminate();
    throw Ended{};
}

void TthdCom::Log(const QString& text) {
    Hand(host_->Log(text));
}

void TthdCom::Status(const QString& text) {
    lastStatus_ = text;
    Hand(host_->Status(text));
}

void TthdCom::ShowFirstReadProgress(const QString& text) {
    if (!firstReadFrom_ || std::chrono::steady_clock::now() - *firstReadFrom_ < kSlowFirstRead) return;
    progressShown_ = true;
    Hand(host_->ShowStatus(text));
}

void TthdCom::EndFirstRead() {
    if (!firstReadFrom_ || !state_->readsStored(options_.connectReads.value_or(rqOnConnect))) return;
    firstReadFrom_.reset();
    if (std::exchange(progressShown_, false)) Hand(host_->ShowStatus(lastStatus_));
}

void TthdCom::Progress(const QString& text, uint64_t done, uint64_t total) {
    Hand(host_->Progress(text, done, total));
}

void TthdCom::ConnectedChanged(bool usable) {
    Hand(host_->ConnectedChanged(usable));
}

// The protocol reports through this and must not be unwound; a refusal is noticed at
// the link's next termination check.
void TthdCom::LogFromProtocol(const QString& text) {
    if (!host_->Log(text)) Terminate();
}

void TthdCom::CheckTerminated() {
    if (terminated_.load()) throw Ended{};
}

void TthdCom::Sleep(int ms) {
    if (ms <= 0) return;
    std::unique_lock lock(sleepMutex_);
    sleepWake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return terminated_.load(); });
}

void TthdCom::WaitASecond() {
    for (int i = 0; i < kWaitSteps; ++i) {
        CheckTerminated();
        Sleep(options_.timing.waitStepMs);
    }
    CheckTerminated();
}

// ---------------------------------------------------------------------------
// The thread

void TthdCom::Run() {
    // The serial port's notifiers need an event dispatcher on this thread; a thread not
    // started by QThread gets one with its first event-loop object.
    if (QCoreApplication::instance()) QEventLoop dispatcherForThisThread;

    try {
        port_ = options_.makePort();
        protocol_ = std::make_unique<Protocol>(*port_, [this](const QString& s) { LogFromProtocol(s); });
        ConnectSequence();
        while (Pass()) {
        }
    } catch (const Ended&) {
    } catch (const std::exception& e) {
        host_->Log(QString::fromLocal8Bit(e.what()));
    }
    EndSequence();
}

void TthdCom::ConnectSequence() {
    {
        // What is pending was meant for the device this link was on (none yet: the port
        // it starts on); the user's writes wait for that device.
        std::lock_guard lock(state_->StateLock);
        if (portName_.isEmpty()) portName_ = wantedName_;
    }
    state_->holdWrites(portName_.toStdString());
    linesToRead_.clear();
    idleDownloads_ = 0;
    writeFailures_.clear();
    firstReadFrom_.reset();
    progressShown_ = false;
    lastHardwareType_ = kNoAnswer;
    lastVersion_ = kNoAnswer;
    isApplication_ = false;
    isBootloader_ = false;
    {
        std::lock_guard lock(state_->StateLock);
        portName_ = wantedName_;
        protocol_->setDebug(wantedDebug_);
    }
    if (!waiting_) Status(MsgFmt(QStringLiteral("ConnectingTo"), {portName_}));
    // The device path is looked up at every try: a replugged adapter may be back
    // under another one.
    for (int attempts = kOpenAttempts; !port_->open(DevicePathOf(portName_));) {
        if (port_->refused()) {
            // Another try cannot help: why and what to do stay in the status bar (logged once).
            const QString advice = port_->refusalAdvice();
            Status(advice.isEmpty()
                       ? MsgFmt(QStringLiteral("PortNoPermission"), {portName_, port_->errorString()})
                       : MsgFmt(QStringLiteral("PortRefusedAdvice"), {advice}));
            keepStatus_ = true;
            throw Ended{};
        }
        if (waiting_) {
            WaitForDevice();
            continue;
        }
        Log(port_->errorString());
        // How to get the permission, once per connection attempt.
        if (attempts == kOpenAttempts)
            if (const QString advice = PortAccessAdvice(portName_); !advice.isEmpty()) Log(advice);
        WaitASecond();
        if (--attempts == 0) {
            Status(MsgFmt(QStringLiteral("ErrorConnectingTo"), {portName_}));
            WaitForDevice();
            continue;
        }
        Status(Msg(QStringLiteral("TryingAgain")));
        CheckTerminated();
    }
    if (!waiting_) Status(MsgFmt(QStringLiteral("ConnectedTo"), {portName_}));
    Identify();
    pollHeld_ = false;
    pollAside_ = false;
    nextPoll_ = std::chrono::steady_clock::now() + PollInterval();
}

std::chrono::milliseconds TthdCom::PollInterval() const {
    return std::chrono::milliseconds(options_.timing.pollMs);
}

bool TthdCom::Pass() {
    QString wanted;
    bool debug = false;
    {
        std::lock_guard lock(state_->StateLock);
        wanted = wantedName_;
        debug = wantedDebug_;
    }
    protocol_->setDebug(debug);

    bool reconnect = false;
    if (wanted != portName_) {
        ConnectedChanged(false);
        port_->close();
        reconnect = true;
    } else if (lastHardwareType_ == kNoAnswer) {
        if (!waiting_) Status(Msg(QStringLiteral("ConnectionError")));
        port_->close();
        if (waiting_ || ++failedConnects_ >= kOpenAttempts)
            WaitForDevice();
        else
            WaitASecond();
        reconnect = true;
    } else {
        // Read before serving: a raise from now on cuts the idle wait short.
        const uint64_t seen = state_->raises();
        // What woke the link goes first: a poll falling due in the same pass would put
        // its reads (the configuration read outranks an edit) ahead of the user's edit.
        const auto passStart = std::chrono::steady_clock::now();
        const bool served = ServeOne();
        EndFirstRead();
        const bool justEdited = editSentAt_ >= passStart;
        // The poll keeps its pace by the clock, however many passes a drag's requests
        // make. While the user edits it goes right after an edit, when the next one is
        // least likely to find its replies on the line; its pace is kept from when it
        // fell due. It stands aside while anything else is raised or on its way (a
        // connection's first read, a download, a command's reads, its own last round):
        // on a device that answers late a round takes longer than the pace, and raised
        // on the clock it would starve every read below it in the service order.
        const auto now = std::chrono::steady_clock::now();
        // A device lost in this pass is the next pass's to find again, not the poll's.
        if (now >= nextPoll_ && lastHardwareType_ != kNoAnswer) {
            const bool editing = now - editSentAt_ < kPollDeferral;
            pollAside_ = false;
            if (editing && !justEdited && now - nextPoll_ < kPollDeferral) {
                pollHeld_ = true;
            } else if (isApplication_ && !state_->nothingPending()) {
                // Goes once all of it is stored, its pace counted from then.
                pollAside_ = true;
                pollHeld_ = false;
            } else {
                if (isApplication_)
                    state_->raiseAgain(rqPoll); // served from the next pass on
                else if (isBootloader_)
                    state_->raiseAgain(rqFirmwareUpdate);
                else
                    Identify();
                nextPoll_ = (std::exchange(pollHeld_, false) ? nextPoll_ : now) + PollInterval();
            }
        }
        if (!served) {
            // Asleep until a raise, or until the poll is due; a held poll goes once the
            // edits pause or its deferral is spent, whichever comes first; one standing
            // aside goes when a delivery wakes the link (the pace bounds the wait).
            const auto due = pollAside_  ? now + PollInterval()
                             : pollHeld_ ? std::min(editSentAt_, nextPoll_) + kPollDeferral
                                         : nextPoll_;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (left.count() > 0)
                state_->waitForRaise(seen, left,
                                     [this] { return terminated_.load() || wantedName_ != portName_; });
        }
    }

    if (terminated_.load()) return false;
    if (reconnect) ConnectSequence();
    return true;
}

// The first pending request of the service order (record_table.h), picked in one look
// at the request word.
bool TthdCom::ServeOne() {
    const DeviceState::Service next = state_->nextService();
    if (!next.row) return false;
    ServeRow(*next.row, next.bit);
    return true;
}

void TthdCom::ServeRow(const ServiceRow& row, uint32_t bit) {
    switch (row.what) {
    case Serve::Special:
        SpecialFunction(row);
        break;
    case Serve::Write:
        WriteRecord(recordRow(row.record), bit);
        break;
    case Serve::Read:
        ReadRecord(recordRow(row.record));
        break;
    case Serve::Upload:
        UploadScheduleRow();
        break;
    case Serve::Download:
        DownloadSchedule();
        break;
    case Serve::Firmware:
        FirmwareStep();
        break;
    }
}

// The read was taken when it was picked: it is on its way until the window has stored
// the reply. One that fails, or does not get to the window, is raised again for a later
// pass (before Identify, which may clear every request).
void TthdCom::ReadRecord(const RecordRow& record) {
    struct Taken {
        DeviceState& state;
        RecordKind kind;
        bool open = true;
        void failed() {
            if (std::exchange(open, false)) state.readFailed(kind);
        }
        ~Taken() { failed(); }
    } taken{*state_, record.kind};
    if (record.readStatus) Status(Msg(QString::fromLatin1(record.readStatus)));
    if (const char* key = SlowReadKey(record.kind)) ShowFirstReadProgress(Msg(QString::fromLatin1(key)));
    protocol_->announce(record.getName);
    const bool ok = protocol_->Query(record.get, record.size);
    if (ok) {
        state_->handingOver(record.kind, protocol_->buffer());
        const bool handed = host_->StoreRecord(record.kind, protocol_->buffer());
        if (handed) taken.open = false;
        Hand(handed);
    } else {
        taken.failed();
    }
    if (record.reportDone) Status(Msg(QStringLiteral("Done")));
    if (!ok) Identify();
}

bool TthdCom::WriteFailed(bool sent, const QString& what) {
    if (sent) {
        writeFailures_.erase(what);
        return false;
    }
    const int failures = ++writeFailures_[what];
    if (failures < kWriteTries) {
        Log(MsgFmt(QStringLiteral("NotAcknowledgedRetry"),
                   {what, QString::number(failures + 1), QString::number(kWriteTries)}));
        return true;
    }
    writeFailures_.erase(what);
    // Not only a log line: the user's change may not have reached the device.
    Hand(host_->Result(MsgFmt(QStringLiteral("NotAcknowledgedReadBack"), {what})));
    return false;
}

void TthdCom::WriteRecord(const RecordRow& record, uint32_t bit) {
    TransferBuffer& b = protocol_->buffer();
    // The copy the raise took; none when the bit was cleared meanwhile (nothing to send).
    if (!state_->takeCopy(record.kind, b, bit)) return;
    protocol_->announce(record.setName);
    if (record.sendMask) record.sendMask(b, bit);
    const bool sent = protocol_->Send(b, record.set, record.size);
    if (record.quickEdits) editSentAt_ = std::chrono::steady_clock::now();
    const bool retry = WriteFailed(sent, QString::fromLatin1(record.setName));
    if (sent || !retry)
        Hand(host_->PostToWindow([bit, sent, kind = record.kind, b](LinkWindow& w) {
            // What the device now holds, in wire order with the reads handed over.
            sent ? w.State().deviceTook(kind, b) : w.State().deviceRefused(kind);
            w.RecordWritten(bit, sent);
        }));
    if (sent) return;
    state_->raiseAgain(retry ? bit : record.readBit);
    Identify();
}

void TthdCom::SpecialFunction(const ServiceRow& row) {
    protocol_->announce(row.name);
    // Raised before the bit is cleared: the window never sees neither (an undo waits for
    // the reads that follow the preset).
    if (row.raiseAfter) state_->raiseAgain(row.raiseAfter);
    state_->clearRequests(row.bit);
    TransferBuffer& b = protocol_->buffer();
    b.Payload[0] = row.special;
    const bool sent = protocol_->Send(b, Cmd::Special, 1);
    const uint8_t function = row.special;
    Hand(host_->PostToWindow([function, sent](LinkWindow& w) { w.SpecialFunctionSent(function, sent); }));
    if (!sent) Identify();
}

void TthdCom::DownloadSchedule() {
    const RecordRow& line = recordRow(RecordKind::ScheduleRow);
    // The line count of the Info record the window holds, or of the one on its way there.
    const int rows = state_->rowCount();
    Status(Msg(QStringLiteral("ReadingSchedule")));
    // A download that was cut short goes on where it stopped; else every line is due.
    auto missing = [&] { return std::count(linesToRead_.begin(), linesToRead_.end(), uint8_t(1)); };
    const bool fresh = int(linesToRead_.size()) != rows || missing() == 0;
    if (fresh) linesToRead_.assign(std::size_t(rows), 1);
    const auto missingBefore = missing();
    state_->beginRead(line.kind, fresh);
    bool failed = false;
    // Each line goes to the window while the next one is on the wire, so waking the
    // window's thread costs the download no time.
    std::optional<TransferBuffer> unhanded;
    bool handed = true;
    const auto handOver = [&] {
        if (unhanded) handed = host_->StoreScheduleRow(*std::exchange(unhanded, std::nullopt)) && handed;
    };
    try {
        for (int i = 0; i < rows && missing() > 0; ++i) {
            ShowFirstReadProgress(MsgFmt(QStringLiteral("SlowReadLine"),
                                         {QString::number(rows - missing() + 1), QString::number(rows)}));
            protocol_->announce(line.getName);
            const bool ok = protocol_->Query(line.get, line.size, handOver);
            Hand(handed);
            if (!ok) {
                failed = true;
                break;
            }
            const int index = static_cast<int8_t>(protocol_->buffer().Payload[0]);
            if (index >= 0 && index < rows) linesToRead_[std::size_t(index)] = 0;
            unhanded = protocol_->buffer();
            CheckTerminated();
            if (state_->isRaised(rqUserWrites)) break; // goes on after the user's writes
        }
        handOver();
        Hand(handed);
        // An incomplete download keeps its request, so the next pass reads the rest;
        // until then the lines not read are never uploaded. A Refresh during the
        // download keeps it too, and every line is read once more. A complete one is on
        // its way until the window has shown it.
        if (!failed && missing() == 0) {
            linesToRead_.clear();
            state_->finishRead(line.kind);
        }
        Hand(host_->ScheduleStored());
        Status(Msg(QStringLiteral("Done")));
    } catch (const Ended&) {
        handOver();                          // what was read is the device's, also when the link ends
        state_->clearRequests(line.readBit); // the link ends: nothing is left to go on
        throw;
    }
    // A device that keeps naming lines already read would be asked for ever, ahead of
    // everything served after the download.
    idleDownloads_ = missing() == 0 || missing() < missingBefore ? 0 : idleDownloads_ + 1;
    if (idleDownloads_ >= kIdleDownloads) GiveUpDownload();
    if (failed) Identify();
}

void TthdCom::GiveUpDownload() {
    QStringList lines;
    for (std::size_t i = 0; i < linesToRead_.size(); ++i)
        if (linesToRead_[i]) lines << QString::number(i);
    linesToRead_.clear();
    idleDownloads_ = 0;
    state_->clearRequests(rqGetSchedule);
    Log(MsgFmt(QStringLiteral("ScheduleLinesMissing"), {lines.join(QStringLiteral(", "))}));
}

void TthdCom::UploadScheduleRow() {
    const RecordRow& line = recordRow(RecordKind::ScheduleRow);
    TransferBuffer& b = protocol_->buffer();
    if (!state_->pickScheduleRow(b)) return; // no marked row left: the bit is cleared
    protocol_->announce(line.setName);
    const int index = static_cast<int8_t>(b.Payload[0]);
    const QString what =
        MsgFmt(QStringLiteral("WriteOfLine"), {QString::fromLatin1(line.setName), QString::number(index)});
    const bool sent = protocol_->Send(b, line.set, line.size);
    const bool retry = WriteFailed(sent, what);
    if (sent || !retry)
        Hand(host_->PostToWindow([index, sent, b](LinkWindow& w) {
            if (sent) w.State().deviceTookLine(b);
            w.LineWritten(index, sent);
        }));
    if (sent) return;
    if (retry)
        state_->markRowAgain(index);
    else
        state_->forgetRow(index); // read again; not shown as stored meanwhile
    Identify();
}

void TthdCom::FirmwareStep() {
    ClearOnExit clear(*state_, rqFirmwareUpdate);
    if (isBootloader_ && GetBootInfo())
        RunFirmwareUpdate();
    else
        StartBootloader();
    Identify();
}

bool TthdCom::GetBootInfo() {
    const RecordRow& boot = recordRow(RecordKind::BootInfo);
    protocol_->announce(boot.getName);
    if (!protocol_->Query(boot.get, boot.size)) return false;
    TBootInfo info;
    std::memcpy(&info, protocol_->buffer().Payload, sizeof info);
    pageSize_ = info.PageSize;
    flashSize_ = info.FlashSize;
    return true;
}

void TthdCom::StartBootloader() {
    protocol_->announce("StartBootloader");
    try {
        protocol_->SendRaw(QByteArrayLiteral("7F00"));
        Sleep(options_.timing.bootloaderStartMs);
        Identify();
    } catch (const std::exception& e) {
        Log(QString::fromLocal8Bit(e.what()));
    }
}

void TthdCom::Identify() {
    const RecordRow& id = recordRow(RecordKind::DeviceId);
    protocol_->announce(id.getName);
    try {
        uint8_t type = kNoAnswer, version = kNoAnswer;
        // Data that is no reply is said once, not once per try; nothing is logged per try
        // while the device is waited for.
        bool notAReply = false;
        protocol_->setQuiet(true);
        for (int attempt = 1;; ++attempt) {
            if (protocol_->Query(id.get, id.size)) {
                type = protocol_->buffer().Payload[0];
                version = protocol_->buffer().Payload[1];
                break;
            }
            const Protocol::Heard heard = protocol_->lastHeard();
            if (heard == Protocol::Heard::NotAReply) {
                notAReply = true;
                RepliesUnusable(false);
            }
            if (heard == Protocol::Heard::Nothing && !waiting_) Log(Msg(QStringLiteral("NoData")));
            if (heard != Protocol::Heard::NotAReply && !waiting_)
                Log(Msg(QStringLiteral("TimeoutWhileWaiting")));
            type = version = kNoAnswer;
            // A silent device closed the port: one five-second try is enough.
            if (attempt >= kIdentifyAttempts || terminated_.load() || !port_->isOpen()) break;
        }
        protocol_->setQuiet(false);
        if (type != kNoAnswer) {
            failedConnects_ = 0;
            if (std::exchange(waiting_, false)) Log(MsgFmt(QStringLiteral("WaitingEnded"), {portName_}));
        } else if (notAReply) {
            if (!waiting_) Log(MsgFmt(QStringLiteral("NotAReply"), {portName_}));
            RepliesUnusable(true);
        }
        if (type == lastHardwareType_ && version == lastVersion_) return;

        lastHardwareType_ = type;
        lastVersion_ = version;
        if (isApplication_ && type == kNoAnswer) {
            const QString port = portName_;
            Hand(host_->PostToWindow([port](LinkWindow& w) { w.ConnectionLost(port); }));
        }
        isApplication_ = false;
        isBootloader_ = false;
        state_->holdWrites(portName_.toStdString());
        Hand(host_->PostToWindow([type, version](LinkWindow& w) { w.DeviceIdentified(type, version); }));

        if (type == kHardwareApplication) {
            if (version == kSupportedVersion) {
                ConnectedChanged(true);
                RaiseOnConnect();
                Status(MsgFmt(QStringLiteral("ConnectedToOn"), {kApplicationName, portName_}));
                isApplication_ = true;
            } else {
                ConnectedChanged(false);
                Status(MsgFmt(QStringLiteral("DetectedWrongVersionOn"),
                              {kWrongVersionPrefix + QString::number(version), portName_}));
            }
            return;
        }
        ConnectedChanged(false);
        if (type == kHardwareBootloader) {
            Status(MsgFmt(QStringLiteral("ConnectedToBootloaderOn"), {kDeviceName, portName_}));
            isBootloader_ = true;
        } else if (type != kNoAnswer) {
            Status(MsgFmt(QStringLiteral("OtherHardware"), {HardwareName(type)}));
            Terminate();
        }
    } catch (const std::exception& e) {
        Log(QString::fromLocal8Bit(e.what()));
    }
}

void TthdCom::RepliesUnusable(bool givenUp) {
    const QString why = MsgFmt(QStringLiteral("NotAReply"), {portName_}) + QLatin1Char('\n') +
                        Msg(QString::fromLatin1(ReplyFaultKey(protocol_->lastReplyStatus())));
    Hand(host_->PostToWindow([why, givenUp](LinkWindow& w) { w.RepliesUnusable(why, givenUp); }));
}

void TthdCom::RaiseOnConnect() {
    // Whatever answers now may have been changed, or be another controller on the same path.
    state_->awaitReads();
    if (options_.connectReads.value_or(rqOnConnect)) firstReadFrom_ = std::chrono::steady_clock::now();
    progressShown_ = false;
    const DeviceState::HeldWrites held = state_->heldWrites();
    // Every controller answers with the same type and version: only the port tells them apart.
    if (held.device.empty() || SamePort(QString::fromStdString(held.device), portName_)) {
        state_->releaseWrites(options_.connectReads.value_or(rqOnConnect));
        return;
    }
    state_->dropWrites(options_.connectReads.value_or(rqOnConnect));
    // The three parts of SetInfo are told apart in the interface language.
    const std::pair<uint32_t, QString> kNames[] = {{rqSetTime, Msg(QStringLiteral("UnsentClock"))},
                                                   {rqSetChannels, Msg(QStringLiteral("UnsentLevels"))},
                                                   {rqSetRow, Msg(QStringLiteral("UnsentRow"))},
                                                   {rqSetConfig, QStringLiteral("SetConfig")},
                                                   {rqSetExpert, QStringLiteral("SetExpert")},
                                                   {rqSetExpertWeather, QStringLiteral("SetExpertWeather")},
                                                   {rqSaveEEPROM, QStringLiteral("SaveEEPROM")}};
    QStringList unsent;
    for (const auto& [bit, name] : kNames)
        if (held.bits & bit) unsent << name;
    if (!held.lines.empty()) {
        QStringList lines;
        for (const int line : held.lines)
            lines << QString::number(line);
        unsent << MsgFmt(QStringLiteral("UnsentLines"), {lines.join(QStringLiteral(", "))});
    }
    if (!unsent.isEmpty())
        Log(MsgFmt(QStringLiteral("UnsentEdits"),
                   {portName_, QString::fromStdString(held.device), unsent.join(QStringLiteral(", "))}));
}

void TthdCom::WaitForDevice() {
    const LinkTiming& t = options_.timing;
    if (!std::exchange(waiting_, true)) {
        pauseMs_ = t.firstPauseMs;
        Log(MsgFmt(QStringLiteral("WaitingForDevice"), {portName_}));
    } else {
        pauseMs_ = std::min(pauseMs_ * 2, t.longestPauseMs);
    }
    const QTime next = QTime::currentTime().addMSecs(pauseMs_);
    Hand(host_->ShowStatus(MsgFmt(QStringLiteral("WaitingNextTry"),
                                  {portName_, QLocale::system().toString(next, QLocale::LongFormat)})));
    Sleep(pauseMs_);
    CheckTerminated();
}

void TthdCom::EndSequence() {
    const QString name = portName_.isEmpty() ? WantedPortName() : portName_;
    // Writes still pending wait for the device's return, on this link or the next.
    state_->holdWrites(name.toStdString());
    protocol_.reset();
    if (port_) port_->close();
    port_.reset();
    const QString text = MsgFmt(QStringLiteral("DisconnectedFrom"), {name});
    // Finished is set on the window's thread together with the last report, so the
    // window sees no running link when it disables its controls, and cannot start a
    // new link that this old report would then disable.
    try {
        host_->RunOnWindow([&](LinkWindow& w) {
            w.LinkEnding();
            MarkFinished();
            if (waiting_) w.AddLog(MsgFmt(QStringLiteral("WaitingStopped"), {name}));
            if (keepStatus_)
                w.AddLog(text);
            else
                w.SetStatus(text);
            w.EnableControls(false);
        });
    } catch (...) {
        // The window failed on the last report; the link ends all the same.
    }
    MarkFinished();
}

} // namespace quenda
