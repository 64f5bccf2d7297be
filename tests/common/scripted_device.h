// The simulated controller answering a ScriptedPort's lines at once, on the thread that
// writes them: the simulator's device and fault injector without the pseudo-terminal,
// so a link test runs on a virtual clock. A script may watch or replace single answers.
//
//   ScriptedDevice device;                    // application, six schedule rows
//   device.serve(port);                       // answers the port's writes
//   device.setFaults({.silent = true});       // the simulator's faults, changeable at any time
//   device.sim().setBootloader(true);         // the device itself, thread-safe
//
// Six rows, not the simulator's 24, keep schedule downloads short.
#pragma once

#include "common/scripted_port.h"
#include "sim/faults.h"
#include "sim/sim_device.h"

#include <QByteArray>
#include <functional>
#include <mutex>

namespace quenda::testing {

class ScriptedDevice {
public:
    explicit ScriptedDevice(int rows = 6);

    sim::SimDevice& sim() { return device_; }
    // Takes effect at the next line; the counts of the options start from there.
    void setFaults(const sim::FaultOptions& faults);
    // A day's schedule on n rows (each row starts at another time).
    void setRows(int n);
    int rows();
    // Answers every line written to the port from now on.
    void serve(ScriptedPort& port);

    // The bytes that answer a written line.
    QByteArray answer(const QByteArray& written);

    // Set before the link starts. Called on the link thread for every line (without its
    // line end) before it is answered; may sleep.
    std::function<void(const QByteArray& line)> beforeAnswer;
    // Called after beforeAnswer; returning true answers with `reply` instead, and the
    // device never hears the line.
    std::function<bool(const QByteArray& line, QByteArray& reply)> intercept;

private:
    sim::SimDevice device_;
    std::mutex m_; // faults_
    sim::FaultInjector faults_;
};

} // namespace quenda::testing
