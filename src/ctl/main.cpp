// quenda-ctl: the controller from the command line, for backups, the clock and
// automation. No widgets: it runs without a desktop session.
#include "ctl/commands.h"

#include <quenda_version.h>

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The desktop tool's names: its remembered port and its backup folder are found.
    app.setOrganizationName(QStringLiteral("Drevanilux2"));
    app.setApplicationName(QStringLiteral("quenda"));
    app.setApplicationVersion(QStringLiteral(QUENDA_VERSION));
    return quenda::ctl::run(app.arguments(), stdout, stderr);
}
