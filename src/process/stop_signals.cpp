#include "process/stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace quenda {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
std::atomic<bool> g_stop{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "set in a signal handler");
std::map<int, struct sigaction> g_previous;

extern "C" void onStopSignal(int number) {
    const int saved = errno;
    g_received.store(number);
    g_stop.store(true);
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending request; nothing more to do.
    if (g_pipe[0] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    }
    errno = saved;
}

} // namespace

StopSignals::StopSignals(std::initializer_list<int> numbers, Second second, QObject* parent)
    : QObject(parent), numbers_(numbers) {
    g_received.store(0);
    g_stop.store(false);
    // The notifier needs an event dispatcher; a program that only polls has none to give.
    if (QCoreApplication::instance() && g_pipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) == 0) {
        for (const int fd : g_pipe)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    }
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // A program whose second signal ends it has its waits cut short by the first (no
    // restart); one told in its event loop lets interrupted calls go on.
    sa.sa_flags = second == Second::Ends ? SA_RESETHAND : SA_RESTART;
    for (const int n : numbers_)
        ::sigaction(n, &sa, &g_previous[n]);
}

StopSignals::~StopSignals() {
    for (const int n : numbers_) {
        ::sigaction(n, &g_previous[n], nullptr);
        g_previous.erase(n);
    }
    if (!notifier_) return;
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : g_pipe) {
        ::close(fd);
        fd = -1;
    }
}

int StopSignals::received() {
    return g_received.load();
}

const std::atomic<bool>& StopSignals::stopFlag() {
    return g_stop;
}

void StopSignals::readPipe() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_pipe[1], &byte, 1) == 1)
        last = byte;
    if (last) emit arrived(last);
}

} // namespace quenda
