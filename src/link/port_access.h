// Why a serial device cannot be opened, and how the user fixes it: for lack of permission
// usually membership of the device's group (dialout on Debian), for a port in use the
// program that holds it.
#pragma once

#include <QString>

namespace quenda {

// One log line for a port name that is an existing device file the process may not
// read and write; empty otherwise (no such file, a Windows name, or access allowed).
QString PortAccessAdvice(const QString& portName);

// A port tried once, opened and closed again, before a link is started on it.
enum class PortProblem { None, Missing, Permission, Busy, Other };
struct PortCheck {
    PortProblem problem = PortProblem::None;
    QString error;  // the port's own text
    QString advice; // what the user can do; empty when there is nothing to say
};
PortCheck CheckPort(const QString& portName);

// The programs that have the device open, as "name (process 1234)", joined: found among
// this user's processes; empty when none is (another user's cannot be seen).
QString PortHolder(const QString& devicePath);

} // namespace quenda
