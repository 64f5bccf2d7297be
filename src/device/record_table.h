// Each record's row, written once: its name and field table, its commands and size on the
// wire, the requests that move it, and where the window keeps it; then the order in which
// the link serves requests. The link walks the service order; DeviceState, LinkHost, the
// files, the binding and the undo history reach records through the rows, so adding a
// record is its struct and field table (records.h), its row and service rows here, its
// command codes and request bits, and its member of DeviceState.
#pragma once

#include "device/device_codes.h"
#include "device/device_state.h"
#include "device/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace quenda {

// The window's copy of a record: a member of DeviceState.
struct RecordCopy {
    void* (*at)(DeviceState&) = nullptr;
    std::size_t size = 0;
};

namespace detail {
template <class T> struct MemberType;
template <class R> struct MemberType<R DeviceState::*> { using type = R; };
template <auto Member> void* memberOf(DeviceState& s) {
    return &(s.*Member);
}
} // namespace detail

template <auto Member>
inline constexpr RecordCopy keptIn{&detail::memberOf<Member>,
                                   sizeof(typename detail::MemberType<decltype(Member)>::type)};

struct RecordRow {
    RecordKind kind;
    std::string_view name;             // the struct's name, in logs and tests
    std::span<const FieldDesc> fields; // the field table beside the struct, in layout order
    uint16_t size;                     // payload bytes on the wire
    bool lineIndex = false;            // the fields follow a line's index byte on the wire
    uint8_t get = 0;                   // read command; 0: none
    const char* getName = nullptr;     // the commands' names in debug mode
    uint8_t set = 0;                   // write command; 0: none
    const char* setName = nullptr;
    uint32_t readBit = 0;
    // Each bit sends the record (Info: each sends its own group of fields). While one is
    // raised the record is not read, and a reply already on its way is not stored: the
    // user's newer edit wins.
    uint32_t writeBits = 0;
    // The window's copy of the whole record (a member of DeviceState); none for the
    // schedule's lines, which DeviceState keeps with their marks.
    RecordCopy copy{};
    // Marks the fields a served write bit does not mean to set (in the transfer buffer).
    void (*sendMask)(TransferBuffer&, uint32_t servedBit) = nullptr;
    // Run under StateLock after a stored read.
    void (*stored)(DeviceState&) = nullptr;
    // Written while the user drags: a due poll waits for the moment just after such a
    // write.
    bool quickEdits = false;
    const char* readStatus = nullptr; // status text key shown before the read
    bool reportDone = false;          // "Done" after the read, whether it succeeded or not
};

inline constexpr RecordRow kRecordTable[] = {
    {.kind = RecordKind::DeviceId,
     .name = "TDeviceId",
     .fields = kDeviceIdFields,
     .size = sizeof(TDeviceId),
     .get = Cmd::GetDevice,
     .getName = "GetDevice"},
    {.kind = RecordKind::Info,
     .name = "TInfo",
     .fields = kInfoFields,
     .size = sizeof(TInfo),
     .get = Cmd::GetInfo,
     .getName = "GetInfo",
     .set = Cmd::SetInfo,
     .setName = "SetInfo",
     .readBit = rqGetInfo,
     .writeBits = rqSetTime | rqSetChannels | rqSetRow,
     .copy = keptIn<&DeviceState::Info>,
     .sendMask = &DeviceState::applySetInfoMask,
     .stored = &DeviceState::fitScheduleLocked, // RowCount is the schedule's length
     .quickEdits = true},
    {.kind = RecordKind::Config,
     .name = "TConfig",
     .fields = kConfigFields,
     .size = sizeof(TConfig),
     .get = Cmd::GetConfig,
     .getName = "GetConfig",
     .set = Cmd::SetConfig,
     .setName = "SetConfig",
     .readBit = rqGetConfig,
     .writeBits = rqSetConfig,
     .copy = keptIn<&DeviceState::Config>},
    // Lines travel one by one with their index first; DeviceState keeps them with marks.
    {.kind = RecordKind::ScheduleRow,
     .name = "TScheduleRow",
     .fields = kScheduleRowFields,
     .size = sizeof(TScheduleWire),
     .lineIndex = true,
     .get = Cmd::GetSchedule,
     .getName = "GetSchedule",
     .set = Cmd::SetSchedule,
     .setName = "SetSchedule",
     .readBit = rqGetSchedule,
     .writeBits = rqSetSchedule},
    {.kind = RecordKind::Expert,
     .name = "TExpert",
     .fields = kExpertFields,
     .size = sizeof(TExpert),
     .get = Cmd::GetExpert,
     .getName = "GetExpert",
     .set = Cmd::SetExpert,
     .setName = "SetExpert",
     .readBit = rqGetExpert,
     .writeBits = rqSetExpert,
     .copy = keptIn<&DeviceState::Expert>},
    {.kind = RecordKind::ExpertWeather,
     .name = "TExpertWeather",
     .fields = kExpertWeatherFields,
     .size = sizeof(TExpertWeather),
     .get = Cmd::GetExpertWeather,
     .getName = "GetExpertWeather",
     .set = Cmd::SetExpertWeather,
     .setName = "SetExpertWeather",
     .readBit = rqGetExpertWeather,
     .writeBits = rqSetExpertWeather,
     .copy = keptIn<&DeviceState::ExpertWeather>},
    {.kind = RecordKind::Chart,
     .name = "TChart",
     .fields = kChartFields,
     .size = sizeof(TChart),
     .get = Cmd::GetChart,
     .getName = "GetChart",
     .readBit = rqGetChart,
     .copy = keptIn<&DeviceState::Chart>,
     .readStatus = "ReadingChart",
     .reportDone = true},
    {.kind = RecordKind::Health,
     .name = "THealth",
     .fields = kHealthFields,
     .size = sizeof(THealth),
     .get = Cmd::GetHealth,
     .getName = "GetHealth",
     .readBit = rqGetHealth,
     .copy = keptIn<&DeviceState::Health>,
     .reportDone = true},
    // The bootloader's records.
    {.kind = RecordKind::BootInfo,
     .name = "TBootInfo",
     .fields = kBootInfoFields,
     .size = sizeof(TBootInfo),
     .get = Cmd::BootGetInfo,
     .getName = "GetBootInfo"},
    {.kind = RecordKind::FirmwareBlock,
     .name = "TFirmwareBlock",
     .fields = kFirmwareBlockFields,
     .size = sizeof(TFirmwareBlock),
     .set = Cmd::BootWriteBlock,
     .setName = "WriteBlock"},
};

static_assert(std::size(kRecordTable) == kRecordKindCount, "one row per RecordKind");

constexpr const RecordRow& recordRow(RecordKind kind) {
    return kRecordTable[static_cast<std::size_t>(kind)];
}

// The window's copy of a record in `s`; nullptr for one it keeps no copy of.
inline void* recordIn(DeviceState& s, RecordKind kind) {
    const RecordCopy& copy = recordRow(kind).copy;
    return copy.at ? copy.at(s) : nullptr;
}
inline const void* recordIn(const DeviceState& s, RecordKind kind) {
    return recordIn(const_cast<DeviceState&>(s), kind); // only read through
}

// What a pass of the link can do with a raised request.
enum class Serve : uint8_t {
    Special,  // one byte to Cmd::Special
    Write,    // the window's copy out to the device
    Read,     // the device's record into the window's copy
    Upload,   // one marked schedule line out
    Download, // the schedule's lines in, going on where a download was cut short
    Firmware, // the bootloader's transfer, or the restart into it
};

struct ServiceRow {
    Serve what;
    RecordKind record = RecordKind::DeviceId; // Write, Read, Upload, Download
    uint32_t bit = 0;                         // Special, Firmware: the request served
    uint8_t special = 0;                      // Special: the function
    const char* name = nullptr;               // Special: the name in debug mode
    uint32_t raiseAfter = 0;                  // Special: requests raised as it goes out
    bool userWrite = false;                   // Special: the user's, held like a record's write
};

// Highest priority first: writes go ahead of reads of the same record.
inline constexpr ServiceRow kServiceOrder[] = {
    // The preset changes every record.
    {Serve::Special, {}, rqLoadReef, Special::LoadReef, "LoadReef", rqRefreshAll},
    {Serve::Write, RecordKind::Config},
    {Serve::Read, RecordKind::Config},
    {Serve::Write, RecordKind::Info},
    {Serve::Read, RecordKind::Info},
    {Serve::Write, RecordKind::Expert},
    {Serve::Read, RecordKind::Expert},
    {Serve::Upload, RecordKind::ScheduleRow},
    {Serve::Download, RecordKind::ScheduleRow},
    {Serve::Read, RecordKind::Chart},
    {Serve::Read, RecordKind::Health},
    {Serve::Write, RecordKind::ExpertWeather},
    {Serve::Read, RecordKind::ExpertWeather},
    {Serve::Special, {}, rqSaveEEPROM, Special::SaveEEPROM, "SaveEEPROM", 0, true},
    {Serve::Special, {}, rqToggleCloud, Special::ToggleCloud, "ToggleCloud"},
    {Serve::Special, {}, rqToggleStorm, Special::ToggleStorm, "ToggleStorm"},
    {Serve::Firmware, {}, rqFirmwareUpdate},
};

// The one "newest edit wins" rule: a read of `kind` is neither served nor stored while
// one of these is raised.
constexpr uint32_t readBlockers(RecordKind kind) {
    return recordRow(kind).writeBits;
}

namespace detail {
constexpr uint32_t userWrites() {
    uint32_t bits = 0;
    for (const RecordRow& r : kRecordTable)
        bits |= r.writeBits;
    for (const ServiceRow& s : kServiceOrder)
        if (s.userWrite) bits |= s.bit;
    return bits;
}
} // namespace detail
// What the user asked the device to take: every record's writes (schedule lines among
// them) and making the settings permanent. Held while the device is away, and a download
// lets them go first.
inline constexpr uint32_t rqUserWrites = detail::userWrites();

// The requests a row serves.
constexpr uint32_t servedBits(const ServiceRow& row) {
    const RecordRow& r = recordRow(row.record);
    switch (row.what) {
    case Serve::Write:
    case Serve::Upload:
        return r.writeBits;
    case Serve::Read:
    case Serve::Download:
        return r.readBit;
    case Serve::Special:
    case Serve::Firmware:
        return row.bit;
    }
    return 0;
}

// The request a row serves now, given the raised word and the reads whose replies are on
// their way to the window: a read waits while blocked or while its last reply has not
// been stored; a write of a record written in parts serves its lowest raised bit. 0: none.
constexpr uint32_t pendingBit(const ServiceRow& row, uint32_t raised, uint32_t onItsWay) {
    uint32_t bits = raised & servedBits(row);
    // A download, which goes in pieces, lets every write go first, those served after it too.
    const uint32_t blockers = readBlockers(row.record) | (row.what == Serve::Download ? rqUserWrites : 0);
    if (row.what == Serve::Read || row.what == Serve::Download)
        bits = (raised & blockers) ? 0 : bits & ~onItsWay;
    return bits & (~bits + 1); // the lowest
}

namespace detail {
constexpr bool tableInKindOrder() {
    for (std::size_t i = 0; i < kRecordKindCount; ++i)
        if (static_cast<std::size_t>(kRecordTable[i].kind) != i) return false;
    return true;
}
constexpr bool copiesMatchSizes() {
    for (const RecordRow& r : kRecordTable)
        if (r.copy.size && r.copy.size != r.size) return false; // size 0: no copy
    return true;
}
// A field table covers its record exactly: fields in order, no overlap, no gap, up to
// the wire size (the struct's size in each row) less a line's index; and each field's
// range lies within what its width holds.
constexpr bool fieldsCoverRecords() {
    for (const RecordRow& r : kRecordTable) {
        std::size_t next = 0;
        for (const FieldDesc& f : r.fields) {
            if (f.offset != next) return false;
            if (f.lo > f.hi || f.lo < kindMin(f.kind) || f.hi > kindMax(f.kind)) return false;
            next += static_cast<std::size_t>(f.size());
        }
        if (next + (r.lineIndex ? sizeof(TScheduleWire::Index) : 0) != r.size) return false;
    }
    return true;
}
constexpr bool fitsTransferBuffer() {
    for (const RecordRow& r : kRecordTable)
        if (r.size > sizeof(TransferBuffer::Payload)) return false;
    return true;
}
// Every request bit is served by exactly one row, and none is left out below the highest,
// so no request is raised for nothing.
constexpr bool eachRequestServedOnce() {
    uint32_t seen = 0;
    for (const ServiceRow& s : kServiceOrder) {
        const uint32_t bits = servedBits(s);
        if (!bits || (seen & bits)) return false;
        seen |= bits;
    }
    return (seen & (seen + 1)) == 0 && (seen & rqToggleStorm);
}
} // namespace detail
static_assert(detail::tableInKindOrder(), "kRecordTable is indexed by RecordKind");
static_assert(detail::copiesMatchSizes(), "a record's wire size differs from the window's copy");
static_assert(detail::fieldsCoverRecords(), "a field table does not cover its record");
static_assert(detail::fitsTransferBuffer());
static_assert(detail::eachRequestServedOnce());

} // namespace quenda
