/*
 * Reduces the link manager's flags to one LinkShown state and draws it on a status-bar button as a
 * coloured dot and a translated word, with the port name as the tool tip. linkShown decides and
 * showState paints; the button also opens the Connection menu.
 */
#include "app/connection_indicator.h"

#include "lang/texts.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace quenda {

LinkShown linkShown(bool running, bool connected, bool silent, bool demo) {
    // A link asked to end may still deliver records; what the user asked for counts.
    if (!running) return LinkShown::Disconnected;
    // Priority is running, then connected, then silent: running, not connected and silent gives
    // Waiting.
    if (connected) return demo ? LinkShown::Demo : LinkShown::Connected;
    return silent ? LinkShown::Waiting : LinkShown::Connecting;
}

namespace {
QIcon dot(const QColor& colour) {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    // A 9-pixel circle inset by 1.5, so the antialiased 1-pixel rim stays inside the 12-pixel
    // image.
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return QIcon(pm);
}
} // namespace

ConnectionIndicator::ConnectionIndicator(QMenu* connectionMenu, QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("btnConnectionState"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus); // the Connection menu has its own keys
    setMenu(connectionMenu);
    setPopupMode(QToolButton::InstantPopup);
    showState(LinkShown::Disconnected, QString());
}

void ConnectionIndicator::showState(LinkShown state, const QString& port) {
    struct Look {
        const char* text;
        QRgb colour;
    };
    // In the order of LinkShown.
    static constexpr Look kLooks[] = {
        {"LinkDisconnected", 0x909090}, {"LinkConnecting", 0xe0a020}, {"LinkWaiting", 0xe07020},
        {"ConnectedTo", 0x2ea043},      {"LinkDemo", 0x2f80d0},
    };
    state_ = state;
    // Indexed by the enum value, so the table must keep the enum's order and length.
    const Look& look = kLooks[static_cast<std::size_t>(state)];
    // Only the Connected text takes the port as an argument; the others are plain words.
    const QString text = state == LinkShown::Connected ? MsgFmt(QString::fromLatin1(look.text), {port})
                                                       : Msg(QString::fromLatin1(look.text));
    setText(text);
    setIcon(dot(QColor::fromRgb(look.colour)));
    setToolTip(port);
    setAccessibleName(text);
}

} // namespace quenda
