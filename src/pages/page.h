// Base of every page of the main window: a tab sheet that owns its controls.
#pragma once

#include "device/records.h"
#include "pages/enable_rules.h"

#include <QWidget>

namespace quenda {

class WindowServices;

class Page : public QWidget {
    Q_OBJECT
public:
    Page(const QString& objectName, const QString& caption, WindowServices& win, QWidget* parent = nullptr);

    // Default (English) tab caption, before the language tables relabel it.
    QString caption() const { return caption_; }
    // Runs when the page becomes the active one.
    virtual void pageShown() {}

    // A record's copy changed (a read arrived, a file was imported, another view changed
    // it); every page hears of every change, in tab order, and shows what it shows of the
    // record. A page rewrites only controls that the user does not hold.
    virtual void recordChanged(RecordKind kind) { (void)kind; }
    // After the window enabled or disabled controls by the rules of every page.
    virtual void controlsEnabled(bool connected) { (void)connected; }
    // The language tables have relabelled the window.
    virtual void languageApplied() {}
    // The channel colour names were spread over the window (ShowChannelNames).
    virtual void channelNamesChanged() {}

    // Which of the page's controls are usable under which condition.
    const EnableRules& enableRules() const { return enableRules_; }

protected:
    // States, where the page builds `control`, when it is usable; returns the control.
    template <class Control> Control* enableWhen(EnableWhen when, Control* control) {
        enableRules_.push_back({control, when});
        return control;
    }

    WindowServices& win_;

private:
    QString caption_;
    EnableRules enableRules_;
};

} // namespace quenda
