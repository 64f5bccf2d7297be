// The application's read commands with their payload sizes, as the link's record table
// has them: the tests that use them read every record the link reads. (The sizes are
// held to the device's records at compile time.)
#pragma once

#include "device/record_table.h"

#include <QTest>

namespace quenda::testing {

// Data columns "code" and "n" (both int), one row per read command; the bootloader's
// GetBootInfo, which shares GetInfo's code, is left out.
inline void addReadCommandRows() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("n");
    for (const RecordRow& r : kRecordTable)
        if (r.get != 0 && r.kind != RecordKind::BootInfo)
            QTest::newRow(r.getName) << int(r.get) << int(r.size);
}

} // namespace quenda::testing
