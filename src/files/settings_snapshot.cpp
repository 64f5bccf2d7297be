/*
 * Keeps copies of the device settings taken around an action, and uses them to restore, verify or
 * preview changes. TakeSnapshot copies the records into a shared DeviceState and notes whether the
 * configuration was read and which schedule lines were read. RestoreSnapshot writes those values
 * back and raises their uploads. FirstNotHeld compares two snapshots with the live state.
 * CountChanges and PreviewImport measure an import by running it on a copy, so the state passed in
 * is not changed. Restoring the schedule is refused while a schedule download is pending.
 */
#include "files/settings_snapshot.h"

#include "files/settings_upload.h"

#include "lang/texts.h"

#include <QSet>

namespace quenda {

SettingsSnapshot TakeSnapshot(DeviceState& state, bool configurationRead) {
    SettingsSnapshot s;
    s.held = std::make_shared<DeviceState>();
    CopySettings(state, *s.held);
    s.configurationRead = configurationRead;
    // One flag per line of the copied schedule, but each flag is asked of the live state's isRead,
    // so it records what had come from the device at this moment.
    s.linesRead.resize(s.held->Schedule.size());
    for (std::size_t i = 0; i < s.linesRead.size(); ++i)
        s.linesRead[i] = state.isRead(int(i)) ? 1 : 0;
    return s;
}

QString RestoreSnapshot(DeviceState& state, const SettingsSnapshot& snapshot, SettingsPart part) {
    if (!snapshot.held) return Msg(QStringLiteral("NothingToRestore"));
    const bool configuration = uint8_t(part) & uint8_t(SettingsPart::Configuration);
    const bool schedule = uint8_t(part) & uint8_t(SettingsPart::Schedule);
    // Checked before anything is written, so a refusal leaves every record as it was.
    if (schedule && state.isRaised(rqGetSchedule)) return Msg(QStringLiteral("ScheduleStillRead"));
    const DeviceState& from = *snapshot.held;
    // Configuration values that did not come from the device are not written back, even when the
    // configuration part is requested.
    if (configuration && snapshot.configurationRead) {
        state.Config = from.Config;
        state.Expert = from.Expert;
        state.ExpertWeather = from.ExpertWeather;
        state.raise(rqConfigImport);
    }
    if (!schedule) return {};
    const std::size_t lines =
        std::min({snapshot.linesRead.size(), from.Schedule.size(), state.Schedule.size()});
    for (std::size_t i = 0; i < lines; ++i) {
        // A line not read then holds no known value; one not read now cannot be sent.
        if (!snapshot.linesRead[i] || !state.isRead(int(i))) continue;
        state.Schedule[i] = from.Schedule[i];
        // Each restored line is marked on its own, so skipped lines are not marked for upload.
        state.markRowsForUpload(int(i), int(i));
    }
    return {};
}

NotHeld FirstNotHeld(DeviceState& now, const SettingsSnapshot& from, const SettingsSnapshot& to,
                     SettingsPart part) {
    NotHeld out;
    if (!from.held || !to.held) return out;
    // Only what both snapshots took from the device was sent back or may be.
    const auto lineOf = [](const FieldDifference& d) {
        bool isLine = false;
        const int line = d.section.toInt(&isLine);
        return isLine ? line : -1;
    };
    const auto counted = [&](int line) {
        // A configuration difference counts only when both snapshots hold configuration read from
        // the device.
        if (line < 0) return from.configurationRead && to.configurationRead;
        const auto i = std::size_t(line);
        return i < from.linesRead.size() && i < to.linesRead.size() && from.linesRead[i] && to.linesRead[i];
    };
    QSet<QString> changed;
    bool configuration = false;
    for (const FieldDifference& d : SettingsDifferences(*from.held, *to.held, part)) {
        const int line = lineOf(d);
        if (!counted(line)) continue;
        // The check stops at the first changed line that the device no longer reports as known,
        // and names that line.
        if (line >= 0 && !now.known(RecordKind::ScheduleRow, line)) {
            out.lineUnknown = line;
            return out;
        }
        configuration |= line < 0;
        // Section and key are joined with a newline, so the same key in two sections stays
        // distinct.
        changed.insert(d.section + QLatin1Char('\n') + d.key);
    }
    if (configuration)
        for (RecordKind k : {RecordKind::Config, RecordKind::Expert, RecordKind::ExpertWeather})
            if (!now.known(k)) {
                out.recordsUnknown = true;
                return out;
            }
    // In the second pass, any field the step changed that now differs from `to` is reported, with
    // the value held now.
    for (const FieldDifference& d : SettingsDifferences(*to.held, now, part))
        if (changed.contains(d.section + QLatin1Char('\n') + d.key)) {
            out.field = QStringLiteral("[%1] %2=%3").arg(d.section, d.key).arg(d.held);
            return out;
        }
    return out;
}

ChangeCount CountChanges(const DeviceState& before, const DeviceState& after) {
    const std::vector<FieldDifference> diffs = SettingsDifferences(before, after);
    QSet<QString> lines;
    for (const FieldDifference& d : diffs) {
        bool line = false;
        d.section.toInt(&line);
        if (line) lines.insert(d.section);
    }
    return {int(lines.size()), int(diffs.size())};
}

ImportPreview PreviewImport(const DeviceState& state, const QString& path, SettingsPart part) {
    Q_ASSERT(part == SettingsPart::Configuration || part == SettingsPart::Schedule);
    ImportPreview p;
    DeviceState copy;
    CopySettings(state, copy);
    p.file = part == SettingsPart::Schedule ? ImportScheduleForUpload(copy, path)
                                            : ImportConfigurationForUpload(copy, path);
    p.ok = p.file.ok;
    p.error = p.file.error;
    if (!p.ok) return p;
    // Fills only the ChangeCount base of the preview; the import's own result stays in p.file.
    static_cast<ChangeCount&>(p) = CountChanges(state, copy);
    const int held = int(std::min<std::size_t>(state.Info.RowCount, state.Schedule.size()));
    // The file replaces the whole schedule when it set at least the held lines times the fields
    // per line. With 8 lines held, that is 8 × ScheduleLineFields() fields or more.
    p.wholeSchedule =
        part == SettingsPart::Schedule && held > 0 && p.file.fields >= held * ScheduleLineFields();
    return p;
}

} // namespace quenda
