// The demo device: the bundled device simulator, run inside the tool on a
// pseudo-terminal at line speed, so the tool can be tried without hardware.
// Its owner's thread only; the simulator serves the terminal on a thread of its own.
#pragma once

#include <QString>
#include <memory>

namespace quenda {

namespace sim {
class Simulator;
}

class DemoDevice {
public:
    // The demo device's port name: what the tool remembers, names its backup after and
    // shows, whichever terminal the simulator got this time.
    static constexpr const char* kName = "demo";

    DemoDevice();
    ~DemoDevice(); // stops the simulator

    // Starts the simulator unless it runs; false with the reason when it cannot.
    bool start(QString* error = nullptr);
    bool running() const;
    // The terminal the simulator serves; empty when it does not run.
    QString path() const;
    // True while the simulator runs for its name (also the old remembered "-demo") and
    // its terminal.
    bool isEntry(const QString& portText) const;

private:
    std::unique_ptr<sim::Simulator> sim_;
};

} // namespace quenda
