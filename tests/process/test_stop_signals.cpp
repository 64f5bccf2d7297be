// The stop signals each program takes: the event loop is told, the handlers that were
// there before come back, and a program that wants it ends at a second signal.
#include "process/stop_signals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace quenda;

namespace {
volatile sig_atomic_t g_before = 0;
extern "C" void before(int n) {
    g_before = n;
}
} // namespace

class TestStopSignals : public QObject {
    Q_OBJECT
private slots:
    // Each signal of the set reaches the event loop by its number; one outside the set
    // keeps its handler, and the previous handlers are back afterwards.
    void toldInTheEventLoopAndRestored() {
        std::signal(SIGHUP, before);
        std::signal(SIGUSR2, before);
        {
            StopSignals stop({SIGTERM, SIGHUP, SIGQUIT, SIGUSR1});
            QVERIFY(stop.active());
            QSignalSpy spy(&stop, &StopSignals::arrived);
            for (const int n : {SIGHUP, SIGQUIT, SIGUSR1, SIGTERM}) {
                std::raise(n);
                QVERIFY(spy.wait(2000));
                QCOMPARE(spy.takeFirst().first().toInt(), n);
                QCOMPARE(StopSignals::received(), n);
                QVERIFY(StopSignals::stopFlag().load());
            }
            g_before = 0;
            std::raise(SIGUSR2);
            QCOMPARE(int(g_before), SIGUSR2);
            QVERIFY(!spy.wait(100));
        }
        g_before = 0;
        std::raise(SIGHUP);
        QCOMPARE(int(g_before), SIGHUP);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGUSR2, SIG_DFL);
    }

    // quenda-ctl's way: the first signal is recorded for the command's next wait, a
    // second one ends the program at once; by default a second one is told too.
    void secondSignal() {
        for (const bool ends : {true, false}) {
            const pid_t child = ::fork();
            if (child == 0) {
                const StopSignals stop({SIGINT},
                                       ends ? StopSignals::Second::Ends : StopSignals::Second::Caught);
                std::raise(SIGINT);
                const int first = StopSignals::received();
                std::raise(SIGINT);
                ::_exit(first == SIGINT ? 7 : 1);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            if (ends) {
                QVERIFY(WIFSIGNALED(status));
                QCOMPARE(WTERMSIG(status), SIGINT);
            } else {
                QVERIFY(WIFEXITED(status));
                QCOMPARE(WEXITSTATUS(status), 7);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "test_stop_signals.moc"
