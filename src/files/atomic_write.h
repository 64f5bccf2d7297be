// Files replaced whole or not at all: the new text goes to a temporary file beside the
// old one, every write checked and the data synced, before a rename puts it in place.
// A full disk or any failed write leaves the old file as it was and says why.
#pragma once

#include <QByteArray>
#include <QString>

namespace quenda {

// `data` into `path` (a symbolic link's target is replaced); the reason it failed, as
// the system words it, or empty once the new file is in place. A replaced file keeps
// its permissions.
QString WriteWhole(const QString& path, const QByteArray& data);

// Tests: the writes of WriteWhole fail as on a full disk once `bytes` more have been
// written; a negative value lifts the limit. Any thread.
void LimitWritesForTesting(qint64 bytes);

} // namespace quenda
