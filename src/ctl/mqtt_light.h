// The light of the tool's model as the bridge publishes it on <base>/light, for dashboards
// and automations: today's dose per channel and in total, the next schedule line, in Geo
// the sunrise and sunset the device follows, and while a ramp runs the sum tomorrow and
// the day it ends. Without weather: the seeded weather is a model, not a forecast.
#pragma once

#include "device/device_state.h"

#include <QJsonObject>
#include <QString>

namespace quenda::ctl {

// The channel's object name in topics and JSON: channel_a .. channel_l.
QString channelObject(int channel);

// From the device's records, for the device's date; the dose equals `quenda-ctl preview`'s
// for the same device and day.
QJsonObject lightObject(const DeviceState& state);

} // namespace quenda::ctl
