#include "app/connection_indicator.h"

#include "lang/texts.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace quenda {

LinkShown linkShown(bool running, bool connected, bool silent, bool demo) {
    // A link asked to end may still deliver records; what the user asked for counts.
    if (!running) return LinkShown::Disconnected;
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
    state_ = state;
    QString text;
    QColor colour;
    switch (state) {
    case LinkShown::Connected:
        text = MsgFmt(QStringLiteral("ConnectedTo"), {port});
        colour = QColor(0x2e, 0xa0, 0x43);
        break;
    case LinkShown::Demo:
        text = Msg(QStringLiteral("LinkDemo"));
        colour = QColor(0x2f, 0x80, 0xd0);
        break;
    case LinkShown::Connecting:
        text = Msg(QStringLiteral("LinkConnecting"));
        colour = QColor(0xe0, 0xa0, 0x20);
        break;
    case LinkShown::Waiting:
        text = Msg(QStringLiteral("LinkWaiting"));
        colour = QColor(0xe0, 0x70, 0x20);
        break;
    case LinkShown::Disconnected:
        text = Msg(QStringLiteral("LinkDisconnected"));
        colour = QColor(0x90, 0x90, 0x90);
        break;
    }
    setText(text);
    setIcon(dot(colour));
    setToolTip(port);
    setAccessibleName(text);
}

} // namespace quenda
