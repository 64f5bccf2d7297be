// Taking back an action that overwrote the settings: what is sent again, what is not,
// and what an import is about to change.
#include "common/firmware_file.h"
#include "files/settings_snapshot.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quenda;

namespace {

// Four lines, each read unless named in `unread`; the configuration's request word clear.
void prepare(DeviceState& s, std::initializer_list<int> unread = {}) {
    s.Info.RowCount = 4;
    s.resizeSchedule(4);
    for (int i = 0; i < 4; ++i) {
        s.Schedule[std::size_t(i)].Hour = int8_t(i + 6);
        s.Schedule[std::size_t(i)].Color16[0] = int16_t(100 * i);
        s.ReadMarks[std::size_t(i)] = 1;
    }
    for (int i : unread)
        s.ReadMarks[std::size_t(i)] = 0;
    s.Config.FanLow = 40;
    s.ExpertWeather.CloudAlpha = 12;
}

// The action the snapshot guards: every line and the configuration overwritten.
void overwrite(DeviceState& s) {
    for (auto& row : s.Schedule)
        row.Color16[0] = 4000;
    s.Config.FanLow = 99;
    s.ExpertWeather.CloudAlpha = 80;
}

std::vector<int> marked(DeviceState& s) {
    std::vector<int> out;
    for (int i = 0; i < int(s.Schedule.size()); ++i)
        if (s.isMarked(i)) out.push_back(i);
    return out;
}

} // namespace

class TestSettingsSnapshot : public QObject {
    Q_OBJECT
private slots:
    // Only values the tool read go back: a line unread when the snapshot was taken keeps
    // what it holds and is not marked, nor is one that has become unknown since; the
    // configuration returns and is raised as a whole.
    void restoreSendsBackWhatWasRead() {
        DeviceState s;
        prepare(s, {2});
        const SettingsSnapshot snap = TakeSnapshot(s, true);
        overwrite(s);
        s.forgetRow(3); // a failed write since: line 3 is read again before it can be sent
        s.clearRequests(0xFFFFFFFF);

        QCOMPARE(RestoreSnapshot(s, snap), QString());
        QCOMPARE(int(s.Config.FanLow), 40);
        QCOMPARE(int(s.ExpertWeather.CloudAlpha), 12);
        QVERIFY(s.isRaised(rqSetConfig) && s.isRaised(rqSetExpert) && s.isRaised(rqSetExpertWeather));
        QCOMPARE(marked(s), (std::vector<int>{0, 1}));
        QCOMPARE(int(s.Schedule[0].Color16[0]), 0);
        QCOMPARE(int(s.Schedule[1].Color16[0]), 100);
        QCOMPARE(int(s.Schedule[2].Color16[0]), 4000);
        QCOMPARE(int(s.Schedule[3].Color16[0]), 4000);
        QVERIFY(s.isRaised(rqSetSchedule));
    }

    // One part alone touches nothing of the other; a configuration never read is not
    // sent; a pending download refuses the schedule and changes nothing.
    void restoreByPartAndRefusal() {
        DeviceState s;
        prepare(s);
        const SettingsSnapshot snap = TakeSnapshot(s, true);
        for (const auto part : {SettingsPart::Configuration, SettingsPart::Schedule}) {
            const bool config = part == SettingsPart::Configuration;
            overwrite(s);
            s.clearRequests(0xFFFFFFFF);
            QCOMPARE(RestoreSnapshot(s, snap, part), QString());
            QCOMPARE(int(s.Config.FanLow), config ? 40 : 99);
            QCOMPARE(int(s.Schedule[1].Color16[0]), config ? 4000 : 100);
            QVERIFY(!s.isRaised(config ? rqSetSchedule : rqConfigImport));
        }

        const SettingsSnapshot unreadConfig = TakeSnapshot(s, false);
        s.Config.FanLow = 7;
        s.clearRequests(0xFFFFFFFF);
        QCOMPARE(RestoreSnapshot(s, unreadConfig, SettingsPart::Configuration), QString());
        QCOMPARE(int(s.Config.FanLow), 7);
        QVERIFY(!s.isRaised(rqConfigImport));

        overwrite(s);
        s.clearRequests(0xFFFFFFFF);
        s.raise(rqGetSchedule);
        QVERIFY(!RestoreSnapshot(s, snap).isEmpty());
        QCOMPARE(int(s.Config.FanLow), 99);
        QCOMPARE(int(s.Schedule[1].Color16[0]), 4000);
        QCOMPARE(s.requests(), uint32_t(rqGetSchedule));
        // The configuration alone does not wait for the download.
        QCOMPARE(RestoreSnapshot(s, snap, SettingsPart::Configuration), QString());
        QCOMPARE(int(s.Config.FanLow), 40);
    }

    // The question before a schedule import counts the lines and fields that change and
    // says whether the file sets every line; a file of one line does not replace the rest.
    void previewOfAScheduleImport() {
        QTemporaryDir dir;
        DeviceState s;
        prepare(s);
        DeviceState file;
        CopySettings(s, file);
        file.Schedule[1].Color16[0] = 7;
        file.Schedule[1].Color16[5] = 9;
        file.Schedule[3].Minute = 30;
        file.Config.FanLow = 1; // configuration: not the schedule import's
        const QString whole = QDir(dir.path()).filePath(QStringLiteral("whole.ini"));
        QVERIFY(WriteSettingsFile(file, ReadParts::all(file), whole).ok);

        ImportPreview p = PreviewImport(s, whole, SettingsPart::Schedule);
        QVERIFY2(p.ok, qPrintable(p.error));
        QVERIFY(p.wholeSchedule);
        QCOMPARE(p.lines, 2);
        QCOMPARE(p.fields, 3);
        QCOMPARE(int(s.Schedule[1].Color16[0]), 100); // a preview changes nothing

        const QString one = QDir(dir.path()).filePath(QStringLiteral("one.ini"));
        QVERIFY(testing::writeFile(one, "[2]\r\nHour=12\r\n"));
        p = PreviewImport(s, one, SettingsPart::Schedule);
        QVERIFY(p.ok);
        QVERIFY(!p.wholeSchedule);
        QCOMPARE(p.lines, 1);
        QCOMPARE(p.fields, 1);

        p = PreviewImport(s, QDir(dir.path()).filePath(QStringLiteral("missing.ini")),
                          SettingsPart::Schedule);
        QVERIFY(!p.ok);
        QVERIFY(!p.error.isEmpty());

        // A file of more lines than the device holds: what would change is counted on the
        // lines held, and the others are named with the fields they hold.
        DeviceState longer;
        longer.Info.RowCount = 10;
        longer.resizeSchedule(10);
        for (int i = 0; i < 10; ++i)
            longer.Schedule[std::size_t(i)] = s.Schedule[std::size_t(i % 4)];
        longer.Schedule[2].Minute = 45;
        const QString ten = QDir(dir.path()).filePath(QStringLiteral("ten.ini"));
        QVERIFY(WriteSettingsFile(longer, ReadParts::all(longer), ten).ok);
        p = PreviewImport(s, ten, SettingsPart::Schedule);
        QVERIFY(p.ok && p.wholeSchedule);
        QCOMPARE(p.lines, 1);
        QCOMPARE(p.fields, 1);
        QCOMPARE(p.file.fields, 4 * ScheduleLineFields());
        QCOMPARE(p.file.linesNotTaken, QList<int>({4, 5, 6, 7, 8, 9}));
        QCOMPARE(p.file.fieldsNotTaken, 6 * ScheduleLineFields());
        QCOMPARE(p.file.linesHeld, 4);
        QCOMPARE(int(s.Schedule[2].Minute), 0);

        // The configuration: a foreign file refused, the same values change nothing.
        p = PreviewImport(s, one, SettingsPart::Configuration);
        QVERIFY(!p.ok);
        QVERIFY(p.error.contains(one));
        p = PreviewImport(s, whole, SettingsPart::Configuration);
        QVERIFY(p.ok);
        QCOMPARE(p.fields, 1);
        QCOMPARE(int(s.Config.FanLow), 40);
        QVERIFY(WriteSettingsFile(s, ReadParts::all(s), whole).ok);
        p = PreviewImport(s, whole, SettingsPart::Configuration);
        QVERIFY(p.ok);
        QCOMPARE(p.fields, 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsSnapshot)
#include "test_settings_snapshot.moc"
