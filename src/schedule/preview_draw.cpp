/*
 * Draws the light preview: each shown channel's level over the day as a curve on a grid, an
 * optional translucent band around each curve, and a marker at the present minute. DrawPreview
 * keeps three images in the PreviewPicture it is handed and gets back. The frame holds the grid
 * and labels and is rebuilt when the size or font changes. The ground is the frame plus the band,
 * rebuilt when the band key, colours or shown channels change or the frame was rebuilt. Each call
 * copies one of these into the output and then writes the marker and the curves through
 * LineCanvas. The free functions map between minutes and x and pick the row and mixed colour at a
 * minute.
 */
#include "schedule/preview_draw.h"

#include "schedule/line_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenda {

namespace {

constexpr QRgb kBackground = 0xFF000000;
constexpr QRgb kGridColour = 0xFF1C1C1C;
constexpr QRgb kLabelColour = 0xFF909090;
constexpr QRgb kPresentColour = 0xFF707070;
// Margins around the plot area in pixels: the left one holds the percent labels, the bottom one
// the hour labels.
constexpr int kLeft = 40, kRight = 12, kTop = 10, kBottom = 22;
constexpr uint kBandCover = 48; // of 256: the band shows, the curves over it stay clear
constexpr int kBandReachMinutes = 15;

struct Plot {
    double W, H;
    // Minute 0 falls at kLeft and the end of the day at W - kRight. With W = 652 the plot is 600
    // wide, so half the day lands at 40 + 300 = 340.
    double x(double minute) const { return kLeft + minute * (W - kLeft - kRight) / light::kDayMinutes; }
    // The level is clamped to 0..kLevelMax: full level lies at kTop and zero at H - kBottom.
    double y(double level) const {
        return kTop + (1 - std::clamp(level, 0.0, double(kLevelMax)) / kLevelMax) * (H - kTop - kBottom);
    }
};

void drawFrame(QPainter& p, const Plot& f, const QFontMetrics& fm) {
    p.setPen(QColor::fromRgba(kGridColour));
    for (int h = 0; h <= 24; ++h) {
        // Rounded to a whole pixel and placed on its centre.
        const double x = std::round(f.x(h * 60.0)) + 0.5;
        p.drawLine(QLineF(x, kTop, x, f.H - kBottom));
    }
    for (int j = 0; j <= 10; ++j) {
        const double y = std::round(f.y(j * kLevelMax / 10.0)) + 0.5;
        p.drawLine(QLineF(kLeft, y, f.W - kRight, y));
    }
    p.setPen(QColor::fromRgba(kLabelColour));
    // Every hour when the labels fit beside one another, else every second or third.
    const double hourWidth = (f.W - kLeft - kRight) / 24;
    const int widest = fm.horizontalAdvance(QStringLiteral("24")) + 6;
    // For example, with 10 px per hour and labels 20 px wide, every second hour is labelled.
    const int every = hourWidth >= widest ? 1 : hourWidth * 2 >= widest ? 2 : 3;
    for (int h = 0; h <= 24; h += every) {
        const QString text = QString::number(h);
        // Each label is centred on its grid line, 4 px below the plot.
        p.drawText(QPointF(f.x(h * 60.0) - fm.horizontalAdvance(text) / 2.0, f.H - kBottom + 4 + fm.ascent()),
                   text);
    }
    // The labels read 0 %, 20 % and so on up to 100 %.
    for (int j = 0; j <= 10; j += 2) {
        const QString text = QString::number(10 * j) + QLatin1Char('%');
        p.drawText(
            QPointF(kLeft - 4 - fm.horizontalAdvance(text), f.y(j * kLevelMax / 10.0) + fm.ascent() / 2.0),
            text);
    }
}

// Each channel's band as vertical spans, one per pixel column: the band is as wide as
// the plot and a polygon fill of twelve 1,440-point outlines costs several times this.
// A cloud dims for minutes and a flash lasts one, so the least and most of a moment are
// streaks; each column shows the deepest dip and the highest rise within a quarter hour
// either side, measured from the day's curve and laid around it, so the band reads as
// an area that follows the curve.
void drawBand(QImage& image, const Plot& f, const PreviewScene& s) {
    // Only steps that have both a least and a most value are banded. When the curve has a row for
    // each of them, the band is laid around the curve.
    const int n = int(std::min(s.least.size(), s.most.size()));
    if (n == 0 || s.stepMinutes <= 0) return;
    const bool anchored = int(s.rows.size()) >= n;
    // These are the first and last whole pixel columns inside the plot.
    const int left = int(std::ceil(f.x(0))), right = int(std::floor(f.x(light::kDayMinutes))) - 1;
    const double perPixel = light::kDayMinutes / (f.W - kLeft - kRight);
    // The window is given in steps, never less than one: a 5-minute step reaches 3 steps either
    // side, and a 30-minute step reaches 1.
    const int reach = std::max(1, kBandReachMinutes / s.stepMinutes);
    const int h = image.height();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int x = std::max(left, 0); x <= right && x < image.width(); ++x) {
        // With 2.4 minutes per pixel, a 5-minute step and x = kLeft + 10, the column's centre lies
        // at 25.2 min, so step is 5. The window then runs from step 4 - 3 = 1 to step 5 + 3 = 8.
        const int step = std::clamp(int((x + 0.5 - kLeft) * perPixel / s.stepMinutes), 0, n - 1);
        const int first = std::clamp(int((x - kLeft) * perPixel / s.stepMinutes) - reach, 0, n - 1);
        const int last = std::clamp(int((x + 1 - kLeft) * perPixel / s.stepMinutes) + reach, 0, n - 1);
        for (int c = 0; c < kChannels; ++c) {
            if (!s.shown[std::size_t(c)]) continue;
            double lo, hi;
            // For example, with the curve at 2000 at this column and a least of 1500 somewhere in
            // the window, dip is 500 and the band starts at 1500, however the curve moves in
            // between.
            if (anchored) {
                double dip = 0, rise = 0;
                for (int k = first; k <= last; ++k) {
                    const double at = s.rows[std::size_t(k)][std::size_t(c)];
                    dip = std::max(dip, at - s.least[std::size_t(k)][std::size_t(c)]);
                    rise = std::max(rise, s.most[std::size_t(k)][std::size_t(c)] - at);
                }
                const double at = s.rows[std::size_t(step)][std::size_t(c)];
                lo = at - dip;
                hi = at + rise;
            } else {
                lo = kLevelMax;
                hi = 0;
                for (int k = first; k <= last; ++k) {
                    lo = std::min(lo, s.least[std::size_t(k)][std::size_t(c)]);
                    hi = std::max(hi, s.most[std::size_t(k)][std::size_t(c)]);
                }
            }
            // Higher levels lie higher up, so top comes from hi. When hi is not above lo, the span
            // is empty.
            const int top = std::clamp(int(std::lround(f.y(hi))), 0, h - 1);
            const int bottom = std::clamp(int(std::lround(f.y(lo))), 0, h - 1);
            const QRgb colour = s.colours[std::size_t(c)];
            for (int y = top; y < bottom; ++y) {
                QRgb& px = reinterpret_cast<QRgb*>(bits + y * stride)[x];
                // Each row between them is tinted with kBandCover of 256.
                px = mixPixel(px, colour, kBandCover);
            }
        }
    }
}

} // namespace

double PreviewMinuteX(double minute, int width) {
    // Plot::x does not use the height.
    return Plot{double(width), 0}.x(minute);
}

std::optional<double> PreviewMinuteAt(double x, int width) {
    const double plot = width - kLeft - kRight;
    if (plot <= 0 || !std::isfinite(x)) return std::nullopt;
    // This is the inverse of Plot::x, clamped to the day. It gives nothing when the plot has no
    // width or x is not finite.
    return std::clamp((x - kLeft) * light::kDayMinutes / plot, 0.0, double(light::kDayMinutes));
}

const light::Levels* PreviewRowAt(std::span<const light::Levels> rows, int stepMinutes, double minute) {
    if (rows.empty() || stepMinutes <= 0) return nullptr;
    // For example, minute 37 with a 15-minute step gives row 2. Minutes before the day give the
    // first row and minutes past it the last.
    const auto k = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(std::floor(minute / stepMinutes)), 0,
                                              std::ptrdiff_t(rows.size()) - 1);
    return &rows[std::size_t(k)];
}

QRgb MixedLight(const light::Levels& levels, const std::array<QRgb, kChannels>& colours) {
    // Each channel adds its colour weighted by its level on a 0..1 scale. The sum is then scaled
    // so that its largest component equals 255 times the brightest level. Red alone at level 0.5
    // gives r = 127.5 and scale = 1, which is rgb(128, 0, 0).
    double r = 0, g = 0, b = 0, weight = 0, brightest = 0;
    for (int c = 0; c < kChannels; ++c) {
        const double l = std::clamp(levels[std::size_t(c)], 0.0, double(kLevelMax)) / kLevelMax;
        const QRgb colour = colours[std::size_t(c)];
        r += qRed(colour) * l;
        g += qGreen(colour) * l;
        b += qBlue(colour) * l;
        weight += l;
        brightest = std::max(brightest, l);
    }
    // When every level is zero, the result is black.
    if (weight <= 0) return qRgb(0, 0, 0);
    // The hue's strongest component at full brightness, then dimmed to the brightest channel.
    const double top = std::max({r, g, b});
    const double scale = top > 0 ? 255 * brightest / top : 0;
    return qRgb(int(std::lround(r * scale)), int(std::lround(g * scale)), int(std::lround(b * scale)));
}

PreviewPicture DrawPreview(const PreviewScene& s, PreviewPicture out) {
    if (s.size.width() <= 0 || s.size.height() <= 0) {
        out.image = QImage();
        return out;
    }
    // The previous output's pixels are reused when the size and format still match.
    if (out.image.size() != s.size || out.image.format() != QImage::Format_ARGB32_Premultiplied)
        out.image = QImage(s.size, QImage::Format_ARGB32_Premultiplied);
    // When the image cannot be allocated, the picture is returned null.
    if (out.image.isNull()) return out;
    const Plot f{double(s.size.width()), double(s.size.height())};
    const bool frameKept = out.frame.size() == s.size && out.frameFont == s.font;
    if (!frameKept) {
        out.frame = QImage(s.size, QImage::Format_ARGB32_Premultiplied);
        out.frame.fill(kBackground);
        QPainter p(&out.frame);
        p.setFont(s.font);
        drawFrame(p, f, QFontMetrics(s.font, &out.frame));
        p.end();
        out.frameFont = s.font;
        // Dropping the ground forces the band to be drawn again over the new frame.
        out.ground = QImage();
    }
    // A bandKey of 0, or missing least or most data, draws no band.
    const bool band = s.bandKey != 0 && !s.least.empty() && !s.most.empty();
    if (band && (out.ground.isNull() || out.groundKey != s.bandKey || out.groundColours != s.colours ||
                 out.groundShown != s.shown)) {
        out.ground = out.frame.copy();
        drawBand(out.ground, f, s);
        out.groundKey = s.bandKey;
        out.groundColours = s.colours;
        out.groundShown = s.shown;
    }
    const QImage& under = band ? out.ground : out.frame;
    // The frame and the ground are made at the scene's size in the output's format, so the byte
    // counts match.
    std::memcpy(out.image.bits(), under.constBits(), std::size_t(under.sizeInBytes()));

    if (s.presentMinute >= 0 && s.presentMinute < light::kDayMinutes) {
        LineCanvas marker(out.image);
        const double x = std::round(f.x(s.presentMinute)) + 0.5;
        // A vertical segment from top to bottom. Its end pixel row is left out.
        marker.segment(QPointF(x, 0), QPointF(x, f.H), kPresentColour);
    }
    LineCanvas canvas(out.image);
    QPolygonF poly;
    poly.reserve(qsizetype(s.rows.size()) + 1);
    // Channels are drawn in the order s.order gives, each over the ones before it. Indexes out of
    // range and hidden channels are skipped.
    for (const int c : s.order) {
        if (c < 0 || c >= kChannels || !s.shown[std::size_t(c)]) continue;
        poly.clear();
        for (std::size_t k = 0; k < s.rows.size(); ++k)
            poly << QPointF(f.x(double(k) * s.stepMinutes), f.y(s.rows[k][std::size_t(c)]));
        // The last step holds until midnight.
        if (!s.rows.empty()) poly << QPointF(f.x(light::kDayMinutes), poly.back().y());
        canvas.polyline(poly, s.colours[std::size_t(c)]);
    }
    return out;
}

} // namespace quenda
