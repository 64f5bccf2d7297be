/*
 * Answers each line a ScriptedPort writes, on the writing thread: the test's hooks see or replace
 * it first, then the fault injector passes it to the simulated device. Only the injector is locked
 * here; the device is reached through its own calls.
 */
#include "common/scripted_device.h"

namespace quenda::testing {

namespace {
sim::DeviceOptions withRows(int rows) {
    sim::DeviceOptions o;
    o.rows = rows;
    return o;
}
} // namespace

ScriptedDevice::ScriptedDevice(int rows) : device_(withRows(rows)) {}

void ScriptedDevice::setFaults(const sim::FaultOptions& faults) {
    std::lock_guard g(m_);
    faults_.reset(faults);
}

void ScriptedDevice::setRows(int n) {
    // Builds a default record set with n rows and moves only its schedule into the device; the
    // other records stay as they are.
    const auto day = sim::SimDevice::defaults(withRows(n)).schedule;
    device_.update([&](sim::Records& r) { r.schedule = day; });
}

int ScriptedDevice::rows() {
    return int(device_.records().schedule.size());
}

void ScriptedDevice::serve(ScriptedPort& port) {
    port.setResponder([this](const QByteArray& line) { return answer(line); });
}

QByteArray ScriptedDevice::answer(const QByteArray& written) {
    const QByteArray line = written.trimmed();
    if (beforeAnswer) beforeAnswer(line);
    // A reply from intercept skips both the fault injector and the device.
    if (QByteArray r; intercept && intercept(line, r)) return r;
    std::lock_guard g(m_);
    return faults_.answer(device_, line).bytes;
}

} // namespace quenda::testing
