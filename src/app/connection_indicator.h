// The connection at a glance, at the right end of the status bar: a coloured dot and
// a word for the link's state, the port's name as its tool tip; a click opens the
// Connection menu. Window's thread only.
#pragma once

#include <QString>
#include <QToolButton>

class QMenu;

namespace quenda {

enum class LinkShown { Disconnected, Connecting, Waiting, Connected, Demo };

// What the indicator shows for a link that `running` (started, not asked to end),
// whose device answers as the application (`connected`) or is `silent` (no answer
// to the identification since the link started), on the demo device or not.
LinkShown linkShown(bool running, bool connected, bool silent, bool demo);

class ConnectionIndicator : public QToolButton {
    Q_OBJECT
public:
    ConnectionIndicator(QMenu* connectionMenu, QWidget* parent);

    void showState(LinkShown state, const QString& port);
    LinkShown state() const { return state_; }

private:
    LinkShown state_ = LinkShown::Disconnected;
};

} // namespace quenda
