/*
 * Builds one tab of channel rows for the six channels first_..first_+5 and keeps them in step with
 * the device records. Each row's controls carry their absolute channel number in the "tag"
 * property, so the shared OFF/ON slots recover the channel from sender() alone. A FieldBinding
 * ties the level edit and track bar to Info.Channel and the colour-name list to Config.ColorName.
 * The first page, starting at channel 0, also spreads the colour names over the whole window after
 * a name is chosen, a Config record arrives or the language changes.
 */
#include "pages/channel_page.h"

#include "device/device_codes.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/channel_names.h"
#include "pages/field_binding.h"
#include "pages/window_services.h"
#include "values/number_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quenda {

namespace {
constexpr char kTag[] = "tag";

// Each row is bound once per channel of the page ("%1" is the channel).
constexpr FieldBind kLevel{"edt%1", RecordKind::Info, "Channel", Conv::Value, rqSetChannels,
                           0,       "trb%1",          128,       512};
// The callback runs after the chosen index has been stored, so ShowChannelNames already reads the
// new name from the state.
constexpr FieldBind kColorName{"cmbName%1", RecordKind::Config, "ColorName", Conv::Value, rqSetConfig};
} // namespace

ChannelPage::ChannelPage(const QString& objectName, const QString& caption, int firstChannel,
                         WindowServices& win, QWidget* parent)
    : Page(objectName, caption, win, parent), first_(firstChannel) {
    build();
}

void ChannelPage::build() {
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(2, 1);
    outer->addLayout(grid);
    outer->addStretch(1);

    // Grid columns per row are label, colour list, track bar (the only stretching column), edit,
    // percent sign, OFF and ON.
    for (int i = 0; i < kRows; ++i) {
        const int n = first_ + i;
        const QString suffix = QString::number(n);
        Row& r = rows_[i];

        r.lblName = new QLabel(this);
        r.lblName->setObjectName(QStringLiteral("lblName") + suffix);
        // Placeholder only; ApplyLanguage replaces it from the "lblName0" template with the
        // channel letter.
        r.lblName->setText(QStringLiteral("Label for channel ") + ChannelLetter(n));

        r.cmbName = new QComboBox(this);
        r.cmbName->setObjectName(QStringLiteral("cmbName") + suffix);
        r.cmbName->setMinimumContentsLength(12);
        r.cmbName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        r.lblName->setBuddy(r.cmbName);

        r.trb = new QSlider(Qt::Horizontal, this);
        r.trb->setObjectName(QStringLiteral("trb") + suffix);
        r.trb->setTickPosition(QSlider::TicksBelow);
        r.trb->setMinimumWidth(200);

        r.edt = new QLineEdit(this);
        r.edt->setObjectName(QStringLiteral("edt") + suffix);
        r.edt->setFixedWidth(56);
        r.edt->setAlignment(Qt::AlignRight);
        r.edt->setText(QStringLiteral("0"));
        r.percent = new QLabel(QStringLiteral("%"), this);
        r.percent->setBuddy(r.edt);
        // The percent sign is the edit's attached label, so a caption for "edt<n>" lands on the
        // sign, while ShowChannelNames only colours the edit.
        AttachLabel(r.edt, r.percent);

        r.btnOff = new QPushButton(QStringLiteral("OFF"), this);
        r.btnOff->setObjectName(QStringLiteral("btnOff") + suffix);
        r.btnOn = new QPushButton(QStringLiteral("ON"), this);
        r.btnOn->setObjectName(QStringLiteral("btnOn") + suffix);
        for (QPushButton* b : {r.btnOff, r.btnOn})
            b->setFixedWidth(56);

        // The tag holds the absolute channel, e.g. 8 on the page starting at 6, not the row index
        // 2.
        for (QObject* o :
             std::initializer_list<QObject*>{r.lblName, r.cmbName, r.trb, r.edt, r.btnOff, r.btnOn})
            o->setProperty(kTag, n);
        enableWhen(EnableWhen::Connected, r.lblName);
        enableWhen(EnableWhen::Connected, r.cmbName);
        for (QWidget* w : std::initializer_list<QWidget*>{r.trb, r.edt, r.btnOff, r.btnOn})
            enableWhen(EnableWhen::ConnectedManual, w);

        grid->addWidget(r.lblName, i, 0);
        grid->addWidget(r.cmbName, i, 1);
        grid->addWidget(r.trb, i, 2);
        grid->addWidget(r.edt, i, 3);
        grid->addWidget(r.percent, i, 4);
        grid->addWidget(r.btnOff, i, 5);
        grid->addWidget(r.btnOn, i, 6);

        connect(r.btnOff, &QPushButton::clicked, this, &ChannelPage::btnOffAClick);
        connect(r.btnOn, &QPushButton::clicked, this, &ChannelPage::btnOnAClick);
    }
    // The lists must be filled before binding, so the bound colour-name index has items to select.
    fillColorNames();
    binding_ = new FieldBinding(win_, this);
    binding_->add(kLevel, first_, kRows);
    binding_->add(kColorName, first_, kRows, [this](int) { cmbNameAChange(); });
}

void ChannelPage::fillColorNames() {
    for (Row& r : rows_) {
        const QSignalBlocker block(r.cmbName);
        // On the first fill the list is empty and the index is -1, which falls back to the first
        // colour name. Signals stay blocked, so the refill never runs the bound change handler or
        // stores a choice.
        const int keep = r.cmbName->currentIndex();
        r.cmbName->clear();
        for (int c = 0; c < kColorNames; ++c)
            r.cmbName->addItem(ColorName(c));
        r.cmbName->setCurrentIndex(keep < 0 ? 0 : keep);
    }
}

int ChannelPage::channelOf(const QObject* control) const {
    if (!control) return -1;
    bool ok = false;
    // A control without a tag yields an invalid variant and ok stays false, as does a missing
    // sender() when the slot is called directly; both give -1.
    const int n = control->property(kTag).toInt(&ok);
    return ok && hasChannel(n) ? n : -1;
}

QSlider* ChannelPage::trb(int n) const {
    // n is absolute; subtracting first_ turns channel 8 on the page starting at 6 into row 2.
    return hasChannel(n) ? rows_[n - first_].trb : nullptr;
}
QLineEdit* ChannelPage::edt(int n) const {
    return hasChannel(n) ? rows_[n - first_].edt : nullptr;
}
QComboBox* ChannelPage::cmbName(int n) const {
    return hasChannel(n) ? rows_[n - first_].cmbName : nullptr;
}
QPushButton* ChannelPage::btnOn(int n) const {
    return hasChannel(n) ? rows_[n - first_].btnOn : nullptr;
}
QPushButton* ChannelPage::btnOff(int n) const {
    return hasChannel(n) ? rows_[n - first_].btnOff : nullptr;
}

void ChannelPage::showLevel(int n) {
    if (hasChannel(n)) binding_->show(RecordKind::Info, "Channel", n);
}

void ChannelPage::showLevels() {
    for (int n = first_; n < first_ + kRows; ++n)
        showLevel(n);
}

void ChannelPage::setLevel(int n, int level) {
    // The level is cut to 16 bits before it is stored, and only the stored value is shown.
    win_.state().Info.Channel[n] = static_cast<int16_t>(cut16(level));
    showLevel(n);
}

// ---- Handlers ---------------------------------------------------------------

void ChannelPage::btnOffAClick() {
    const int n = channelOf(sender());
    if (n < 0) return;
    // The scope covers the Info record and the track bar's change, and lasts until the handler
    // returns. The request is raised only after the new level is stored and shown.
    const EditScope step(win_, {RecordKind::Info}, rqSetChannels, changeOf(trb(n)));
    setLevel(n, 0);
    win_.raiseRequest(rqSetChannels);
}

void ChannelPage::btnOnAClick() {
    const int n = channelOf(sender());
    if (n < 0) return;
    const EditScope step(win_, {RecordKind::Info}, rqSetChannels, changeOf(trb(n)));
    setLevel(n, kLevelMax);
    win_.raiseRequest(rqSetChannels);
}

void ChannelPage::cmbNameAChange() {
    ShowChannelNames(window(), win_.state());
}

// ---- Record displays --------------------------------------------------------------

void ChannelPage::recordChanged(RecordKind kind) {
    // Records that arrive while the window is hidden are not shown here.
    if (!window()->isVisible()) return;
    if (kind == RecordKind::Info) binding_->refresh(kind);
    if (kind != RecordKind::Config) return;
    // Manual-only controls; never enabled without a device.
    const bool on = win_.isConnected() && isMode(win_.state().Config.Mode, Mode::Manual);
    // The manual-only controls are enabled only with a device connected in manual mode, and
    // showManualOnly updates their look from the same connection and mode.
    for (Row& r : rows_)
        for (QWidget* w : std::initializer_list<QWidget*>{r.trb, r.edt, r.btnOff, r.btnOn}) {
            w->setEnabled(on);
            showManualOnly(w, win_.isConnected(), win_.state().Config.Mode);
        }
    // Only the first page refreshes the names, so the window is walked once per Config record
    // rather than once per page; RefreshChannelNames skips the walk when nothing changed.
    if (servesWindow()) RefreshChannelNames(window(), win_.state());
}

void ChannelPage::languageApplied() {
    // The lists are refilled with the colour names of the new language, keeping each index; the
    // names are then spread again so headers and labels follow the new language.
    fillColorNames();
    if (servesWindow()) ShowChannelNames(window(), win_.state());
}

} // namespace quenda
