// Which controls are usable in which link state. Each page states the rules of its
// own controls as it builds them, the window those of its menu items; the window
// evaluates all of them at EnableControls and whenever an input of a condition changed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class QObject;
class QWidget;

namespace quenda {

enum class EnableWhen {
    Connected,
    ConnectedManual, // and Mode is Manual
    FanOffAllowed,   // and the fan is not sensor-controlled (FanMode != 1)
    WeatherTrigger,  // and the mode is Auto or Geo
    Sensor,          // connected and the water sensor is present
    SlaveSensor,     // connected and a slave reports a temperature
    WaterHysteresis, // sensor and the fan is not guided by brightness (rbtFMOLED not selected)
};

struct EnableInputs {
    bool connected = false;
    uint8_t mode = 0;
    int16_t tempWater = 0x7FFF;
    int16_t tempSlave = 0x7FFF;
    uint8_t fanMode = 0;
    bool fanByBrightness = false; // rbtFMOLED checked
};

// A control (a widget or a menu item) and when it is enabled.
struct EnableRule {
    QObject* control;
    EnableWhen when;
};
using EnableRules = std::vector<EnableRule>;

bool enabledFor(EnableWhen when, const EnableInputs& in);

// A control of mode Manual, disabled by another mode while connected, says so in its tool
// tip (and how to get there); otherwise the tip is cleared.
void showManualOnly(QWidget* control, bool connected, uint8_t mode);

// Enables or disables the control of every rule (only those of the listed conditions,
// all when the list is empty).
void applyEnableRules(const EnableRules& rules, const EnableInputs& in,
                      std::initializer_list<EnableWhen> only);

} // namespace quenda
