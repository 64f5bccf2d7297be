// Settings files through the records' field tables: export, both imports, bad input,
// failed writes and backups.
#include "common/firmware_file.h"
#include "common/small_disk.h"
#include "device/record_table.h"
#include "files/atomic_write.h"
#include "files/backup.h"
#include "files/settings_file.h"
#include "files/settings_upload.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <random>
#include <unistd.h>

using namespace quenda;
using quenda::testing::writeFile;

namespace {

void setRows(DeviceState& s, int rows) {
    s.Info.RowCount = uint8_t(rows);
    s.resizeSchedule(rows);
}

// Every field a random value it may hold.
void randomize(DeviceState& s, std::mt19937& rng) {
    auto fill = [&](RecordKind k, void* record) {
        for (const auto& f : recordRow(k).fields)
            for (int i = 0; i < f.count; ++i)
                writeField(record, f, i, std::uniform_int_distribution<int64_t>(f.lo, f.hi)(rng));
    };
    fill(RecordKind::Config, &s.Config);
    fill(RecordKind::Expert, &s.Expert);
    fill(RecordKind::ExpertWeather, &s.ExpertWeather);
    for (auto& r : s.Schedule)
        fill(RecordKind::ScheduleRow, &r);
}

// The skipped lines without the reason: "[section] key=value".
QStringList skippedKeys(const std::vector<std::string>& skipped) {
    QStringList out;
    for (const auto& line : skipped)
        out << QString::fromStdString(line.substr(0, line.find(" (")));
    return out;
}

// The first field (record and key) in which two states differ, or empty.
QString firstDifference(DeviceState& a, DeviceState& b) {
    auto compare = [](RecordKind k, const void* x, const void* y, const QString& where) -> QString {
        for (const auto& f : recordRow(k).fields)
            for (int i = 0; i < f.count; ++i)
                if (readField(x, f, i) != readField(y, f, i))
                    return where + QLatin1Char(' ') + QString::fromLatin1(f.key.data(), int(f.key.size())) +
                           QString::number(i);
        return {};
    };
    QString d = compare(RecordKind::Config, &a.Config, &b.Config, QStringLiteral("Config"));
    if (d.isEmpty()) d = compare(RecordKind::Expert, &a.Expert, &b.Expert, QStringLiteral("Expert"));
    if (d.isEmpty())
        d = compare(RecordKind::ExpertWeather, &a.ExpertWeather, &b.ExpertWeather, QStringLiteral("Weather"));
    if (a.Schedule.size() != b.Schedule.size()) return QStringLiteral("schedule size");
    for (std::size_t i = 0; d.isEmpty() && i < a.Schedule.size(); ++i)
        d = compare(RecordKind::ScheduleRow, &a.Schedule[i], &b.Schedule[i],
                    QStringLiteral("line %1").arg(i));
    return d;
}

// A read of `kind` arriving from the device, as the link hands it to the window.
void arrive(DeviceState& s, DeviceState& device, RecordKind kind) {
    TransferBuffer b;
    std::memcpy(b.Payload, recordRow(kind).copy.at(device), recordRow(kind).size);
    s.store(kind, b);
}
void arriveLine(DeviceState& s, int line) {
    TransferBuffer b;
    b.Payload[0] = uint8_t(line);
    s.storeScheduleRow(b);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList sectionNames(const QByteArray& text) {
    QStringList out;
    for (const auto& m :
         QRegularExpression(QStringLiteral("^\\[(.*)\\]\\r$"), QRegularExpression::MultilineOption)
             .globalMatch(QString::fromLatin1(text)))
        out << m.captured(1);
    return out;
}

// Drops to an ordinary user's rights while alive (as root, permissions would not apply).
struct Unprivileged {
    uid_t was = geteuid();
    bool ok = true;
    Unprivileged() {
        if (was != 0) return;
        const passwd* nobody = getpwnam("nobody");
        ok = nobody && seteuid(nobody->pw_uid) == 0;
    }
    ~Unprivileged() {
        if (was == 0) (void)seteuid(0);
    }
};

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // Random records and a 48-line schedule, exported and imported into cleared
    // records, come back field for field, every key taken; the file has its fixed shape.
    void roundTripThroughFieldTables() {
        std::mt19937 rng(20261208);
        for (int round = 0; round < 20; ++round) {
            DeviceState out, in;
            setRows(out, 48);
            setRows(in, 48);
            randomize(out, rng);
            const auto text = mergeSettingsText(out, {}, ReadParts::all(out));
            QVERIFY(text);
            const ImportCount config = applyConfigurationText(in, *text);
            const ImportCount schedule = applyScheduleText(in, *text);
            QCOMPARE(firstDifference(out, in), QString());
            // Every key of the file is taken, the lines' by the schedule import only.
            const QByteArray bytes = QByteArray::fromStdString(*text);
            const qsizetype lines = bytes.indexOf("\r\n[0]\r\n");
            QCOMPARE(config.taken, int(bytes.left(lines).count('=')));
            QCOMPARE(schedule.taken, int(bytes.mid(lines).count('=')));
            QVERIFY(config.skipped.empty() && schedule.skipped.empty());

            if (round > 0) continue;
            QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
            QVERIFY(bytes.endsWith("\r\n\r\n"));
            QStringList expected = {"Config", "Weather", "Names", "RC5", "TimeZone"};
            for (int i = 0; i < 48; ++i)
                expected << QString::number(i);
            QCOMPARE(sectionNames(bytes), expected);
            // Every section ends with one empty line before the next.
            QCOMPARE(bytes.count("\r\n\r\n["), qsizetype(expected.size() - 1));
            QVERIFY(bytes.contains(
                "LightningP=" + QByteArray::number(out.ExpertWeather.LightningP) +
                "\r\nBalance0=" + QByteArray::number(out.ExpertWeather.Balance[0]) + "\r\nMoonColor160=" +
                QByteArray::number(out.ExpertWeather.MoonColor16[0]) + "\r\nWeatherDelay0="));
        }
    }

    // A device compared with its backup: a changed configuration field or schedule line
    // held differs; lines the device no longer holds and an equal device do not.
    void compareWithBackup_data() {
        QTest::addColumn<int>("change"); // 0 none, 1 config, 2 weather, 3 line held, 4 fewer lines, 5 no file
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("differs");
        QTest::newRow("equal") << 0 << true << false;
        QTest::newRow("config field") << 1 << true << true;
        QTest::newRow("weather field") << 2 << true << true;
        QTest::newRow("schedule line") << 3 << true << true;
        QTest::newRow("fewer lines held") << 4 << true << false;
        QTest::newRow("no file") << 5 << false << false;
    }
    void compareWithBackup() {
        QFETCH(int, change);
        QFETCH(bool, ok);
        QFETCH(bool, differs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.ini"));
        DeviceState device;
        setRows(device, 10);
        std::mt19937 rng(7);
        randomize(device, rng);
        if (change != 5) QVERIFY(WriteSettingsFile(device, ReadParts::all(device), path).ok);
        switch (change) {
        case 1:
            device.Config.FanLow = uint8_t(device.Config.FanLow + 1);
            break;
        case 2:
            device.ExpertWeather.Balance[3] ^= 1;
            break;
        case 3:
            device.Schedule[9].Switch ^= 0x10;
            break;
        case 4:
            setRows(device, 6);
            break;
        }
        const CompareResult r = CompareWithSettingsFile(device, path);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.differs, differs);
    }

    // Writing onto an older file keeps what it holds; imports read only the lines held
    // and only the keys present; signed and unsigned values keep their meaning.
    void edgeCases() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.ini"));
        QByteArray old = "; kept comment\r\n[config]\r\nMODE=9\r\nOwnKey=x\r\n\r\n";
        for (int i = 0; i < 10; ++i)
            old += "[" + QByteArray::number(i) + "]\r\nHour=" + QByteArray::number(i) + "\r\n\r\n";
        QVERIFY(writeFile(path, old));

        DeviceState s;
        setRows(s, 3);
        s.Config.Mode = 1;
        s.Expert.TempOffset = -3;
        s.Schedule[2].Switch = 224;
        s.Schedule[1].Hour = 21;
        QVERIFY(WriteSettingsFile(s, ReadParts::all(s), path).ok);
        const QByteArray written = readAll(path);
        QVERIFY(written.startsWith("; kept comment\r\n[config]\r\nMODE=1\r\nOwnKey=x\r\nFlag=0\r\n"));
        QCOMPARE(written.count("\nMode="), 0); // the file's own spelling, not a second key
        QVERIFY(written.contains("TempOffset=-3\r\n"));
        QVERIFY(written.contains("Switch=224\r\n"));
        QVERIFY(written.contains("[1]\r\nHour=21\r\n"));
        QVERIFY(written.contains("[3]\r\nHour=3\r\n\r\n[4]")); // left as it was
        QVERIFY(written.contains("[9]\r\nHour=9\r\n\r\n"));

        DeviceState back;
        setRows(back, 3);
        QVERIFY(ImportConfiguration(back, path).ok);
        QVERIFY(ImportSchedule(back, path).ok);
        QCOMPARE(back.Expert.TempOffset, int8_t(-3));
        QCOMPARE(back.Schedule[2].Switch, uint8_t(224));

        // Ten line sections into six lines: sections 0 to 5 only, the schedule keeps its size.
        DeviceState six;
        setRows(six, 6);
        QCOMPARE(applyScheduleText(six, old.toStdString()).taken, 6);
        QCOMPARE(six.Schedule.size(), std::size_t(6));
        QCOMPARE(six.Schedule[5].Hour, int8_t(5));

        // Only Config/Mode: that field changes, nothing else; values keep their low bits.
        std::mt19937 rng(5);
        DeviceState a, b;
        setRows(a, 4);
        setRows(b, 4);
        randomize(a, rng);
        std::memcpy(&b.Config, &a.Config, sizeof a.Config);
        std::memcpy(&b.Expert, &a.Expert, sizeof a.Expert);
        std::memcpy(&b.ExpertWeather, &a.ExpertWeather, sizeof a.ExpertWeather);
        b.Schedule = a.Schedule;
        QCOMPARE(applyConfigurationText(b, "[Config]\r\nMode=2\r\n").taken, 1);
        QCOMPARE(b.Config.Mode, uint8_t(2));
        b.Config.Mode = a.Config.Mode;
        QCOMPARE(firstDifference(a, b), QString());
    }

    // A value outside its field's range (its width, or what the device and the pages
    // allow) is skipped and named; the others in the file are taken.
    void outOfRangeKeysSkipped() {
        std::mt19937 rng(29);
        DeviceState s;
        setRows(s, 2);
        randomize(s, rng);
        DeviceState before;
        CopySettings(s, before);
        const ImportCount config = applyConfigurationText(
            s, "[Config]\r\nMode=257\r\nFlag=-1\r\nFanLow=7\r\nTimeLapse=251\r\nLat=70000\r\nLon=-1801\r\n"
               "[Weather]\r\nCloudStep=65536\r\nStormStep=0\r\nBalance3=101\r\nMoonColor160=4097\r\n"
               "[Names]\r\nColorName0=300\r\nColorName1=16\r\nColorName2=15\r\n"
               "[TimeZone]\r\nBias=-70000\r\nStandardMonth=13\r\n");
        QCOMPARE(config.taken, 2);
        QCOMPARE(skippedKeys(config.skipped),
                 QStringList({"[Config] Mode=257", "[Config] Flag=-1", "[Config] TimeLapse=251",
                              "[Config] Lat=70000", "[Config] Lon=-1801", "[Weather] CloudStep=65536",
                              "[Weather] StormStep=0", "[Weather] MoonColor160=4097",
                              "[Weather] Balance3=101", "[Names] ColorName0=300", "[Names] ColorName1=16",
                              "[TimeZone] StandardMonth=13", "[TimeZone] Bias=-70000"}));
        QCOMPARE(s.Config.FanLow, uint8_t(7));
        QCOMPARE(s.Config.ColorName[2], uint8_t(15));
        s.Config.FanLow = before.Config.FanLow;
        s.Config.ColorName[2] = before.Config.ColorName[2];
        QCOMPARE(firstDifference(s, before), QString());

        const ImportCount schedule =
            applyScheduleText(s, "[0]\r\nHour=300\r\nMinute=60\r\nColor160=99999\r\nColor161=4096\r\n"
                                 "[1]\r\nHour=25\r\nMinute=59\r\nAlt=10001\r\n");
        QCOMPARE(schedule.taken, 2);
        QCOMPARE(skippedKeys(schedule.skipped),
                 QStringList({"[0] Hour=300", "[0] Minute=60", "[0] Color160=99999", "[1] Hour=25",
                              "[1] Alt=10001"}));
        QCOMPARE(s.Schedule[0].Color16[1], int16_t(4096));
        QCOMPARE(s.Schedule[1].Minute, int8_t(59));
    }

    // A file that holds no section an import reads is refused with the file named and
    // changes and sends nothing: empty, binary, foreign text, or the other import's
    // sections only.
    void foreignFilesRefused() {
        QTemporaryDir dir;
        std::mt19937 rng(64);
        QByteArray binary(64 * 1024, Qt::Uninitialized);
        for (char& c : binary)
            c = char(rng());
        const QByteArray foreign = QStringLiteral("[Größe]\r\nWärme=1\r\n").toUtf8();
        const QByteArray scheduleOnly = "[0]\r\nHour=5\r\n";
        const QByteArray configOnly = "[Config]\r\nMode=1\r\n[5]\r\nHour=5\r\n";
        DeviceState s;
        setRows(s, 2);
        randomize(s, rng);
        DeviceState before;
        CopySettings(s, before);
        int n = 0;
        for (const auto& [data, config] :
             {std::pair{QByteArray(), true}, std::pair{binary, true}, std::pair{foreign, true},
              std::pair{scheduleOnly, true}, std::pair{configOnly, false}}) {
            const QString path = dir.filePath(QStringLiteral("f%1.ini").arg(n++));
            QVERIFY(writeFile(path, data));
            const FileResult r =
                config ? ImportConfigurationForUpload(s, path) : ImportScheduleForUpload(s, path);
            QVERIFY2(!r.ok && r.error.contains(path) && r.error.contains(QStringLiteral("Nothing imported")),
                     qPrintable(path + QStringLiteral(": ") + r.error));
            QCOMPARE(firstDifference(s, before), QString());
            QCOMPARE(s.requests(), 0u);
        }
    }

    // The automatic backup over an older file: the records and lines read replace the
    // file's, a key or line never read keeps the file's value or stays absent (never a
    // zero), and with nothing read no file is touched.
    void backupHoldsOnlyWhatWasRead() {
        std::mt19937 rng(28);
        DeviceState before, now;
        setRows(before, 10);
        setRows(now, 10);
        randomize(before, rng);
        randomize(now, rng);
        QTemporaryDir dir;
        const QString port = QStringLiteral("/dev/ttyUSB0");
        const QDateTime when(QDate(2026, 12, 13), QTime(16, 0, 0));
        QVERIFY(WriteBackup(before, ReadParts::all(before), dir.path(), port, when).ok);

        // A first read cut short: Info, Config and lines 0 to 3 arrived.
        ReadParts partial;
        partial.records = ReadParts::bitOf(RecordKind::Info) | ReadParts::bitOf(RecordKind::Config);
        partial.lines.assign(10, 0);
        std::fill_n(partial.lines.begin(), 4, 1);
        const BackupResult r = WriteBackup(now, partial, dir.path(), port, when.addSecs(60));
        QVERIFY2(r.ok && !r.nothing, qPrintable(r.error));
        QCOMPARE(readAll(r.datedPath), readAll(r.path));
        DeviceState expected, back;
        setRows(back, 10);
        CopySettings(before, expected);
        expected.Config = now.Config;
        std::copy_n(now.Schedule.begin(), 4, expected.Schedule.begin());
        QVERIFY(ImportConfiguration(back, r.path).ok && ImportSchedule(back, r.path).ok);
        QCOMPARE(firstDifference(back, expected), QString());

        // No older file: what was not read is left out.
        const BackupResult fresh =
            WriteBackup(now, partial, dir.path(), QStringLiteral("/dev/ttyUSB1"), when);
        QVERIFY2(fresh.ok, qPrintable(fresh.error));
        const QByteArray text = readAll(fresh.path);
        QCOMPARE(sectionNames(text), (QStringList{"Config", "Weather", "Names", "0", "1", "2", "3"}));
        QVERIFY(text.contains("\r\nFanLow=") && !text.contains("FanOff=") && !text.contains("CloudStep="));

        // Nothing read (Info holds no setting): neither the backup nor a dated copy is written.
        const QByteArray kept = readAll(r.path);
        const QDir dated(BackupsFolder(dir.path()));
        const QStringList copies = dated.entryList(QDir::Files);
        ReadParts none;
        none.records = ReadParts::bitOf(RecordKind::Info);
        none.lines.assign(10, 0);
        const BackupResult skipped = WriteBackup(now, none, dir.path(), port, when.addSecs(120));
        QVERIFY(skipped.ok && skipped.nothing && skipped.path.isEmpty());
        QCOMPARE(readAll(r.path), kept);
        QCOMPARE(dated.entryList(QDir::Files), copies);
    }

    // An export and the backup before a firmware update may later be imported whole, so
    // they are refused until every setting and line the device holds has arrived: a
    // record dropped for a pending edit does not count, nor what another device gave.
    void exportWaitsForCompleteRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.ini"));
        const QString port = QStringLiteral("/dev/ttyUSB0");
        const QDateTime when(QDate(2026, 12, 13), QTime(16, 0, 0));
        std::mt19937 rng(2028);
        DeviceState device, s;
        setRows(device, 3);
        randomize(device, rng);
        device.Info.RowCount = 3;
        const auto refused = [&](const char* where) {
            const FileResult e = ExportSettingsFile(s, path);
            const UpdateBackup u = WriteUpdateBackup(s, dir.path(), port, when);
            QVERIFY2(!e.ok && !e.error.isEmpty() && u.path.isEmpty() && !u.error.isEmpty(), where);
            QVERIFY2(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(),
                     where);
        };
        for (const RecordKind kind : {RecordKind::Info, RecordKind::Expert, RecordKind::ExpertWeather})
            arrive(s, device, kind);
        for (int line = 0; line < 3; ++line)
            arriveLine(s, line);
        s.raise(rqSetConfig); // the user's edit waits to be sent: the reply is dropped
        arrive(s, device, RecordKind::Config);
        refused("config dropped");
        s.clearRequests(rqSetConfig);
        arrive(s, device, RecordKind::Config);
        s.forgetRow(1);
        refused("line 1 forgotten");
        arriveLine(s, 1);

        const FileResult e = ExportSettingsFile(s, path);
        QVERIFY2(e.ok, qPrintable(e.error));
        const UpdateBackup u = WriteUpdateBackup(s, dir.path(), port, when);
        QVERIFY2(!u.path.isEmpty(), qPrintable(u.error));
        QCOMPARE(readAll(u.path), readAll(path));
        QCOMPARE(sectionNames(readAll(path)).size(), 5 + 3);

        s.forgetReads();
        QVERIFY(!ExportSettingsFile(s, path).ok);
        QVERIFY(ReadParts::of(s).nothing());
    }

    // Bad input changes only the keys that parse, never more, and never crashes.
    void badInput() {
        QCOMPARE(parseIniInteger(" -3\t"), std::optional<int64_t>(-3));
        QCOMPARE(parseIniInteger("+7"), std::optional<int64_t>(7));
        QCOMPARE(parseIniInteger("18446744073709551615"), std::optional<int64_t>(-1));
        QCOMPARE(parseIniInteger("-9223372036854775808"), std::optional<int64_t>(INT64_MIN));
        for (const char* bad : {"", "-", "1e3", "0x10", "12a", "1 2", "18446744073709551616",
                                "-9223372036854775809", "99999999999999999999999999"})
            QVERIFY2(!parseIniInteger(bad), bad);

        DeviceState s;
        setRows(s, 2);
        s.Config.Flag = 4;
        s.Config.FanLow = 5;
        s.Schedule[0].Alt = 6;
        const char text[] = "[Config]\r\nMode=abc\r\nFlag\r\nFanLow=99999999999999999999999\r\nFanHigh=7\r\n"
                            "garbage without equals\r\n[0]\r\nAlt=\0x\r\nTimer=8\r\n[1]\r\nHour=1";
        const std::string_view input(text, sizeof text - 1);
        QCOMPARE(applyConfigurationText(s, input).taken, 1);
        QCOMPARE(applyScheduleText(s, input).taken,
                 2); // line 0 Timer, and line 1 Hour though the file is cut
        QCOMPARE(s.Config.Mode, uint8_t(0));
        QCOMPARE(s.Config.Flag, uint8_t(4));
        QCOMPARE(s.Config.FanLow, uint8_t(5));
        QCOMPARE(s.Config.FanHigh, uint8_t(7));
        QCOMPARE(s.Schedule[0].Alt, int16_t(6));
        QCOMPARE(s.Schedule[0].Timer, int16_t(8));
        QCOMPARE(s.Schedule[1].Hour, int8_t(1));

        // Unreadable, missing and oversized files: an error naming the file, nothing read.
        QTemporaryDir dir;
        const QString huge = dir.filePath(QStringLiteral("huge.ini"));
        QByteArray big = "[Config]\r\nMode=9\r\n";
        big.append(kMaxSettingsFileBytes + 1 - big.size(), ';');
        QVERIFY(writeFile(huge, big));
        const TConfig before = s.Config;
        for (const QString& path : {huge, dir.filePath(QStringLiteral("missing.ini")), dir.path()}) {
            const FileResult r = ImportConfiguration(s, path);
            QVERIFY2(!r.ok && r.error.contains(QFileInfo(path).absoluteFilePath()), qPrintable(r.error));
        }
        QCOMPARE(std::memcmp(&before, &s.Config, sizeof before), 0);
        // An export does not replace a file it cannot read whole.
        QVERIFY(!WriteSettingsFile(s, ReadParts::all(s), huge).ok);
        QCOMPARE(QFileInfo(huge).size(), kMaxSettingsFileBytes + 1);
    }

    // A folder that cannot be written gives an error naming the file, and the old file
    // stays as it was (the new text never replaces it in part).
    void unwritableFolderKeepsOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const QByteArray old = "[Config]\r\nMode=3\r\n\r\n";
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::WriteOwner | QFileDevice::ReadOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ExeOther));
        QVERIFY(writeFile(path, old));
        // The file itself may be written in place: only a temporary beside it is refused.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
        DeviceState s;
        setRows(s, 2);
        FileResult r;
        {
            Unprivileged drop;
            QVERIFY(drop.ok);
            r = WriteSettingsFile(s, ReadParts::all(s), path);
        }
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")});
    }

    // A write that stops part-way (the disk fills up after some bytes): the export fails
    // naming the file and leaves the old one byte for byte with nothing beside it; a new
    // file does not appear; a backup whose dated copy does not fit fails.
    void failedWriteKeepsOldFile() {
        QTemporaryDir dir;
        DeviceState s;
        setRows(s, 8);
        const QString path = dir.filePath(QStringLiteral("prev.ini"));
        const QByteArray old = "[Config]\r\nMode=3\r\n\r\n";
        QVERIFY(writeFile(path, old));
        const QString fresh = dir.filePath(QStringLiteral("new.ini"));
        for (const qint64 fits : {0, 1, 700}) {
            LimitWritesForTesting(fits);
            const FileResult over = WriteSettingsFile(s, ReadParts::all(s), path);
            LimitWritesForTesting(fits);
            const FileResult created = WriteSettingsFile(s, ReadParts::all(s), fresh);
            LimitWritesForTesting(-1);
            QVERIFY(!over.ok && !created.ok);
            QVERIFY2(over.error.contains(path), qPrintable(over.error));
            QVERIFY2(created.error.contains(fresh), qPrintable(created.error));
            QCOMPARE(readAll(path), old);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("prev.ini")});
        }

        // The backup itself fits, its dated copy does not.
        QVERIFY(WriteSettingsFile(s, ReadParts::all(s), fresh).ok);
        const qint64 size = QFileInfo(fresh).size();
        LimitWritesForTesting(size + 10);
        const BackupResult b = WriteBackup(s, ReadParts::all(s), dir.path(), QStringLiteral("ttyUSB0"),
                                           QDateTime(QDate(2026, 12, 13), QTime(23, 0)));
        LimitWritesForTesting(-1);
        QVERIFY(!b.ok);
        QVERIFY2(b.error.contains(BackupsFolder(dir.path())), qPrintable(b.error));
        QCOMPARE(QDir(BackupsFolder(dir.path())).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // On a filesystem filled up by the test: an export over a good file, an export to a new
    // file and a backup fail naming the file, and the good file stays byte for byte.
    void fullFilesystemKeepsOldFile() {
        testing::SmallDisk disk;
        if (!disk.ok) QSKIP(qPrintable(QStringLiteral("skipped: ") + disk.why));
        DeviceState s;
        setRows(s, 24);
        std::mt19937 rng(38);
        randomize(s, rng);
        const QString prev = disk.path(QStringLiteral("prev.ini"));
        QVERIFY(WriteSettingsFile(s, ReadParts::all(s), prev).ok);
        const QByteArray good = readAll(prev);
        QVERIFY(good.size() > 4096);
        QVERIFY(disk.fill());

        randomize(s, rng);
        FileResult r = WriteSettingsFile(s, ReadParts::all(s), prev);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(prev), qPrintable(r.error));
        QCOMPARE(readAll(prev), good);
        const QString fresh = disk.path(QStringLiteral("new.ini"));
        r = WriteSettingsFile(s, ReadParts::all(s), fresh);
        QVERIFY(!r.ok);
        QVERIFY(!QFileInfo(fresh).exists() || QFileInfo(fresh).size() == 0);
        const BackupResult b = WriteBackup(s, ReadParts::all(s), disk.dir.path(), QStringLiteral("ttyUSB0"),
                                           QDateTime(QDate(2026, 12, 13), QTime(23, 0)));
        QVERIFY(!b.ok);
        QVERIFY(!b.error.isEmpty());
        QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({QStringLiteral("filler"), QStringLiteral("prev.ini")}));
    }

    // Backups: a safe name from the port, the file kept up to date in place; dated copies of
    // that port only, ten routine ones and ten taken before an action, which routine ones
    // never push out; no copy identical to the newest, names that never collide and sort
    // by time, older versions' copies counted as routine.
    void backups() {
        QCOMPARE(BackupFileName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("Backup_ttyUSB0.ini"));
        QCOMPARE(BackupFileName(QStringLiteral("COM12 USB serial (COM12)")),
                 QStringLiteral("Backup_COM12.ini"));
        QCOMPARE(BackupFileName(QStringLiteral("a:b*c\\d")), QStringLiteral("Backup_a_b_c_d.ini"));
        for (const char* none : {"", " COM3", "/dev/"})
            QCOMPARE(BackupFileName(QString::fromLatin1(none)), QString());

        QTemporaryDir dir;
        DeviceState s;
        setRows(s, 2);
        const QDir dated(BackupsFolder(dir.path()));
        QVERIFY(dated.mkpath(QStringLiteral(".")));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB0_notes.ini")), "x"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB1_20200101-000000.ini")), "x"));
        const QString old = QStringLiteral("Backup_ttyUSB0_20200101-000000.ini");
        QVERIFY(writeFile(dated.filePath(old), "from an older version"));
        const QString port = QStringLiteral("/dev/ttyUSB0");
        const auto backup = [&](int mode, const QDateTime& when, BackupKind kind) {
            s.Config.Mode = uint8_t(mode);
            const BackupResult r = WriteBackup(s, ReadParts::all(s), dir.path(), port, when, kind);
            [&] { QVERIFY2(r.ok, qPrintable(r.error)); }();
            return r;
        };
        const auto ofKind = [&](const char* tag) {
            return dated.entryList({QStringLiteral("Backup_ttyUSB0_*_%1.ini").arg(QLatin1String(tag))},
                                   QDir::Files, QDir::Name);
        };
        // All in one second, most in one millisecond.
        const QDateTime start(QDate(2026, 12, 8), QTime(10, 0, 0));
        const BackupResult update = backup(1, start, BackupKind::BeforeAction);
        QCOMPARE(update.path, QDir(dir.path()).filePath(QStringLiteral("Backup_ttyUSB0.ini")));
        QCOMPARE(readAll(update.datedPath), readAll(update.path));
        QVERIFY(update.datedPath.endsWith(QStringLiteral("_before.ini")));
        QStringList routine;
        for (int i = 0; i < 12; ++i) {
            const BackupResult r = backup(2 + i % 3, start, BackupKind::Routine);
            QCOMPARE(readAll(r.datedPath), readAll(r.path));
            routine << QFileInfo(r.datedPath).fileName();
        }
        QCOMPARE(routine.size(), int(QSet<QString>(routine.begin(), routine.end()).size()));
        QStringList sorted = routine;
        sorted.sort();
        QCOMPARE(sorted, routine);
        QCOMPARE(ofKind("routine"), routine.mid(2));
        QVERIFY(!dated.exists(old));
        QVERIFY(QFileInfo::exists(update.datedPath));

        // The same text again: no copy; before an action, the newest routine one becomes one.
        const int copies = int(dated.entryList(QDir::Files).size());
        BackupResult same = backup(2 + 11 % 3, start.addSecs(5), BackupKind::Routine);
        QCOMPARE(QFileInfo(same.datedPath).fileName(), routine.last());
        same = backup(2 + 11 % 3, start.addSecs(6), BackupKind::BeforeAction);
        QCOMPARE(int(dated.entryList(QDir::Files).size()), copies);
        QCOMPARE(ofKind("before").size(), 2);
        QVERIFY(same.datedPath.endsWith(QStringLiteral("_before.ini")));
        QCOMPARE(readAll(same.datedPath), readAll(same.path));

        // Before-action copies keep their own newest ten.
        for (int i = 0; i < 10; ++i)
            backup(20 + i, start.addSecs(10 + i), BackupKind::BeforeAction);
        QCOMPARE(ofKind("before").size(), kDatedBackupsKept);
        QVERIFY(!QFileInfo::exists(update.datedPath));
        QCOMPARE(ofKind("routine").size(), kDatedBackupsKept - 1);
        QVERIFY(dated.exists(QStringLiteral("Backup_ttyUSB0_notes.ini")));
        QVERIFY(dated.exists(QStringLiteral("Backup_ttyUSB1_20200101-000000.ini")));

        const BackupResult none = WriteBackup(s, ReadParts::all(s), dir.path(), QString(), start);
        QVERIFY(none.ok && none.path.isEmpty());
    }

    // A port's backups under its old name (a device path) move once to its stable name:
    // its own dated copies with their stamps, not those of a port whose name merely
    // begins alike, and never over a file the new name already has.
    void backupsCarriedOver() {
        const QString stable =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        const QString newBase = QStringLiteral("Backup_usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        QCOMPARE(BackupFileName(stable), newBase + QStringLiteral(".ini"));
        QCOMPARE(BackupFileName(QStringLiteral("demo")), QStringLiteral("Backup_demo.ini"));
        QTemporaryDir dir;
        const QDir main(dir.path()), dated(BackupsFolder(dir.path()));
        QVERIFY(dated.mkpath(QStringLiteral(".")));
        QVERIFY(writeFile(main.filePath(QStringLiteral("Backup_ttyUSB0.ini")), "latest"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB0_20261201-080000.ini")), "one"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB0_20261202-080000.ini")), "two"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB0_20261203-080000.ini")), "three"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB0_20261204-080000-015_before.ini")),
                          "four"));
        QVERIFY(writeFile(dated.filePath(newBase + QStringLiteral("_20261203-080000.ini")), "kept"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB01_20261201-080000.ini")), "other"));
        QVERIFY(writeFile(dated.filePath(QStringLiteral("Backup_ttyUSB0_notes.ini")), "notes"));

        const CarryOverResult r =
            CarryOverBackups(dir.path(), QStringLiteral("ttyUSB0 (FT232R USB UART)"), stable);
        QCOMPARE(r.carried, 4);
        QVERIFY(r.failed.isEmpty());
        QCOMPARE(readAll(main.filePath(newBase + QStringLiteral(".ini"))), QByteArray("latest"));
        QVERIFY(!main.exists(QStringLiteral("Backup_ttyUSB0.ini")));
        QCOMPARE(readAll(dated.filePath(newBase + QStringLiteral("_20261202-080000.ini"))),
                 QByteArray("two"));
        QCOMPARE(readAll(dated.filePath(newBase + QStringLiteral("_20261203-080000.ini"))),
                 QByteArray("kept"));
        QCOMPARE(readAll(dated.filePath(newBase + QStringLiteral("_20261204-080000-015_before.ini"))),
                 QByteArray("four"));
        QCOMPARE(readAll(dated.filePath(QStringLiteral("Backup_ttyUSB0_20261203-080000.ini"))),
                 QByteArray("three"));
        QVERIFY(dated.exists(QStringLiteral("Backup_ttyUSB01_20261201-080000.ini")));
        QVERIFY(dated.exists(QStringLiteral("Backup_ttyUSB0_notes.ini")));
        // Once: what is left stays left.
        QCOMPARE(CarryOverBackups(dir.path(), QStringLiteral("ttyUSB0"), stable).carried, 0);
        QCOMPARE(CarryOverBackups(dir.path(), stable, stable).carried, 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
