// The page "Expert options": PWM prescaler, bus bitrate, sensor offset, fan mode with
// its hysteresis, the chart's source, interval and scale, the device's time-zone
// rules, the display's language, units and formats, the random seed, the lightning
// masks and the cloud temperature triggers.
#pragma once

#include "pages/page.h"

#include <QDate>
#include <QTimeZone>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quenda {

class FieldBinding;

class ExpertPage : public Page {
    Q_OBJECT
public:
    ExpertPage(const QString& objectName, const QString& caption, WindowServices& win,
               QWidget* parent = nullptr);

    // Where "Get from Windows" reads the computer's zone (tests put their own in).
    void setSystemZone(std::function<QTimeZone()> zone) { systemZone_ = std::move(zone); }
    // "Guided by brightness" is selected: the fan's hysteresis does not apply.
    bool fanByBrightness() const;

    void recordChanged(RecordKind kind) override;
    void languageApplied() override;

public slots:
    void btnApplyTZIClick();

private:
    void build();
    // Enabling of the hysteresis edits and the off level for the chosen fan mode.
    void fanModeChanged();
    // Re-shows every temperature in the unit just chosen.
    void unitChanged();
    // All nine time-zone edits in order; false at the first that does not parse.
    bool edtTimeZoneBiasChange();
    // The note that the device must be set again on that date; none for an invalid one.
    void setZoneNote(const QDate& setAgain);
    // Marks rules the device cannot follow (it keeps the bias alone), beside the rules.
    void markImpossibleZone();

    FieldBinding* binding_ = nullptr;
    QLabel* zoneNote_ = nullptr;
    QLabel* zoneImpossible_ = nullptr;
    QDate zoneNoteDate_;
    QRadioButton* fanByBrightness_ = nullptr;
    QGroupBox* zoneBox_ = nullptr;
    std::vector<QLineEdit*> zoneEdits_; // in the order they are read
    QPushButton* applyZone_ = nullptr;
    std::function<QTimeZone()> systemZone_ = [] { return QTimeZone::systemTimeZone(); };
};

} // namespace quenda
