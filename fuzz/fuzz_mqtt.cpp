// Arbitrary MQTT messages into the bridge, as Home Assistant or anyone on the broker may
// send them, on a device that answered and was read. Each message is a selector byte (the
// object it is for, or a topic taken from the bytes; whether the broker kept it) and its
// payload; messages are separated by 0xFF. Whatever arrives, every field the bridge may
// set stays within its range, and nothing reads or writes outside a record.
#include "ctl/mqtt_bridge.h"
#include "ctl/output.h"
#include "device/record_table.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quenda;

namespace {

// Every field the message changed holds a value of its range.
bool changedInRange(RecordKind kind, const void* before, const void* after) {
    for (const auto& f : recordRow(kind).fields)
        for (int i = 0; i < f.count; ++i) {
            const int64_t v = readField(after, f, i);
            if (v != readField(before, f, i) && !f.holds(v)) return false;
        }
    return true;
}

struct Rig {
    int argc = 1;
    char name[9] = "fuzzmqtt";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    std::FILE* sink = std::fopen("/dev/null", "w");
    ctl::Output out{sink, sink, false, false};
    ctl::MqttBridge bridge{ctl::BridgeOptions{}, out};
    QList<QByteArray> objects;

    Rig() {
        // A device that answered and whose records were read: commands go through.
        bridge.DeviceIdentified(kHardwareApplication, kSupportedVersion);
        bridge.EnableControls(true);
        for (RecordKind k :
             {RecordKind::Info, RecordKind::Config, RecordKind::Expert, RecordKind::ExpertWeather}) {
            TransferBuffer b;
            std::memcpy(b.Payload, recordRow(k).copy.at(bridge.State()), recordRow(k).size);
            bridge.State().store(k, b);
        }
        for (char c = 'a'; c <= 'l'; ++c)
            objects << QByteArray("ch_") + c;
        objects << "mode"
                << "balance_sum"
                << "balance_ramp"
                << "set_clock"
                << "cloud_start"
                << "cloud_stop"
                << "storm_start"
                << "storm_stop"
                << "save";
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    DeviceState& s = rig.bridge.State();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& message : bytes.split(char(0xFF))) {
        if (message.isEmpty()) continue;
        const uint8_t selector = uint8_t(message[0]);
        QByteArray payload = message.mid(1);
        QByteArray object;
        const int pick = selector & 0x3F;
        if (pick < rig.objects.size()) {
            object = rig.objects[pick];
        } else { // the topic itself from the bytes, up to the first line end
            const qsizetype end = payload.indexOf('\n');
            object = payload.left(end);
            payload = end < 0 ? QByteArray() : payload.mid(end + 1);
        }
        // The level commands go through in Manual mode only.
        if (selector & 0x80) s.Config.Mode = 0;
        const QString topic = QStringLiteral("quenda//") + QString::fromUtf8(object) + QStringLiteral("/set");
        const TConfig config = s.Config;
        const TExpert expert = s.Expert;
        const TExpertWeather weather = s.ExpertWeather;
        rig.bridge.messageArrived(topic, payload, selector & 0x40);
        if (!changedInRange(RecordKind::Config, &config, &s.Config) ||
            !changedInRange(RecordKind::Expert, &expert, &s.Expert) ||
            !changedInRange(RecordKind::ExpertWeather, &weather, &s.ExpertWeather))
            std::abort();
        for (int c = 0; c < kChannels; ++c)
            if (s.Info.Channel[c] < 0 || s.Info.Channel[c] > kLevelMax) std::abort();
        s.clearRequests(~0u); // nothing is sent: no link
    }
    return 0;
}
