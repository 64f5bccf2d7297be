// The light preview in a shown, connected window: it follows the user's edits on other
// pages (a grid cell, a white-balance factor) and their undo at once, and the acclimation
// plan of the White balance page applies the sum and its ramp as one undo step.
#include "app/undo_control.h"
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "pages/acclimation_dialog.h"
#include "pages/channel_rows_page.h"
#include "schedule/preview_page.h"
#include "schedule/schedule_grid.h"
#include "schedule/schedule_page.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QUndoStack>

using namespace quenda;
using namespace quenda::testing;

namespace {

constexpr int kNoon = 12 * 60;

struct Fixture {
    std::unique_ptr<TfrmQuenda> w;
    PreviewPage* preview = nullptr;

    Fixture() {
        w = makeShownWindow({QStringLiteral("-expert")}); // the White balance page is an expert page
        DeviceState& st = w->state();
        st.Info.Year = 26;
        st.Info.Month = 3;
        st.Info.Day = 10;
        st.Info.Hour = 9;
        st.Info.RowCount = 3;
        // Dark at 08:00 and 16:00, full at noon, on every channel.
        st.resizeSchedule(3);
        const int hours[] = {8, 12, 16}, levels[] = {0, kLevelMax, 0};
        for (int k = 0; k < 3; ++k) {
            TScheduleRow r{};
            r.Hour = int8_t(hours[k]);
            r.Switch = 0x01;
            for (int ch = 0; ch < kChannels; ++ch)
                r.Color16[ch] = int16_t(levels[k]);
            downloadLine(st, k, r);
        }
        for (int ch = 0; ch < kChannels; ++ch)
            st.ExpertWeather.Balance[ch] = 100;
        st.ExpertWeather.BalanceSum = 100;
        st.Expert.BalanceSumRamp = 0;
        for (const RecordKind kind : {RecordKind::Info, RecordKind::Expert, RecordKind::ExpertWeather}) {
            readBack(st, kind);
            w->RecordStored(kind);
        }
        w->RecordStored(RecordKind::ScheduleRow);
        connectInMode(*w, 1, PageId::Preview);
        preview = qobject_cast<PreviewPage*>(w->page(PageId::Preview));
    }
    double at(int minute, int channel) const {
        return preview->day().rows.at(std::size_t(minute / preview->day().stepMinutes))[std::size_t(channel)];
    }
    UndoControl& undo() const { return *w->undo(); }
};

} // namespace

class TestPreviewPage : public QObject {
    Q_OBJECT
private slots:
    void init() { LoadLanguage(LanguageChoice::English); }

    // Editing a grid cell or a balance on their own pages changes the preview's curves as
    // the edit is stored, before any event is processed; showing the page draws them, and
    // an undo takes them back the same way.
    void followsEditsOnOtherPagesAndTheirUndo() {
        Fixture f;
        QVERIFY(f.preview->isVisible());
        QCOMPARE(f.preview->speedChoice()->currentText(), QStringLiteral("3600 times as fast"));
        QCOMPARE(f.preview->day().date, QDate(2026, 3, 10));
        const double full = f.at(kNoon, 0);
        QVERIFY(full > kLevelMax * 0.9);
        QVERIFY(f.at(10 * 60, 0) < full * 0.6); // half way up at 10:00
        const QImage before = f.preview->picture().copy();

        // Channel A of the noon line to 50 % in the grid.
        f.w->ShowPage(PageId::Schedule);
        auto* schedule = qobject_cast<SchedulePage*>(f.w->page(PageId::Schedule));
        ScheduleGrid* grid = schedule->grid();
        const int col = SchedulePage::kColFirstChannel, row = 2;
        grid->scrollTo(grid->model()->index(row - 1, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRectOf(col, row).center());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("50"));
        QCOMPARE(int(f.w->state().Schedule[1].Color16[0]), kLevelMax / 2);
        QVERIFY(std::abs(f.at(kNoon, 0) - full / 2) < 2);
        QCOMPARE(f.at(kNoon, 1), full); // the other channels stay
        QTest::keyClick(editor, Qt::Key_Return);

        f.w->ShowPage(PageId::Preview);
        QVERIFY(f.preview->picture() != before);

        // A factor on the White balance page.
        f.w->ShowPage(PageId::Balance);
        auto* balance = qobject_cast<BalancePage*>(f.w->page(PageId::Balance));
        typeInto(balance->edt(1), QStringLiteral("25"));
        QCOMPARE(int(f.w->state().ExpertWeather.Balance[1]), 25);
        QVERIFY(std::abs(f.at(kNoon, 1) - full / 4) < 2);

        // Undo through the change notice: channel B's factor back, then channel A's cell.
        QVERIFY(f.undo().stack().count() >= 2);
        f.undo().stack().undo();
        QCOMPARE(f.at(kNoon, 1), full);
        f.undo().stack().undo();
        QCOMPARE(f.at(kNoon, 0), full);
    }

    // The plan of 50 -> 100 % in 30 days (the model's arithmetic is test_light_model's):
    // steeper than 10 points a week, warned; another target than 100 names the day and
    // command that stop the ramp. Apply writes sum and ramp as one undo step, which the
    // Balance page and the preview show at once; one undo takes both back.
    void planAppliesSumAndRampAsOneUndoStep() {
        Fixture f;
        const double full = f.at(kNoon, 0);
        f.w->ShowPage(PageId::Balance);
        auto* balance = qobject_cast<BalancePage*>(f.w->page(PageId::Balance));
        auto* button = balance->findChild<QPushButton*>(QStringLiteral("btnPlanAcclimation"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Plan acclimation…"));
        AcclimationDialog* dialog = balance->btnPlanAcclimationClick();
        QVERIFY(dialog->isVisible());
        dialog->fromBox()->setValue(50);
        dialog->toBox()->setValue(100);
        dialog->daysBox()->setValue(30);
        QVERIFY(dialog->plan());
        QVERIFY(dialog->warningLabel()->isVisibleTo(dialog));
        QVERIFY(!dialog->stopLabel()->isVisibleTo(dialog)); // the device stops at 100 itself

        dialog->toBox()->setValue(80);
        QVERIFY(dialog->stopLabel()->isVisibleTo(dialog));
        QVERIFY(dialog->stopLabel()->text().contains(dialog->plan()->stopRampOn.toString(Qt::ISODate)));
        QVERIFY(dialog->stopLabel()->text().contains(QStringLiteral("--sum 80 --ramp 0")));
        dialog->toBox()->setValue(100);

        const int steps = f.undo().stack().count();
        f.w->state().assignRequests(0);
        QVERIFY(dialog->applyButton()->isEnabled());
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QCOMPARE(int(f.w->state().ExpertWeather.BalanceSum), 50);
        QCOMPARE(int(f.w->state().Expert.BalanceSumRamp), 2);
        QVERIFY(f.w->state().isRaised(rqSetExpertWeather));
        QVERIFY(f.w->state().isRaised(rqSetExpert));
        QCOMPARE(f.undo().stack().count(), steps + 1);
        QCOMPARE(balance->findChild<QLineEdit*>(QStringLiteral("edtBalanceSum"))->text(),
                 QStringLiteral("50"));
        QCOMPARE(balance->findChild<QLineEdit*>(QStringLiteral("edtBalanceSumRamp"))->text(),
                 QStringLiteral("2"));
        QVERIFY(std::abs(f.at(kNoon, 0) - full / 2) < 2);

        f.undo().stack().undo();
        QCOMPARE(int(f.w->state().ExpertWeather.BalanceSum), 100);
        QCOMPARE(int(f.w->state().Expert.BalanceSumRamp), 0);
        QCOMPARE(f.at(kNoon, 0), full);
        dialog->close();
    }

    // The page says which sum is in force on the chosen date, what the tank colour mixes,
    // gives the band's mean dose with the band, and Tab passes the dose table in one press.
    void readsAsAKeeperNeedsIt() {
        Fixture f;
        f.w->state().Expert.BalanceSumRamp = -5;
        f.w->state().ExpertWeather.BalanceSum = 80;
        f.w->RecordStored(RecordKind::Expert);
        f.w->RecordStored(RecordKind::ExpertWeather);
        auto* dtp = f.preview->findChild<QDateEdit*>();
        QVERIFY(dtp);
        dtp->setDate(QDate(2026, 3, 12)); // two midnights after the device's date
        auto* sum = f.preview->findChild<QLabel*>(QStringLiteral("lblPreviewSum"));
        QVERIFY(sum && sum->isVisible());
        QVERIFY2(sum->text().contains(QLatin1String(": 70 %")), qPrintable(sum->text()));
        QVERIFY(f.preview->findChild<QWidget*>(QStringLiteral("pnlPreviewSwatch"))
                    ->toolTip()
                    .contains(QLatin1String("UV")));

        auto* table = f.preview->findChild<QTableWidget*>(QStringLiteral("tblPreviewDose"));
        QVERIFY(table->isRowHidden(2));
        f.preview->weatherChoice()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.preview->bandShown(), 20000);
        QVERIFY(!table->isRowHidden(2));
        QCOMPARE(table->item(2, 0)->text(), table->item(0, 0)->text()); // no weather allowed: the same

        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(!table->hasFocus());
    }

    // Each curve has a colour of its own, also where channels share a colour name (two
    // ColdWhite, UV beside Violet, the whites) or all twelve do; the legend names each
    // channel in its colour, and a click brings a curve to the front, hides the one in
    // front and shows a hidden one in front (all twelve lie on one another at noon here).
    void legendNamesAndSeparatesEachCurve() {
        // Distance of two colours as the eye weighs red, green and blue (independent of
        // the measure the palette keeps).
        const auto apart = [](QRgb p, QRgb q) {
            const double r = (qRed(p) + qRed(q)) / 2.0, dr = qRed(p) - qRed(q), dg = qGreen(p) - qGreen(q),
                         db = qBlue(p) - qBlue(q);
            return std::sqrt((2 + r / 256) * dr * dr + 4 * dg * dg + (2 + (255 - r) / 256) * db * db);
        };
        const auto distinct = [&](const std::array<QRgb, kChannels>& colours) {
            for (int a = 0; a < kChannels; ++a)
                for (int b = a + 1; b < kChannels; ++b)
                    if (apart(colours[std::size_t(a)], colours[std::size_t(b)]) < 50) return false;
            return true;
        };
        const std::array<int, kChannels> demo{7, 7, 8, 11, 11, 4, 5, 13, 2, 3, 12, 6};
        QVERIFY(distinct(PreviewColours(demo)));
        for (int name = 0; name < 16; ++name) {
            std::array<int, kChannels> same{};
            same.fill(name);
            QVERIFY2(distinct(PreviewColours(same)), qPrintable(QString::number(name)));
        }

        Fixture f;
        for (int c = 0; c < kChannels; ++c)
            f.w->state().Config.ColorName[c] = uint8_t(demo[std::size_t(c)]);
        f.preview->channelNamesChanged();
        const std::array<QRgb, kChannels> colours = PreviewColours(demo);
        PreviewLegend* legend = f.preview->legend();
        QCOMPARE(legend->entry(1)->text(), QStringLiteral("B: ColdWhite"));
        QCOMPARE(legend->entry(6)->text(), QStringLiteral("G: UV"));
        for (int c = 0; c < kChannels; ++c) {
            const QImage icon = legend->entry(c)->icon().pixmap(legend->entry(c)->iconSize()).toImage();
            QCOMPARE(icon.pixel(icon.width() / 2, icon.height() / 2), colours[std::size_t(c)]);
        }

        // The curve colour nearest to a pixel of noon's column in the top part, where all
        // twelve curves lie (the line's edges are blended with what lies below).
        const auto onTop = [&] {
            f.preview->refresh(true);
            const QImage& picture = f.preview->picture();
            const int x = int(PreviewMinuteX(kNoon, picture.width()));
            double best = 1e9;
            QRgb found = 0xFF000000;
            for (int y = 0; y < picture.height() / 3; ++y)
                for (const QRgb colour : colours)
                    if (const double d = apart(picture.pixel(x, y), colour); d < best) {
                        best = d;
                        found = colour;
                    }
            return best < 40 ? found : QRgb(0xFF000000);
        };
        QCOMPARE(onTop(), colours[11]); // the last is in front
        QTest::mouseClick(legend->entry(0), Qt::LeftButton);
        QCOMPARE(legend->front(), 0);
        QCOMPARE(onTop(), colours[0]);
        QTest::mouseClick(legend->entry(0), Qt::LeftButton);
        QVERIFY(!legend->shown()[0]);
        QVERIFY(!legend->entry(0)->isChecked());
        QCOMPARE(onTop(), colours[11]);
        QTest::mouseClick(legend->entry(0), Qt::LeftButton);
        QCOMPARE(onTop(), colours[0]);
        for (int c = 0; c < kChannels; ++c)
            while (legend->shown()[std::size_t(c)])
                legend->click(c);
        QCOMPARE(onTop(), QRgb(0xFF000000));
    }

    // The weather band is an area: a cloud's dip of one minute and a flash of one minute
    // show as a filled span a quarter hour either side, between the curve and the dip, not
    // as a streak one pixel wide (or none where a pixel column skips the minute).
    void bandIsDrawnAsAnArea() {
        constexpr int kWidth = 900, kHeight = 300, kLevel = kLevelMax / 2;
        std::vector<light::Levels> rows(light::kDayMinutes), least, most;
        for (auto& r : rows)
            r[0] = kLevel;
        least = most = rows;
        least[600][0] = kLevelMax / 10; // a cloud at 10:00
        most[900][0] = kLevelMax;       // a flash at 15:00
        PreviewScene scene;
        scene.size = QSize(kWidth, kHeight);
        scene.rows = rows;
        scene.colours.fill(0xFF000000);
        scene.colours[0] = 0xFFFF0000;
        const QImage plain = DrawPreview(scene).image;
        scene.least = least;
        scene.most = most;
        scene.bandKey = 1;
        const QImage banded = DrawPreview(scene).image;
        const auto y = [&](double level) {
            // The plot spans the picture less its margins; compare well inside the band.
            return int(kHeight * (1 - level / kLevelMax) * 0.9);
        };
        const auto covered = [&](double minute, double level) {
            const int x = int(PreviewMinuteX(minute, kWidth));
            return banded.pixel(x, y(level)) != plain.pixel(x, y(level));
        };
        for (const double minute : {590.0, 600.0, 610.0})
            QVERIFY2(covered(minute, kLevelMax * 0.3), qPrintable(QString::number(minute)));
        for (const double minute : {890.0, 900.0, 910.0})
            QVERIFY2(covered(minute, kLevelMax * 0.75), qPrintable(QString::number(minute)));
        QVERIFY(!covered(300, kLevelMax * 0.3));  // far from any weather: no band
        QVERIFY(!covered(600, kLevelMax * 0.75)); // a dip does not spread upwards
    }
};

QTEST_MAIN(TestPreviewPage)
#include "test_preview_page.moc"
