/*
 * Holds the device's records, the schedule and the request word under StateLock, and lets the
 * program's threads and the link thread hand work to each other through it. Callers raise request
 * bits with raise(), raiseAgain() or assignRequests(), which count each raise in raises_ and wake
 * the raised_ condition. The link takes work with nextService(), takes payloads with takeCopy() or
 * pickScheduleRow(), and reports replies through store(), storeScheduleRow() and delivered().
 * takenAt_ and deliveredFrom_ let readSince() tell whether a stored reply was requested after a
 * given raise. known_, stale_ and away_ keep the device's last known bytes, so changes made on the
 * device while the link was away can be listed; holdWrites() parks pending user writes until they
 * are released or dropped.
 */
#include "device/device_state.h"

#include "device/record_table.h"

#include <cassert>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace quenda {

DeviceState::DeviceState() = default;

// Adds the bits to the pending requests and to raisedSinceRead_, and counts one raise; while
// watching, only user-write bits are also collected for watchedWrites().
void DeviceState::raiseLocked(uint32_t bits) {
    if (watching_) watched_.bits |= bits & rqUserWrites;
    requests_ |= bits;
    raisedSinceRead_ |= bits;
    ++raises_;
}

// The window writes its records without the lock, but only on its own thread, which is
// also the one raising: the copy taken here is the edit as the window made it.
void DeviceState::copyWritesLocked(uint32_t bits) {
    // Only rows with a copy accessor whose write bits are in `bits` are snapshotted, so takeCopy()
    // later sends the record as it was at this raise, not any edit made afterwards.
    for (const RecordRow& r : kRecordTable) {
        if (!r.copy.at || !(bits & r.writeBits)) continue;
        KeptCopy& c = copies_[static_cast<std::size_t>(r.kind)];
        std::memcpy(c.bytes, r.copy.at(*this), r.size);
        c.kept = true;
    }
}

// The returned number is raises_ after this raise; a read that nextService() takes from now on
// gets a takenAt_ at least that large, which readSince() compares against.
uint64_t DeviceState::raise(uint32_t bits) {
    uint64_t number = 0;
    {
        std::lock_guard g(StateLock);
        copyWritesLocked(bits);
        raiseLocked(bits);
        number = raises_;
    }
    raised_.notify_all();
    return number;
}

// Makes no new copy, so a retried write sends the copy kept by the earlier raise().
void DeviceState::raiseAgain(uint32_t bits) {
    {
        std::lock_guard g(StateLock);
        raiseLocked(bits);
    }
    raised_.notify_all();
}

// Replaces the whole request word instead of adding to it: any pending bit not in `word` is
// dropped.
void DeviceState::assignRequests(uint32_t word) {
    {
        std::lock_guard g(StateLock);
        copyWritesLocked(word);
        requests_ = word;
        raisedSinceRead_ |= word;
        ++raises_;
    }
    raised_.notify_all();
}

uint64_t DeviceState::raises() {
    std::lock_guard g(StateLock);
    return raises_;
}

// Callers read raises() first and pass it as `seen`, so a raise that lands before the wait starts
// still ends it at once.
void DeviceState::waitForRaise(uint64_t seen, std::chrono::milliseconds timeout,
                               const std::function<bool()>& stop) {
    std::unique_lock lock(StateLock);
    raised_.wait_for(lock, timeout, [&] { return raises_ != seen || stop(); });
}

void DeviceState::wakeWaiters() {
    { std::lock_guard g(StateLock); } // a waiter between its check and its sleep cannot miss this
    raised_.notify_all();
}

// Serving clears the bit before copying; false means the write was no longer pending, and the link
// then has nothing to send.
bool DeviceState::takeCopy(RecordKind kind, TransferBuffer& b, uint32_t servedBit) {
    std::lock_guard g(StateLock);
    if (!(requests_ & servedBit)) return false;
    requests_ &= ~servedBit;
    const KeptCopy& c = copies_[static_cast<std::size_t>(kind)];
    // Every write bit is raised by raise() (which copies) or raised again after one.
    assert(c.kept);
    if (!c.kept) return false;
    std::memcpy(b.Payload, c.bytes, recordRow(kind).size);
    return true;
}

// Sends the first line that is both marked for upload and read, with the line index in payload
// byte 0 and the line's copy after it, one line per call; once none qualify, the schedule write
// bit is cleared and false is returned, leaving marked but unread lines unsent.
bool DeviceState::pickScheduleRow(TransferBuffer& b) {
    std::lock_guard g(StateLock);
    const std::size_t n = std::min<std::size_t>({Info.RowCount, UploadMarks.size(), lineCopies_.size()});
    assert(ReadMarks.size() == UploadMarks.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!UploadMarks[i] || !ReadMarks[i]) continue;
        UploadMarks[i] = 0;
        b.Payload[0] = static_cast<uint8_t>(i);
        std::memcpy(b.Payload + 1, &lineCopies_[i], sizeof(TScheduleRow));
        return true;
    }
    requests_ &= ~uint32_t(rqSetSchedule);
    return false;
}

// Keeps the payload of a record still on its way, so rowCount() can use an Info before store() has
// taken it.
void DeviceState::handingOver(RecordKind kind, const TransferBuffer& b) {
    std::lock_guard g(StateLock);
    KeptCopy& c = arriving_[static_cast<std::size_t>(kind)];
    std::memcpy(c.bytes, b.Payload, recordRow(kind).size);
    c.kept = true;
}

// While an Info read is on its way and its payload has been handed over, that Info's row count
// wins over the stored one.
int DeviceState::rowCount() {
    std::lock_guard g(StateLock);
    const KeptCopy& info = arriving_[static_cast<std::size_t>(RecordKind::Info)];
    if ((onItsWay_ & recordRow(RecordKind::Info).readBit) && info.kept) {
        TInfo arriving;
        std::memcpy(&arriving, info.bytes, sizeof arriving);
        return arriving.RowCount;
    }
    return Info.RowCount;
}

void DeviceState::clearRequests(uint32_t bits) {
    std::lock_guard g(StateLock);
    requests_ &= ~bits;
}
bool DeviceState::isRaised(uint32_t bits) {
    std::lock_guard g(StateLock);
    return (requests_ & bits) != 0;
}
uint32_t DeviceState::requests() {
    std::lock_guard g(StateLock);
    return requests_;
}
// True only when none of the given read bits are pending or on their way.
bool DeviceState::readsStored(uint32_t readBits) {
    std::lock_guard g(StateLock);
    return !((requests_ | onItsWay_) & readBits);
}
bool DeviceState::nothingPending() {
    std::lock_guard g(StateLock);
    return !requests_ && !onItsWay_;
}
bool DeviceState::readSince(RecordKind kind, uint64_t raise) {
    std::lock_guard g(StateLock);
    return deliveredFrom_[static_cast<std::size_t>(kind)] >= raise;
}

// Walks kServiceOrder and returns the first row with a pending bit, or an empty Service; a read
// moves from pending to on its way and is stamped with the current raise count, while a write
// keeps its bit until takeCopy() or pickScheduleRow() serves it.
DeviceState::Service DeviceState::nextService() {
    std::lock_guard g(StateLock);
    for (const ServiceRow& row : kServiceOrder) {
        const uint32_t bit = pendingBit(row, requests_, onItsWay_);
        if (!bit) continue;
        if (row.what == Serve::Read) {
            requests_ &= ~bit;
            onItsWay_ |= bit;
            takenAt_[static_cast<std::size_t>(row.record)] = raises_;
        }
        return {&row, bit};
    }
    return {};
}
// A failed read is no longer on its way and is raised again, so it is asked for later.
void DeviceState::readFailed(RecordKind kind) {
    const uint32_t bit = recordRow(kind).readBit;
    {
        std::lock_guard g(StateLock);
        onItsWay_ &= ~bit;
        raiseLocked(bit);
    }
    raised_.notify_all();
}
// A fresh read clears its raised-since-read bit and is stamped with the current raise count.
void DeviceState::beginRead(RecordKind kind, bool fresh) {
    std::lock_guard g(StateLock);
    if (!fresh) return;
    raisedSinceRead_ &= ~recordRow(kind).readBit;
    takenAt_[static_cast<std::size_t>(kind)] = raises_;
}
// A raise that arrived after beginRead() leaves the request pending, so the record is read once
// more.
void DeviceState::finishRead(RecordKind kind) {
    const uint32_t bit = recordRow(kind).readBit;
    std::lock_guard g(StateLock);
    if (raisedSinceRead_ & bit) return;
    requests_ &= ~bit;
    onItsWay_ |= bit;
}
void DeviceState::delivered(RecordKind kind) {
    bool wake = false;
    {
        std::lock_guard g(StateLock);
        wake = deliveredLocked(kind);
    }
    if (wake) raised_.notify_all();
}

// A read raised again while its reply was on its way is due from now on, and a poll
// standing aside for the reply may go: either wakes the link as a raise does.
bool DeviceState::deliveredLocked(RecordKind kind) {
    const uint32_t readBit = recordRow(kind).readBit;
    // Example: a read taken at raise 7 and delivered sets deliveredFrom_ to 7, so readSince(kind,
    // 7) holds and readSince(kind, 8) does not; a reply neither on its way nor requested counts no
    // raise and wakes nobody.
    const bool wasOnItsWay = (onItsWay_ & readBit) != 0;
    if (wasOnItsWay)
        deliveredFrom_[static_cast<std::size_t>(kind)] = takenAt_[static_cast<std::size_t>(kind)];
    onItsWay_ &= ~readBit;
    if (!wasOnItsWay && !(requests_ & readBit)) return false;
    ++raises_;
    return true;
}

void DeviceState::markRowsForUpload(int first, int last) {
    {
        std::lock_guard g(StateLock);
        const int n = static_cast<int>(std::min({UploadMarks.size(), lineCopies_.size(), Schedule.size()}));
        first = std::max(first, 0);
        last = std::min(last, n - 1);
        for (int i = first; i <= last; ++i) {
            const auto row = static_cast<std::size_t>(i);
            UploadMarks[row] = 1;
            lineCopies_[row] = Schedule[row];
            if (watching_) watched_.lines.push_back(i);
        }
        raiseLocked(rqSetSchedule);
    }
    raised_.notify_all();
}

// Takes no new copy: the line copy from markRowsForUpload() goes out again.
void DeviceState::markRowAgain(int row) {
    {
        std::lock_guard g(StateLock);
        if (row >= 0 && row < static_cast<int>(UploadMarks.size()))
            UploadMarks[static_cast<std::size_t>(row)] = 1;
        raiseLocked(rqSetSchedule);
    }
    raised_.notify_all();
}

bool DeviceState::isMarked(int row) {
    std::lock_guard g(StateLock);
    return row >= 0 && row < static_cast<int>(UploadMarks.size()) &&
           UploadMarks[static_cast<std::size_t>(row)];
}

bool DeviceState::isRead(int row) {
    std::lock_guard g(StateLock);
    return row >= 0 && row < static_cast<int>(ReadMarks.size()) && ReadMarks[static_cast<std::size_t>(row)];
}

bool DeviceState::allRead() {
    std::lock_guard g(StateLock);
    return std::all_of(ReadMarks.begin(), ReadMarks.end(), [](uint8_t m) { return m != 0; });
}

// Clearing the read mark makes the line count as unknown, and the schedule read is raised to fetch
// it anew.
void DeviceState::forgetRow(int row) {
    std::lock_guard g(StateLock);
    if (row >= 0 && row < static_cast<int>(ReadMarks.size())) {
        ReadMarks[static_cast<std::size_t>(row)] = 0;
        UploadMarks[static_cast<std::size_t>(row)] = 0;
    }
    raiseLocked(rqGetSchedule);
}

uint32_t DeviceState::recordsRead() {
    std::lock_guard g(StateLock);
    return recordsRead_;
}

// Forgets which records and lines were read, their staleness and the changes noted while away.
void DeviceState::forgetReads() {
    std::lock_guard g(StateLock);
    recordsRead_ = 0;
    std::fill(ReadMarks.begin(), ReadMarks.end(), 0);
    stale_ = 0;
    std::fill(staleLines_.begin(), staleLines_.end(), 0);
    away_ = {};
}

namespace {
// The settings a keeper sets; Info changes by itself (clock, levels, sensors).
bool isSetting(RecordKind kind) {
    return kind == RecordKind::Config || kind == RecordKind::Expert || kind == RecordKind::ExpertWeather;
}
uint32_t kindBit(RecordKind kind) {
    return uint32_t{1} << unsigned(kind);
}
} // namespace

// A negative line stands for a whole record: a stale setting whose bytes differ from the last
// known ones is noted as changed while away. A stale line that differs is noted once. Either way
// the bytes become the known copy and staleness ends; a line index beyond the known lines is
// ignored.
void DeviceState::deviceSentLocked(RecordKind kind, const uint8_t* bytes, int line) {
    if (line < 0) {
        auto& known = known_[static_cast<std::size_t>(kind)];
        const std::size_t size = recordRow(kind).size;
        if ((stale_ & kindBit(kind)) && isSetting(kind) && std::memcmp(known.data(), bytes, size) != 0)
            away_.records |= kindBit(kind);
        stale_ &= ~kindBit(kind);
        std::memcpy(known.data(), bytes, size);
        return;
    }
    const auto i = static_cast<std::size_t>(line);
    if (i >= knownLines_.size()) return;
    if (staleLines_[i] && std::memcmp(&knownLines_[i], bytes, sizeof(TScheduleRow)) != 0 &&
        std::find(away_.lines.begin(), away_.lines.end(), line) == away_.lines.end())
        away_.lines.push_back(line);
    staleLines_[i] = 0;
    std::memcpy(&knownLines_[i], bytes, sizeof(TScheduleRow));
}

// Everything read so far becomes stale, so the next arrival of each record and line is compared
// with what was known.
void DeviceState::awaitReads() {
    std::lock_guard g(StateLock);
    stale_ = recordsRead_;
    staleLines_ = ReadMarks;
    away_ = {};
}

// Bytes the device accepted become its known copy, so their next arrival is not taken for a change
// made while away; Info and rows without a copy accessor are skipped.
void DeviceState::deviceTook(RecordKind kind, const TransferBuffer& b) {
    if (kind == RecordKind::Info || !recordRow(kind).copy.at) return;
    std::lock_guard g(StateLock);
    std::memcpy(known_[static_cast<std::size_t>(kind)].data(), b.Payload, recordRow(kind).size);
    stale_ &= ~kindBit(kind);
}

void DeviceState::deviceTookLine(const TransferBuffer& b) {
    std::lock_guard g(StateLock);
    // The index is read as a signed byte, so values from 0x80 upwards become negative and are
    // ignored.
    const int index = static_cast<int8_t>(b.Payload[0]);
    if (index < 0 || index >= static_cast<int>(knownLines_.size())) return;
    std::memcpy(&knownLines_[static_cast<std::size_t>(index)], b.Payload + 1, sizeof(TScheduleRow));
    staleLines_[static_cast<std::size_t>(index)] = 0;
}

// A refused write leaves a record that was read stale, so its next arrival is compared again.
void DeviceState::deviceRefused(RecordKind kind) {
    std::lock_guard g(StateLock);
    stale_ |= recordsRead_ & kindBit(kind);
}

// A record or line counts as known when it was read and is not stale.
bool DeviceState::known(RecordKind kind, int line) {
    std::lock_guard g(StateLock);
    if (line < 0) return (recordsRead_ & ~stale_ & kindBit(kind)) != 0;
    const auto i = static_cast<std::size_t>(line);
    return i < ReadMarks.size() && ReadMarks[i] && !staleLines_[i];
}

DeviceState::ChangedWhileAway DeviceState::takeChangedWhileAway() {
    std::lock_guard g(StateLock);
    return std::exchange(away_, {});
}

void DeviceState::watchWrites() {
    std::lock_guard g(StateLock);
    watching_ = true;
    watched_ = {};
}

// Ends watching and returns the watched writes, with the lines sorted and each listed once.
DeviceState::Writes DeviceState::watchedWrites() {
    std::lock_guard g(StateLock);
    watching_ = false;
    Writes w = std::exchange(watched_, {});
    std::sort(w.lines.begin(), w.lines.end());
    w.lines.erase(std::unique(w.lines.begin(), w.lines.end()), w.lines.end());
    return w;
}

// The delivery is always counted and the device's bytes always become known, but the record itself
// is overwritten only when no request in readBlockers(kind) is pending, so a pending edit is not
// lost; the return value says whether it was stored.
bool DeviceState::store(RecordKind kind, const TransferBuffer& b) {
    const RecordRow& r = recordRow(kind);
    bool stored = false, wake = false;
    {
        std::lock_guard g(StateLock);
        wake = deliveredLocked(kind);
        if (r.copy.at) deviceSentLocked(kind, b.Payload, -1); // the device's, also when the user's edit wins
        if (r.copy.at && !(requests_ & readBlockers(kind))) {
            std::memcpy(r.copy.at(*this), b.Payload, r.size);
            recordsRead_ |= uint32_t{1} << unsigned(kind);
            if (r.stored) r.stored(*this);
            stored = true;
        }
    }
    if (wake) raised_.notify_all();
    return stored;
}

void DeviceState::storeScheduleRow(const TransferBuffer& b) {
    std::lock_guard g(StateLock);
    const int index = static_cast<int8_t>(b.Payload[0]);
    if (index < 0 || index >= static_cast<int>(Schedule.size())) return;
    const auto i = static_cast<std::size_t>(index);
    deviceSentLocked(RecordKind::ScheduleRow, b.Payload + 1, index);
    // A marked line that was never read has no edit worth keeping: its other fields
    // were never known, so the device's line wins.
    if (UploadMarks[i] && ReadMarks[i]) return;
    UploadMarks[i] = 0;
    std::memcpy(&Schedule[i], b.Payload + 1, sizeof(TScheduleRow));
    ReadMarks[i] = 1;
}

void DeviceState::resizeSchedule(int rows) {
    std::lock_guard g(StateLock);
    resizeScheduleLocked(rows);
}

// Sizes the schedule to the stored Info's row count; the caller already holds StateLock.
void DeviceState::fitScheduleLocked(DeviceState& s) {
    s.resizeScheduleLocked(s.Info.RowCount);
}

// Keeps all six per-line vectors the same length; a negative count gives none, and added lines
// start zeroed, unmarked and unread.
void DeviceState::resizeScheduleLocked(int rows) {
    const auto n = static_cast<std::size_t>(std::max(rows, 0));
    Schedule.resize(n, TScheduleRow{});
    lineCopies_.resize(n, TScheduleRow{});
    UploadMarks.resize(n, 0);
    ReadMarks.resize(n, 0);
    knownLines_.resize(n, TScheduleRow{});
    staleLines_.resize(n, 0);
}

// Only the part named by servedBit is kept: Minute and CurrentRow become -1 and the channel bytes
// 0xFF otherwise, so serving rqSetTime sends the time with the channels and row blanked.
void DeviceState::applySetInfoMask(TransferBuffer& b, uint32_t servedBit) {
    TInfo info;
    std::memcpy(&info, b.Payload, sizeof info);
    if (servedBit != rqSetTime) info.Minute = -1;
    // Bytes, not elements: the packed array's elements are not aligned for int16_t.
    if (servedBit != rqSetChannels) std::memset(info.Channel, 0xFF, sizeof info.Channel);
    if (servedBit != rqSetRow) info.CurrentRow = -1;
    std::memcpy(b.Payload, &info, sizeof info);
}

void DeviceState::setClock(const ClockValue& c) {
    Info.Day = static_cast<int8_t>(c.day);
    Info.Month = static_cast<int8_t>(c.month);
    // The year is kept as an offset from 2000, so 2031 is stored as 31.
    Info.Year = static_cast<int8_t>(c.year - 2000);
    Info.Hour = static_cast<int8_t>(c.hour);
    Info.Minute = static_cast<int8_t>(c.minute);
    Info.Second = static_cast<int8_t>(c.second);
    // 995..999 ms would round to 100, which no clock shows.
    Info.Centisecond = static_cast<int8_t>(std::min(99L, std::lround(c.millisecond * 0.1)));
    Info.ClockSpare = 0;
}

// Pending user writes, and the schedule write when any line is marked, move into held_; every
// pending request, reads included, is cleared. The device name is taken only when nothing was held
// before.
void DeviceState::holdWrites(const std::string& device) {
    std::lock_guard g(StateLock);
    uint32_t hold = requests_ & rqUserWrites;
    if (std::any_of(UploadMarks.begin(), UploadMarks.end(), [](uint8_t m) { return m != 0; }))
        hold |= rqSetSchedule;
    requests_ = 0;
    if (hold && !held_) heldFor_ = device;
    held_ |= hold;
}

DeviceState::HeldWrites DeviceState::heldWrites() {
    std::lock_guard g(StateLock);
    HeldWrites h{held_, {}, held_ ? heldFor_ : std::string()};
    if (held_ & rqSetSchedule)
        for (std::size_t i = 0; i < UploadMarks.size(); ++i)
            if (UploadMarks[i]) h.lines.push_back(int(i));
    return h;
}

void DeviceState::releaseWrites(uint32_t reads) {
    {
        std::lock_guard g(StateLock);
        // Held writes are raised again without new copies, so the copies kept at their first raise
        // go out.
        raiseLocked(reads | std::exchange(held_, 0));
        heldFor_.clear();
    }
    raised_.notify_all();
}

// Reports what was held, then discards it with every upload mark and raises only the given reads.
DeviceState::HeldWrites DeviceState::dropWrites(uint32_t reads) {
    HeldWrites dropped = heldWrites();
    {
        std::lock_guard g(StateLock);
        held_ = 0;
        heldFor_.clear();
        std::fill(UploadMarks.begin(), UploadMarks.end(), uint8_t(0));
        raiseLocked(reads);
    }
    raised_.notify_all();
    return dropped;
}

} // namespace quenda
