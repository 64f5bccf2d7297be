// The block the window and the link thread share: local copies of every device
// record, the schedule with its upload marks, and the request-flag word.
//
// Records are written only on the window's thread (page handlers, and the stores the
// link's hand-overs run there), so the window reads them without the lock. The link never
// reads them: a raise of a write copies the record's or line's bytes under `StateLock`,
// and the link sends from that copy, so it never waits for the window's thread. Which
// record is copied where, and which requests move it, is the record table's
// (record_table.h). `Requests`, `UploadMarks` and the link's wanted port name are
// changed only under `StateLock`.
#pragma once

#include "device/records.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quenda {

struct ServiceRow;

// Request bits, one per pending command.
enum Request : uint32_t {
    rqGetInfo = 0x1,
    rqSetTime = 0x2,
    rqSetChannels = 0x4,
    rqSetRow = 0x8,
    rqGetConfig = 0x10,
    rqSetConfig = 0x20,
    rqGetSchedule = 0x40,
    rqSetSchedule = 0x80,
    rqGetExpert = 0x100,
    rqSetExpert = 0x200,
    rqGetExpertWeather = 0x400,
    rqSetExpertWeather = 0x800,
    rqGetChart = 0x1000,
    rqGetHealth = 0x2000,
    rqLoadReef = 0x4000,
    rqFirmwareUpdate = 0x8000,
    rqSaveEEPROM = 0x10000,
    rqToggleCloud = 0x20000,
    rqToggleStorm = 0x40000,
};
inline constexpr uint32_t rqRefreshAll =
    rqGetInfo | rqGetConfig | rqGetSchedule | rqGetExpert | rqGetExpertWeather;
inline constexpr uint32_t rqOnConnect = rqRefreshAll | rqGetChart;
// The link's half-second poll.
inline constexpr uint32_t rqPoll = rqGetInfo | rqGetConfig;
// The user's writes, rqUserWrites, follow from the record table (record_table.h).
inline constexpr uint32_t rqChartMode = rqSetExpert | rqGetChart;
// An imported configuration goes to the device as a whole.
inline constexpr uint32_t rqConfigImport = rqSetConfig | rqSetExpert | rqSetExpertWeather;

// The link's transfer buffer: the echoed command code, then the payload.
struct TransferBuffer {
    uint8_t Echo = 0;
    uint8_t Payload[132] = {};
};

class DeviceState {
public:
    DeviceState();

    TInfo Info{};
    TConfig Config{};
    TExpert Expert{};
    TExpertWeather ExpertWeather{};
    TChart Chart{};
    THealth Health{};
    std::vector<TScheduleRow> Schedule;
    std::vector<uint8_t> UploadMarks; // guarded by StateLock
    // One mark per line the tool has read from the device (guarded by StateLock); a
    // line not read holds no known values and is never uploaded.
    std::vector<uint8_t> ReadMarks;

    // Non-recursive, held for a few instructions only, never across a command or a
    // call onto the window.
    std::mutex StateLock;

    // ---- Request word (each call takes StateLock once) ----
    // A read request is raised (asked for), then on its way (the link took it: its reply
    // is on the line or on its way to the window), then stored (the window holds the
    // reply). Every raise wakes a link waiting in waitForRaise().
    // The window's side (whoever owns the records): a raised write copies its record
    // for the link, again at every raise, so an edit made after an earlier raise is sent.
    // Gives the raise's number (see readSince).
    uint64_t raise(uint32_t bits);
    // The link's side: raises without copying (a retry, a poll); a write raised again
    // sends the copy its last raise by the window took.
    void raiseAgain(uint32_t bits);
    void assignRequests(uint32_t word); // replaces the whole word, copying as raise() does
    void clearRequests(uint32_t bits);
    bool isRaised(uint32_t bits); // any of the bits
    uint32_t requests();
    // True when none of these reads is raised or on its way: what the device answered
    // last is in the window's copy.
    bool readsStored(uint32_t readBits);
    // True when no request is raised and no read is on its way (the poll's turn).
    bool nothingPending();
    // True once a reply of the record was stored (or, for the schedule, a whole download
    // delivered) that the link took after the raise numbered `raise`: what a command
    // waits for, whatever the request word shows meanwhile.
    bool readSince(RecordKind kind, uint64_t raise);
    // Marks rows for upload, copies them for the link and raises rqSetSchedule, in one
    // lock hold (window's side).
    void markRowsForUpload(int first, int last);
    // Link thread: the line goes out once more, from the copy its last mark took.
    void markRowAgain(int row);
    bool isMarked(int row);
    bool isRead(int row);
    bool allRead();
    // A write of the line failed: it is known no longer and is read again.
    void forgetRow(int row);
    // The records whose first read arrived (a bit per RecordKind): until then a record
    // holds no known values.
    uint32_t recordsRead();
    // Another device: nothing held was read from it (records and lines).
    void forgetReads();

    // ---- The link's side of the request word ----
    // The link's next service, in one lock hold, so requests raised together are served
    // in the service order whatever the window raises meanwhile: the first row of
    // kServiceOrder (record_table.h) whose request is pending. A read is taken at once:
    // its bit moves from raised to on its way, and until the window has stored the reply
    // the read is not served again (a raise meanwhile is served once more after).
    struct Service {
        const ServiceRow* row = nullptr; // nullptr: nothing to serve
        uint32_t bit = 0;
    };
    Service nextService();
    // A read taken that failed (or never reached the window): raised again, so a later
    // pass tries once more.
    void readFailed(RecordKind kind);
    // A read that stays raised while on the line (the schedule's download, which goes on
    // where it stopped): a raise after the `fresh` beginRead that started it asks for a
    // newer copy, so finishRead keeps the bit for the next pass; otherwise the read is on
    // its way until delivered.
    void beginRead(RecordKind kind, bool fresh);
    void finishRead(RecordKind kind);
    // Window's thread: what the link handed over for this read is in the window's copy.
    void delivered(RecordKind kind);

    // ---- The link's idle wait ----
    // How many raises there were so far, a read delivered counting as one (it may be
    // what a poll standing aside waits for); with waitForRaise, none is missed.
    uint64_t raises();
    // Waits up to `timeout` for a raise after `seen` was read, or until stop() holds
    // (checked under StateLock; whoever makes it true calls wakeWaiters()).
    void waitForRaise(uint64_t seen, std::chrono::milliseconds timeout, const std::function<bool()>& stop);
    void wakeWaiters();

    // ---- The link's copies (link thread; each holds StateLock throughout) ----
    // The copy the last raise took into the buffer, clearing servedBit; false (nothing
    // changed) when the bit is no longer raised.
    bool takeCopy(RecordKind kind, TransferBuffer& b, uint32_t servedBit);
    // The first line that is marked and read goes into the buffer from its copy, and
    // true. Marked lines not read yet wait for their download. False clears rqSetSchedule.
    bool pickScheduleRow(TransferBuffer& b);
    // A read on its way to the window: its bytes, for what the link needs of it before
    // the window has stored it (the schedule's line count).
    void handingOver(RecordKind kind, const TransferBuffer& b);
    // The schedule's line count: the one of the Info read on its way to the window, else
    // Info.RowCount as the window holds it.
    int rowCount();

    // ---- Stores (window's thread; each holds StateLock throughout) ----
    // A read arrived: into the window's copy and delivered, unless a write of the record
    // is pending (the user's edit is newer and is still to be sent). False: dropped.
    bool store(RecordKind kind, const TransferBuffer& b);
    // Stores a downloaded line and marks it read, unless the user changed the line
    // since (its upload mark is set): that edit is newer and is still to be sent.
    void storeScheduleRow(const TransferBuffer& b);

    // Sizes the schedule and the marks (new rows zero).
    void resizeSchedule(int rows);
    // Under StateLock: the schedule sized to Info.RowCount.
    static void fitScheduleLocked(DeviceState& s);

    // SetInfo masks, applied to the transfer buffer only: the two groups the
    // served request does not mean to change are marked "not to be set".
    static void applySetInfoMask(TransferBuffer& b, uint32_t servedBit);

    // ---- The user's writes while the device is away ----
    // The connection to `device` is lost or not made yet: every request ends except the
    // user's writes, which are held for that device. Their schedule lines keep their
    // marks, so no download overwrites them meanwhile; a marked line always holds
    // rqSetSchedule. Writes already held stay held for the device they were meant for.
    void holdWrites(const std::string& device);
    struct HeldWrites {
        uint32_t bits = 0;
        std::vector<int> lines; // schedule lines marked for upload
        std::string device;     // the device they were meant for; empty: none held
    };
    HeldWrites heldWrites();
    // The device they were meant for answers: they are raised again together with
    // `reads`, which the record reads must not overwrite (a read waits for its write).
    void releaseWrites(uint32_t reads);
    // Another device answers: the held writes and their lines' marks are forgotten and
    // `reads` raised; returns what was not sent.
    HeldWrites dropWrites(uint32_t reads);

    // ---- What the device holds, as the tool last knew it ----
    // Its last read (store, storeScheduleRow) or acknowledged write. After a reconnect
    // nothing counts as known until the record or line has been read again; the first
    // read of the settings (configuration records and lines) is compared with what was
    // known, so a device changed while away can be named.
    // Link thread, on (re)connecting to the application.
    void awaitReads();
    // Window's thread: the device acknowledged the record's write (what `b` carried), or
    // the line's. Info's writes set parts of it only; the poll reads it anyway.
    void deviceTook(RecordKind kind, const TransferBuffer& b);
    void deviceTookLine(const TransferBuffer& b);
    // Window's thread: a write of the record was given up; it is not known until read again.
    void deviceRefused(RecordKind kind);
    // Whether the record (line >= 0: the line) holds what the device holds as far as the
    // tool knows: read, and read again since a reconnect.
    bool known(RecordKind kind, int line = -1);
    // Settings records (a bit per RecordKind) and lines whose first read after a reconnect
    // differed from what was known; taken once.
    struct ChangedWhileAway {
        uint32_t records = 0;
        std::vector<int> lines;
        bool empty() const { return !records && lines.empty(); }
    };
    ChangedWhileAway takeChangedWhileAway();

    // ---- The writes an action raises ----
    // Window's thread: every user write raised (record write bits and marked lines)
    // between watchWrites() and watchedWrites() is collected, so an undo knows what to
    // wait for.
    struct Writes {
        uint32_t bits = 0;
        std::vector<int> lines;
        bool empty() const { return !bits && lines.empty(); }
    };
    void watchWrites();
    Writes watchedWrites();

    // The "Now" action's clock fields; raises nothing.
    struct ClockValue {
        int year, month, day, hour, minute, second, millisecond;
    };
    void setClock(const ClockValue& c);

private:
    void raiseLocked(uint32_t bits);
    void copyWritesLocked(uint32_t bits);
    bool deliveredLocked(RecordKind kind);
    void resizeScheduleLocked(int rows);

    uint32_t requests_ = 0;        // guarded by StateLock
    uint32_t onItsWay_ = 0;        // guarded by StateLock
    uint64_t raises_ = 0;          // guarded by StateLock
    uint32_t raisedSinceRead_ = 0; // guarded by StateLock
    uint32_t recordsRead_ = 0;     // guarded by StateLock
    // By RecordKind (guarded by StateLock): raises_ when the link took the read on its
    // way, and that number for the last one delivered.
    std::array<uint64_t, kRecordKindCount> takenAt_{}, deliveredFrom_{};
    std::condition_variable raised_;
    struct KeptCopy { // guarded by StateLock
        bool kept = false;
        uint8_t bytes[sizeof(TransferBuffer::Payload)] = {};
    };
    std::array<KeptCopy, kRecordKindCount> copies_{};   // by RecordKind: the last raised write
    std::array<KeptCopy, kRecordKindCount> arriving_{}; // by RecordKind: the last read handed over
    std::vector<TScheduleRow> lineCopies_;              // guarded by StateLock: the last marks
    uint32_t held_ = 0;                                 // guarded by StateLock
    std::string heldFor_;                               // guarded by StateLock

    // What the device held when last read or acknowledged (guarded by StateLock).
    void deviceSentLocked(RecordKind kind, const uint8_t* bytes, int line);
    std::array<std::array<uint8_t, sizeof(TransferBuffer::Payload)>, kRecordKindCount> known_{};
    std::vector<TScheduleRow> knownLines_;
    uint32_t stale_ = 0;              // records not read again since a reconnect
    std::vector<uint8_t> staleLines_; // likewise, per line
    ChangedWhileAway away_;
    bool watching_ = false;
    Writes watched_;
};

} // namespace quenda
