// Ports as the system lists them, for recorded port lists.
#pragma once

#include "link/port_list.h"

namespace quenda::testing {

// A port known only by its path (an on-board port, a terminal, the simulator).
inline PortRecord listedPort(const QString& path, const QString& description = {}) {
    PortRecord r;
    r.path = path;
    r.description = description;
    return r;
}

// A USB-serial adapter; `byId` is its link's name under /dev/serial/by-id, if any.
inline PortRecord usbAdapter(const QString& path, const QString& serial, const QString& byId = {},
                             const QString& description = QStringLiteral("FT232R USB UART")) {
    PortRecord r = listedPort(path, description);
    r.maker = QStringLiteral("FTDI");
    r.vendorId = 0x0403;
    r.productId = 0x6001;
    r.serialNumber = serial;
    if (!byId.isEmpty()) r.stablePath = QString::fromLatin1(kByIdFolder) + QLatin1Char('/') + byId;
    return r;
}

} // namespace quenda::testing
