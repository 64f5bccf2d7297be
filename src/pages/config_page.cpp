/*
 * Builds the configuration page from a time-lapse row and two group boxes of three bar rows each,
 * and ties every row to the device records through one FieldBinding. Each row's widgets are made
 * first and named from its FieldBind, then the same FieldBind is added to the binding, so the
 * binding and the enable rules find controls that already exist. The Realtime button writes a
 * time-lapse factor of 1 inside an EditScope and raises rqSetConfig. recordChanged refreshes the
 * bound controls as records arrive.
 */
#include "pages/config_page.h"

#include "pages/apply_language.h"
#include "pages/field_binding.h"
#include "pages/window_services.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace quenda {

namespace {
constexpr FieldBind kTimeLapse{
    "edtTimeLapse", RecordKind::Config, "TimeLapse", Conv::Value, rqSetConfig, 0, "trbTimeLapse", 10, 10};
// Every backlight and fan row shares the conversion, the index 0 and the bar numbers 10 and 51;
// only the names, the record and the request differ between them.
constexpr FieldBind level(const char* edit, RecordKind record, const char* field, uint32_t request,
                          const char* bar) {
    return {edit, record, field, Conv::Value, request, 0, bar, 10, 51};
}

// One row of a settings grid: caption, track bar, edit, named as the binding row names them.
struct BarRow {
    QSlider* bar;
    QLineEdit* edit;
};
// Creates caption, bar and edit as children of parent, naming the bar after bind.partner and the
// edit after bind.control, so the FieldBind later added to the binding matches them; they go to
// columns 0, 1 and 2 of the given row.
BarRow addBarRow(QGridLayout* g, int row, const FieldBind& bind, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(QLatin1String(bind.partner));
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setMinimumWidth(150); // two groups side by side in a 1024-pixel window, German captions too
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(bind.control));
    edit->setFixedWidth(56);
    edit->setAlignment(Qt::AlignRight);
    label->setBuddy(edit);
    AttachLabel(edit, label);
    g->addWidget(label, row, 0);
    g->addWidget(bar, row, 1);
    g->addWidget(edit, row, 2);
    return {bar, edit};
}

// Column 1, the bars, takes all spare width, while the caption column keeps at least 170 pixels.
QGridLayout* barGrid() {
    auto* g = new QGridLayout;
    g->setColumnStretch(1, 1);
    g->setColumnMinimumWidth(0, 170);
    g->setHorizontalSpacing(10);
    return g;
}
} // namespace

ConfigPage::ConfigPage(const QString& objectName, const QString& caption, WindowServices& win,
                       QWidget* parent)
    : Page(objectName, caption, win, parent) {
    build();
}

void ConfigPage::build() {
    auto* outer = new QVBoxLayout(this);

    auto* lapse = barGrid();
    const BarRow lapseRow = addBarRow(lapse, 0, kTimeLapse, QStringLiteral("Time lapse factor"), this);
    realtime_ = new QPushButton(QStringLiteral("Realtime"), this);
    realtime_->setObjectName(QStringLiteral("btnRealtime"));
    lapse->addWidget(realtime_, 0, 3);
    connect(realtime_, &QPushButton::clicked, this, &ConfigPage::btnRealtimeClick);
    for (QWidget* w : std::initializer_list<QWidget*>{lapseRow.bar, lapseRow.edit, realtime_})
        enableWhen(EnableWhen::Connected, w);
    outer->addLayout(lapse);

    auto* groups = new QHBoxLayout;
    // A group's bars from the top: bright (fast), dim (slow), off.
    struct Row {
        FieldBind bind;
        const char* caption;
        EnableWhen when;
    };
    struct Group {
        const char* name;
        const char* title;
        Row rows[3];
    };
    constexpr EnableWhen kConnected = EnableWhen::Connected;
    const Group kGroups[] = {
        {"gbxLCDBL",
         "Display backlight brightness",
         {{level("edtLCDBLMax", RecordKind::Config, "LCDBLMax", rqSetConfig, "trbLCDBLMax"),
           "Bright level (%)", kConnected},
          {level("edtLCDBLMin", RecordKind::Config, "LCDBLMin", rqSetConfig, "trbLCDBLMin"), "Dim level (%)",
           kConnected},
          {level("edtLCDBLNight", RecordKind::Expert, "LCDBLNight", rqSetExpert, "trbLCDBLNight"),
           "When display is off (%)", kConnected}}},
        {"gbxFan",
         "Fan speed",
         {{level("edtFanHigh", RecordKind::Config, "FanHigh", rqSetConfig, "trbFanHigh"), "Fast level (%)",
           kConnected},
          {level("edtFanLow", RecordKind::Config, "FanLow", rqSetConfig, "trbFanLow"), "Slow level (%)",
           kConnected},
          // A fan the sensor drives ignores the level for LEDs off.
          {level("edtFanOff", RecordKind::Expert, "FanOff", rqSetExpert, "trbFanOff"),
           "When LEDs are off (%)", EnableWhen::FanOffAllowed}}},
    };
    // Created after the time-lapse widgets exist; kTimeLapse is added as a plain row, without
    // extras.
    binding_ = new FieldBinding(win_, this);
    binding_->add(kTimeLapse);
    for (const Group& gr : kGroups) {
        auto* box = new QGroupBox(QString::fromLatin1(gr.title), this);
        box->setObjectName(QString::fromLatin1(gr.name));
        auto* g = barGrid();
        // Collected so that each row's clamp can read its siblings' bars.
        std::array<QSlider*, 3> bars{};
        for (int r = 0; r < 3; ++r) {
            const BarRow row = addBarRow(g, r, gr.rows[r].bind, QString::fromLatin1(gr.rows[r].caption), box);
            enableWhen(gr.rows[r].when, row.bar);
            enableWhen(gr.rows[r].when, row.edit);
            bars[std::size_t(r)] = row.bar;
        }
        // The bars of a group keep off <= dim (slow) <= bright (fast); the edits do not.
        for (int r = 0; r < 3; ++r) {
            BindExtras e;
            // Clamps a moved bar between its neighbours by their current values: with bright 40,
            // dim 30 and off 10, bright dragged to 20 gives max(20, 30) = 30, off dragged to 35
            // gives min(35, 30) = 30, and dim dragged to 50 gives max(min(50, 40), 10) = 40. The
            // lambda holds its own copy of the array of pointers.
            e.clampBar = [bars, r](int, int p) {
                if (r == 0) return std::max(p, bars[1]->value());
                if (r == 2) return std::min(p, bars[1]->value());
                return std::max(std::min(p, bars[0]->value()), bars[2]->value());
            };
            binding_->add(gr.rows[r].bind, 0, 1, {}, e);
        }
        box->setLayout(g);
        groups->addWidget(box);
    }
    outer->addLayout(groups);
    outer->addStretch(1);
}

// The page's layout is the QVBoxLayout made in build, whose last item is the stretch; inserting
// before it puts each box under the settings and under any box added earlier.
void ConfigPage::addStatusBox(QWidget* box) {
    auto* l = static_cast<QVBoxLayout*>(layout());
    l->insertWidget(l->count() - 1, box);
}

void ConfigPage::backToRealTime() {
    realtime_->click(); // a disabled button ignores it
}

void ConfigPage::btnRealtimeClick() {
    // The scope names the Config record, rqSetConfig and the change of the TimeLapse edit, and
    // lives until the function returns, around the write and the request.
    const EditScope step(win_, {RecordKind::Config}, rqSetConfig,
                         changeOf(binding_->control("TimeLapse", 0)));
    win_.state().Config.TimeLapse = 1;
    // Shows the new factor in the bound edit and bar before the request is raised.
    binding_->show(RecordKind::Config, "TimeLapse", 0);
    win_.raiseRequest(rqSetConfig);
}

void ConfigPage::recordChanged(RecordKind kind) {
    // The poll brings the configuration twice a second; a window not shown leaves it.
    if (kind == RecordKind::Config && !window()->isVisible()) return;
    // Every other record kind, and Config while the window is visible, refreshes the bound
    // controls.
    binding_->refresh(kind);
}

} // namespace quenda
