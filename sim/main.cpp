// quenda-sim: the simulated controller on a pseudo-terminal (see simulator.h).
#include "process/stop_signals.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quenda::sim::SimConfig config;
    QString message;
    // parseArguments returns false both for help or version and for bad arguments; only the help
    // flags send the message to stdout with exit code 0, everything else to stderr with 2.
    if (!quenda::sim::parseArguments(app.arguments(), config, &message)) {
        const QStringList& a = app.arguments();
        const bool help = a.contains(QStringLiteral("--help")) || a.contains(QStringLiteral("-h")) ||
                          a.contains(QStringLiteral("--version")) || a.contains(QStringLiteral("-v"));
        std::fprintf(help ? stdout : stderr, "%s\n", qPrintable(message));
        return help ? 0 : 2;
    }

    FILE* logOut = stderr;
    if (!config.logFile.isEmpty()) {
        logOut = std::fopen(QFile::encodeName(config.logFile).constData(), "w");
        if (!logOut) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(config.logFile));
            return 2;
        }
    }

    // With no kept lines the server holds no log of its own, so a long run does not grow it.
    config.server.keptLines = 0; // the log goes to the sink only
    quenda::sim::SimDevice device(config.device);
    quenda::sim::PtyServer server(device, config.server);
    if (config.log)
        server.setLogSink([logOut](const QString& line) {
            std::fprintf(logOut, "%s\n", line.toLocal8Bit().constData());
            std::fflush(logOut);
        });
    QString error;
    if (!server.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Printed and flushed before run() blocks, so a process reading stdout learns which terminal
    // to open.
    std::printf("%s\n", qPrintable(server.slavePath()));
    std::fflush(stdout);

    // The server's own loop looks at the flag; no Qt event loop runs here.
    const quenda::StopSignals stop({SIGINT, SIGTERM, SIGHUP});
    // run() on this thread has no wake-up pipe, so it checks the flag every 200 ms; it also
    // returns once a closing fault closed the line.
    server.run(&quenda::StopSignals::stopFlag());
    server.close();
    // Only a file opened here is closed; stderr stays open.
    if (logOut != stderr) std::fclose(logOut);
    return 0;
}
