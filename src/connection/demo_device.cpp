#include "connection/demo_device.h"

#include "link/link_thread.h"
#include "link/port_list.h"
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
    cfg.server.groupUs = 0;      // but a reply whole: an idle window wakes less often
    cfg.server.keptLines = 0;    // nobody reads the device's own log
    auto s = std::make_unique<sim::Simulator>(cfg);
    if (!s->start(error)) return false;
    sim_ = std::move(s);
    return true;
}

bool DemoDevice::running() const {
    return sim_ && !sim_->portPath().isEmpty();
}

QString DemoDevice::path() const {
    return running() ? sim_->portPath() : QString();
}

bool DemoDevice::isEntry(const QString& portText) const {
    if (!running()) return false;
    return PortIdentity(portText) == QLatin1String(kName) ||
           TthdCom::PortNameOf(portText) == sim_->portPath();
}

} // namespace quenda
