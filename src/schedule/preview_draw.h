// The light preview's picture: the twelve output levels of one day of the light model
// over the time of day, the weather band (least and most light over seeded days) under
// them and the device's present moment. A pure function of a scene, so it runs (and is
// measured) without a window. The play marker is not part of it: the surface draws it
// over the picture, so playing repaints two columns instead of the picture.
#pragma once

#include "light/light_model.h"

#include <QFont>
#include <QImage>
#include <QRgb>
#include <QSize>

#include <array>
#include <optional>
#include <span>

namespace quenda {

struct PreviewScene {
    static constexpr std::array<bool, kChannels> allChannels() {
        std::array<bool, kChannels> all{};
        all.fill(true);
        return all;
    }
    static constexpr std::array<int, kChannels> channelOrder() {
        std::array<int, kChannels> order{};
        for (int c = 0; c < kChannels; ++c)
            order[std::size_t(c)] = c;
        return order;
    }

    QSize size;
    QFont font;
    int stepMinutes = 1;
    // One row of levels (0..kLevelMax) per step from 00:00.
    std::span<const light::Levels> rows;
    // The weather band, one row per step each; empty when not shown.
    std::span<const light::Levels> least, most;
    // Names the band's contents: the band is drawn once under the grid's copy and kept
    // until the key, the size or the font changes (0: no band).
    uint64_t bandKey = 0;
    std::array<QRgb, kChannels> colours{}; // opaque curve colour of each channel
    // Which curves (and their bands) are drawn, and in which order: the last is in front.
    std::array<bool, kChannels> shown = allChannels();
    std::array<int, kChannels> order = channelOrder();
    double presentMinute = -1; // the device's moment on this date; < 0: not on it
};

struct PreviewPicture {
    QImage image;
    // The grid and labels for a size and font, and that with the band drawn over it:
    // copied instead of drawn again.
    QImage frame, ground;
    QFont frameFont;
    uint64_t groundKey = 0;
    std::array<QRgb, kChannels> groundColours{};
    std::array<bool, kChannels> groundShown{};
};

// Takes the previous result to reuse its pixels.
PreviewPicture DrawPreview(const PreviewScene& scene, PreviewPicture reuse = {});

// Where a minute of the day lies on a picture `width` pixels wide, and back (clamped to
// the day; nothing without a plot area).
double PreviewMinuteX(double minute, int width);
std::optional<double> PreviewMinuteAt(double x, int width);

// The levels of the step that holds `minute`, none when there are no rows.
const light::Levels* PreviewRowAt(std::span<const light::Levels> rows, int stepMinutes, double minute);

// What the tank looks like under these levels: the channels' colours mixed by level
// (their hue weighted by level), as bright as the brightest channel.
QRgb MixedLight(const light::Levels& levels, const std::array<QRgb, kChannels>& colours);

} // namespace quenda
