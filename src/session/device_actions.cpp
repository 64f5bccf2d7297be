/*
 * Builds each device action in the same way. It checks its admission rules, changes the state's
 * record copies to what is wanted, raises the write bits and attaches a result function. When the
 * tracker ends the action, that function compares the records as they stand with what was asked
 * and turns the outcome into text through `said`. A refused action changes and raises nothing. The
 * clock, weather and save actions have no read-back and report only whether their writes were
 * acknowledged.
 */
#include "session/device_actions.h"

#include "device/device_codes.h"
#include "lang/texts.h"
#include "values/device_text.h"
#include "values/number_text.h"

#include <cstring>

namespace quenda::actions {

namespace {
// Picks one of the two message keys by `done`; callers pass an empty key for the branch their call
// can never take.
ActionResult said(bool done, const char* doneKey, const char* refusedKey, const QStringList& args = {}) {
    return {done, MsgFmt(QString::fromLatin1(done ? doneKey : refusedKey), args)};
}
} // namespace

Action setClock(DeviceState& st, const QDateTime& now, bool realTimeFirst) {
    Action a;
    // Real time first: a clock set in a time lapse runs on at its pace.
    if (realTimeFirst && st.Config.TimeLapse != 1) {
        st.Config.TimeLapse = 1;
        a.writes |= rqSetConfig;
    }
    const QDate d = now.date();
    const QTime t = now.time();
    st.setClock({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()});
    a.writes |= rqSetTime;
    // Both bits go up in one raise, so the tracker waits for the config write, when there is one,
    // as well as the time write.
    st.raise(a.writes);
    // No read-back: the clock has moved on by then; the poll shows it.
    a.result = [](const DeviceState&, bool acknowledged) {
        return said(acknowledged, "ClockSet", "ClockNotSet");
    };
    return a;
}

Action setMode(DeviceState& st, int mode) {
    Action a;
    st.Config.Mode = uint8_t(mode);
    a.writes = rqSetConfig;
    a.readBack = rqGetConfig;
    st.raise(a.writes);
    a.result = [mode](const DeviceState& s, bool acknowledged) -> ActionResult {
        const QString wanted = ModeName(uint8_t(mode));
        if (!acknowledged) return said(false, "", "ModeNotSet", {wanted});
        if (s.Config.Mode != mode)
            return said(false, "", "CtlModeNotHeld", {wanted, ModeName(s.Config.Mode)});
        return said(true, "ModeSet", "", {wanted});
    };
    return a;
}

Action setChannels(DeviceState& st, const ChannelLevels& levels, ChannelsIn admitted) {
    // Refused before any record is touched when the front-end admits channels only in Manual and
    // the device runs in another mode.
    if (admitted == ChannelsIn::ManualOnly && !isMode(st.Config.Mode, Mode::Manual))
        return Action::refused(MsgFmt(QStringLiteral("MqttNotManual"), {ModeName(st.Config.Mode)}));
    // The link sends the copy the raise takes: the levels wanted, the others "not to be
    // set"; then the state shows what was asked beside what the device holds.
    int16_t shown[kChannels];
    std::memcpy(shown, st.Info.Channel, sizeof shown); // packed: no references into it
    // For example, levels 500 and -1 for channels 0 and 1 put 500 and -1 into the record for the
    // raise, while `shown` gets 500 and keeps the device's own level for channel 1.
    for (int c = 0; c < kChannels; ++c) {
        const int level = levels[std::size_t(c)];
        st.Info.Channel[c] = int16_t(level < 0 ? -1 : level);
        if (level >= 0) shown[c] = int16_t(level);
    }
    Action a;
    a.writes = rqSetChannels;
    a.readBack = rqGetInfo;
    st.raise(a.writes);
    // After the raise has taken its copy, the state holds `shown`, so no -1 stays visible in
    // `Info.Channel`.
    std::memcpy(st.Info.Channel, shown, sizeof shown);
    a.result = [levels](const DeviceState& s, bool acknowledged) -> ActionResult {
        if (!acknowledged) return said(false, "", "ChannelsNotSet");
        QStringList notHeld;
        // Each requested level that the read-back differs from adds one line with the channel
        // letter, the wanted percent and the held percent; any such line fails the action.
        for (int c = 0; c < kChannels; ++c)
            if (const int wanted = levels[std::size_t(c)]; wanted >= 0 && s.Info.Channel[c] != wanted)
                notHeld << MsgFmt(
                    QStringLiteral("CtlChannelNotHeld"),
                    {ChannelLetter(c), levelPercentText(wanted), levelPercentText(s.Info.Channel[c])});
        if (!notHeld.isEmpty()) return {false, notHeld.join(QLatin1Char('\n'))};
        return said(true, "ChannelsSet", "");
    };
    return a;
}

Action setZone(DeviceState& st, const ZoneRules& rules) {
    Action a;
    storeZoneRules(st.Expert, rules);
    a.writes = rqSetExpert;
    a.readBack = rqGetExpert;
    st.raise(a.writes);
    a.result = [rules](const DeviceState& s, bool acknowledged) {
        const ZoneRules held = zoneRulesOf(s.Expert);
        if (!acknowledged) return said(false, "", "ZoneNotSet");
        const bool same =
            held.bias == rules.bias && held.standard == rules.standard && held.daylight == rules.daylight;
        // The zone counts as held only when bias, standard and daylight rules all equal what was
        // sent.
        return said(same, "ZoneSet", "CtlZoneNotHeld");
    };
    return a;
}

Action setBalance(DeviceState& st, std::optional<int> sum, std::optional<int> ramp) {
    Action a;
    // Only the values given are written: the sum goes to the expert-weather record and the ramp to
    // the expert record, each with its own write bit.
    if (sum) {
        st.ExpertWeather.BalanceSum = uint8_t(*sum);
        a.writes |= rqSetExpertWeather;
    }
    if (ramp) {
        st.Expert.BalanceSumRamp = int8_t(*ramp);
        a.writes |= rqSetExpert;
    }
    // Both records are read back even when only one was written, because the result reads both
    // held values.
    a.readBack = rqGetExpert | rqGetExpertWeather;
    st.raise(a.writes);
    a.result = [sum, ramp](const DeviceState& s, bool acknowledged) {
        const int heldSum = s.ExpertWeather.BalanceSum, heldRamp = s.Expert.BalanceSumRamp;
        const bool held = acknowledged && (!sum || heldSum == *sum) && (!ramp || heldRamp == *ramp);
        if (held) return said(true, "CtlBalance", "", {QString::number(heldSum), QString::number(heldRamp)});
        // For a value that was not given, the held value stands in its place, so the text always
        // has four numbers.
        return said(false, "", "CtlBalanceNotHeld",
                    {QString::number(sum.value_or(heldSum)), QString::number(ramp.value_or(heldRamp)),
                     QString::number(heldSum), QString::number(heldRamp)});
    };
    return a;
}

Action weather(DeviceState& st, bool cloud, bool start) {
    if (!weatherMode(st.Config.Mode)) return Action::refused(Msg(QStringLiteral("MqttWeatherModes")));
    // Read from the last known `Info` flags for the chosen kind; a start needs the flag clear and
    // a stop needs it set.
    const bool active = st.Info.ActiveFlags & (cloud ? ActiveFlags::Cloud : ActiveFlags::Storm);
    if (start && active) return Action::refused(Msg(QStringLiteral("MqttAlreadyActive")));
    if (!start && !active) return Action::refused(Msg(QStringLiteral("MqttNotActive")));
    Action a;
    a.writes = cloud ? rqToggleCloud : rqToggleStorm;
    st.raise(a.writes);
    a.result = [cloud](const DeviceState&, bool acknowledged) {
        return said(acknowledged, "WeatherTaken", "WeatherNotTaken",
                    {Msg(cloud ? QStringLiteral("Clouds") : QStringLiteral("Storms"))});
    };
    return a;
}

Action saveSettings(DeviceState& st) {
    Action a;
    a.writes = rqSaveEEPROM;
    st.raise(a.writes);
    a.result = [](const DeviceState&, bool acknowledged) {
        return said(acknowledged, "CtlSaved", "CtlSaveRefused");
    };
    return a;
}

} // namespace quenda::actions
