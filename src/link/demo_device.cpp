/*
 * Runs the bundled simulator inside the tool as the demo device. The port entry is the simulator's
 * terminal path labelled with the demo device's name, and a port text is matched back to it by its
 * port name.
 */
#include "link/demo_device.h"

#include "lang/texts.h"
#include "link/link_thread.h"
#include "sim/simulator.h"

namespace quenda {

DemoDevice::DemoDevice() = default;

DemoDevice::~DemoDevice() {
    if (sim_) sim_->stop();
}

bool DemoDevice::start(QString* error) {
    if (running()) return true;
    sim::SimConfig cfg;
    cfg.server.lineSpeed = true; // as slow as a real device's line
    cfg.server.keptLines = 0;    // nobody reads the device's own log
    auto s = std::make_unique<sim::Simulator>(cfg);
    if (!s->start(error)) return false;
    sim_ = std::move(s);
    return true;
}

bool DemoDevice::running() const {
    // Running needs both a simulator and a non-empty terminal path from it.
    return sim_ && !sim_->portPath().isEmpty();
}

QString DemoDevice::entry() const {
    if (!running()) return QString();
    return sim_->portPath() + QStringLiteral(" (") + Msg(QStringLiteral("DemoDevice")) + QLatin1Char(')');
}

bool DemoDevice::isEntry(const QString& portText) const {
    return running() && TthdCom::PortNameOf(portText) == sim_->portPath();
}

} // namespace quenda
