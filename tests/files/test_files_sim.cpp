// Settings files against the simulated device: what was exported, imported after the
// device's values changed, is what the device holds again once the link has uploaded.
#include "common/link_test_util.h"
#include "files/settings_file.h"
#include "lang/texts.h"
#include "link/qt_serial_port.h"
#include "sim/simulator.h"

#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using namespace quenda;
using namespace quenda::testing;

namespace {

// Byte-for-byte comparison of what the settings file covers: schedule length, then each line, then
// Config, Expert and Weather; Info is left out.
bool sameSettings(const sim::Records& a, const sim::Records& b) {
    if (a.schedule.size() != b.schedule.size()) return false;
    for (std::size_t i = 0; i < a.schedule.size(); ++i)
        if (std::memcmp(&a.schedule[i], &b.schedule[i], sizeof(TScheduleRow))) return false;
    return !std::memcmp(&a.config, &b.config, sizeof a.config) &&
           !std::memcmp(&a.expert, &b.expert, sizeof a.expert) &&
           !std::memcmp(&a.weather, &b.weather, sizeof a.weather);
}

} // namespace

class TestFilesSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage(LanguageChoice::English); }
    // Fails the run if the link's threads have not ended within the given wait.
    void cleanupTestCase() { QVERIFY(TthdCom::WaitForThreads(10000)); }

    void exportChangeImportRestores() {
        QTemporaryDir dir;
        sim::SimConfig cfg;
        cfg.device.rows = 8;
        // The simulated link lives in the temporary folder, so it goes when the folder does.
        cfg.server.linkPath = dir.filePath(QStringLiteral("ttySIM"));
        sim::Simulator simulator(std::move(cfg));
        QString error;
        QVERIFY2(simulator.start(&error), qPrintable(error));

        LinkRig rig(10000);
        TthdCom::Options o;
        o.makePort = [] { return std::make_unique<QtSerialPort>(300); };
        o.timing = LinkTiming{5, 25, 20};
        rig.startLink(simulator.portPath(), false, std::move(o));
        QVERIFY2(rig.untilStored(RecordKind::ExpertWeather), qPrintable(rig.dump()));

        // The device's records at export time: the import below must bring the device back to
        // exactly these.
        const sim::Records exported = simulator.device().records();
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const FileResult written =
            rig.onWindow([&](RecordingWindow& w) { return ExportSettingsFile(w.State(), path); });
        QVERIFY2(written.ok, qPrintable(written.error));

        // Values changed on the device (as by its keys), then read again by the tool.
        simulator.device().update([](sim::Records& r) {
            r.config.Mode = uint8_t((r.config.Mode + 1) % 5);
            r.config.Lat = int16_t(r.config.Lat - 77);
            r.expert.TempOffset = int8_t(-r.expert.TempOffset - 1);
            r.weather.MoonColor16[11] = int16_t(r.weather.MoonColor16[11] + 5);
            r.schedule[7].Switch = uint8_t(r.schedule[7].Switch ^ 0xE0);
            r.schedule[0].Hour = int8_t((r.schedule[0].Hour + 3) % 24);
        });
        // Guards against changes that left the records as exported, which would let the final
        // check pass without any upload.
        QVERIFY(!sameSettings(simulator.device().records(), exported));
        rig.host->Inspect([](LinkWindow& w) { w.State().raise(rqRefreshAll); });
        const sim::Records changed = simulator.device().records();
        // Waits until the window holds the changed values, so the import lands over what the
        // device now has, not over the values from before.
        QVERIFY(waitFor(
            [&] {
                return rig.onWindow([&](RecordingWindow& w) {
                    const DeviceState& s = w.State();
                    return !std::memcmp(&s.Config, &changed.config, sizeof s.Config) &&
                           !std::memcmp(&s.Schedule[7], &changed.schedule[7], sizeof(TScheduleRow));
                });
            },
            5000));

        const bool imported = rig.onWindow([&](RecordingWindow& w) {
            DeviceState& s = w.State();
            // With && the schedule import runs only when the configuration import succeeded.
            const bool ok = ImportConfiguration(s, path).ok && ImportSchedule(s, path).ok;
            s.raise(rqConfigImport);
            // Marks every line the device holds, 0 to 7 with eight rows, for upload alongside the
            // raised configuration upload.
            s.markRowsForUpload(0, s.Info.RowCount - 1);
            return ok;
        });
        QVERIFY(imported);
        // Passes once the uploads have put the exported records back on the device.
        QVERIFY(waitFor([&] { return sameSettings(simulator.device().records(), exported); }, 8000));
        QVERIFY(rig.finish());
        simulator.stop();
    }
};

QTEST_GUILESS_MAIN(TestFilesSim)
#include "test_files_sim.moc"
