// The simulated controller's EEPROM kept in a file between runs.
#include "sim/sim_device.h"

#include "device/wire.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cstring>
#include <vector>

namespace quenda::sim {

namespace {

// Turns the raw bytes of a record, size of them, into the digit text that follows "Key=".
QByteArray hexLine(const void* data, int size) {
    return QByteArray::fromStdString(wire::encodeHex(static_cast<const uint8_t*>(data), size));
}

// Stores into out only a line of exactly size digit pairs.
bool fromHexLine(const QByteArray& text, void* out, int size) {
    // A record of 6 bytes needs exactly 12 digits, so 11 or 13 digits are refused before any
    // decoding and never touch the record.
    if (text.size() != 2 * size) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A non-negative result from decodeHex counts as failure. Decoding goes into a scratch buffer,
    // so a bad digit leaves out unchanged.
    if (wire::decodeHex(reinterpret_cast<const unsigned char*>(text.constData()), size, bytes.data()) >= 0)
        return false;
    std::memcpy(out, bytes.data(), size_t(size));
    return true;
}

} // namespace

// The settings a real device keeps in EEPROM, as one "Key=HEX" line per record.
bool SimDevice::saveState(QString* error) const {
    // QSaveFile writes to a temporary file and replaces statePath only on commit, so a failed
    // write leaves the previous file whole.
    QSaveFile f(opt_.statePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = f.errorString();
        return false;
    }
    QTextStream out(&f);
    // The heading has no '=', so loadState skips it.
    out << "# simulated controller settings\n";
    out << "Info=" << hexLine(&r_.info, sizeof r_.info) << '\n';
    out << "Config=" << hexLine(&r_.config, sizeof r_.config) << '\n';
    out << "Expert=" << hexLine(&r_.expert, sizeof r_.expert) << '\n';
    out << "ExpertWeather=" << hexLine(&r_.weather, sizeof r_.weather) << '\n';
    // One Row line per schedule row, in schedule order; loadState rebuilds the schedule from them
    // in the same order.
    for (const auto& row : r_.schedule)
        out << "Row=" << hexLine(&row, sizeof row) << '\n';
    out.flush();
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

// Lines that do not parse are skipped; a file without rows keeps the default schedule.
bool SimDevice::loadState() {
    if (opt_.statePath.isEmpty()) return false;
    QFile f(opt_.statePath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    std::vector<TScheduleRow> rows;
    while (!f.atEnd()) {
        // Each call reads at most 4095 bytes, and trimming drops the line end and any surrounding
        // spaces.
        const QByteArray line = f.readLine(4096).trimmed();
        const int eq = line.indexOf('=');
        // A missing '=' gives -1 and an empty key gives 0, and both lines are skipped.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "Info") {
            TInfo in;
            if (fromHexLine(value, &in, sizeof in)) r_.info = in;
        } else if (key == "Config") {
            fromHexLine(value, &r_.config, sizeof r_.config);
        } else if (key == "Expert") {
            fromHexLine(value, &r_.expert, sizeof r_.expert);
        } else if (key == "ExpertWeather") {
            fromHexLine(value, &r_.weather, sizeof r_.weather);
        } else if (key == "Row" && rows.size() < size_t(kMaxRows)) {
            TScheduleRow row;
            if (fromHexLine(value, &row, sizeof row)) rows.push_back(row);
        }
    }
    // The collected rows replace the schedule only when at least one parsed. RowCount is then set
    // from whichever schedule stands.
    if (!rows.empty()) r_.schedule = std::move(rows);
    r_.info.RowCount = uint8_t(r_.schedule.size());
    return true;
}

} // namespace quenda::sim
