#include "pages/channel_names.h"

#include "device/device_state.h"
#include "lang/texts.h"
#include "pages/apply_language.h"
#include "pages/page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVariant>

namespace quenda {

namespace {
bool droppedDown(const QComboBox* cmb) {
    return cmb->view() && cmb->view()->isVisible();
}

// The edit boxes of the other pages whose row label names the channel.
constexpr const char* kLabelledRows[] = {"edtMoon", "edtBalance", "edtWeatherDelay"};
// Edits that only take the channel's colour.
constexpr const char* kColouredRows[] = {"edt", "edtLightningMask"};
// The captions last spread, kept on the window.
constexpr char kSpreadNames[] = "quendaChannelCaptions";
// The captions of the last pass that reached every control (no list was open).
constexpr char kShownNames[] = "quendaChannelCaptionsShown";

QStringList captionsOf(const DeviceState& state) {
    QStringList captions;
    for (int n = 0; n < kChannels; ++n)
        captions << ChannelCaption(n, state.Config.ColorName[n]);
    return captions;
}
} // namespace

QRgb ChannelPalette(int index) {
    return QRgb(ColorNameArgb(index));
}

void SetChannelBackground(QWidget* control, QRgb color) {
    if (!control) return;
    QPalette pal = control->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, QColor::fromRgba(color));
        // Every palette colour is light; keep the digits dark on it in any desktop theme.
        pal.setColor(group, QPalette::Text, Qt::black);
    }
    // A disabled box must look disabled: the desktop theme's disabled colours (light or
    // dark), not the channel's.
    const QPalette theme = QApplication::palette(control);
    pal.setColor(QPalette::Disabled, QPalette::Base, theme.color(QPalette::Disabled, QPalette::Window));
    pal.setColor(QPalette::Disabled, QPalette::Text, theme.color(QPalette::Disabled, QPalette::Text));
    // The same palette set again still relays and repaints the box: the names are spread twice a second.
    if (control->testAttribute(Qt::WA_SetPalette) && pal == control->palette()) return;
    control->setPalette(pal);
}

void ShowChannelNames(QWidget* window, const DeviceState& state, QStringList* missing) {
    if (!window) return;
    // One walk over the window instead of one search per channel and control.
    QHash<QString, QWidget*> named;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (const QString name = w->objectName(); !name.isEmpty() && !named.contains(name))
            named.insert(name, w);
    auto find = [&](const QString& name) {
        QWidget* w = named.value(name);
        if (!w && missing) *missing << name;
        return w;
    };

    const QStringList captions = captionsOf(state);
    window->setProperty(kShownNames, QVariant());

    auto* visualize = qobject_cast<QComboBox*>(find(QStringLiteral("cmbVisualize")));
    // Refilling an open list would pull the choice from under the user; the same list is kept.
    if (visualize && droppedDown(visualize)) return;
    bool complete = true;
    if (visualize) {
        bool same = visualize->count() == captions.size();
        for (int i = 0; same && i < captions.size(); ++i)
            same = visualize->itemText(i) == captions[i];
        if (!same) {
            const QSignalBlocker block(visualize);
            visualize->clear();
            visualize->addItems(captions);
        }
    }
    auto* grid = qobject_cast<QTableWidget*>(find(QStringLiteral("sgSchedule")));
    bool gridChanged = false;

    for (int n = 0; n < kChannels; ++n) {
        const int c = state.Config.ColorName[n];
        const QRgb k = ChannelPalette(c);
        const QString suffix = QString::number(n);

        if (auto* cmb = qobject_cast<QComboBox*>(find(QStringLiteral("cmbName") + suffix))) {
            if (droppedDown(cmb)) {
                complete = false;
            } else {
                const QSignalBlocker block(cmb);
                cmb->setCurrentIndex(c < cmb->count() ? c : 0);
            }
        }

        const QString& text = captions[n];
        if (grid && grid->columnCount() > n + 2) {
            QTableWidgetItem* head = grid->horizontalHeaderItem(n + 2);
            if (!head) {
                head = new QTableWidgetItem;
                grid->setHorizontalHeaderItem(n + 2, head);
            }
            if (head->text() != text) {
                head->setText(text);
                gridChanged = true;
            }
        }

        for (const char* prefix : kLabelledRows) {
            QWidget* edit = find(QString::fromLatin1(prefix) + suffix);
            if (!edit) continue;
            if (QLabel* label = AttachedLabel(edit)) label->setText(text);
            SetChannelBackground(edit, k);
        }
        for (const char* prefix : kColouredRows)
            SetChannelBackground(find(QString::fromLatin1(prefix) + suffix), k);
    }
    // The grid paints channel cells in the channel's colour.
    if (grid && gridChanged) grid->viewport()->update();
    if (complete) window->setProperty(kShownNames, QVariant(captions));

    // The pages redraw what the names colour only when a name changed.
    const QVariant spread = QVariant(captions);
    if (window->property(kSpreadNames) == spread) return;
    window->setProperty(kSpreadNames, spread);
    for (Page* page : window->findChildren<Page*>())
        page->channelNamesChanged();
}

void RefreshChannelNames(QWidget* window, const DeviceState& state) {
    if (window && window->property(kShownNames) == QVariant(captionsOf(state))) return;
    ShowChannelNames(window, state);
}

} // namespace quenda
