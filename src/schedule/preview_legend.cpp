/*
 * Picks a colour per channel that stands apart from the others, and runs the legend that hides,
 * shows and orders the preview's curves. PreviewColours walks the channels in order and keeps each
 * name's palette colour unless it lies within kApart of a colour already chosen. The distance is
 * Euclidean in CIELAB, reached through linear sRGB and XYZ scaled to the D65 white. PreviewLegend
 * keeps a shown flag for each channel and a drawing order whose last entry is in front. click
 * changes both, showState mirrors them on the buttons, and changed tells the owner to draw again.
 */
#include "schedule/preview_legend.h"

#include "schedule/day_curves.h"

#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenda {

namespace {

// Bright enough on black and far apart from one another (at least 23 in CIELAB's
// distance): twelve channels of one name still find twelve colours here.
constexpr QRgb kSpare[] = {
    0xFFFFFFFF, 0xFFFF4040, 0xFFFF9020, 0xFFFFE000, 0xFF90E000, 0xFF00C040, 0xFF00E0C0, 0xFF00C0FF,
    0xFF4080FF, 0xFF9070FF, 0xFFD040FF, 0xFFFF40C0, 0xFFFFA0B0, 0xFFA0A0A0, 0xFFFFD0A0, 0xFFB0D8FF,
};
constexpr double kApart = 22; // CIELAB distance (CIE 1976) two curves keep at least

struct Lab {
    double l, a, b;
};

// Undoes the sRGB gamma, goes to XYZ divided by the white point, then applies the cube-root curve
// with its linear part near black, giving L from 0 to 100 with a and b around 0.
Lab toLab(QRgb rgb) {
    const auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(qRed(rgb)), g = linear(qGreen(rgb)), b = linear(qBlue(rgb));
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Plain Euclidean distance of two Lab triples; black against white comes out at about 100.
double distance(QRgb one, QRgb other) {
    const Lab p = toLab(one), q = toLab(other);
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

} // namespace

std::array<QRgb, kChannels> PreviewColours(const std::array<int, kChannels>& colourNames) {
    std::array<QRgb, kChannels> out{};
    // Smallest distance from `colour` to the first `taken` chosen colours; with none taken it
    // returns the double maximum, so channel 0 always keeps its own colour.
    const auto nearest = [&](QRgb colour, int taken) {
        double least = std::numeric_limits<double>::max();
        for (int k = 0; k < taken; ++k)
            least = std::min(least, distance(colour, out[std::size_t(k)]));
        return least;
    };
    for (int c = 0; c < kChannels; ++c) {
        const QRgb own = CurvePalette(colourNames[std::size_t(c)]);
        QRgb choice = own;
        // Two channels of one name give distance 0 here, so the later one always moves to a spare.
        if (nearest(own, c) < kApart) {
            // The spare closest to the name's colour among those far enough from the rest;
            // should none be, the one farthest from them.
            double best = std::numeric_limits<double>::max(), widest = -1;
            QRgb farthest = kSpare[0];
            bool found = false;
            for (const QRgb spare : kSpare) {
                const double apart = nearest(spare, c);
                // Tracks the spare farthest from everything chosen so far, kept in case no spare
                // clears kApart.
                if (apart > widest) {
                    widest = apart;
                    farthest = spare;
                }
                // Among the spares that clear kApart, the one nearest the name's own colour wins,
                // so a moved curve stays close to its name's hue.
                if (apart >= kApart && distance(spare, own) < best) {
                    best = distance(spare, own);
                    choice = spare;
                    found = true;
                }
            }
            if (!found) choice = farthest;
        }
        out[std::size_t(c)] = choice;
    }
    return out;
}

// Starts with every curve shown and the order 0, 1, 2 and so on, so the highest channel is in
// front.
PreviewLegend::PreviewLegend(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    shown_.fill(true);
    for (int c = 0; c < kChannels; ++c) {
        order_[std::size_t(c)] = c;
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btnPreviewCurve%1").arg(c));
        button->setCheckable(true);
        button->setChecked(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this, c] { click(c); });
        // Lays the buttons out in two rows of kChannels / 2, filling the first row before the
        // second.
        grid->addWidget(button, c / (kChannels / 2), c % (kChannels / 2));
        buttons_[std::size_t(c)] = button;
    }
    showState();
}

void PreviewLegend::setEntries(const std::array<QString, kChannels>& captions,
                               const std::array<QRgb, kChannels>& colours) {
    // The swatch is as tall as a text line and twice as wide, so it scales with the font.
    const int side = fontMetrics().height();
    for (int c = 0; c < kChannels; ++c) {
        QToolButton* button = buttons_[std::size_t(c)];
        if (button->text() != captions[std::size_t(c)]) button->setText(captions[std::size_t(c)]);
        const QRgb colour = colours[std::size_t(c)];
        // Repaints the icon only when the colour stored on the button or the font height differs
        // from last time.
        if (button->property("colour").toUInt() == colour && button->iconSize().height() == side) continue;
        QPixmap swatch(2 * side, side);
        swatch.fill(Qt::black);
        QPainter p(&swatch);
        // A four-pixel-high bar across the middle of the black swatch, with a one-pixel margin at
        // each end.
        p.fillRect(QRect(1, side / 2 - 2, 2 * side - 2, 4), QColor::fromRgb(colour));
        p.end();
        button->setIcon(QIcon(swatch));
        button->setIconSize(swatch.size());
        button->setProperty("colour", uint(colour));
    }
}

void PreviewLegend::setHint(const QString& hint) {
    for (QToolButton* button : buttons_)
        button->setToolTip(hint);
}

void PreviewLegend::toFront(int channel) {
    // Moves the channel to the end of the order and shifts the rest left in their order: {0,1,2,3}
    // with channel 1 becomes {0,2,3,1}.
    auto* at = std::find(order_.begin(), order_.end(), channel);
    std::rotate(at, at + 1, order_.end());
}

int PreviewLegend::front() const {
    // Walks the order from the back, so hidden channels behind are skipped: order {0,2,3,1} with 1
    // hidden gives 3.
    for (auto c = order_.rbegin(); c != order_.rend(); ++c)
        if (shown_[std::size_t(*c)]) return *c;
    return -1;
}

void PreviewLegend::click(int channel) {
    // Ignores out-of-range channels so toFront always finds the channel in order_.
    if (channel < 0 || channel >= kChannels) return;
    bool& shown = shown_[std::size_t(channel)];
    if (!shown) {
        shown = true;
        toFront(channel);
    } else if (front() != channel) {
        toFront(channel);
    } else {
        shown = false;
    }
    showState();
    emit changed();
}

// Checked: drawn; bold: in front.
void PreviewLegend::showState() {
    for (int c = 0; c < kChannels; ++c) {
        QToolButton* button = buttons_[std::size_t(c)];
        button->setChecked(shown_[std::size_t(c)]);
        QFont font = button->font();
        // Rewrites the font only when its boldness must change, since setFont would otherwise mark
        // every button for layout on each call.
        if (font.bold() != (front() == c)) {
            font.setBold(front() == c);
            button->setFont(font);
        }
    }
}

} // namespace quenda
