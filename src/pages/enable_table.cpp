/*
 * Decides which named controls are enabled for the current link state: enabledFor maps a condition
 * and the inputs to on or off, and enableTable lists, per condition, the object names it governs.
 * Per-channel names are built by appending the channel numbers 0 to 11 to a prefix.
 */
#include "pages/enable_table.h"

namespace quenda {

bool enabledFor(EnableWhen when, const EnableInputs& in) {
    // The water sensor counts as present only while connected and while its reading is not 0x7FFF,
    // the EnableInputs default.
    const bool sensor = in.connected && in.tempWater != 0x7FFF;
    switch (when) {
    case EnableWhen::Connected:
        return in.connected;
    case EnableWhen::ConnectedManual:
        // Mode 0 is Manual; any other mode disables the manual controls even while connected.
        return in.connected && in.mode == 0;
    case EnableWhen::FanOffAllowed:
        // Only fan mode 1 disables; any other value, including one no radio button stands for,
        // enables.
        return in.connected && in.fanMode != 1;
    case EnableWhen::WeatherTrigger:
        // Modes 1 and 2, Auto and Geo, allow the cloud and storm triggers; Manual and every other
        // mode do not.
        return in.connected && (in.mode == 1 || in.mode == 2);
    case EnableWhen::Sensor:
        return sensor;
    case EnableWhen::SlaveSensor:
        // The slave reading uses the same 0x7FFF marker but does not need the water sensor.
        return in.connected && in.tempSlave != 0x7FFF;
    case EnableWhen::WaterHysteresis:
        // Both the connection and a water reading are needed, and then fanByBrightness must be
        // false.
        return sensor && !in.fanByBrightness;
    }
    // Reached only for a value outside the enumeration, which is then disabled.
    return false;
}

namespace {
// Prefix-major order: {"lblName", "cmbName"} gives lblName0 to lblName11, then cmbName0 to
// cmbName11, 24 names.
QStringList perChannel(std::initializer_list<const char*> prefixes) {
    QStringList out;
    for (const char* p : prefixes)
        for (int n = 0; n < 12; ++n)
            out << QString::fromLatin1(p) + QString::number(n);
    return out;
}
// Nine prefixes times twelve channels give 108 names.
QStringList perChannelWeatherRows() {
    // The delay, moon and balance pages: a label and an edit/track bar pair per channel.
    return perChannel({"lblWeatherDelay", "edtWeatherDelay", "trbWeatherDelay", "lblMoon", "edtMoon",
                       "trbMoon", "lblBalance", "edtBalance", "trbBalance"});
}
} // namespace

const std::vector<EnableRule>& enableTable() {
    // Built once on the first call and shared afterwards. Each entry pairs a list of object names
    // with one condition; the weather-rows entry adds the three page texts and the balance sum
    // pair to the generated names, and the twelve lightning-mask edits join the expert settings
    // under Connected.
    static const std::vector<EnableRule> table = {
        {{"mnuScheduleImport", "mnuConfigImport", "mnuScheduleConfigExport", "mnuModeManual", "mnuModeAuto",
          "mnuModeGeo", "mnuModeRGBDemo", "mnuModeFlash", "mnuRefresh", "mnuSaveEEPROM", "mnuStepBig",
          "mnuIRLearn", "mnuHealth", "mnuLoadReef", "mnuAllOff", "mnuAll20", "mnuAllOn", "mnuSetTimeDate"},
         EnableWhen::Connected},
        {perChannel({"lblName", "cmbName"}), EnableWhen::Connected},
        {perChannel({"trb", "edt", "btnOff", "btnOn"}), EnableWhen::ConnectedManual},
        {{"tsSchedule", "memDescription", "tsVisualize", "lblVisualize", "cmbVisualize", "cbxTimeLock"},
         EnableWhen::Connected},
        {{"edtTimeLapse", "trbTimeLapse", "btnRealtime", "edtLCDBLMax", "trbLCDBLMax", "edtLCDBLMin",
          "trbLCDBLMin", "edtLCDBLNight", "trbLCDBLNight", "edtFanHigh", "trbFanHigh", "edtFanLow",
          "trbFanLow"},
         EnableWhen::Connected},
        {{"edtFanOff", "trbFanOff"}, EnableWhen::FanOffAllowed},
        {{"edtCloudCount", "trbCloudCount",   "edtCloudSeconds", "trbCloudSeconds", "edtStormCount",
          "trbStormCount", "edtStormMinutes", "trbStormMinutes", "lblCloudRatio",   "lblStormRatio",
          "edtCloudAlpha", "trbCloudAlpha",   "edtStormAlpha",   "trbStormAlpha",   "edtCloudStep",
          "trbCloudStep",  "edtStormStep",    "trbStormStep",    "edtLightningP",   "trbLightningP"},
         EnableWhen::Connected},
        {{"btnCloud", "btnStorm"}, EnableWhen::WeatherTrigger},
        {perChannelWeatherRows() +
             QStringList{"lblWeatherDelay", "lblMoon", "lblBalance", "edtBalanceSum", "trbBalanceSum"},
         EnableWhen::Connected},
        {perChannel({"edtLightningMask"}) + QStringList{"imgTemp",
                                                        "edtPWMPrescaler",
                                                        "lblPWMPrescaler",
                                                        "edtTWIBitrate",
                                                        "lblTWIBitrate",
                                                        "edtCloudTempBoard",
                                                        "edtBalanceSumRamp",
                                                        "rbtFMOLED",
                                                        "rbtCHMTempBoard",
                                                        "rbtCHMVoltage",
                                                        "edtChartInterval",
                                                        "edtChartScale",
                                                        "edtRandomInit",
                                                        "edtTimeZoneStandardMonth",
                                                        "edtTimeZoneStandardDay",
                                                        "edtTimeZoneStandardHour",
                                                        "edtTimeZoneStandardDayOfWeek",
                                                        "edtTimeZoneDaylightMonth",
                                                        "edtTimeZoneDaylightDay",
                                                        "edtTimeZoneDaylightHour",
                                                        "edtTimeZoneDaylightDayOfWeek",
                                                        "edtTimeZoneBias",
                                                        "btnApplyTZI",
                                                        "lblLanguage",
                                                        "cmbLanguage",
                                                        "rbtCelsius",
                                                        "rbtFahrenheit",
                                                        "rbt12h",
                                                        "rbt24h",
                                                        "rbt16x2",
                                                        "rbt20x4"},
         EnableWhen::Connected},
        {{"edtTempOffset", "edtCloudTempWater", "rbtFMOWater", "rbtFMOWaterMaster", "rbtCHMTempWater",
          "rbtJMPCooler", "rbtJMPHeater", "edtTempCoolLow", "edtTempCoolHigh", "edtTempHeatLow",
          "edtTempHeatHigh"},
         EnableWhen::Sensor},
        {{"rbtCHMTempSlave"}, EnableWhen::SlaveSensor},
        {{"edtTempWaterLow", "edtTempWaterHigh"}, EnableWhen::WaterHysteresis},
        {{"rbtJMPIRLearn", "rbtJMPCloud", "rbtJMPStorm", "rbtJMPLightning", "rbtJMPTimer", "rbtJMPServo",
          "rbtJMPPWM", "lblJMPWarning1", "lblJMPWarning2"},
         EnableWhen::Connected},
        {{"memRC433", "cbxRC433System1", "cbxRC433System2", "cbxRC433System3", "cbxRC433System4",
          "cbxRC433System5"},
         EnableWhen::Connected},
    };
    // Returned by reference: every caller reads the same table.
    return table;
}

} // namespace quenda
