/*
 * Implements the recording window, the port tap and the link rig declared in the header. Each
 * window event is appended as the link calls the window, stamped with the state's request count,
 * the milliseconds since the window was made and whether it ran on the thread that made the
 * window; the query helpers scan that list in order. The port tap guards its two containers with
 * one mutex, so a test can read them while the link thread writes. The rig's waits go through the
 * host, so their predicates look at the window on the window's side.
 */
#include "common/link_test_util.h"

namespace quenda::testing {

RecordingWindow::RecordingWindow(std::shared_ptr<DeviceState> state)
    : state_(std::move(state)), owner_(QThread::currentThread()) {
    clock_.start();
}

QStringList RecordingWindow::texts(const QString& kind) const {
    QStringList out;
    for (const auto& e : events)
        if (e.kind == kind) out << e.text;
    return out;
}

int RecordingWindow::count(const QString& kind, const QString& text) const {
    int n = 0;
    for (const auto& e : events)
        if (e.kind == kind && (text.isNull() || e.text == text)) ++n;
    return n;
}

int RecordingWindow::indexOf(const QString& kind, const QString& text, int from) const {
    for (int i = from; i < events.size(); ++i)
        if (events[i].kind == kind && (text.isNull() || events[i].text == text)) return i;
    return -1;
}

QString RecordingWindow::dump() const {
    QStringList lines;
    for (const auto& e : events)
        lines << QStringLiteral("%1 %2 %3").arg(e.ms).arg(e.kind, e.text);
    return lines.join(QLatin1Char('\n'));
}

void RecordingWindow::add(const QString& kind, const QString& text) {
    // The request count is read from the shared state when the event is recorded, so a test can
    // tell how many requests came before each event.
    WindowEvent e{kind, text, state_->requests(), clock_.elapsed(), QThread::currentThread() == owner_};
    events << e;
    // onEvent runs after the event is already in events, so a callback that counts or indexes
    // events includes this one.
    if (onEvent) onEvent(e);
}

void PortTap::wrote(const QByteArray& line) {
    std::lock_guard g(m_);
    lines_.push_back(line);
}

void PortTap::opened(const QString& name) {
    std::lock_guard g(m_);
    opened_.push_back(name);
}

QList<QByteArray> PortTap::lines() const {
    std::lock_guard g(m_);
    // Copied under the lock, so the caller holds a snapshot that later writes do not change.
    return QList<QByteArray>(lines_.begin(), lines_.end());
}

int PortTap::count() const {
    std::lock_guard g(m_);
    return int(lines_.size());
}

QStringList PortTap::openedNames() const {
    std::lock_guard g(m_);
    return QStringList(opened_.begin(), opened_.end());
}

bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // The deadline is checked only after cond fails, so cond is tried at least once even when
        // ms is zero or negative.
        if (t.elapsed() > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void LinkRig::startLink(const QString& portText, bool debug, TthdCom::Options options) {
    link = std::make_shared<TthdCom>(state, host, portText, debug, std::move(options));
    link->Start();
}

void LinkRig::stopLink() {
    if (link) link->Terminate();
    link.reset();
    // Runs even when no link was started, since the destructor always calls stopLink().
    TthdCom::WaitForThreads(20000);
}

bool LinkRig::until(const std::function<bool(RecordingWindow&)>& pred, int ms) {
    // A negative ms selects the rig's waitMs, and the predicate gets the recording window rather
    // than the LinkWindow the host passes.
    return host->WaitUntil([&](LinkWindow&) { return pred(window); }, ms < 0 ? waitMs : ms);
}

bool LinkRig::untilEvent(const QString& kind, const QString& text, int ms) {
    return until([&](RecordingWindow& w) { return w.count(kind, text) > 0; }, ms);
}

QString LinkRig::dump() {
    return onWindow([](RecordingWindow& w) { return w.dump(); });
}

bool LinkRig::finish(int ms) {
    // Needs a started link; the link is not reset here, so the destructor's stopLink() still
    // terminates and releases it.
    link->Terminate();
    return waitFor([&] { return link->Finished(); }, ms);
}

QStringList commandCodes(const QList<QByteArray>& lines, int from) {
    QStringList out;
    for (int i = from; i < lines.size(); ++i)
        out << QString::fromLatin1(lines[i].left(2));
    return out;
}

} // namespace quenda::testing
