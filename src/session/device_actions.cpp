#include "session/device_actions.h"

#include "device/device_codes.h"
#include "lang/texts.h"
#include "values/device_text.h"

namespace quenda::actions {

namespace {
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

Action setBalance(DeviceState& st, std::optional<int> sum, std::optional<int> ramp) {
    Action a;
    if (sum) {
        st.ExpertWeather.BalanceSum = uint8_t(*sum);
        a.writes |= rqSetExpertWeather;
    }
    if (ramp) {
        st.Expert.BalanceSumRamp = int8_t(*ramp);
        a.writes |= rqSetExpert;
    }
    a.readBack = rqGetExpert | rqGetExpertWeather;
    st.raise(a.writes);
    a.result = [sum, ramp](const DeviceState& s, bool acknowledged) {
        const int heldSum = s.ExpertWeather.BalanceSum, heldRamp = s.Expert.BalanceSumRamp;
        const bool held = acknowledged && (!sum || heldSum == *sum) && (!ramp || heldRamp == *ramp);
        if (held) return said(true, "CtlBalance", "", {QString::number(heldSum), QString::number(heldRamp)});
        return said(false, "", "CtlBalanceNotHeld",
                    {QString::number(sum.value_or(heldSum)), QString::number(ramp.value_or(heldRamp)),
                     QString::number(heldSum), QString::number(heldRamp)});
    };
    return a;
}

Action weather(DeviceState& st, bool cloud, bool start) {
    if (!weatherMode(st.Config.Mode)) return Action::refused(Msg(QStringLiteral("MqttWeatherModes")));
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
