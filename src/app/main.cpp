#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "lang/texts.h"
#include "link/link_thread.h"
#include "process/stop_signals.h"

#include <quenda_version.h>

#include <QDeadlineTimer>
#include <QLabel>
#include <QTimer>

#include <csignal>

#include <cstdio>

int main(int argc, char** argv) {
    // Help and version are answered before the toolkit starts, so they work without a display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const quenda::CommandLine cl = quenda::parseCommandLine(args);
    if (cl.version) {
        std::printf("quenda %s\n", QUENDA_VERSION);
        return 0;
    }
    if (cl.help) {
        quenda::LoadLanguage(static_cast<quenda::LanguageChoice>(cl.language));
        std::fputs(qPrintable(quenda::commandLineHelp()), stdout);
        return 0;
    }
    const bool quitWhenConnected = cl.quitWhenConnected;
    quenda::suppressSystemErrorDialogs();
    quenda::QuendaApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Drevanilux2"));
    app.setApplicationName(QStringLiteral("quenda"));
    app.setApplicationVersion(QStringLiteral(QUENDA_VERSION));

    quenda::WindowOptions options;
    options.args = app.arguments().mid(1);
    options.demoWhenIdle = true;
    auto window = std::make_unique<quenda::TfrmQuenda>(std::move(options));
    app.setExceptionSink([&window](const QString& m) { window->ApplicationEventsException(m); });
    // SIGTERM, SIGINT and the end of the session close the window the orderly way.
    quenda::StopSignals quit({SIGTERM, SIGINT});
    QObject::connect(&quit, &quenda::StopSignals::arrived, window.get(), &QWidget::close);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(), &QWidget::close);
    window->show();
    // A check of an installation: the program connects (to the demo device with -demo),
    // says so and quits; one that does not connect in time fails.
    constexpr long long kQuitAfterMs = 30000;
    const QDeadlineTimer quitAfter(kQuitAfterMs);
    QTimer connectedCheck;
    if (quitWhenConnected) {
        QObject::connect(&connectedCheck, &QTimer::timeout, window.get(), [&] {
            if (window->isConnected()) {
                std::printf("%s\n", qPrintable(window->statusPanel(0)->text()));
                app.exit(0);
            } else if (quitAfter.hasExpired()) {
                std::fprintf(stderr, "%s\n",
                             qPrintable(quenda::MsgFmt(QStringLiteral("NotConnectedAfter"),
                                                       {QString::number(kQuitAfterMs / 1000)})));
                app.exit(1);
            }
        });
        connectedCheck.start(100);
    }
    const int rc = app.exec();
    // A link may still be in a port read after the window's bounded wait; let it leave
    // before the program's static objects go.
    app.setExceptionSink({});
    window.reset();
    quenda::TthdCom::WaitForThreads(6000);
    return rc;
}
