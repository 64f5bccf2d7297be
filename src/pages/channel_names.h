// Channel colour names on the window: their display colours, and the routine that
// spreads them over every page of the window.
#pragma once

#include "values/device_text.h"

#include <QRgb>
#include <QString>
#include <QStringList>

class QWidget;

namespace quenda {

class DeviceState;

// Display colour of a colour name (opaque). An index the table does not hold
// shows the colour of index 0.
QRgb ChannelPalette(int index);

// Gives a control the background colour of its channel.
void SetChannelBackground(QWidget* control, QRgb color);

// Spreads the colour names of TConfig.ColorName over the window: selects them in
// the cmbName lists, writes the schedule grid's channel headers and the channel
// list of the visualisation, labels and colours the per-channel rows of the
// other pages, then tells every page. Controls the window lacks are skipped and, when
// `missing` is given, named there (a test of the whole window fails on them).
void ShowChannelNames(QWidget* window, const DeviceState& state, QStringList* missing = nullptr);
// The same, skipped when the last pass reached every control with these names: the
// configuration poll calls it twice a second, and the pass walks the whole window.
void RefreshChannelNames(QWidget* window, const DeviceState& state);

} // namespace quenda
