/*
 * Holds the device records shared by the window and the link thread, each access under StateLock.
 * Pending work is a word of request bits: raises set them, bump a counter and wake waiters, and
 * the link clears a bit when it serves it. Reads land through the store functions, which keep the
 * user's copy while a write of the same record is pending. Writes go out through the load
 * functions, which clear the write bit. Schedule lines carry upload and read marks, and only lines
 * that are both marked and read are sent.
 */
#include "link/device_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenda {

namespace {
template <class R> void copyIn(R& rec, const TransferBuffer& b) {
    std::memcpy(&rec, b.Payload, sizeof(R));
}
template <class R> void copyOut(const R& rec, TransferBuffer& b) {
    std::memcpy(b.Payload, &rec, sizeof(R));
}
// Every record copied through a payload must fit in it; these sizes are checked at compile time.
static_assert(sizeof(TransferBuffer::Payload) >= sizeof(TExpertWeather) &&
              sizeof(TransferBuffer::Payload) >= sizeof(TChart) &&
              sizeof(TransferBuffer::Payload) >= sizeof(TFirmwareBlock));
} // namespace

DeviceState::DeviceState() = default;

// Caller holds StateLock. raisedSinceRead_ lets finishRead see a raise that came after beginRead,
// and raises_ lets waiters tell a new raise from the value they saw.
void DeviceState::raiseLocked(uint32_t bits) {
    requests_ |= bits;
    raisedSinceRead_ |= bits;
    ++raises_;
}

void DeviceState::raise(uint32_t bits) {
    {
        std::lock_guard g(StateLock);
        raiseLocked(bits);
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    raised_.notify_all();
}

void DeviceState::raiseFromWindow(uint32_t bits) {
    {
        std::lock_guard g(StateLock);
        // A write of time, channels or row snapshots Info as it is at the edit; takeInfoCopy later
        // sends that snapshot, not whatever a read stores meanwhile.
        if (bits & (rqSetTime | rqSetChannels | rqSetRow)) {
            infoCopy_ = Info;
            infoCopied_ = true;
        }
        raiseLocked(bits);
    }
    raised_.notify_all();
}

// Replaces the whole word, so bits missing from `word` are dropped, yet it still counts as a raise
// for waiters.
void DeviceState::assignRequests(uint32_t word) {
    {
        std::lock_guard g(StateLock);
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

void DeviceState::waitForRaise(uint64_t seen, std::chrono::milliseconds timeout,
                               const std::function<bool()>& stop) {
    std::unique_lock lock(StateLock);
    // Returns on a new raise, on stop() or on timeout; the predicate is rechecked after spurious
    // wakeups.
    raised_.wait_for(lock, timeout, [&] { return raises_ != seen || stop(); });
}

void DeviceState::wakeWaiters() {
    { std::lock_guard g(StateLock); } // a waiter between its check and its sleep cannot miss this
    raised_.notify_all();
}

bool DeviceState::takeInfoCopy(TransferBuffer& b, uint32_t servedBit) {
    std::lock_guard g(StateLock);
    // Needs both a snapshot and the served bit pending; otherwise the caller falls back to another
    // source.
    if (!infoCopied_ || !(requests_ & servedBit)) return false;
    requests_ &= ~servedBit;
    copyOut(infoCopy_, b);
    return true;
}
void DeviceState::clearRequests(uint32_t bits) {
    std::lock_guard g(StateLock);
    requests_ &= ~bits;
}
void DeviceState::beginRead(uint32_t bit) {
    std::lock_guard g(StateLock);
    raisedSinceRead_ &= ~bit;
}
void DeviceState::finishRead(uint32_t bit) {
    std::lock_guard g(StateLock);
    // Clears the bit only if nobody raised it after beginRead. Example: beginRead(b), then the
    // window raises b again, so raisedSinceRead_ holds b and requests_ keeps b for another read.
    requests_ &= ~(bit & ~raisedSinceRead_);
}
bool DeviceState::isRaised(uint32_t bits) {
    std::lock_guard g(StateLock);
    return (requests_ & bits) != 0;
}
uint32_t DeviceState::requests() {
    std::lock_guard g(StateLock);
    return requests_;
}

void DeviceState::markRowsForUpload(int first, int last) {
    {
        std::lock_guard g(StateLock);
        const int n = static_cast<int>(UploadMarks.size());
        // Clamped to the existing marks: with 10 rows, (-3, 99) marks rows 0..9. An empty range
        // marks nothing but still raises rqSetSchedule.
        first = std::max(first, 0);
        last = std::min(last, n - 1);
        for (int i = first; i <= last; ++i)
            UploadMarks[static_cast<std::size_t>(i)] = 1;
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

void DeviceState::forgetRow(int row) {
    std::lock_guard g(StateLock);
    if (row >= 0 && row < static_cast<int>(ReadMarks.size())) {
        ReadMarks[static_cast<std::size_t>(row)] = 0;
        UploadMarks[static_cast<std::size_t>(row)] = 0;
    }
    // The schedule read is raised even for a row outside the schedule.
    raiseLocked(rqGetSchedule);
}

// The link clears a read's bit when the reply arrives, before the record reaches the
// window; a read raised again in between (Refresh) must stay raised here.
void DeviceState::storeInfo(const TransferBuffer& b) {
    std::lock_guard g(StateLock);
    // The counter never goes below 0, even for a reply nobody announced.
    if (infoOnItsWay_ > 0) --infoOnItsWay_;
    if (requests_ & (rqSetTime | rqSetChannels | rqSetRow)) return; // the user's newer edit wins
    copyIn(Info, b);
    infoCopied_ = false; // a later retry of a write loads the record as it is now
    // Rows past the new count are dropped; added rows start unmarked and unread.
    resizeScheduleLocked(Info.RowCount);
}

void DeviceState::infoOnItsWay() {
    std::lock_guard g(StateLock);
    ++infoOnItsWay_;
}

bool DeviceState::settledRowCount(int& rows) {
    std::lock_guard g(StateLock);
    // While an Info reply is announced but not stored, the row count may still change, so none is
    // given.
    if (infoOnItsWay_ > 0) return false;
    rows = Info.RowCount;
    return true;
}

void DeviceState::loadInfo(TransferBuffer& b, uint32_t servedBit) {
    std::lock_guard g(StateLock);
    requests_ &= ~servedBit;
    copyOut(Info, b);
}

// A read is served; while a write of the same record is pending, the user's copy is
// newer and stays.
template <class R> void DeviceState::storeRecord(R& rec, const TransferBuffer& b, uint32_t writeBit) {
    std::lock_guard g(StateLock);
    if (!(requests_ & writeBit)) copyIn(rec, b);
}
template <class R> void DeviceState::loadRecord(const R& rec, TransferBuffer& b, uint32_t writeBit) {
    std::lock_guard g(StateLock);
    requests_ &= ~writeBit;
    copyOut(rec, b);
}

void DeviceState::storeConfig(const TransferBuffer& b) {
    storeRecord(Config, b, rqSetConfig);
}
void DeviceState::loadConfig(TransferBuffer& b) {
    loadRecord(Config, b, rqSetConfig);
}
void DeviceState::storeExpert(const TransferBuffer& b) {
    storeRecord(Expert, b, rqSetExpert);
}
void DeviceState::loadExpert(TransferBuffer& b) {
    loadRecord(Expert, b, rqSetExpert);
}
void DeviceState::storeExpertWeather(const TransferBuffer& b) {
    storeRecord(ExpertWeather, b, rqSetExpertWeather);
}
void DeviceState::loadExpertWeather(TransferBuffer& b) {
    loadRecord(ExpertWeather, b, rqSetExpertWeather);
}
void DeviceState::storeChart(const TransferBuffer& b) {
    // With writeBit 0 the store is never held back; nothing here writes chart or health.
    storeRecord(Chart, b, 0);
}
void DeviceState::storeHealth(const TransferBuffer& b) {
    storeRecord(Health, b, 0);
}

void DeviceState::storeScheduleRow(const TransferBuffer& b) {
    std::lock_guard g(StateLock);
    // Byte 0 is the row index read as signed; a negative or out-of-range index is ignored, and the
    // row follows from byte 1.
    const int index = static_cast<int8_t>(b.Payload[0]);
    if (index < 0 || index >= static_cast<int>(Schedule.size())) return;
    const auto i = static_cast<std::size_t>(index);
    // A marked line that was never read has no edit worth keeping: its other fields
    // were never known, so the device's line wins.
    if (UploadMarks[i] && ReadMarks[i]) return;
    // A marked but unread line loses its mark, so it is never uploaded over the device's line.
    UploadMarks[i] = 0;
    std::memcpy(&Schedule[i], b.Payload + 1, sizeof(TScheduleRow));
    ReadMarks[i] = 1;
}

bool DeviceState::pickScheduleRow(TransferBuffer& b) {
    std::lock_guard g(StateLock);
    // Bounded by all three sizes. Each call sends at most the first line that is both marked and
    // read, and rqSetSchedule is cleared only once none is left.
    const std::size_t n = std::min<std::size_t>({Info.RowCount, UploadMarks.size(), Schedule.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (!UploadMarks[i] || !ReadMarks[i]) continue;
        UploadMarks[i] = 0;
        b.Payload[0] = static_cast<uint8_t>(i);
        std::memcpy(b.Payload + 1, &Schedule[i], sizeof(TScheduleRow));
        return true;
    }
    requests_ &= ~uint32_t(rqSetSchedule);
    return false;
}

void DeviceState::resizeSchedule(int rows) {
    std::lock_guard g(StateLock);
    resizeScheduleLocked(rows);
}

void DeviceState::resizeScheduleLocked(int rows) {
    // A negative row count gives an empty schedule.
    const auto n = static_cast<std::size_t>(std::max(rows, 0));
    Schedule.resize(n, TScheduleRow{});
    UploadMarks.resize(n, 0);
    ReadMarks.resize(n, 0);
}

void DeviceState::applySetInfoMask(TransferBuffer& b, uint32_t servedBit) {
    TInfo info;
    std::memcpy(&info, b.Payload, sizeof info);
    // Of minute, channels and current row, only the field that belongs to servedBit keeps its
    // value; the others are set to all-ones markers (-1 or 0xFF bytes).
    if (servedBit != rqSetTime) info.Minute = -1;
    // Bytes, not elements: the packed array's elements are not aligned for int16_t.
    if (servedBit != rqSetChannels) std::memset(info.Channel, 0xFF, sizeof info.Channel);
    if (servedBit != rqSetRow) info.CurrentRow = -1;
    std::memcpy(b.Payload, &info, sizeof info);
}

void DeviceState::setClock(const ClockValue& c) {
    Info.Day = static_cast<int8_t>(c.day);
    Info.Month = static_cast<int8_t>(c.month);
    // The year is stored as an offset from 2000 in a signed byte, for example 2031 gives 31.
    Info.Year = static_cast<int8_t>(c.year - 2000);
    Info.Hour = static_cast<int8_t>(c.hour);
    Info.Minute = static_cast<int8_t>(c.minute);
    Info.Second = static_cast<int8_t>(c.second);
    // 995..999 ms would round to 100, which no clock shows.
    Info.Centisecond = static_cast<int8_t>(std::min(99L, std::lround(c.millisecond * 0.1)));
    Info.ClockSpare = 0;
}

} // namespace quenda
