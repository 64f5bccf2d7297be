// quenda-ctl as the program runs it, against the simulated device on a pseudo-terminal:
// what it reads, what it sends and lands on the device, and its exit codes.
#include "common/ctl_run.h"
#include "common/firmware_file.h"
#include "common/small_disk.h"
#include "device/device_codes.h"
#include "device/records.h"
#include "link/port_list.h"
#include "sim/simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

using namespace quenda;
using quenda::testing::firmwareFile;
using namespace quenda::testing;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool sameSettings(const sim::Records& a, const sim::Records& b) {
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.config, b.config) && same(a.expert, b.expert) && same(a.weather, b.weather) &&
           std::equal(a.schedule.begin(), a.schedule.end(), b.schedule.begin(), b.schedule.end(), same);
}

struct Device {
    sim::Simulator sim;
    explicit Device(int rows = 8, bool lineSpeed = false) : sim(config(rows, lineSpeed)) {}
    static sim::SimConfig config(int rows, bool lineSpeed = false) {
        sim::SimConfig c;
        c.server.lineSpeed = lineSpeed;
        c.device.rows = rows;
        c.device.waterSensor = false;
        return c;
    }
    bool start() { return sim.start(); }
    QString port() const { return sim.portPath(); }
    sim::Records records() { return sim.device().records(); }
};

} // namespace

class TestCtl : public QObject {
    Q_OBJECT
private slots:
    // A nightly backup and its way back: the export after an import of the first export
    // is the same file byte for byte, though the device had changed in between.
    void exportImportExportIsIdentical() {
        Device d;
        QVERIFY(d.start());
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.ini")),
                      second = dir.filePath(QStringLiteral("second.ini"));
        Run r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"), first});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QVERIFY(contents(first).contains("[7]\r\n"));

        d.sim.device().update([](sim::Records& x) {
            x.config.Mode = uint8_t((x.config.Mode + 2) % 5);
            x.config.ColorName[3] = uint8_t((x.config.ColorName[3] + 1) % 16);
            x.expert.TempOffset = int8_t(-x.expert.TempOffset - 3);
            x.expert.Bias = int16_t(x.expert.Bias + 60);
            x.weather.MoonColor16[11] = int16_t(x.weather.MoonColor16[11] + 7);
            x.schedule[7].Color16[2] = int16_t(x.schedule[7].Color16[2] ^ 0x155);
            x.schedule[0].Switch = uint8_t(x.schedule[0].Switch ^ 0xE0);
        });
        r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("import"), first});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("holds all")), qPrintable(dump(r)));

        r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"), second});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QCOMPARE(contents(second), contents(first));
    }

    // Each run into a new dated file, the oldest of that name pruned beyond --keep, other
    // files left alone; an export into an existing file merges, keeping what the device
    // does not hold.
    void exportRotatesAndMerges() {
        Device d;
        QVERIFY(d.start());
        QTemporaryDir dir;
        const auto file = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
        for (const char* old : {"settings-2026-12-01_033000.ini", "settings-2026-12-02_033000.ini",
                                "settings-2026-12-03_033000.ini", "settings-2026-12-10_033000.ini",
                                "settings-old.ini", "notes-2026-12-01_033000.ini"})
            QVERIFY(testing::writeFile(file(old), "[Mine]\r\nKept=1\r\n"));
        const Run r =
            ctl({QStringLiteral("--port"), d.port(), QStringLiteral("--json"), QStringLiteral("export"),
                 file("settings-2026-12-10_041500.ini"), QStringLiteral("--keep"), QStringLiteral("3")});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("notes-2026-12-01_033000.ini"),
                              QStringLiteral("settings-2026-12-03_033000.ini"),
                              QStringLiteral("settings-2026-12-10_033000.ini"),
                              QStringLiteral("settings-2026-12-10_041500.ini"),
                              QStringLiteral("settings-old.ini")}));
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("pruned").toArray().size(), 2);

        const Run merged = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"),
                                file("settings-2026-12-10_033000.ini")});
        QVERIFY2(merged.code == 0, qPrintable(dump(merged)));
        const QByteArray text = contents(file("settings-2026-12-10_033000.ini"));
        QVERIFY(text.contains("[Mine]\r\nKept=1\r\n") && text.contains("[Config]"));
    }

    // A run reads each record once, and only what its command needs: `info` reads the
    // expert record once (its zone labels the clock) and no weather record.
    void eachRecordIsReadOncePerRun() {
        for (const QStringList& command :
             {QStringList{QStringLiteral("info")}, QStringList{QStringLiteral("clock")},
              QStringList{QStringLiteral("export"), QStringLiteral("x.ini")}}) {
            Device d(8, true); // a read the command does not need would have time to go out
            QVERIFY(d.start());
            QTemporaryDir dir;
            QStringList args = QStringList{QStringLiteral("--port"), d.port()} + command;
            if (args.last().endsWith(QStringLiteral(".ini"))) args.last() = dir.filePath(args.last());
            const Run r = ctl(args);
            QVERIFY2(r.code == 0, qPrintable(dump(r)));
            const QStringList received = d.sim.server().received();
            for (const char* read : {"^81$", "^82$"}) // GetInfo, GetConfig
                QVERIFY2(received.filter(QRegularExpression(QLatin1String(read))).size() == 1,
                         qPrintable(command.first() + QLatin1Char(' ') + received.join(QLatin1Char(' '))));
            if (command.first() == QLatin1String("info"))
                QVERIFY2(received.filter(QRegularExpression(QStringLiteral("^85$"))).size() == 1 &&
                             !received.contains(QStringLiteral("86")),
                         qPrintable(received.join(QLatin1Char(' '))));
        }
    }

    // A file of schedule lines only, one key outside its field's range and a line the
    // device does not hold: the line's other keys reach the device, the skipped key and
    // the line not taken are named and not sent.
    void importNamesWhatItSkips() {
        Device d;
        QVERIFY(d.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lines.ini"));
        QVERIFY(testing::writeFile(path, "[0]\r\nHour=30\r\nMinute=5\r\n[9]\r\nHour=6\r\nMinute=1\r\n"));
        const int hour = d.sim.device().records().schedule[0].Hour;
        const Run r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("import"), path});
        QVERIFY2(r.code == 4, qPrintable(dump(r))); // done, but not all of it
        QVERIFY2(r.err.contains(QStringLiteral("Skipped [0] Hour=30")), qPrintable(dump(r)));
        QVERIFY2(r.err.contains(QStringLiteral("Lines 9 to 9 of the file not taken (1 lines, 2 fields): the "
                                               "device holds 8 lines")),
                 qPrintable(dump(r)));
        QCOMPARE(int(d.sim.device().records().schedule[0].Minute), 5);
        QCOMPARE(int(d.sim.device().records().schedule[0].Hour), hour);
    }

    // An export needs every record and line read now: a device that stops answering
    // part-way leaves an existing file as it was.
    void exportRefusesAnIncompleteRead() {
        Device d(24);
        sim::FaultOptions faults;
        faults.garbage = true;
        faults.skip = 8; // identification, three records and a few lines
        d.sim.server().setFaults(faults);
        QVERIFY(d.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nightly.ini"));
        QVERIFY(testing::writeFile(path, "[Config]\r\nMode=2\r\n\r\n"));
        const Run r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"), path});
        QVERIFY2(r.code == 1, qPrintable(dump(r))); // garbage: a device answering wrongly
        QCOMPARE(contents(path), QByteArray("[Config]\r\nMode=2\r\n\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("nightly.ini")});
    }

    // Channels land in mode Manual only: named ones take their level, the others keep
    // theirs. A device in another mode is left alone unless --manual switches it.
    void channelsLand() {
        Device d;
        QVERIFY(d.start());
        d.sim.device().update([](sim::Records& x) { x.config.Mode = uint8_t(Mode::Auto); });
        Run r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("channels"), QStringLiteral("A=50"),
                     QStringLiteral("B=0")});
        QVERIFY2(r.code == 1, qPrintable(dump(r))); // the device's state, not bad usage
        QVERIFY(r.err.contains(QStringLiteral("--manual")));
        QCOMPARE(int(d.records().config.Mode), int(Mode::Auto));

        d.sim.device().update([](sim::Records& x) {
            x.config.Mode = uint8_t(Mode::Manual);
            for (int c = 0; c < kChannels; ++c)
                x.info.Channel[c] = int16_t(1000 + c);
        });
        r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("channels"), QStringLiteral("A=50"),
                 QStringLiteral("b=0%")});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        const sim::Records x = d.records();
        QCOMPARE(int(x.info.Channel[0]), 2048);
        QCOMPARE(int(x.info.Channel[1]), 0);
        for (int c = 2; c < kChannels; ++c)
            QCOMPARE(int(x.info.Channel[c]), 1000 + c);
        // The others went out as "not to be set", so a level the device changed meanwhile stays.
        const QStringList setInfo =
            d.sim.server().received().filter(QRegularExpression(QStringLiteral("^01")));
        QCOMPARE(setInfo.size(), 1);
        const QString levels = setInfo[0].mid(2 + 2 * int(offsetof(TInfo, Channel)), 4 * kChannels);
        QCOMPARE(levels,
                 QStringLiteral("0008") + QStringLiteral("0000") + QStringLiteral("FFFF").repeated(10));

        // Out of range, or a channel twice: nothing is sent.
        for (const QStringList& bad :
             {QStringList{QStringLiteral("A=101")}, QStringList{QStringLiteral("M=5")},
              QStringList{QStringLiteral("A=5"), QStringLiteral("a=6")}}) {
            r = ctl(QStringList{QStringLiteral("--port"), d.port(), QStringLiteral("channels")} + bad);
            QVERIFY2(r.code == 2, qPrintable(dump(r)));
        }
        QCOMPARE(int(d.records().info.Channel[0]), 2048);
    }

    // Every command's --json is one object on standard output, also when it fails (then
    // with the exit code and message under "error"); words are the same codes in every
    // language, moments carry their offset, skipped keys are listed and have their code.
    void everyCommandAnswersInJson() {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("fw.qfw")),
                      exported = dir.filePath(QStringLiteral("all.ini")),
                      skipping = dir.filePath(QStringLiteral("skipping.ini"));
        QVERIFY(testing::writeFile(image, firmwareFile(0, 0x3FF)));
        QVERIFY(testing::writeFile(skipping, "[Config]\r\nMode=9\r\nFanLow=300\r\nTimeLapse=1\r\n"
                                             "[3]\r\nHour=25\r\nMinute=4\r\n"));
        Device d;
        QVERIFY(d.start());
        d.sim.device().update([](sim::Records& x) {
            x.config.Mode = uint8_t(Mode::Geo);
            x.config.ColorName[4] = 2; // Red
            x.info.ErrorFlags = ErrorBit::Overtemperature | ErrorBit::Rtc;
        });
        const QStringList port{QStringLiteral("--port"), d.port(), QStringLiteral("--json")};
        const QRegularExpression withOffset(
            QStringLiteral("T\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z)$"));
        QProcessEnvironment india = QProcessEnvironment::systemEnvironment();
        india.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Kolkata"));
        india.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data"))); // flash's backup
        struct Case {
            QStringList args;
            int code;
            std::function<void(const QJsonObject&)> check;
        };
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        const Case cases[] = {
            {{key("info")},
             0,
             [&](const QJsonObject& o) {
                 QVERIFY2(withOffset.match(o.value("clock").toString()).hasMatch(),
                          qPrintable(o.value("clock").toString()));
                 QCOMPARE(o.value("mode").toString(), key("geo"));
                 QCOMPARE(o.value("modeNumber").toInt(), 2);
                 QCOMPARE(o.value("rows").toInt(), 8);
                 QCOMPARE(o.value("errors").toArray(), QJsonArray({"Overtemperature", "RTCError"}));
                 QVERIFY(o.value("temperatures").toObject().value("water").isNull()); // no sensor
                 QVERIFY(o.value("temperatures").toObject().value("board").toDouble() > 0);
                 const QJsonObject e = o.value("channels").toArray().at(4).toObject();
                 QCOMPARE(e.value("channel").toString(), key("E"));
                 QCOMPARE(e.value("colour").toString(), key("Red"));
                 // Percent is level / 40.96 to the hundredth (4096 is 100 %).
                 QVERIFY(qAbs(e.value("percent").toDouble() - e.value("level").toInt() / 40.96) <=
                         0.005 + 1e-9);
             }},
            {{key("clock")},
             0,
             [&](const QJsonObject& o) {
                 QVERIFY2(o.value("computer").toString().endsWith(key("+05:30")),
                          qPrintable(o.value("computer").toString()));
                 QVERIFY2(o.value("device").toString().endsWith(key("+05:30")),
                          qPrintable(o.value("device").toString()));
             }},
            {{key("time-zone")}, 0, [&](const QJsonObject& o) { QVERIFY(o.value("device").isObject()); }},
            {{key("export"), exported},
             0,
             [&](const QJsonObject& o) { QCOMPARE(o.value("file").toString(), exported); }},
            {{key("import"), exported},
             0,
             [&](const QJsonObject& o) {
                 QVERIFY(o.value("fields").toInt() > 100);
                 QCOMPARE(o.value("skipped").toArray().size(), 0);
             }},
            {{key("import"), skipping},
             4,
             [&](const QJsonObject& o) {
                 QStringList keys;
                 for (const QJsonValue v : o.value("skipped").toArray())
                     keys << v[QLatin1String("section")].toString() + QLatin1Char('/') +
                                 v[QLatin1String("key")].toString() + QLatin1Char('=') +
                                 v[QLatin1String("value")].toString();
                 QCOMPARE(keys,
                          QStringList({key("Config/Mode=9"), key("Config/FanLow=300"), key("3/Hour=25")}));
                 QCOMPARE(int(d.records().schedule[3].Minute), 4); // the rest was sent
             }},
            {{key("mode"), key("manual")},
             0,
             [&](const QJsonObject& o) { QCOMPARE(o.value("mode").toString(), key("manual")); }},
            {{key("channels"), key("B=25")},
             0,
             [&](const QJsonObject& o) {
                 QCOMPARE(o.value("channels").toArray().at(0)[QLatin1String("percent")].toDouble(), 25.0);
             }},
            {{key("save")}, 0, [&](const QJsonObject& o) { QCOMPARE(o.value("saved").toBool(), true); }},
            {{key("flash"), image, key("--restore"), key("no")},
             0,
             [&](const QJsonObject& o) {
                 QVERIFY(QFileInfo::exists(o.value("backup").toString()));
                 QCOMPARE(o.value("settings").toString(), key("notRestored"));
             }},
            {{key("frob")}, 2, {}},
            {{key("channels"), key("A=101")}, 2, {}},
        };
        for (const Case& c : cases) {
            const Run r = ctl(port + c.args, installed(), india);
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(dump(r)));
            const QJsonObject o = doc.object();
            QVERIFY2(r.code == c.code, qPrintable(dump(r)));
            if (c.code == 0) {
                QVERIFY2(!o.contains("error"), qPrintable(dump(r)));
            } else {
                QCOMPARE(o.value("error")[QLatin1String("code")].toInt(), c.code);
                QVERIFY(!o.value("error")[QLatin1String("message")].toString().isEmpty());
            }
            if (c.check) c.check(o);
        }
        // No device: the error object too.
        const Run gone = ctl({QStringLiteral("--json"), QStringLiteral("--port"),
                              dir.filePath(QStringLiteral("ttyGone")), QStringLiteral("save")});
        QCOMPARE(gone.code, 3);
        QCOMPARE(
            QJsonDocument::fromJson(gone.out.toUtf8()).object().value("error")[QLatin1String("code")].toInt(),
            3);

        // Words are codes: the same under German, the names beside them.
        d.sim.device().update([](sim::Records& x) { x.config.ColorName[0] = 7; }); // cold white
        const Run german =
            ctl(QStringList{QStringLiteral("--german")} + port + QStringList{QStringLiteral("info")});
        const Run english = ctl(port + QStringList{QStringLiteral("info")});
        const QJsonObject de = QJsonDocument::fromJson(german.out.toUtf8()).object(),
                          en = QJsonDocument::fromJson(english.out.toUtf8()).object();
        QCOMPARE(de.value("mode"), en.value("mode"));
        QCOMPARE(de.value("channels").toArray().at(0)[QLatin1String("colour")],
                 en.value("channels").toArray().at(0)[QLatin1String("colour")]);
        QCOMPARE(en.value("channels").toArray().at(0)[QLatin1String("colour")].toString(),
                 QStringLiteral("ColdWhite"));
        QVERIFY(de.value("channels").toArray().at(0)[QLatin1String("colourName")] !=
                en.value("channels").toArray().at(0)[QLatin1String("colourName")]);
    }

    // The clock from the computer's, as "Now" does: a time lapse ends and the device's
    // clock comes within two seconds; the rules of the system's zone in the device's form.
    void clockAndTimeZoneAreSet() {
        sim::SimConfig c = Device::config(4);
        c.device.clock = QDateTime::currentDateTime().addSecs(-3600);
        c.device.timeLapse = 5;
        sim::Simulator sim(c);
        QVERIFY(sim.start());
        Run r = ctl(
            {QStringLiteral("--port"), sim.portPath(), QStringLiteral("--json"), QStringLiteral("clock")});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        const double behind =
            QJsonDocument::fromJson(r.out.toUtf8()).object().value("differenceSeconds").toDouble();
        QVERIFY2(qAbs(behind + 3600) < 10, qPrintable(r.out));

        r = ctl({QStringLiteral("--port"), sim.portPath(), QStringLiteral("clock"), QStringLiteral("--set")});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QVERIFY2(r.err.contains(QStringLiteral("Time lapse (factor 5) ended")), qPrintable(dump(r)));
        const TInfo in = sim.device().records().info;
        QCOMPARE(int(sim.device().records().config.TimeLapse), 1);
        const QDateTime device(QDate(2000 + in.Year, in.Month, in.Day), QTime(in.Hour, in.Minute, in.Second));
        QVERIFY2(qAbs(device.secsTo(QDateTime::currentDateTime())) <= 2, qPrintable(device.toString()));

        QProcessEnvironment berlin = QProcessEnvironment::systemEnvironment();
        berlin.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        r = ctl(
            {QStringLiteral("--port"), sim.portPath(), QStringLiteral("time-zone"), QStringLiteral("--set")},
            installed(), berlin);
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        const TExpert x = sim.device().records().expert;
        QCOMPARE(int(x.Bias), 60);
        QCOMPARE(QList<int>({x.DaylightMonth, x.DaylightDay, x.DaylightHour, x.DaylightDayOfWeek}),
                 QList<int>({3, 31, 2, 0}));
        QCOMPARE(QList<int>({x.StandardMonth, x.StandardDay, x.StandardHour, x.StandardDayOfWeek}),
                 QList<int>({10, 31, 3, 0}));
    }

    // A firmware update resets the device's settings: the ones saved before it go back
    // with --restore yes; with --restore no they stay in the backup in the user's data
    // folder, nothing beside the program.
    void flashRestoresTheSettings() {
        QTemporaryDir dir; // the program's folder
        const QString program = dir.filePath(QStringLiteral("quenda-ctl"));
        QVERIFY(QFile::copy(installed(), program));
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const QString backups = data.filePath(QStringLiteral("Drevanilux2/quenda/backups"));
        const QString image = dir.filePath(QStringLiteral("fw.qfw"));
        QVERIFY(testing::writeFile(image, firmwareFile(0, 0x3FF)));
        Device d;
        QVERIFY(d.start());
        const auto customise = [](sim::Records& x) {
            x.config.Mode = uint8_t(Mode::Geo);
            x.expert.PWMPrescaler = 19;
            x.weather.CloudAlpha = 33;
            x.schedule[5].Hour = 17;
        };
        d.sim.device().update(customise);
        const sim::Records before = d.records();

        Run r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("flash"), image,
                     QStringLiteral("--restore"), QStringLiteral("yes")},
                    program, env);
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QCOMPARE(d.sim.device().resets(), 1);
        QVERIFY(sameSettings(d.records(), before));
        QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("backups"))));

        r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("flash"), image,
                 QStringLiteral("--restore"), QStringLiteral("no")},
                program, env);
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QCOMPARE(d.sim.device().resets(), 2);
        QVERIFY(!sameSettings(d.records(), before)); // the update's defaults
        QVERIFY2(r.err.contains(backups), qPrintable(dump(r)));
    }

    // On a full disk an export fails with 2 and says why, the file it would replace stays
    // byte for byte; a firmware update whose backup cannot be written stops before the
    // device leaves its application.
    void fullDiskFailsLoudly() {
        testing::SmallDisk disk;
        if (!disk.ok) QSKIP(qPrintable(QStringLiteral("skipped: ") + disk.why));
        Device d;
        QVERIFY(d.start());
        const QString prev = disk.path(QStringLiteral("prev.ini"));
        Run r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"), prev});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        const QByteArray good = contents(prev);
        QVERIFY(disk.fill());
        d.sim.device().update(
            [](sim::Records& x) { x.schedule[3].Hour = uint8_t((x.schedule[3].Hour + 1) % 24); });
        for (const QString& path : {prev, disk.path(QStringLiteral("new.ini"))}) {
            r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"), path});
            QVERIFY2(r.code == 2, qPrintable(dump(r)));
            QVERIFY2(r.err.contains(path), qPrintable(dump(r)));
            QVERIFY2(!r.out.contains(QStringLiteral("written")), qPrintable(dump(r)));
        }
        QCOMPARE(contents(prev), good);

        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("fw.qfw"));
        QVERIFY(testing::writeFile(image, firmwareFile(0, 0x3FF)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), disk.dir.path());
        r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("flash"), image}, installed(), env);
        QVERIFY2(r.code == 1, qPrintable(dump(r)));
        QVERIFY2(!r.err.contains(QStringLiteral("Settings saved")), qPrintable(dump(r)));
        QCOMPARE(d.sim.device().resets(), 0);
        QVERIFY(!d.sim.device().inBootloader());
    }

    // A device that answers, but not as this one does, ends the command at once with
    // its reason and 1; one that goes away mid-export, with 3. None waits out --timeout.
    void wrongAnswersEndAtOnce() {
        struct Case {
            const char* name;
            std::function<void(sim::SimConfig&)> fault;
            int code;
            QString reason;
        };
        const Case cases[] = {
            {"other hardware", [](sim::SimConfig& c) { c.device.hardwareType = 7; }, 1,
             QStringLiteral("Different hardware")},
            {"garbage", [](sim::SimConfig& c) { c.server.faults.garbage = true; }, 1,
             QStringLiteral("not hexadecimal")},
            {"wrong echo", [](sim::SimConfig& c) { c.server.faults.wrongEcho = true; }, 1,
             QStringLiteral("another command")},
            {"truncated", [](sim::SimConfig& c) { c.server.faults.truncate = true; }, 1,
             QStringLiteral("cut short")},
            {"port closed", [](sim::SimConfig& c) { c.server.faults.closeAfter = 12; }, 3,
             QStringLiteral("stopped answering")},
        };
        QTemporaryDir dir;
        for (const Case& c : cases) {
            sim::SimConfig config = Device::config(24);
            c.fault(config);
            sim::Simulator sim(config);
            QVERIFY(sim.start());
            QElapsedTimer took;
            took.start();
            const Run r =
                ctl({QStringLiteral("--port"), sim.portPath(), QStringLiteral("--timeout"),
                     QStringLiteral("20"), QStringLiteral("export"), dir.filePath(QStringLiteral("x.ini"))});
            QVERIFY2(r.code == c.code, qPrintable(QString::fromLatin1(c.name) + QLatin1Char('\n') + dump(r)));
            QVERIFY2(r.err.contains(c.reason), qPrintable(dump(r)));
            QVERIFY2(took.elapsed() < 5000,
                     qPrintable(QStringLiteral("%1: %2 ms").arg(QLatin1String(c.name)).arg(took.elapsed())));
        }
    }

    // --timeout bounds the silence, not the step: a slow device that answers every
    // command is read whole; one that answers but never with what is missing still ends.
    void timeoutIsTheLongestSilence() {
        sim::SimConfig config = Device::config(24);
        config.server.latencyMs = 100; // the export takes about 3.5 s
        sim::Simulator slow(config);
        QVERIFY(slow.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.ini"));
        Run r = ctl({QStringLiteral("--port"), slow.portPath(), QStringLiteral("--timeout"),
                     QStringLiteral("1.5"), QStringLiteral("export"), path});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        QVERIFY(contents(path).contains("[23]\r\n"));

        config = Device::config(24);
        config.server.faults.stuckLine = 3;
        sim::Simulator stuck(config);
        QVERIFY(stuck.start());
        QElapsedTimer took;
        took.start();
        r = ctl({QStringLiteral("--port"), stuck.portPath(), QStringLiteral("--timeout"), QStringLiteral("2"),
                 QStringLiteral("export"), path});
        QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("Could not read")), qPrintable(dump(r)));
        QVERIFY(took.elapsed() < 20000);
    }

    // Two timer runs started together on one device both succeed with --wait-for-port;
    // a port another program holds is waited for until it lets go.
    void waitForPortLetsRunsShareTheDevice() {
#if defined(__SANITIZE_THREAD__)
        // Three programs racing for one line-speed port: under this sanitizer each runs many
        // times slower and misses the device's identification; the normal and address lanes
        // run it.
        QSKIP("skipped under ThreadSanitizer: real processes timed against each other");
#endif
        sim::SimConfig config = Device::config(24);
        config.server.lineSpeed = true;
        sim::Simulator d(config);
        QVERIFY(d.start());
        QTemporaryDir dir;
        const QStringList common{QStringLiteral("--english"), QStringLiteral("--wait-for-port"),
                                 QStringLiteral("30"), QStringLiteral("--port"), d.portPath()};
        for (int round = 0; round < 3; ++round) {
            QProcess backup, clock;
            backup.start(installed(), common + QStringList{QStringLiteral("export"),
                                                           dir.filePath(QStringLiteral("b.ini"))});
            clock.start(installed(), common + QStringList{QStringLiteral("clock"), QStringLiteral("--set")});
            QVERIFY(backup.waitForFinished(60000) && clock.waitForFinished(60000));
            QVERIFY2(backup.exitCode() == 0, backup.readAllStandardError().constData());
            QVERIFY2(clock.exitCode() == 0, clock.readAllStandardError().constData());
        }

        QSerialPort held(d.portPath());
        QVERIFY(held.open(QIODevice::ReadWrite));
        QProcess info;
        info.start(installed(), common + QStringList{QStringLiteral("info")});
        QTest::qWait(1000);
        QCOMPARE(info.state(), QProcess::Running); // waits
        held.close();
        QVERIFY(info.waitForFinished(30000));
        QVERIFY2(info.exitCode() == 0, info.readAllStandardError().constData());
    }

    // SIGTERM mid-import: the program stops between two commands, says how far it got
    // (exit 5), sends nothing more and leaves no lock on the port.
    void signalStopsBetweenCommands() {
        sim::SimConfig config = Device::config(60);
        config.server.latencyMs = 20;
        sim::Simulator d(config);
        QVERIFY(d.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("all.ini"));
        QVERIFY2(ctl({QStringLiteral("--port"), d.portPath(), QStringLiteral("export"), path}).code == 0,
                 "export");

        QProcess p;
        p.start(installed(), {QStringLiteral("--english"), QStringLiteral("--json"), QStringLiteral("--port"),
                              d.portPath(), QStringLiteral("import"), path});
        const auto linesSent = [&] {
            return d.server().received().filter(QRegularExpression(QStringLiteral("^03"))).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(linesSent() >= 5, 30000);
        const QString lock =
            QStringLiteral("/run/lock/LCK..") +
            QFileInfo(d.portPath()).canonicalFilePath().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
        QVERIFY2(QFileInfo::exists(lock), qPrintable(lock)); // the port's lock while it runs
        p.terminate();
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 5);
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(o.value("writes").toInt(), 63); // three records and 60 lines
        QVERIFY2(o.value("sent").toInt() >= 5 && o.value("sent").toInt() < 63,
                 qPrintable(QString::number(o.value("sent").toInt())));
        const auto sent = linesSent();
        QTest::qWait(300);
        QCOMPARE(linesSent(), sent);

        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
        const Run again = ctl({QStringLiteral("--port"), d.portPath(), QStringLiteral("info")});
        QVERIFY2(again.code == 0, qPrintable(dump(again)));
    }

    // Each failure says what happened: a write the device did not acknowledge, a target
    // that is a folder (before the device is read), an empty file name (without a
    // warning of the file system's).
    void messagesSayWhatHappened() {
        sim::SimConfig config = Device::config(8);
        config.server.faults.noAck = true;
        sim::Simulator quiet(config);
        QVERIFY(quiet.start());
        Run r = ctl({QStringLiteral("--port"), quiet.portPath(), QStringLiteral("--timeout"),
                     QStringLiteral("5"), QStringLiteral("mode"), QStringLiteral("geo")});
        QVERIFY2(r.code == 1, qPrintable(dump(r)));
        QVERIFY2(r.err.contains(QStringLiteral("did not acknowledge the write of Config")),
                 qPrintable(dump(r)));

        Device d;
        QVERIFY(d.start());
        QTemporaryDir dir;
        const auto before = d.sim.server().received().size();
        r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("export"), dir.path()});
        QVERIFY2(r.code == 2 && r.err.contains(QStringLiteral("is a folder")), qPrintable(dump(r)));
        QCOMPARE(d.sim.server().received().size(), before);
        for (const char* command : {"import", "export", "flash"}) {
            r = ctl({QStringLiteral("--port"), d.port(), QString::fromLatin1(command), QString()});
            QVERIFY2(r.code == 2 && r.err.contains(QStringLiteral("empty")), qPrintable(dump(r)));
            QVERIFY2(!r.err.contains(QStringLiteral("QFSFileEngine")), qPrintable(dump(r)));
        }
        QCOMPARE(d.sim.server().received().size(), before);
    }

    // 3 for no device (missing, held by another program, only the demo remembered),
    // 2 for a file that cannot be used, before the device is touched.
    void exitCodes() {
        QTemporaryDir dir;
        Run r =
            ctl({QStringLiteral("--port"), dir.filePath(QStringLiteral("ttyGone")), QStringLiteral("info")});
        QVERIFY2(r.code == 3, qPrintable(dump(r)));

        Device d;
        QVERIFY(d.start());
        {
            QSerialPort held(d.port());
            QVERIFY(held.open(QIODevice::ReadWrite));
            r = ctl({QStringLiteral("--port"), d.port(), QStringLiteral("info")});
            QVERIFY2(r.code == 3, qPrintable(dump(r)));
            QVERIFY2(r.err.contains(QStringLiteral("Is the desktop tool connected to it?")),
                     qPrintable(dump(r)));
        }

        for (const char* demo : {"demo", "-demo"}) { // as remembered now, and by older versions
            SaveLastPort(QString::fromLatin1(demo), {});
            r = ctl({QStringLiteral("info")});
            QVERIFY2(r.code == 3, qPrintable(dump(r)));
        }
        SaveLastPort(d.port(), {});
        r = ctl({QStringLiteral("info")});
        QVERIFY2(r.code == 0, qPrintable(dump(r)));
        ForgetLastPort();

        const QString junk = dir.filePath(QStringLiteral("junk.ini"));
        QVERIFY(testing::writeFile(junk, "no settings here\n"));
        const uint64_t before = d.sim.server().received().size();
        for (const QStringList& bad :
             {QStringList{QStringLiteral("import"), junk},
              QStringList{QStringLiteral("import"), dir.filePath(QStringLiteral("missing.ini"))},
              QStringList{QStringLiteral("export"), dir.filePath(QStringLiteral("no/such/folder.ini"))},
              QStringList{QStringLiteral("flash"), junk}}) {
            r = ctl(QStringList{QStringLiteral("--port"), d.port()} + bad);
            QVERIFY2(r.code == 2, qPrintable(dump(r)));
        }
        QCOMPARE(uint64_t(d.sim.server().received().size()), before);

        // The program runs without a desktop: no widget or GUI library is linked.
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"),
                  {qEnvironmentVariable("QUENDA_BIN") + QStringLiteral("/quenda-ctl")});
        QVERIFY(ldd.waitForFinished());
        const QString libs = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY(libs.contains(QStringLiteral("libQt6Core")));
        QVERIFY2(!libs.contains(QStringLiteral("libQt6Widgets")) &&
                     !libs.contains(QStringLiteral("libQt6Gui")),
                 qPrintable(libs));
    }
};

QTEST_GUILESS_MAIN(TestCtl)
#include "test_ctl.moc"
