/*
 * Lays out one row per channel, with a letter label, a track bar, a number edit and a unit, in
 * columns of six rows, and binds every row to one record field through a FieldBinding. The row
 * label is attached to its edit, so colour names and captions aimed at the edit's name land on the
 * label. BalancePage adds rows below the channel rows for the balance sum, its ramp and a button
 * that opens the acclimation planner. It places them from firstFreeLine() and binds them on the
 * same FieldBinding.
 */
#include "pages/channel_rows_page.h"

#include "lang/texts.h"
#include "pages/acclimation_dialog.h"
#include "pages/apply_language.h"
#include "pages/window_services.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace quenda {

namespace {
constexpr int kRowsPerColumn = 6;
// Each column of channels takes five grid columns. The fifth stays empty as a gap before the next
// column of channels.
constexpr int kColumnsPerRow = 5; // label, track bar, edit, unit, gap

constexpr FieldBind kBalanceSum{"edtBalanceSum",
                                RecordKind::ExpertWeather,
                                "BalanceSum",
                                Conv::Value,
                                rqSetExpertWeather,
                                0,
                                "trbBalanceSum",
                                10,
                                10};
constexpr FieldBind kBalanceSumRamp{"edtBalanceSumRamp", RecordKind::Expert, "BalanceSumRamp", Conv::Value,
                                    rqSetExpert};

QLineEdit* numberEdit(const QString& name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(56);
    e->setAlignment(Qt::AlignRight);
    return e;
}

QSlider* trackBar(const QString& name, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setTickPosition(QSlider::TicksBelow);
    s->setMinimumWidth(160);
    return s;
}

// The pattern's %1 takes the channel number, e.g. "edtBalance%1" with 3 gives "edtBalance3".
QString nameOf(const char* pattern, int n) {
    return QString::fromLatin1(pattern).arg(n);
}
} // namespace

ChannelRowsPage::ChannelRowsPage(const ChannelRowsLayout& layout, const QString& objectName,
                                 const QString& caption, WindowServices& win, QWidget* parent)
    : Page(objectName, caption, win, parent) {
    auto* outer = new QVBoxLayout(this);
    auto* text = enableWhen(EnableWhen::Connected, new QLabel(this));
    // The explanation label is named after the layout's explanation key, and each row label uses
    // that key plus the channel number.
    text->setObjectName(QString::fromLatin1(layout.explanation));
    text->setWordWrap(true);
    outer->addWidget(text);
    outer->addSpacing(8);

    auto* grid = grid_ = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    outer->addLayout(grid);
    for (int n = 0; n < kChannels; ++n) {
        Row& r = rows_[n];
        const int line = n % kRowsPerColumn, col = (n / kRowsPerColumn) * kColumnsPerRow;
        r.label = new QLabel(ChannelLetter(n), this);
        r.label->setObjectName(QString::fromLatin1(layout.explanation) + QString::number(n));
        r.trb = trackBar(nameOf(layout.row.partner, n), this);
        r.edt = numberEdit(nameOf(layout.row.control, n), this);
        r.label->setBuddy(r.edt);
        // The colour names reach the row through its edit's label.
        AttachLabel(r.edt, r.label);
        for (QWidget* w : std::initializer_list<QWidget*>{r.label, r.trb, r.edt})
            enableWhen(EnableWhen::Connected, w);
        grid->addWidget(r.label, line, col);
        grid->addWidget(r.trb, line, col + 1);
        grid->addWidget(r.edt, line, col + 2);
        grid->addWidget(new QLabel(QString::fromLatin1(layout.unit), this), line, col + 3);
        // Only the track-bar columns stretch, so extra width goes to the sliders.
        grid->setColumnStretch(col + 1, 1);
    }
    // Only grid column 4, the gap after the first column of channels, gets a minimum width.
    grid->setColumnMinimumWidth(kColumnsPerRow - 1, 24);
    outer->addStretch(1);

    binding_ = new FieldBinding(win_, this);
    // The whole set of rows is bound at once, starting from channel 0.
    binding_->add(layout.row, 0, kChannels);
}

int ChannelRowsPage::firstFreeLine() {
    // Grid row 6 is the first one below the channel rows, whatever number of channel columns is
    // used.
    return kRowsPerColumn;
}

QSlider* ChannelRowsPage::trb(int n) const {
    return n >= 0 && n < kChannels ? rows_[n].trb : nullptr;
}
QLineEdit* ChannelRowsPage::edt(int n) const {
    return n >= 0 && n < kChannels ? rows_[n].edt : nullptr;
}
QLabel* ChannelRowsPage::label(int n) const {
    return n >= 0 && n < kChannels ? rows_[n].label : nullptr;
}

void ChannelRowsPage::recordChanged(RecordKind kind) {
    binding_->refresh(kind);
}

BalancePage::BalancePage(const QString& objectName, const QString& caption, WindowServices& win,
                         QWidget* parent)
    : ChannelRowsPage(kBalanceRows, objectName, caption, win, parent) {
    QGridLayout* g = rowsGrid();
    const int line = firstFreeLine() + 1;
    g->setRowMinimumHeight(line - 1, 8); // a gap under the channels
    auto* sumLabel = new QLabel(this);
    // Made in the order they stand, which is the order Tab takes: the slider, then its box.
    auto* sumBar =
        enableWhen(EnableWhen::Connected, trackBar(QString::fromLatin1(kBalanceSum.partner), this));
    auto* sum = enableWhen(EnableWhen::Connected, numberEdit(QString::fromLatin1(kBalanceSum.control), this));
    // The sum label has no object name of its own; its caption comes from the entry for the edit
    // it is attached to. The same holds for the ramp label below.
    AttachLabel(sum, sumLabel);
    sumLabel->setBuddy(sum);
    g->addWidget(sumLabel, line, 0);
    g->addWidget(sumBar, line, 1);
    g->addWidget(sum, line, 2);
    g->addWidget(new QLabel(QStringLiteral("%"), this), line, 3);

    auto* rampLabel = new QLabel(this);
    auto* ramp =
        enableWhen(EnableWhen::Connected, numberEdit(QString::fromLatin1(kBalanceSumRamp.control), this));
    AttachLabel(ramp, rampLabel);
    rampLabel->setBuddy(ramp);
    g->addWidget(rampLabel, line + 1, 0, 1, 2);
    g->addWidget(ramp, line + 1, 2);

    auto* plan = new QPushButton(this);
    plan->setObjectName(QStringLiteral("btnPlanAcclimation"));
    g->addWidget(plan, line + 2, 0, 1, 2, Qt::AlignLeft);
    connect(plan, &QPushButton::clicked, this, &BalancePage::btnPlanAcclimationClick);

    // These two fields are bound on the base page's FieldBinding, so the base recordChanged
    // refreshes them along with the channel rows.
    binding()->add(kBalanceSum);
    binding()->add(kBalanceSumRamp);
}

AcclimationDialog* BalancePage::btnPlanAcclimationClick() {
    auto* dialog = new AcclimationDialog(win_, this);
    // The dialog frees itself when closed. open() returns at once, so the returned pointer is
    // valid only until the user closes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void BalancePage::recordChanged(RecordKind kind) {
    ChannelRowsPage::recordChanged(kind);
    // Runs after the base refresh, so this explicit show of BalanceSum is the last update of its
    // edit and track bar for an ExpertWeather record.
    if (kind == RecordKind::ExpertWeather) binding()->show(kind, "BalanceSum", 0);
}

} // namespace quenda
