/*
 * Turns the link state in EnableInputs into an enabled or disabled state for each rule's widget or
 * menu action, and adds the Manual-only tool tip to controls of that condition.
 */
#include "pages/enable_rules.h"

#include "lang/texts.h"

#include <QAction>
#include <QWidget>

#include <algorithm>

namespace quenda {

bool enabledFor(EnableWhen when, const EnableInputs& in) {
    // A water reading of 0x7FFF counts as no sensor; without a connection there is no sensor
    // either.
    const bool sensor = in.connected && in.tempWater != 0x7FFF;
    switch (when) {
    case EnableWhen::Connected:
        return in.connected;
    case EnableWhen::ConnectedManual:
        return in.connected && in.mode == 0;
    case EnableWhen::FanOffAllowed:
        return in.connected && in.fanMode != 1;
    case EnableWhen::WeatherTrigger:
        return in.connected && (in.mode == 1 || in.mode == 2);
    case EnableWhen::Sensor:
        return sensor;
    case EnableWhen::SlaveSensor:
        return in.connected && in.tempSlave != 0x7FFF;
    case EnableWhen::WaterHysteresis:
        return sensor && !in.fanByBrightness;
    }
    return false;
}

void showManualOnly(QWidget* control, bool connected, uint8_t mode) {
    control->setToolTip(connected && mode != 0 ? Msg(QStringLiteral("ManualOnlyHint")) : QString());
}

void applyEnableRules(const EnableRules& rules, const EnableInputs& in,
                      std::initializer_list<EnableWhen> only) {
    for (const EnableRule& rule : rules) {
        // An empty list selects every rule; otherwise a rule whose condition is not listed keeps
        // its state.
        if (only.size() && std::find(only.begin(), only.end(), rule.when) == only.end()) continue;
        const bool on = enabledFor(rule.when, in);
        // A control that is neither a widget nor an action is left untouched.
        if (auto* w = qobject_cast<QWidget*>(rule.control)) {
            w->setEnabled(on);
            if (rule.when == EnableWhen::ConnectedManual) showManualOnly(w, in.connected, in.mode);
        } else if (auto* a = qobject_cast<QAction*>(rule.control))
            a->setEnabled(on);
    }
}

} // namespace quenda
