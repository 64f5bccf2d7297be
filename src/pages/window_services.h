// What a page (and the status display) may ask of the main window. Pages own their
// controls and name their slots after the handlers; everything they share goes
// through this interface, so nothing under the window includes the window.
#pragma once

#include "device/device_state.h"
#include "link/record_changes.h"
#include "pages/enable_rules.h"
#include "pages/page_id.h"
#include "pages/user_edit.h"
#include "values/time_zone_rules.h"

#include <QDateTime>
#include <QString>
#include <initializer_list>

class QLabel;
class QWidget;

namespace quenda {

class Dialogs;
class Clock;

inline constexpr char kAppTitle[] = "Drevanilux 2.x.5";
// Caption prefix: names our web site.
inline constexpr char kVendorLabel[] = "quenda-led.org";

class WindowServices {
public:
    virtual ~WindowServices() = default;
    virtual DeviceState& state() = 0;
    virtual void AddLog(const QString& text) = 0;
    // An action's outcome: logged, and shown for a few seconds in the status bar.
    virtual void ShowResult(const QString& text) { AddLog(text); }
    // "Now": the device back to real time and its clock from the computer's `now`, its
    // outcome shown as ShowResult does once the device took the time or refused it.
    virtual void SetClockFromComputer(const QDateTime& now) = 0;
    // "Get from system": the device's zone rules from the computer's `rules` (the caller's
    // undo step around it); a write the device did not take or keep is shown.
    virtual void SetZoneFromComputer(const ZoneRules& rules) = 0;
    virtual void ShowPage(PageId page) = 0;
    virtual void SetMode(int mode) = 0;
    // "Channels A-F", unless "Channels G-L" is the active page already.
    virtual void ShowChannelsPage() = 0;
    // The notice that a record's copy changed; a page that changes a field other views
    // show announces it there.
    virtual RecordChanges& changes() = 0;
    // The cloud and thunderstorm ratio lines (after a page changed the chances).
    virtual void ShowWeatherRatios() = 0;
    // The device's clock back to real time, as the Configuration page's "Realtime" does
    // (nothing while that button is disabled).
    virtual void BackToRealTime() = 0;
    virtual bool isConnected() const = 0;
    virtual Dialogs& dialogs() = 0;
    virtual Clock& clock() = 0;

    // The top-level window: its caption, whether it is shown, and the controls the
    // status display finds there by object name.
    virtual QWidget* mainWidget() = 0;
    // Status-bar panel 0..2.
    virtual QLabel* statusPanel(int i) const = 0;
    virtual const QString& portName() const = 0;
    // Sets the controls of the given enabling rules (all when empty) for the present state.
    virtual void applyEnableRules(std::initializer_list<EnableWhen> only = {}) = 0;

    // A change the user made on a page, for the undo history (changes that did not come
    // from the user are never reported).
    virtual void userEdited(UserEdit edit) { (void)edit; }

    // Raise request bits under StateLock (with the copy of Info a SetInfo sends).
    void raiseRequest(uint32_t bits) { state().raise(bits); }
};

} // namespace quenda
