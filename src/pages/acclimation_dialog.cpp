/*
 * Builds the acclimation dialog and its dose chart. Any change of the from, to, days or end-date
 * controls, or of the radio choice, calls replan(). replan() asks light::planAcclimation for a
 * plan from the current light setup, passes its per-day doses to PlanDoseChart and fills the
 * result, warning and stop labels. Apply is enabled only when there is a plan, a connection and
 * both expert records have been read. applyPlan() then writes the start sum and the ramp inside
 * one EditScope, raises the set requests and announces both records so the other views refresh.
 */
#include "pages/acclimation_dialog.h"

#include "device/device_state.h"
#include "lang/texts.h"
#include "pages/light_setup.h"
#include "pages/services.h"
#include "pages/user_edit.h"
#include "pages/window_services.h"
#include "values/device_text.h"
#include "values/number_text.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace quenda {

namespace {
// Upper bound for both ways of choosing a duration: the days spin box and the end date's distance
// from the start date. Either way the plan spans 1 to 365 days.
constexpr int kMaxDays = 365;

QString dateText(QDate d) {
    return d.toString(Qt::ISODate);
}

// Positive values get an explicit plus sign so a ramp reads as a direction: 3 gives "+3", 0 gives
// "0" and -2 gives "-2".
QString signedText(int v) {
    return v > 0 ? QLatin1Char('+') + QString::number(v) : QString::number(v);
}

// True only when both the Expert and the ExpertWeather bits are set in recordsRead(). With only
// Expert read, for example, the mask test fails and Apply stays disabled, so applyPlan never
// writes over records the window has not read from the device.
bool recordsKnown(DeviceState& st) {
    const uint32_t need =
        (uint32_t{1} << unsigned(RecordKind::Expert)) | (uint32_t{1} << unsigned(RecordKind::ExpertWeather));
    return (st.recordsRead() & need) == need;
}
} // namespace

// ---- Chart --------------------------------------------------------------------------

PlanDoseChart::PlanDoseChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 120);
}

// Each day's bar is the sum of that day's channel doses. An empty optional leaves no bars, and
// update() schedules a repaint in both cases.
void PlanDoseChart::setPlan(const std::optional<light::AcclimationPlan>& plan) {
    doses_.clear();
    if (plan)
        for (const auto& day : plan->plan)
            doses_.push_back(std::accumulate(day.dose.begin(), day.dose.end(), 0.0));
    update();
}

void PlanDoseChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm = fontMetrics();
    // The tallest dose sets the scale and is printed at the top left. The axis sits just right of
    // that text, so wider numbers push the bars to the right.
    const double top = doses_.empty() ? 0 : *std::max_element(doses_.begin(), doses_.end());
    const QString topText = formatNumber(top, "0");
    const int left = fm.horizontalAdvance(topText) + 6, bottom = height() - 4, ceiling = fm.height();
    p.setPen(palette().text().color());
    p.drawText(QPointF(2, ceiling - fm.descent()), topText);
    p.drawText(QPointF(2, bottom), QStringLiteral("0"));
    p.drawLine(left - 1, ceiling / 2, left - 1, bottom);
    // Returns before the bar width is computed. With no doses, top is 0, so the division by
    // doses_.size() below never sees a zero count; only the axis and its two labels are drawn.
    if (top <= 0) return;
    const double width = double(this->width() - left - 2) / double(doses_.size());
    const QColor bar = palette().highlight().color();
    for (std::size_t k = 0; k < doses_.size(); ++k) {
        // Heights scale linearly up to half a text line below the top. With top 40 and 100 pixels
        // of bar area, a dose of 20 gives a 50-pixel bar. Bars keep a one-pixel gap but are never
        // narrower than one pixel.
        const double h = doses_[k] / top * (bottom - ceiling / 2);
        p.fillRect(QRectF(left + k * width, bottom - h, std::max(width - 1, 1.0), h), bar);
    }
}

// ---- Dialog -------------------------------------------------------------------------

AcclimationDialog::AcclimationDialog(WindowServices& win, QWidget* parent) : QDialog(parent), win_(win) {
    setObjectName(QStringLiteral("dlgAcclimation"));
    setWindowTitle(Msg(QStringLiteral("AcclimateCaption")));
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    outer->addLayout(form);

    auto percentBox = [this](const char* name, int value) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, 100);
        box->setSuffix(QStringLiteral(" %"));
        box->setValue(value);
        return box;
    };
    const DeviceState& st = win_.state();
    // The current sum is clamped to 0..100 to fit the percent boxes. The default start uses
    // integer division: a sum of 90 gives 60, and 100 gives 66.
    const int sum = std::clamp(int(st.ExpertWeather.BalanceSum), 0, 100);
    // Commonly a third less light at first, raised back to what is set now.
    from_ = percentBox("spnAcclimateFrom", std::max(0, sum * 2 / 3));
    to_ = percentBox("spnAcclimateTo", sum);
    form->addRow(Msg(QStringLiteral("AcclimateFrom")), from_);
    form->addRow(Msg(QStringLiteral("AcclimateTo")), to_);

    byDays_ = new QRadioButton(Msg(QStringLiteral("AcclimateDays")), this);
    byDays_->setObjectName(QStringLiteral("rbtAcclimateDays"));
    byDays_->setChecked(true);
    days_ = new QSpinBox(this);
    days_->setObjectName(QStringLiteral("spnAcclimateDays"));
    days_->setRange(1, kMaxDays);
    days_->setValue(30);
    days_->setAccessibleName(byDays_->text());
    byDate_ = new QRadioButton(Msg(QStringLiteral("AcclimateUntil")), this);
    byDate_->setObjectName(QStringLiteral("rbtAcclimateUntil"));
    until_ = new QDateEdit(this);
    until_->setObjectName(QStringLiteral("dtpAcclimateUntil"));
    until_->setCalendarPopup(true);
    until_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // These limits keep the end date 1 to kMaxDays days after the start, matching the range of the
    // days box.
    until_->setMinimumDate(startDate().addDays(1));
    until_->setMaximumDate(startDate().addDays(kMaxDays));
    until_->setDate(startDate().addDays(30));
    until_->setAccessibleName(byDate_->text());
    // The button group makes the two radio buttons exclusive. Only byDays_'s toggled signal is
    // connected, and it fires whichever of the two the user picks.
    auto* group = new QButtonGroup(this);
    group->addButton(byDays_);
    group->addButton(byDate_);
    form->addRow(byDays_, days_);
    form->addRow(byDate_, until_);

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("lblAcclimatePlan"));
    result_->setWordWrap(true);
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("lblAcclimateWarning"));
    warning_->setWordWrap(true);
    // not translated: a style sheet
    warning_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    stop_ = new QLabel(this);
    stop_->setObjectName(QStringLiteral("lblAcclimateStop"));
    stop_->setWordWrap(true);
    stop_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    outer->addWidget(result_);
    outer->addWidget(warning_);
    outer->addWidget(stop_);
    auto* chartLabel = new QLabel(Msg(QStringLiteral("AcclimateDose")), this);
    chart_ = new PlanDoseChart(this);
    chart_->setObjectName(QStringLiteral("imgAcclimateDose"));
    chart_->setAccessibleName(chartLabel->text());
    outer->addWidget(chartLabel);
    outer->addWidget(chart_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    apply_ = buttons->addButton(Msg(QStringLiteral("AcclimateApply")), QDialogButtonBox::ApplyRole);
    apply_->setObjectName(QStringLiteral("btnAcclimateApply"));
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &AcclimationDialog::applyPlan);

    for (QSpinBox* box : {from_, to_, days_})
        connect(box, &QSpinBox::valueChanged, this, &AcclimationDialog::replan);
    connect(until_, &QDateEdit::dateChanged, this, &AcclimationDialog::replan);
    connect(byDays_, &QRadioButton::toggled, this, &AcclimationDialog::replan);
    // Fills the labels, the chart and the Apply state once before the dialog is first shown.
    replan();
}

QDate AcclimationDialog::startDate() const {
    const QDate device = DeviceDate(win_.state().Info);
    // Falls back to the window clock's date when the device info holds no valid date.
    return device.isValid() ? device : win_.clock().now().date();
}

QString AcclimationDialog::stopCommand(const light::AcclimationPlan& plan) {
    // not translated: a command line
    return QStringLiteral("quenda-ctl balance --sum %1 --ramp 0").arg(plan.to);
}

void AcclimationDialog::replan() {
    days_->setEnabled(byDays_->isChecked());
    until_->setEnabled(byDate_->isChecked());
    const QDate start = startDate();
    // In date mode the duration is the day count from the start to the chosen date. The date
    // edit's limits keep it within 1..kMaxDays.
    const int days = byDays_->isChecked() ? days_->value() : int(start.daysTo(until_->date()));
    const light::Setup setup = LightSetupOf(win_.state());
    plan_ = light::planAcclimation(from_->value(), to_->value(), days, start, &setup);
    chart_->setPlan(plan_);
    DeviceState& st = win_.state();
    apply_->setEnabled(plan_.has_value() && win_.isConnected() && recordsKnown(st));
    // With no plan, the chart has already been emptied by setPlan, and all three labels show only
    // the "none" text or nothing.
    if (!plan_) {
        result_->setText(Msg(QStringLiteral("AcclimateNone")));
        warning_->clear();
        stop_->clear();
        return;
    }
    const light::AcclimationPlan& p = *plan_;
    QString text = MsgFmt(QStringLiteral("AcclimateRamp"),
                          {signedText(p.ramp), QString::number(p.to), dateText(p.arrives),
                           QString::number(p.start.daysTo(p.arrives))});
    // The gentler alternative gets its own line only when the plan offers a nonzero gentler ramp.
    if (p.gentlerRamp != 0)
        text += QLatin1Char('\n') +
                MsgFmt(QStringLiteral("AcclimateGentler"),
                       {signedText(p.gentlerRamp), QString::number(p.gentlerReaches), dateText(p.gentlerOn)});
    result_->setText(text);
    warning_->setText(
        p.tooSteep ? MsgFmt(QStringLiteral("AcclimateWarning"), {QString::number(light::kMaxPointsPerWeek),
                                                                 QString::number(std::abs(p.ramp) * 7)})
                   : QString());
    warning_->setVisible(p.tooSteep);
    // The stop notice and the command to copy appear only when the plan gives a valid stop day.
    stop_->setText(p.stopRampOn.isValid()
                       ? MsgFmt(QStringLiteral("AcclimateStop"), {dateText(p.stopRampOn)}) +
                             QLatin1Char('\n') + stopCommand(p)
                       : QString());
    stop_->setVisible(p.stopRampOn.isValid());
}

void AcclimationDialog::applyPlan() {
    // Guard for direct calls: Apply must be enabled, which replan() allows only with a plan, a
    // connection and both records known.
    if (!plan_ || !apply_->isEnabled()) return;
    DeviceState& st = win_.state();
    constexpr uint32_t kRequests = rqSetExpertWeather | rqSetExpert;
    {
        // The sum and its ramp are one step: an undo takes both back.
        const EditScope step(win_, {RecordKind::ExpertWeather, RecordKind::Expert}, kRequests,
                             [] { return Msg(QStringLiteral("AcclimateStep")); });
        // The device gets the plan's start sum and the daily ramp; the target itself is not
        // written.
        st.ExpertWeather.BalanceSum = static_cast<uint8_t>(plan_->from);
        st.Expert.BalanceSumRamp = static_cast<int8_t>(plan_->ramp);
        win_.raiseRequest(kRequests);
    }
    // The White balance page and every other view show the new values.
    win_.changes().announce(RecordKind::ExpertWeather);
    win_.changes().announce(RecordKind::Expert);
    win_.ShowResult(
        MsgFmt(QStringLiteral("AcclimateApplied"), {QString::number(plan_->from), signedText(plan_->ramp)}));
}

} // namespace quenda
