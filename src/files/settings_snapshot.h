// What the tool has read of the device's settings, kept before an action that
// overwrites them, so the action can be taken back by sending those values again.
// Window's thread only, like the records it copies.
#pragma once

#include "files/settings_file.h"

#include <QString>
#include <memory>
#include <vector>

namespace quenda {

struct SettingsSnapshot {
    std::shared_ptr<DeviceState> held; // the configuration records and the schedule lines
    std::vector<uint8_t> linesRead;    // per line: read from the device when taken
    bool configurationRead = false;    // the configuration records hold what the device sent
};

// The settings as held now. `configurationRead`: whether the configuration records came
// from the device (the caller knows whether a link delivered them).
SettingsSnapshot TakeSnapshot(DeviceState& state, bool configurationRead);

// The snapshot's values of `part` back into the records and raised for upload: the
// configuration when it was read, and every line that was read then and is held now. Refused (the
// reason, nothing changed) while the schedule is being read: the download would
// overwrite the lines. Empty on success.
QString RestoreSnapshot(DeviceState& state, const SettingsSnapshot& snapshot,
                        SettingsPart part = SettingsPart::All);

// Whether `now` still holds what a step left: every field of `part` that differs between
// `from` and `to` (where both snapshots hold what was read) holds its `to` value now, and
// the lines and records it is in are known from the device. Empty when it holds; else the
// first field that does not, as "[section] key=value" (what `now` holds), or the line or
// record no longer known.
struct NotHeld {
    QString field;        // "[8] Hour=7"
    int lineUnknown = -1; // a line not known from the device now
    bool recordsUnknown = false;
    bool holds() const { return field.isEmpty() && lineUnknown < 0 && !recordsUnknown; }
};
NotHeld FirstNotHeld(DeviceState& now, const SettingsSnapshot& from, const SettingsSnapshot& to,
                     SettingsPart part);

// How many schedule lines and fields differ between two holdings of the settings.
struct ChangeCount {
    int lines = 0;
    int fields = 0;
};
ChangeCount CountChanges(const DeviceState& before, const DeviceState& after);

// What importing the file into `part` (the configuration or the schedule) would change,
// read on a copy: refused as the import would refuse it, the import's own result (keys
// skipped, lines not taken), and whether the file sets every line held (it replaces the
// whole schedule).
struct ImportPreview : ChangeCount {
    bool ok = false;
    QString error;
    bool wholeSchedule = false;
    FileResult file;
};
ImportPreview PreviewImport(const DeviceState& state, const QString& path, SettingsPart part);

} // namespace quenda
