// Ctrl+C copies where text has the keyboard focus (the message log, an edit, a spin
// box); elsewhere the menus' short-cut on the same keys (setting the device's clock)
// keeps it. Installed on the application; window's thread only.
#pragma once

#include <QObject>

namespace quenda {

class CopyKeys : public QObject {
    Q_OBJECT
public:
    explicit CopyKeys(QObject* parent);

    // Whether the copy keys belong to this widget rather than to a short-cut.
    static bool takesCopyKeys(const QObject* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quenda
