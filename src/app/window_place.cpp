#include "app/window_place.h"

#include "link/port_list.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

namespace quenda {

namespace {
// Enough of the title strip to take hold of the window with the mouse.
constexpr int kGripWidth = 80;
constexpr int kGripHeight = 24;

QSettings windowSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kSettingsOrganization), QStringLiteral("quenda"));
}
const QString kGeometry = QStringLiteral("window/geometry");
const QString kNormal = QStringLiteral("window/normal");
const QString kExpert = QStringLiteral("window/expert");
} // namespace

QRect placeOnScreens(const QRect& saved, const QList<QRect>& screens, const QRect& primary) {
    const QRect grip(saved.left(), saved.top(), saved.width(), kGripHeight);
    for (const QRect& s : screens) {
        const QRect seen = s.intersected(grip);
        if (seen.width() >= std::min(kGripWidth, saved.width()) && seen.height() >= kGripHeight / 2)
            return saved;
    }
    QRect centred(QPoint(), saved.size().boundedTo(primary.size()));
    centred.moveCenter(primary.center());
    return centred;
}

void saveWindowPlace(const QMainWindow& window, bool expertShown) {
    QSettings s = windowSettings();
    s.setValue(kGeometry, window.saveGeometry());
    s.setValue(kNormal, window.normalGeometry());
    s.setValue(kExpert, expertShown);
}

bool restoreWindowPlace(QMainWindow& window, bool* expertShown) {
    const QSettings s = windowSettings();
    const QByteArray geometry = s.value(kGeometry).toByteArray();
    if (geometry.isEmpty()) return false;
    *expertShown = s.value(kExpert).toBool();
    const QRect normal = s.value(kNormal).toRect();
    if (!window.restoreGeometry(geometry)) return false;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary || !normal.isValid()) return true;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect placed = placeOnScreens(normal, screens, primary->availableGeometry());
    if (placed == normal) return true;
    // Qt only pulls such a window back to the nearest edge; reopen it centred instead.
    const bool maximised = window.isMaximized();
    window.setWindowState(window.windowState() & ~Qt::WindowMaximized);
    window.setGeometry(placed);
    if (maximised) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

} // namespace quenda
