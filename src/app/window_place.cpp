#include "app/window_place.h"

#include "link/port_list.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QStyle>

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

QRect freeArea(const QWidget& w) {
    const QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// The frame the window manager puts around the window; before it has done so, room for a
// title bar of two text lines (thin side borders are left to the correction after showing).
QMargins frameMargins(const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const QRect inner = w.geometry();
    if (frame != inner)
        return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                frame.bottom() - inner.bottom()};
    return {0, std::max(w.style()->pixelMetric(QStyle::PM_TitleBarHeight), 2 * w.fontMetrics().height()), 0,
            0};
}

// Watches a window placed at its first start until its real frame is known; a window
// placed or sized otherwise since is left where it is.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QMainWindow& window) : QObject(&window), window_(window), placed_(window.geometry()) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        const bool placedAgain =
            e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show;
        if (watched != &window_ || !placedAgain || !window_.isVisible()) return false;
        if (window_.frameGeometry() == window_.geometry()) return false; // no frame yet
        const QRect free = freeArea(window_);
        if (window_.geometry() == placed_ && window_.windowState() == Qt::WindowNoState && free.isValid() &&
            !free.contains(window_.frameGeometry()))
            window_.setGeometry(firstPlacement(window_.size(), frameMargins(window_), free));
        deleteLater();
        window_.removeEventFilter(this);
        return false;
    }

private:
    QMainWindow& window_;
    QRect placed_;
};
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

QRect firstPlacement(QSize wanted, const QMargins& frame, const QRect& free) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    QRect outer(QPoint(), (wanted + frameSize).boundedTo(free.size()));
    outer.moveCenter(free.center());
    return outer.marginsRemoved(frame);
}

void fitMinimumToScreen(QMainWindow& window, QWidget& pages, QSize designed) {
    // The layout sets a window's least size from its parts: let it recount them.
    const auto relayout = [&window, &pages] {
        for (QWidget* w = &pages; w && w != &window; w = w->parentWidget())
            w->updateGeometry();
        if (QLayout* l = window.layout()) {
            l->invalidate();
            l->activate();
        }
    };
    pages.setMinimumSize(designed);
    relayout();
    const QRect free = freeArea(window);
    if (!free.isValid()) return;
    const QMargins frame = frameMargins(window);
    const QSize least =
        window.minimumSizeHint() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize over = (least - free.size()).expandedTo(QSize(0, 0));
    if (over.isNull()) return;
    pages.setMinimumSize((designed - over).expandedTo(QSize(0, 0)));
    relayout();
}

void placeFirstTime(QMainWindow& window, QSize wanted) {
    const QRect free = freeArea(window);
    if (!free.isValid()) return;
    window.setGeometry(firstPlacement(wanted, frameMargins(window), free));
    new FrameWatch(window);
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
