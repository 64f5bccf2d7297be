// The device's actions as an event-loop front-end follows them: the rules that refuse
// one, the writes it raises, the read-back after them and the result it ends with. The
// link's reports are played by hand.
#include "device/device_codes.h"
#include "lang/texts.h"
#include "session/action_tracker.h"
#include "values/device_text.h"
#include "values/number_text.h"

#include <cstring>

#include <QTest>

using namespace quenda;

namespace {
// What the tracker handed back, and how often.
struct Ended {
    int count = 0;
    ActionResult last;
    ActionTracker::Done done() {
        return [this](const ActionResult& r) {
            ++count;
            last = r;
        };
    }
};
} // namespace

class TestDeviceActions : public QObject {
    Q_OBJECT
private slots:
    // The mode: written, then read back; a device that runs in another mode says so.
    void modeReadBack() {
        DeviceState st;
        ActionTracker t;
        Ended e;
        t.follow(st, actions::setMode(st, int(Mode::Geo)), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetConfig));
        QCOMPARE(int(st.Config.Mode), int(Mode::Geo));
        st.clearRequests(rqSetConfig);
        t.written(st, rqSetConfig, true);
        QCOMPARE(st.requests(), uint32_t(rqGetConfig)); // the read-back, not the result yet
        t.stored(st);
        QCOMPARE(e.count, 0);
        st.Config.Mode = uint8_t(Mode::Auto); // what the device answered
        st.clearRequests(rqGetConfig);
        t.stored(st);
        QCOMPARE(e.count, 1);
        QVERIFY(!e.last.done);
        QCOMPARE(e.last.text, MsgFmt(QStringLiteral("CtlModeNotHeld"),
                                     {ModeName(uint8_t(Mode::Geo)), ModeName(uint8_t(Mode::Auto))}));
        QVERIFY(t.idle());

        // Taken and held.
        t.follow(st, actions::setMode(st, int(Mode::Manual)), e.done());
        t.written(st, rqSetConfig, true);
        st.clearRequests(rqGetConfig | rqSetConfig);
        t.stored(st);
        QCOMPARE(e.count, 2);
        QVERIFY(e.last.done);
        QCOMPARE(e.last.text, MsgFmt(QStringLiteral("ModeSet"), {ModeName(uint8_t(Mode::Manual))}));
    }

    // The clock waits for each write it raised; one refused ends it refused, once.
    void clockEndsWithItsLastWrite() {
        DeviceState st;
        st.Config.TimeLapse = 5;
        ActionTracker t;
        Ended e;
        const QDateTime now(QDate(2031, 5, 17), QTime(13, 14, 15, 996));
        t.follow(st, actions::setClock(st, now), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetTime | rqSetConfig));
        QCOMPARE(int(st.Config.TimeLapse), 1);
        QCOMPARE(QTime(st.Info.Hour, st.Info.Minute, st.Info.Second), QTime(13, 14, 15));
        t.written(st, rqSetTime, true);
        QCOMPARE(e.count, 0);
        t.written(st, rqSetConfig, false);
        QCOMPARE(e.count, 1);
        QVERIFY(!e.last.done);
        QCOMPARE(e.last.text, Msg(QStringLiteral("ClockNotSet")));
        t.written(st, rqSetTime, true); // a later write of the time is no action's
        QCOMPARE(e.count, 1);
        QCOMPARE(st.requests() & rqRefreshAll, 0u); // no read-back: the clock moves on

        // A front-end that goes back to real time itself leaves the time lapse alone.
        st.assignRequests(0);
        st.Config.TimeLapse = 5;
        t.follow(st, actions::setClock(st, now, false), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetTime));
        QCOMPARE(int(st.Config.TimeLapse), 5);
        t.written(st, rqSetTime, true);
        QVERIFY(e.last.done);
        QCOMPARE(e.last.text, Msg(QStringLiteral("ClockSet")));
    }

    // The device only toggles: its rules refuse at once and raise nothing; a special
    // function ends the action when it went out.
    void weatherRulesAndToggle() {
        DeviceState st;
        ActionTracker t;
        Ended e;
        st.Config.Mode = uint8_t(Mode::Manual);
        t.follow(st, actions::weather(st, true, true), e.done());
        QCOMPARE(e.last.text, Msg(QStringLiteral("MqttWeatherModes")));
        st.Config.Mode = uint8_t(Mode::Geo);
        st.Info.ActiveFlags = ActiveFlags::Cloud;
        t.follow(st, actions::weather(st, true, true), e.done());
        QCOMPARE(e.last.text, Msg(QStringLiteral("MqttAlreadyActive")));
        t.follow(st, actions::weather(st, false, false), e.done());
        QCOMPARE(e.last.text, Msg(QStringLiteral("MqttNotActive")));
        QCOMPARE(e.count, 3);
        QVERIFY(!e.last.done);
        QCOMPARE(st.requests(), 0u);

        t.follow(st, actions::weather(st, true, false), e.done());
        QCOMPARE(st.requests(), uint32_t(rqToggleCloud));
        t.specialSent(st, Special::ToggleStorm, true);
        QCOMPARE(e.count, 3);
        t.specialSent(st, Special::ToggleCloud, true);
        QCOMPARE(e.count, 4);
        QVERIFY(e.last.done);
        QCOMPARE(e.last.text, MsgFmt(QStringLiteral("WeatherTaken"), {Msg(QStringLiteral("Clouds"))}));
    }

    // Only what is given is written; the read-back compares both with what was asked.
    void balanceWritesWhatIsGiven() {
        DeviceState st;
        st.ExpertWeather.BalanceSum = 70;
        ActionTracker t;
        Ended e;
        t.follow(st, actions::setBalance(st, std::nullopt, -3), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetExpert));
        QCOMPARE(int(st.ExpertWeather.BalanceSum), 70);
        t.written(st, rqSetExpert, true);
        st.assignRequests(0);
        t.stored(st);
        QVERIFY(e.last.done);
        QCOMPARE(e.last.text,
                 MsgFmt(QStringLiteral("CtlBalance"), {QStringLiteral("70"), QStringLiteral("-3")}));

        t.follow(st, actions::setBalance(st, 40, 2), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetExpert | rqSetExpertWeather));
        t.written(st, rqSetExpert, true);
        t.written(st, rqSetExpertWeather, true);
        st.ExpertWeather.BalanceSum = 39; // the device kept another sum
        st.assignRequests(0);
        t.stored(st);
        QVERIFY(!e.last.done);
        QCOMPARE(e.last.text,
                 MsgFmt(QStringLiteral("CtlBalanceNotHeld"), {QStringLiteral("40"), QStringLiteral("2"),
                                                              QStringLiteral("39"), QStringLiteral("2")}));
        QCOMPARE(e.count, 2);
    }

    // The front-end's rule decides whether channels wait for mode Manual. The link's
    // copy carries "not to be set" for the channels not given, while the state shows
    // the levels asked beside the device's; the read-back names each one not held.
    void channelsNotToBeSetAndRule() {
        DeviceState st;
        for (int c = 0; c < kChannels; ++c)
            st.Info.Channel[c] = int16_t(100 + c);
        st.Config.Mode = uint8_t(Mode::Auto);
        ActionTracker t;
        Ended e;
        ChannelLevels levels;
        levels.fill(-1);
        levels[1] = 0;
        levels[4] = kLevelMax;
        t.follow(st, actions::setChannels(st, levels, ChannelsIn::ManualOnly), e.done());
        QVERIFY(!e.last.done);
        QCOMPARE(e.last.text, MsgFmt(QStringLiteral("MqttNotManual"), {ModeName(uint8_t(Mode::Auto))}));
        QCOMPARE(st.requests(), 0u);
        QCOMPARE(int(st.Info.Channel[1]), 101);

        t.follow(st, actions::setChannels(st, levels, ChannelsIn::AnyMode), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetChannels));
        TransferBuffer b;
        QVERIFY(st.takeCopy(RecordKind::Info, b, rqSetChannels));
        TInfo sent{};
        std::memcpy(&sent, b.Payload, sizeof sent);
        for (int c = 0; c < kChannels; ++c) {
            const int wanted = levels[std::size_t(c)];
            QCOMPARE(int(sent.Channel[c]), wanted);
            QCOMPARE(int(st.Info.Channel[c]), wanted < 0 ? 100 + c : wanted);
        }
        t.written(st, rqSetChannels, true);
        QCOMPARE(st.requests(), uint32_t(rqGetInfo));
        st.Info.Channel[4] = 500; // what the device answered
        st.clearRequests(rqGetInfo);
        t.stored(st);
        QCOMPARE(e.count, 2);
        QVERIFY(!e.last.done);
        QCOMPARE(e.last.text, MsgFmt(QStringLiteral("CtlChannelNotHeld"),
                                     {ChannelLetter(4), levelPercentText(kLevelMax), levelPercentText(500)}));

        st.Config.Mode = uint8_t(Mode::Manual);
        t.follow(st, actions::setChannels(st, levels, ChannelsIn::ManualOnly), e.done());
        t.written(st, rqSetChannels, false);
        QCOMPARE(e.last.text, Msg(QStringLiteral("ChannelsNotSet")));
        QCOMPARE(st.requests() & rqGetInfo, 0u); // refused: nothing to read back
        t.follow(st, actions::setChannels(st, levels, ChannelsIn::ManualOnly), e.done());
        t.written(st, rqSetChannels, true);
        st.assignRequests(0);
        t.stored(st);
        QVERIFY(e.last.done);
        QCOMPARE(e.last.text, Msg(QStringLiteral("ChannelsSet")));
        QCOMPARE(e.count, 4);
    }

    // The computer's zone rules go to the device; the read-back compares all nine.
    void zoneReadBack() {
        DeviceState st;
        ActionTracker t;
        Ended e;
        ZoneRules r;
        r.bias = 60;
        r.standard = {10, 5, 3, 0};
        r.daylight = {3, 5, 2, 0};
        t.follow(st, actions::setZone(st, r), e.done());
        QCOMPARE(st.requests(), uint32_t(rqSetExpert));
        QCOMPARE(zoneRulesOf(st.Expert).daylight.month, 3);
        t.written(st, rqSetExpert, true);
        QCOMPARE(st.requests() & rqGetExpert, uint32_t(rqGetExpert));
        st.assignRequests(0);
        t.stored(st);
        QCOMPARE(e.last.text, Msg(QStringLiteral("ZoneSet")));
        QVERIFY(e.last.done);

        t.follow(st, actions::setZone(st, r), e.done());
        t.written(st, rqSetExpert, true);
        st.Expert.DaylightHour = 3; // the device kept another hour than asked
        st.assignRequests(0);
        t.stored(st);
        QVERIFY(!e.last.done);
        QCOMPARE(e.last.text, Msg(QStringLiteral("CtlZoneNotHeld")));
        QCOMPARE(e.count, 2);
    }
};

QTEST_GUILESS_MAIN(TestDeviceActions)
#include "test_device_actions.moc"
