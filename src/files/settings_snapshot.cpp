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
    s.linesRead.resize(s.held->Schedule.size());
    for (std::size_t i = 0; i < s.linesRead.size(); ++i)
        s.linesRead[i] = state.isRead(int(i)) ? 1 : 0;
    return s;
}

QString RestoreSnapshot(DeviceState& state, const SettingsSnapshot& snapshot, SettingsPart part) {
    if (!snapshot.held) return Msg(QStringLiteral("NothingToRestore"));
    const bool configuration = uint8_t(part) & uint8_t(SettingsPart::Configuration);
    const bool schedule = uint8_t(part) & uint8_t(SettingsPart::Schedule);
    if (schedule && state.isRaised(rqGetSchedule)) return Msg(QStringLiteral("ScheduleStillRead"));
    const DeviceState& from = *snapshot.held;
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
        state.markRowsForUpload(int(i), int(i));
    }
    return {};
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
    static_cast<ChangeCount&>(p) = CountChanges(state, copy);
    const int held = int(std::min<std::size_t>(state.Info.RowCount, state.Schedule.size()));
    p.wholeSchedule =
        part == SettingsPart::Schedule && held > 0 && p.file.fields >= held * ScheduleLineFields();
    return p;
}

} // namespace quenda
