// "Plan acclimation…" of the White balance page: from a start sum to a target sum within
// a number of days (or up to an end date), the smallest whole daily ramp of the sum by
// the light model's plan, a gentler one, the warning when it is steep, the dose of each
// day as a small chart, and Apply, which writes the sum and its ramp as one undo step.
#pragma once

#include "light/light_model.h"

#include <QDialog>

#include <optional>

class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace quenda {

class WindowServices;

// The bars of the plan's daily dose (the channels summed), one per day.
class PlanDoseChart : public QWidget {
    Q_OBJECT
public:
    explicit PlanDoseChart(QWidget* parent = nullptr);
    void setPlan(const std::optional<light::AcclimationPlan>& plan);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<double> doses_;
};

class AcclimationDialog : public QDialog {
    Q_OBJECT
public:
    AcclimationDialog(WindowServices& win, QWidget* parent = nullptr);

    QSpinBox* fromBox() const { return from_; }
    QSpinBox* toBox() const { return to_; }
    QSpinBox* daysBox() const { return days_; }
    QPushButton* applyButton() const { return apply_; }
    QLabel* warningLabel() const { return warning_; }
    QLabel* stopLabel() const { return stop_; }
    const std::optional<light::AcclimationPlan>& plan() const { return plan_; }

    // The day the plan counts from: the device's date, else the computer's.
    QDate startDate() const;
    // The command that stops the ramp at the target on the plan's stop day.
    static QString stopCommand(const light::AcclimationPlan& plan);

public slots:
    void replan();
    void applyPlan();

private:
    WindowServices& win_;
    QSpinBox* from_ = nullptr;
    QSpinBox* to_ = nullptr;
    QRadioButton* byDays_ = nullptr;
    QRadioButton* byDate_ = nullptr;
    QSpinBox* days_ = nullptr;
    QDateEdit* until_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* stop_ = nullptr;
    PlanDoseChart* chart_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::optional<light::AcclimationPlan> plan_;
};

} // namespace quenda
