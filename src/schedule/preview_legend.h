// The light preview's own curve colours and its legend. The Visualization page colours
// a curve by its channel's colour name, so two channels of one name draw alike and UV,
// Violet and the whites are hard to tell apart; the preview gives each of the twelve
// channels a colour of its own and names them in a legend where a click hides, shows or
// brings a curve to the front.
#pragma once

#include "device/records.h"

#include <QRgb>
#include <QWidget>

#include <array>

class QToolButton;

namespace quenda {

// A colour for each channel that a viewer tells from the others on black: the colour of
// its name where that is far enough from the channels before it, else the nearest of a
// set of spare colours that is.
std::array<QRgb, kChannels> PreviewColours(const std::array<int, kChannels>& colourNames);

class PreviewLegend : public QWidget {
    Q_OBJECT
public:
    explicit PreviewLegend(QWidget* parent = nullptr);

    // Each entry's caption (letter and colour name) and colour.
    void setEntries(const std::array<QString, kChannels>& captions,
                    const std::array<QRgb, kChannels>& colours);
    void setHint(const QString& hint);

    // A click on an entry: a hidden curve is shown in front, a shown one comes to the
    // front, the one in front is hidden.
    void click(int channel);

    const std::array<bool, kChannels>& shown() const { return shown_; }
    // The drawing order: the last is in front.
    const std::array<int, kChannels>& order() const { return order_; }
    // The curve drawn in front (the last shown in the order), -1 when none is shown.
    int front() const;
    QToolButton* entry(int channel) const { return buttons_[std::size_t(channel)]; }

signals:
    void changed();

private:
    void toFront(int channel);
    void showState();

    std::array<QToolButton*, kChannels> buttons_{};
    std::array<bool, kChannels> shown_{};
    std::array<int, kChannels> order_{};
};

} // namespace quenda
