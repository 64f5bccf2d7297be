// The Weather page: how often and how long clouds and thunderstorms come, how dark
// they get and how fast, how often lightning strikes, and buttons that start or stop
// one at once. A count sets the device's start chance and a duration its end chance
// (see weather_rates.h), each alone; the other controls are plain field rows.
#pragma once

#include "device/records.h"
#include "pages/page.h"
#include "values/weather_rates.h"

#include <optional>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace quenda {

class FieldBinding;

class WeatherPage : public Page {
    Q_OBJECT
public:
    WeatherPage(const QString& objectName, const QString& caption, WindowServices& win,
                QWidget* parent = nullptr);

    // Puts the status display's ratio lines into their groups.
    void placeRatioLabels(QLabel* cloud, QLabel* storm);

    void recordChanged(RecordKind kind) override;

public slots:
    void trbCloudCountChange();
    void edtCloudCountChange();
    void trbCloudSecondsChange();
    void edtCloudSecondsChange();
    void trbStormCountChange();
    void edtStormCountChange();
    void trbStormMinutesChange();
    void edtStormMinutesChange();
    void btnCloudClick();
    void btnStormClick();

private:
    // A count or duration: its bar and edit, and the chance it sets.
    struct Pair {
        QSlider* trb = nullptr;
        QLineEdit* edt = nullptr;
        const FieldDesc* chance = nullptr;       // CloudP, CloudD, StormP or StormD
        uint16_t (*toChance)(int64_t) = nullptr; // CloudStart, ...
        std::optional<int64_t> (*back)(uint16_t, std::optional<int64_t>) = nullptr;
        RateRange range{};
    };
    struct Group {
        QGroupBox* box = nullptr;
        QGridLayout* grid = nullptr;
        Pair count, duration;
        QPushButton* trigger = nullptr;
    };
    Group buildGroup(const char* box, const char* count, const char* duration, const char* alpha,
                     const char* step);
    Pair addPair(Group& g, const char* name);
    void barMoved(Pair& p);
    void entryTyped(Pair& p);
    // Whether the device can run `value`: not a count above 0 whose chance is 0 (below
    // the device's resolution, it would run none).
    static bool runs(const Pair& p, int64_t value);
    // Stores the chance of `value` and raises the configuration's write, or, for a value
    // the device cannot run, marks the edit and stores nothing. True when stored.
    bool storeChance(Pair& p, int64_t value);
    // Count and duration from the configuration record.
    void showRates();
    void showBar(QSlider* trb, int64_t position);
    void showEntry(const Pair& p);

    Group cloud_, storm_;
    FieldBinding* binding_ = nullptr;
};

} // namespace quenda
