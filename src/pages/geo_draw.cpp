/*
 * Supplies the pictures and text of the place-and-clock page. LoadWorldMap registers the resource
 * on its first call, decodes the map and brings it to kMapWidth x kMapHeight. PlaceAtMapPixel
 * turns a map pixel into degrees. RenderGeo copies the untouched map and draws the device's place
 * on it as two lines and a red square. It then checks the device clock and, only if that clock is
 * a real date and time, fills the text and the moon picture. Because the map is drawn before the
 * check, a false result still leaves a new map in the scene.
 */
#include "pages/geo_draw.h"

#include "astro/utc_offset.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

// The map lives in a static library; register it explicitly, outside any namespace.
static void initMapResource() {
    Q_INIT_RESOURCE(geo_map);
}

namespace quenda {

namespace {
const QColor kLineColor(0xFF, 0xFF, 0xFF, 0x40);
const QColor kMarkColor(0xFF, 0x00, 0x00);
const QColor kMoonColor(0xE0, 0xE0, 0x00);
constexpr double kMoonRadius = 20;
constexpr int kSteps = 12; // 15 degrees each, half a turn
} // namespace

QImage LoadWorldMap() {
    static std::once_flag once;
    // The resource is registered once, even if several threads call this at once; every call still
    // decodes the image again.
    std::call_once(once, initMapResource);
    QImage img(QStringLiteral(":/map/world.jpg"));
    // A missing resource gives a null image, and RenderGeo then draws on a black map instead.
    if (img.isNull()) return img;
    if (img.size() != QSize(kMapWidth, kMapHeight))
        img = img.scaled(kMapWidth, kMapHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The format the page's painter blends in fastest.
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

GeoPlace PlaceAtMapPixel(QPointF pixel) {
    const double x = std::clamp(pixel.x(), 0.0, double(kMapWidth));
    const double y = std::clamp(pixel.y(), 0.0, double(kMapHeight));
    // Latitude falls from 90 at the top row to -90 at the bottom, and longitude rises from -180 at
    // the left. Pixel (500, 250) gives 0, 0 and pixel (0, 0) gives 90, -180.
    return {90 - y * 180 / kMapHeight, x * 360 / kMapWidth - 180};
}

QPolygonF MoonLitPolygon(double phase, double turnDeg, double radius, QPointF centre) {
    // The negated test also rejects NaN, which fails every comparison.
    if (!(phase >= 0 && phase <= 1)) return {};
    const double s = std::sin(Radians(turnDeg));
    const double c = std::cos(Radians(turnDeg));
    auto at = [&](double a, double b) {
        // With no turn, a moves right and b moves down, so at(a, b) is simply the centre plus (a,
        // b).
        return QPointF(centre.x() + b * s + a * c, centre.y() + b * c - a * s);
    };
    // Twelve steps of pi/12 (15 degrees) give 13 limb points and 12 terminator points. The last
    // terminator point, at 5pi/2, lands on the first limb point, which closes the outline.
    const double step = astro::Pi / kSteps;
    QPolygonF poly;
    // The limb, a half circle from pi/2 to 3pi/2.
    for (int k = 0; k <= kSteps; ++k) {
        const double t = astro::Pi / 2 + k * step;
        poly << at(radius * std::sin(t), radius * std::cos(t));
    }
    // The terminator back, an ellipse half whose width follows the phase.
    for (int k = 1; k <= kSteps; ++k) {
        const double t = 3 * astro::Pi / 2 + k * step;
        // The terminator's middle point is at b = (2*phase - 1) * radius. Phase 1 puts it at the
        // bottom, giving a full disc; phase 0.5 puts it at the centre, giving a straight edge and
        // half a disc; phase 0 puts it on the limb, leaving no area.
        poly << at(radius * std::sin(t), (2 * phase - 1) * radius * std::cos(t));
    }
    return poly;
}

void DrawMoon(QImage& moon, double phase, double brightLimbDeg) {
    // The image is reallocated only when its size or format differs, so repeated redraws reuse the
    // same buffer.
    if (moon.size() != QSize(kMoonSize, kMoonSize) || moon.format() != QImage::Format_ARGB32_Premultiplied)
        moon = QImage(kMoonSize, kMoonSize, QImage::Format_ARGB32_Premultiplied);
    moon.fill(Qt::transparent);
    // Unturned, the polygon's limb is at the top; the turn runs the other way round.
    const QPolygonF lit =
        MoonLitPolygon(phase, -brightLimbDeg, kMoonRadius, QPointF(kMoonSize / 2.0, kMoonSize / 2.0));
    if (lit.isEmpty()) return;
    QPainter p(&moon);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(kMoonColor);
    p.drawPolygon(lit);
}

bool RenderGeo(const QImage& pristineMap, const TConfig& config, const TInfo& info, const QTimeZone& zone,
               const GeoTextStyle& style, GeoScene& scene) {
    // The configuration holds tenths of a degree, so a Lat of 515 becomes 51.5.
    const double lat = config.Lat * 0.1;
    const double lon = config.Lon * 0.1;

    // Every redraw starts from the untouched map; drawing detaches the copy.
    if (pristineMap.isNull()) {
        scene.map = QImage(kMapWidth, kMapHeight, QImage::Format_ARGB32_Premultiplied);
        scene.map.fill(Qt::black);
    } else {
        scene.map = pristineMap;
    }
    {
        QPainter p(&scene.map);
        // For latitude 51.5 and longitude 0: y = round(38.5 * 500 / 180) = 107 and x = round(180 *
        // 1000 / 360) = 500.
        const int y = int(std::lround((90 - lat) * kMapHeight / 180));
        const int x = int(std::lround((lon + 180) * kMapWidth / 360));
        p.fillRect(QRect(0, y, scene.map.width(), 1), kLineColor);
        p.fillRect(QRect(x, 0, 1, scene.map.height()), kLineColor);
        // The 5x5 square is centred on the crossing of the two lines.
        p.fillRect(QRect(x - 2, y - 2, 5, 5), kMarkColor);
    }

    // The device year counts from 2000, so a Year of 24 gives 2024. A day such as 31 February
    // makes the date invalid.
    const QDate date(2000 + info.Year, info.Month, info.Day);
    const QTime time(info.Hour, info.Minute);
    // The map is already redrawn at this point; only the text and the moon keep their old content.
    if (!date.isValid() || !time.isValid()) return false;

    GeoMoment m;
    m.latDeg = lat;
    m.lonDeg = lon;
    m.day = date.day();
    m.month = date.month();
    m.year = date.year();
    m.hour = time.hour();
    m.minute = time.minute();
    // The UTC offset is divided by 60 to give the hours that ComputeGeo takes, so 90 becomes 1.5.
    m.zoneHours = UtcOffsetAt(date, time, zone) / 60.0;
    const GeoFigures f = ComputeGeo(m);
    scene.text = QString::fromStdString(GeoText(f, style));
    DrawMoon(scene.moon, f.moon.Phase, Degrees(BrightLimbAngle(f.moon, f.sun)));
    return true;
}

} // namespace quenda
