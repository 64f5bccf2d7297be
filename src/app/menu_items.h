// The menu items other code acts on, as the window's menu table builds them: the window
// hands these pointers to the controls that connect and show them, so nothing looks an
// item up by its name. Window's thread only.
#pragma once

#include "device/device_codes.h"

#include <array>

class QAction;
class QMenu;

namespace quenda {

struct MenuItems {
    QMenu* connection = nullptr; // the Connection menu
    QMenu* connect = nullptr;    // its "Connect to" submenu, filled as the menu opens
    QAction* discover = nullptr;
    QAction* remove = nullptr;
    QAction* disconnect = nullptr;
    QAction* scheduleImport = nullptr;
    QAction* configImport = nullptr;
    QAction* scheduleConfigExport = nullptr;
    QAction* firmwareUpdate = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    std::array<QAction*, kModeCount> modes{}; // by Mode: the mode items in menu order
    QAction* allOff = nullptr;
    QAction* all20 = nullptr;
    QAction* allOn = nullptr;
    QAction* stepBig = nullptr;
    QAction* showExpert = nullptr;
    QAction* showRC433 = nullptr;
    std::array<QAction*, 3> helpPages{}; // the guide's sections in menu order
};

} // namespace quenda
