// Smoothed one-pixel lines written straight into an image's pixels, shared by the day
// curves and the light preview.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRgb>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quenda {

// Opaque colour over a premultiplied pixel with coverage 0..256, two channels at a time.
inline QRgb mixPixel(QRgb dst, QRgb src, uint cover) {
    const uint rest = 256 - cover;
    const uint rb = (((src & 0xFF00FFu) * cover + (dst & 0xFF00FFu) * rest) >> 8) & 0xFF00FFu;
    const uint ag = (((src >> 8) & 0xFF00FFu) * cover + ((dst >> 8) & 0xFF00FFu) * rest) & 0xFF00FF00u;
    return rb | ag;
}

// Smoothed one-pixel lines straight into the pixels. The toolkit's smoothed stroker hands
// every pixel to its blending on its own and spent four fifths of a redraw on the curves.
class LineCanvas {
public:
    explicit LineCanvas(QImage& image)
        : bits_(image.bits()), stride_(image.bytesPerLine()), w_(image.width()), h_(image.height()) {}

    // From a to b, excluding the pixels whose centre lies at or past b along the longer
    // axis, so a polyline covers each joint once. Per step along that axis the coverage
    // is shared between the two pixels nearest the line by their distance from it.
    void segment(QPointF a, QPointF b, QRgb colour) {
        const bool steep = std::abs(b.y() - a.y()) > std::abs(b.x() - a.x());
        double u0 = steep ? a.y() : a.x(), u1 = steep ? b.y() : b.x();
        double v0 = steep ? a.x() : a.y(), v1 = steep ? b.x() : b.y();
        if (!(u0 != u1) || !std::isfinite(u0 + u1 + v0 + v1)) return;
        const double slope = (v1 - v0) / (u1 - u0);
        const bool backwards = u0 > u1;
        if (backwards) {
            std::swap(u0, u1);
            std::swap(v0, v1);
        }
        const int along = steep ? h_ : w_, across = steep ? w_ : h_;
        // Centres i + 0.5 in [u0, u1), or in (u0, u1] when walked backwards.
        const double lo = backwards ? std::floor(u0 - 0.5) + 1 : std::ceil(u0 - 0.5);
        const double hi = backwards ? std::floor(u1 - 0.5) : std::ceil(u1 - 0.5) - 1;
        const int first = int(std::clamp(lo, 0.0, double(along))),
                  last = int(std::clamp(hi, -1.0, double(along - 1)));
        if (first > last) return;
        // The other coordinate in 1/65536 pixel, stepped along: its whole part picks the
        // pair of pixels, the next eight bits give the lower one's share.
        const double start = v0 + (first + 0.5 - u0) * slope - 0.5;
        if (!(std::abs(start) < 1e6)) return;
        int64_t v = std::llround(start * 65536);
        const int64_t step = std::llround(slope * 65536);
        for (int i = first; i <= last; ++i, v += step) {
            const int64_t j = v >> 16;
            const uint cover = uint(v >> 8) & 0xFFu;
            if (j >= 0 && j + 1 < across) {
                if (steep) {
                    QRgb* px = row(i) + j;
                    px[0] = mixPixel(px[0], colour, 256 - cover);
                    px[1] = mixPixel(px[1], colour, cover);
                } else {
                    QRgb& upper = row(int(j))[i];
                    QRgb& lower = row(int(j) + 1)[i];
                    upper = mixPixel(upper, colour, 256 - cover);
                    lower = mixPixel(lower, colour, cover);
                }
            } else if (j >= -1 && j < across) {
                if (steep) {
                    blend(int(j), i, colour, 256 - cover);
                    blend(int(j) + 1, i, colour, cover);
                } else {
                    blend(i, int(j), colour, 256 - cover);
                    blend(i, int(j) + 1, colour, cover);
                }
            }
        }
    }

    void polyline(const QPolygonF& poly, QRgb colour) {
        for (qsizetype k = 1; k < poly.size(); ++k)
            segment(poly[k - 1], poly[k], colour);
    }

private:
    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits_ + y * stride_); }

    void blend(int x, int y, QRgb colour, uint cover) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || cover == 0) return;
        QRgb& px = row(y)[x];
        px = mixPixel(px, colour, cover);
    }

    uchar* bits_;
    qsizetype stride_;
    int w_, h_;
};

} // namespace quenda
