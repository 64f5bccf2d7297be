// The place-and-clock page: its drawing on its own, and the page driven by object name
// in a shown window without a device.
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "pages/entry_check.h"
#include "pages/geo_page.h"
#include "pages/services.h"
#include "values/number_text.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace quenda;
using namespace quenda::testing;

namespace {

// Counts fully opaque pixels, with both edges of the area included. The default empty QRect counts
// as null, so leaving it out scans the whole image.
int litPixels(const QImage& img, QRect area = {}) {
    if (area.isNull()) area = img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qAlpha(img.pixel(x, y)) == 0xFF;
    return n;
}

// Builds a clock record for the given day and time, storing the year as an offset from 2000. Every
// other field stays zero, including seconds.
TInfo clockAt(QDate d, int hour, int minute) {
    TInfo i{};
    i.Year = int8_t(d.year() - 2000);
    i.Month = int8_t(d.month());
    i.Day = int8_t(d.day());
    i.Hour = int8_t(hour);
    i.Minute = int8_t(minute);
    return i;
}

// Builds a place record in tenths of a degree, so placeAt(501, 85) means 50.1 N, 8.5 E. The
// int16_t casts wrap values past ±32767 rather than refusing them.
TConfig placeAt(int lat, int lon) {
    TConfig c{};
    c.Lat = int16_t(lat);
    c.Lon = int16_t(lon);
    return c;
}

// Renders with a null pristine map, so only the text matters here. Returns an empty string when
// RenderGeo reports an impossible clock, so such a result compares unequal to any good text.
QString render(const TConfig& c, const TInfo& i, const QTimeZone& zone) {
    GeoScene scene;
    if (!RenderGeo(QImage(), c, i, zone, {}, scene)) return QString();
    return scene.text;
}

// qobject_cast yields null if the Geo page slot holds some other widget type. Callers check the
// result before using it.
GeoPage* geoPage(TfrmQuenda& w) {
    return qobject_cast<GeoPage*>(w.page(PageId::Geo));
}

// Finds a control by object name anywhere under the window, or null if no child has that name and
// type.
template <class T> T* control(TfrmQuenda& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestGeoPage : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test slot. It fixes the C locale and English texts so decimal marks and
    // labels like "Sun: Azimuth: " match the expected strings.
    void init() {
        setDesktopLocaleName(QStringLiteral("C"));
        LoadLanguage(LanguageChoice::English);
    }

    // The lit fraction follows the phase; the bright limb points where it is told,
    // clockwise from the top.
    void moonPictureFollowsPhaseAndLimb() {
        // The drawn disc is taken as a circle of radius 20 pixels, so its area is about 1257
        // pixels. Each lit count is compared against this with a 5 % tolerance.
        const double disc = M_PI * 20 * 20;
        QImage moon;
        DrawMoon(moon, 0, 90);
        QCOMPARE(moon.size(), QSize(kMoonSize, kMoonSize));
        QVERIFY(litPixels(moon) < disc * 0.05); // new moon: a sliver of edge at most

        DrawMoon(moon, 1, 90);
        QVERIFY(qAbs(litPixels(moon) - disc) < disc * 0.05);
        // The disc is centred at (30, 30) with radius 20, so its top edge is at y = 10. The strip
        // of rows 0 to 8 must stay fully transparent.
        QVERIFY(litPixels(moon, QRect(0, 0, kMoonSize, 9)) == 0); // nothing beyond the radius

        // A crescent's lit pixels lie toward its limb: their centre's direction from the
        // disc's centre is the limb's angle.
        for (double limb : {0.0, 90.0, -90.0, 180.0, 30.0, -135.0}) {
            DrawMoon(moon, 0.25, limb);
            double sx = 0, sy = 0;
            const int n = litPixels(moon);
            // A phase of 0.25 should light a quarter of the disc, about 314 pixels.
            QVERIFY(qAbs(n - disc / 4) < disc * 0.05);
            for (int y = 0; y < kMoonSize; ++y)
                for (int x = 0; x < kMoonSize; ++x)
                    if (qAlpha(moon.pixel(x, y)) == 0xFF) sx += x + 0.5 - 30, sy += y + 0.5 - 30;
            // Screen y grows downward, so atan2(sx, -sy) reads clockwise from the top. A centroid
            // straight up gives 0°, one to the right gives 90°, and one below gives 180°.
            const double seen = qRadiansToDegrees(std::atan2(sx, -sy));
            // std::remainder wraps the difference into ±180°. A requested -135 seen as 225
            // therefore counts as a match.
            QVERIFY2(std::fabs(std::remainder(seen - limb, 360.0)) < 3,
                     qPrintable(QStringLiteral("limb %1 drawn at %2").arg(limb).arg(seen)));
        }

        // An impossible phase draws nothing and clears what was there.
        DrawMoon(moon, 1.2, 90);
        // After a 1.2 phase the image must have no opaque pixel left from the earlier crescent.
        QCOMPARE(litPixels(moon), 0);
        DrawMoon(moon, std::nan(""), 90);
        QCOMPARE(litPixels(moon), 0);
    }

    // A half moon is lit on the side of the sun as seen from the place: a waxing one in
    // the evening and a waning one in the morning, from the north and from the south.
    void moonLitTowardTheSun_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("lat"); // tenths of a degree
        QTest::addColumn<int>("lon");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<bool>("litRight");
        const QByteArray berlin("Europe/Berlin"), sydney("Australia/Sydney");
        // Both test moments are local wall-clock times; each row's zone turns them into a real
        // instant.
        const QDateTime waxing(QDate(2026, 12, 17), QTime(20, 0)), waning(QDate(2026, 12, 31), QTime(5, 0));
        QTest::newRow("waxing, north") << berlin << 525 << 134 << waxing << true;
        QTest::newRow("waning, north") << berlin << 525 << 134 << waning << false;
        QTest::newRow("waxing, south") << sydney << -339 << 1512 << waxing << false;
        QTest::newRow("waning, south") << sydney << -339 << 1512 << waning << true;
    }
    void moonLitTowardTheSun() {
        QFETCH(QByteArray, zone);
        QFETCH(int, lat);
        QFETCH(int, lon);
        QFETCH(QDateTime, local);
        QFETCH(bool, litRight);
        const QTimeZone tz(zone);
        // Zones come from the system's time zone data, so a machine without those entries skips
        // the row rather than failing it.
        if (!tz.isValid()) QSKIP("the system has no data for this zone");
        GeoScene scene;
        // Only the hour is passed; minutes, seconds and the rest of the clock stay zero.
        QVERIFY(RenderGeo(QImage(), placeAt(lat, lon), clockAt(local.date(), local.time().hour(), 0), tz, {},
                          scene));
        const int half = kMoonSize / 2;
        const int left = litPixels(scene.moon, QRect(0, 0, half, kMoonSize));
        const int right = litPixels(scene.moon, QRect(half, 0, half, kMoonSize));
        const int lit = left + right;
        // A roughly half-lit moon: between 30 % and 70 % of the 1257-pixel disc.
        QVERIFY2(lit > M_PI * 20 * 20 * 0.3 && lit < M_PI * 20 * 20 * 0.7, qPrintable(QString::number(lit)));
        // The side facing the sun must hold more than twice the lit pixels of the other half. This
        // keeps a blurred terminator from passing by chance.
        QVERIFY2((litRight ? right : left) > 2 * (litRight ? left : right),
                 qPrintable(QStringLiteral("left %1 right %2").arg(left).arg(right)));
    }

    // Rendering draws on a copy of the pristine map, never on the map itself. The copy is marked
    // with the place, faint grid lines and a three-line text.
    void mapMarksThePlaceAndKeepsThePristineCopy() {
        QImage pristine(kMapWidth, kMapHeight, QImage::Format_ARGB32_Premultiplied);
        pristine.fill(QColor(0x20, 0x20, 0x20));
        const QImage before = pristine.copy();
        GeoScene scene;
        const TInfo info = clockAt(QDate(2026, 6, 21), 12, 0);
        QVERIFY(RenderGeo(pristine, placeAt(0, 0), info, QTimeZone::utc(), {}, scene));
        // The pristine image must come back byte-identical, so the next redraw starts from an
        // unmarked map.
        QCOMPARE(pristine, before);
        QCOMPARE(scene.map.size(), QSize(kMapWidth, kMapHeight));
        // The place 0, 0 maps to pixel (500, 250), the centre of a 1000 by 500 map. The red mark
        // reaches two pixels out along the diagonal and stops before (503, 253).
        for (QPoint p : {QPoint(500, 250), QPoint(498, 248), QPoint(502, 252)})
            QCOMPARE(scene.map.pixelColor(p), QColor(Qt::red));
        QCOMPARE(scene.map.pixelColor(503, 253), QColor(0x20, 0x20, 0x20));
        // Lines: faintly lighter, not white.
        for (QPoint p : {QPoint(10, 250), QPoint(500, 490)}) {
            const QColor c = scene.map.pixelColor(p);
            // Grid lines at the equator and the prime meridian are grey: lighter than the 0x20
            // background but below 0x80, with red equal to blue.
            QVERIFY(c.red() > 0x20 && c.red() < 0x80 && c.red() == c.blue());
        }
        QCOMPARE(scene.map.pixelColor(10, 10), QColor(0x20, 0x20, 0x20));
        QVERIFY(scene.text.startsWith(QStringLiteral("Sun: Azimuth: ")));
        // Two newlines mean three lines of text, one per body or part as drawn.
        QCOMPARE(scene.text.count(QLatin1Char('\n')), 2);

        // 50.1 N, 8.5 E: the mark moves there even when the clock is impossible,
        // and the text and moon of the last good redraw stay.
        const QString text = scene.text;
        const QImage moon = scene.moon;
        // Day 0, month 13 and 31 February are each impossible dates that RenderGeo must refuse.
        for (auto [day, month] : {std::pair{0, 6}, std::pair{10, 13}, std::pair{31, 2}}) {
            TInfo bad = info;
            bad.Day = int8_t(day);
            bad.Month = int8_t(month);
            QVERIFY(!RenderGeo(pristine, placeAt(501, 85), bad, QTimeZone::utc(), {}, scene));
            // 8.5 E is 8.5 / 360 × 1000 ≈ 23.6 pixels right of 500, giving 524. 50.1 N is 50.1 /
            // 180 × 500 ≈ 139 pixels above 250, giving 111.
            QCOMPARE(scene.map.pixelColor(524, 111), QColor(Qt::red));
            QCOMPARE(scene.text, text);
            QCOMPARE(scene.moon, moon);
        }
        TInfo late = info;
        late.Hour = 25;
        // An hour of 25 is refused just like the bad dates.
        QVERIFY(!RenderGeo(pristine, placeAt(0, 0), late, QTimeZone::utc(), {}, scene));
        // Far outside the map (no range is enforced on the place): nothing to mark, no fault.
        QVERIFY(RenderGeo(pristine, placeAt(32767, -32768), info, QTimeZone::utc(), {}, scene));
        // An off-map place leaves no stray mark in the corner.
        QCOMPARE(scene.map.pixelColor(10, 10), QColor(0x20, 0x20, 0x20));
    }

    // Rise and set times must use the zone's full offset including minutes. A polar day must drop
    // the rise and set part of the sun's line.
    void zoneAndPolarDay() {
        const TConfig place = placeAt(190, 729); // 19.0 N, 72.9 E
        const TInfo info = clockAt(QDate(2026, 3, 10), 18, 30);
        // +5:30 counts to the minute, in the moment and in the rise and set times.
        const QString half = render(place, info, QTimeZone("Asia/Kolkata"));
        QVERIFY(!half.isEmpty());
        // Kolkata has no daylight saving, so its zone must render the same text as a fixed +5:30
        // offset. A +5:00 offset must differ, proving the minutes are not dropped.
        QCOMPARE(half, render(place, info, QTimeZone(5 * 3600 + 30 * 60)));
        QVERIFY(half != render(place, info, QTimeZone(5 * 3600)));
        // Kolkata, 13 December 2026: sunrise at 06:07, sunset at 16:54.
        const QString kolkata =
            render(placeAt(226, 884), clockAt(QDate(2026, 12, 13), 12, 0), QTimeZone("Asia/Kolkata"));
        // The pattern allows one minute either way for rounding of the computed times.
        QVERIFY2(kolkata.contains(QRegularExpression(QStringLiteral("Rise: 06:0[67], Set: 16:5[34],"))),
                 qPrintable(kolkata));

        // Midsummer at 80 N: the sun neither rises nor sets, the line stops after its altitude.
        const TInfo june = clockAt(QDate(2026, 6, 21), 12, 0);
        // Only the first line, the sun's, is checked for each place.
        const QString polar = render(placeAt(800, 150), june, QTimeZone::utc()).section('\n', 0, 0);
        QVERIFY(polar.startsWith(QStringLiteral("Sun: Azimuth: ")));
        QVERIFY(!polar.contains(QStringLiteral("Rise")));
        QVERIFY(render(placeAt(500, 150), june, QTimeZone::utc())
                    .section('\n', 0, 0)
                    .contains(QStringLiteral("Rise: ")));
    }

    // Clicks and hovers on the map must land on the same place at any zoom and scroll position,
    // once the map is scaled to the canvas and offset by the scroll bars.
    void mapClicksAtAnyScrollAndScale() {
        auto w = makeShownWindow();
        connectInMode(*w, 2, PageId::Geo);
        GeoPage* page = geoPage(*w);
        QVERIFY(page && page->isVisible());
        GeoMapCanvas* canvas = page->imgGeo()->canvas();
        QVERIFY(!canvas->image().isNull());
        auto* lat = control<QLineEdit>(*w, "edtLat");
        auto* lon = control<QLineEdit>(*w, "edtLon");

        // The canvas corner is map pixel (0, 0), the north-west edge: 90 N, 180 W.
        pressAt(canvas, QPointF(0, 0));
        QCOMPARE(int(w->state().Config.Lat), 900);
        QCOMPARE(int(w->state().Config.Lon), -1800);
        QCOMPARE(lat->text(), QStringLiteral("90"));
        QCOMPARE(lon->text(), QStringLiteral("-180"));
        QCOMPARE(w->state().requests(), uint32_t(rqSetConfig));
        QCOMPARE(canvas->image().pixelColor(2, 2), QColor(Qt::red));

        // Enlarged three times and scrolled: a click where map pixel (500, 250) is shown.
        w->state().assignRequests(0);
        page->imgGeo()->setScale(3);
        QApplication::processEvents();
        // At scale 3 the canvas is 3000 by 1500, three times the 1000 by 500 map.
        QCOMPARE(canvas->size(), QSize(3000, 1500));
        QScrollBar* h = page->imgGeo()->horizontalScrollBar();
        QScrollBar* v = page->imgGeo()->verticalScrollBar();
        h->setValue(1400);
        v->setValue(700);
        QCOMPARE(h->value(), 1400);
        QCOMPARE(v->value(), 700);
        QWidget* viewport = page->imgGeo()->viewport();
        // Viewport (100, 50) plus scroll (1400, 700) is canvas (1500, 750). Dividing by 3 gives
        // map pixel (500, 250), the place 0, 0.
        QTest::mouseClick(viewport->childAt(100, 50), Qt::LeftButton, Qt::NoModifier,
                          canvas->mapFrom(viewport, QPoint(100, 50)));
        QCOMPARE(int(w->state().Config.Lat), 0);
        QCOMPARE(int(w->state().Config.Lon), 0);
        QCOMPARE(lat->text(), QStringLiteral("0"));
        QCOMPARE(w->state().requests(), uint32_t(rqSetConfig));

        // Hovering shows the place under the mouse, clamped to the map; leaving clears it.
        QTest::mouseMove(canvas, canvas->mapFrom(viewport, QPoint(130, 20)));
        // Viewport (130, 20) is canvas (1530, 720), which is map pixel (510, 240). At 0.36° per
        // pixel that is 10 pixels, so 3.6° east and 3.6° north.
        QTRY_COMPARE(w->statusPanel(0)->text(),
                     QStringLiteral("Mouse position: Latitude: 3.6\u00B0, Longitude: 3.6\u00B0"));
        // A point far outside the map clamps to the south-west corner rather than showing
        // out-of-range degrees.
        page->imgGeoMouseMove(QPointF(-40, 9000));
        QCOMPARE(w->statusPanel(0)->text(),
                 QStringLiteral("Mouse position: Latitude: -90\u00B0, Longitude: -180\u00B0"));
        page->imgGeoMouseLeave();
        QVERIFY(w->statusPanel(0)->text().isEmpty());
    }

    void placeAndTimeEdits() {
        auto w = makeShownWindow();
        connectInMode(*w, 2, PageId::Geo);
        auto* lat = control<QLineEdit>(*w, "edtLat");
        auto* lon = control<QLineEdit>(*w, "edtLon");
        auto* time = control<QLineEdit>(*w, "edtTime");
        auto* trb = control<QSlider>(*w, "trbTime");
        TInfo& info = w->state().Info;

        // -33.86 is stored in tenths as -339, so the typed value is rounded to one decimal.
        typeInto(lat, QStringLiteral("-33.86"));
        QCOMPARE(int(w->state().Config.Lat), -339);
        QCOMPARE(w->state().requests(), uint32_t(rqSetConfig));
        w->state().assignRequests(0);
        // Text that is no number or no place on earth is marked and sends nothing.
        for (const char* bad : {"north", "", "1e3", "1,5,0", "180.1", "-181"}) {
            pasteInto(lon, QString::fromLatin1(bad));
            QVERIFY2(isMarkedUnparsed(lon), bad);
            QCOMPARE(w->state().requests(), 0u);
        }
        QCOMPARE(int(w->state().Config.Lat), -339);
        pasteInto(lon, QStringLiteral("-180"));
        QVERIFY(!isMarkedUnparsed(lon));
        QCOMPARE(int(w->state().Config.Lon), -1800);
        pasteInto(lat, QStringLiteral("90.1"));
        QVERIFY(isMarkedUnparsed(lat));
        // A refused latitude leaves the stored value from the last good entry.
        QCOMPARE(int(w->state().Config.Lat), -339);
        w->state().assignRequests(0);

        typeInto(time, QStringLiteral("7:5"));
        // The time bar counts minutes since midnight: 7:05 is 7 × 60 + 5 = 425.
        QCOMPARE(trb->value(), 425);
        QCOMPARE(int(info.Hour), 7);
        QCOMPARE(int(info.Minute), 5);
        QCOMPARE(w->state().requests(), uint32_t(rqSetTime));
        w->state().assignRequests(0);
        // The list covers out-of-range hours and minutes, 24:00, negatives, a missing colon and
        // non-digits. Each must leave the clock, the bar and the requests untouched.
        for (const char* bad : {"25:70", "24:00", "7:60", "-1:10", "705", "a:b", ":"}) {
            pasteInto(time, QString::fromLatin1(bad));
            QCOMPARE(w->state().requests(), 0u);
            QCOMPARE(int(info.Hour), 7);
            QCOMPARE(int(info.Minute), 5);
            QCOMPARE(trb->value(), 425);
        }

        // The picker's day stepped by the user goes into the clock.
        auto* dtp = control<QDateEdit>(*w, "dtp");
        dtp->setDate(QDate(2026, 12, 8));
        dtp->setFocus();
        dtp->setCurrentSection(QDateTimeEdit::DaySection);
        w->state().assignRequests(0);
        QTest::keyClick(dtp, Qt::Key_Up);
        QCOMPARE(dtp->date(), QDate(2026, 12, 9));
        // Stepping the day section up by one key press must store the new date in the clock
        // record.
        QCOMPARE(QDate(2000 + info.Year, info.Month, info.Day), QDate(2026, 12, 9));
        QCOMPARE(w->state().requests(), uint32_t(rqSetTime));
        w->state().assignRequests(0);

        trb->setFocus();
        QVERIFY(trb->hasFocus());
        QTest::keyClick(trb, Qt::Key_End);
        // End moves the bar to its maximum, 23 × 60 + 59 = 1439 minutes, which is 23:59.
        QCOMPARE(trb->value(), 1439);
        QCOMPARE(time->text(), QStringLiteral("23:59"));
        QCOMPARE(int(info.Hour), 23);
        QCOMPARE(int(info.Minute), 59);
        QCOMPARE(w->state().requests(), uint32_t(rqSetTime));
    }

    // A refresh from the device must not overwrite what the user is editing. Refused parts keep
    // the last good drawing and add no log line.
    void refreshLeavesTheUserAlone() {
        auto w = makeShownWindow();
        connectInMode(*w, 2, PageId::Geo);
        GeoPage* page = geoPage(*w);
        auto* lat = control<QLineEdit>(*w, "edtLat");
        auto* lon = control<QLineEdit>(*w, "edtLon");
        auto* time = control<QLineEdit>(*w, "edtTime");
        auto* trb = control<QSlider>(*w, "trbTime");
        auto* dtp = control<QDateEdit>(*w, "dtp");
        auto* text = control<QLabel>(*w, "lblGeo");
        DeviceState& s = w->state();
        s.Info = clockAt(QDate(2025, 3, 7), 7, 5);
        s.Config.Lat = -335;
        s.Config.Lon = 1510;
        w->RecordStored(RecordKind::Info);
        QVERIFY(!dtp->findChild<QCalendarWidget*>()); // never opened: not built for nothing
        w->RecordStored(RecordKind::Config);
        QCOMPARE(time->text(), QStringLiteral("07:05"));
        QCOMPARE(trb->value(), 425);
        QCOMPARE(dtp->date(), QDate(2025, 3, 7));
        QCOMPARE(lat->text(), QStringLiteral("-33.5"));
        // Stored tenths are shown as degrees: -335 is "-33.5" and 1510 is "151".
        QCOMPARE(lon->text(), QStringLiteral("151"));
        QVERIFY(page->lastDrawComplete());
        QVERIFY(text->text().contains(QStringLiteral("\nMoon: Azimuth: ")));

        lat->setFocus();
        QVERIFY(lat->hasFocus());
        lat->setText(QStringLiteral("12.")); // being typed
        const QString shown = text->text();
        s.assignRequests(0);
        s.Config.Lat = 100;
        s.Config.Lon = 200;
        s.Info.Month = 2;
        s.Info.Day = 30; // impossible: the picker keeps its date, the text stays
        s.Info.Minute = 59;
        const int logLines = w->messageLog()->blockCount();
        w->RecordStored(RecordKind::Config);
        w->RecordStored(RecordKind::Info);
        QCOMPARE(lat->text(), QStringLiteral("12."));
        // The unfocused longitude follows the record, 200 tenths becoming "20", while the focused
        // latitude keeps its half-typed text.
        QCOMPARE(lon->text(), QStringLiteral("20"));
        QCOMPARE(dtp->date(), QDate(2025, 3, 7));
        QCOMPARE(time->text(), QStringLiteral("07:59"));
        QVERIFY(!page->lastDrawComplete());
        QCOMPARE(text->text(), shown);
        // Refusing an impossible date must not write anything to the message log.
        QCOMPARE(w->messageLog()->blockCount(), logLines);
        QCOMPARE(s.requests(), 0u);

        time->setFocus();
        s.Info.Day = 1;
        s.Info.Minute = 10;
        w->RecordStored(RecordKind::Info);
        QCOMPARE(time->text(), QStringLiteral("07:59"));
        QCOMPARE(dtp->date(), QDate(2025, 2, 1));
        // The focused time edit keeps its text, but the bar still follows the record: 7 × 60 + 10
        // = 430.
        QCOMPARE(trb->value(), 430);
        QVERIFY(page->lastDrawComplete());

        // The calendar open: the device's date waits until it is closed.
        w->activateWindow();
        lat->setFocus();
        QWidget* popup = dtp->calendarWidget()->window();
        popup->show();
        s.Info.Day = 2;
        w->RecordStored(RecordKind::Info);
        QCOMPARE(dtp->date(), QDate(2025, 2, 1));
        popup->hide();
        w->RecordStored(RecordKind::Info);
        // Once the popup is hidden, the next refresh brings in the date that waited.
        QCOMPARE(dtp->date(), QDate(2025, 2, 2));
    }

    void nowTakesTheComputersClock() {
        auto clock = std::make_shared<FixedClock>();
        // The clock is fixed at 996 ms past the second, so the test can check how sub-seconds are
        // stored.
        clock->t = QDateTime(QDate(2031, 5, 17), QTime(13, 14, 15, 996));
        auto window = makeShownWindow({}, clock);
        TfrmQuenda& w = *window;
        connectInMode(w, 0, PageId::Channels);
        TInfo& info = w.state().Info;
        info.ClockSpare = 7;
        auto* item = w.findChild<QAction*>(QStringLiteral("mnuSetTimeDate"));
        item->trigger();
        QCOMPARE(w.pages()->currentWidget()->objectName(), QStringLiteral("tsGeo"));
        // "Realtime" on the Configuration page was pressed first.
        QCOMPARE(w.state().requests(), uint32_t(rqSetTime | rqSetConfig));
        QCOMPARE(int(w.state().Config.TimeLapse), 1);
        QCOMPARE(QDate(2000 + info.Year, info.Month, info.Day), QDate(2031, 5, 17));
        QCOMPARE(QTime(info.Hour, info.Minute, info.Second), QTime(13, 14, 15));
        // 996 ms gives centisecond 99, so the milliseconds are cut off, not rounded up to the next
        // second.
        QCOMPARE(int(info.Centisecond), 99);
        // The spare clock byte, set to 7 beforehand, is cleared by taking the computer's time.
        QCOMPARE(int(info.ClockSpare), 0);
        QCOMPARE(control<QLineEdit>(w, "edtTime")->text(), QStringLiteral("13:14"));
        QCOMPARE(control<QSlider>(w, "trbTime")->value(), 13 * 60 + 14);
        QCOMPARE(control<QDateEdit>(w, "dtp")->date(), QDate(2031, 5, 17));

        // The button does the same; a double-click on the moon goes to the configuration.
        w.state().assignRequests(0);
        clock->t = QDateTime(QDate(2032, 1, 2), QTime(3, 4));
        QTest::mouseClick(control<QPushButton>(w, "btnNow"), Qt::LeftButton);
        // The clock was moved to 2032, stored as the offset 32.
        QCOMPARE(int(info.Year), 32);
        QCOMPARE(w.state().requests(), uint32_t(rqSetTime | rqSetConfig));
        QTest::mouseDClick(geoPage(w)->imgMoon(), Qt::LeftButton);
        QCOMPARE(w.pages()->currentWidget()->objectName(), QStringLiteral("tsConfig"));
    }
};

// QTEST_MAIN builds the application object and runs each private slot, with init before every one.
QTEST_MAIN(TestGeoPage)
#include "test_geo_page.moc"
