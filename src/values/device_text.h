// The device's state in words of the interface language: colour names, modes, the
// error and status flags, and the device clock. No widgets: the window and the
// command-line program show the same words.
#pragma once

#include "device/records.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>

namespace quenda {

// The language text of a colour name; any index outside 0..15 is "Unnamed".
QString ColorName(int index);
// The same name as a code that does not change with the language ("ColdWhite").
QString ColorCode(int index);
// Display colour of a colour name as opaque ARGB. An index the table does not hold
// shows the colour of index 0.
uint32_t ColorNameArgb(int index);
// "A: PureWhite" for channel 0 named 1.
QString ChannelCaption(int channel, int colorIndex);

// The name of a mode ("Manual" ...); a mode this program does not know is its number.
QString ModeName(uint8_t mode);
// The mode as a code that does not change with the language, as quenda-ctl's mode
// command takes it ("manual", "auto", "geo", "rgb", "flash"); an unknown mode is its number.
QString ModeCode(uint8_t mode);

// The text key of each raised error bit, in the order the device reports them (the
// clock error before the sensor error). Msg() gives the words.
QStringList ErrorKeys(uint8_t errorFlags);
// The same for the status flags ("Saving" while the device writes its EEPROM).
QStringList StatusKeys(uint8_t statusFlags);

// The device's date and time of day; invalid when the device reports an impossible one.
// Kept apart: a device time inside this computer's daylight-saving gap is still a time.
QDate DeviceDate(const TInfo& info);
QTime DeviceTime(const TInfo& info);
// The device clock as local date and time; empty when its date or time is impossible.
QString DeviceClockText(const TInfo& info);

} // namespace quenda
