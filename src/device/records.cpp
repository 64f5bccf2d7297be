/*
 * Generic access to the packed records through their field tables. findField looks up a field by
 * code name in the record's row from record_table.h. readField and writeField move one element
 * little-endian at offset + index × width. healthCounter builds a 24-bit THealth counter from its
 * three bytes.
 */
#include "device/records.h"

#include "device/record_table.h"

namespace quenda {

const FieldDesc* findField(RecordKind kind, std::string_view key) {
    for (const auto& f : recordRow(kind).fields)
        if (f.key == key) return &f;
    return nullptr;
}

int64_t readField(const void* record, const FieldDesc& f, int index) {
    // An index outside 0..count-1 reads as 0.
    if (index < 0 || index >= f.count) return 0;
    const auto* p = static_cast<const uint8_t*>(record) + f.offset + index * f.width();
    uint64_t v = 0;
    // Reads from the highest byte down, so p[0] ends up least significant.
    for (int i = f.width() - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    if (kindSigned(f.kind)) {
        const int bits = f.width() * 8;
        const uint64_t sign = uint64_t{1} << (bits - 1);
        // Sign extension without branching: for S8 byte 0xFF, sign 0x80, (0xFF ^ 0x80) - 0x80 =
        // 0x7F - 0x80 = -1.
        return static_cast<int64_t>((v ^ sign)) - static_cast<int64_t>(sign);
    }
    return static_cast<int64_t>(v);
}

void writeField(void* record, const FieldDesc& f, int index, int64_t value) {
    if (index < 0 || index >= f.count) return;
    auto* p = static_cast<uint8_t*>(record) + f.offset + index * f.width();
    auto v = static_cast<uint64_t>(value);
    // Keeps only the low width bytes: 300 written to a U8 stores 0x2C (44).
    for (int i = 0; i < f.width(); ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v & 0xFF);
}

uint32_t healthCounter(const THealth& h, int i) {
    if (i < 0 || i >= 9) return 0;
    return uint32_t(h.Counter[i][0]) | uint32_t(h.Counter[i][1]) << 8 | uint32_t(h.Counter[i][2]) << 16;
}

} // namespace quenda
