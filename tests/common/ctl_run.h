// quenda-ctl run as a program by the tests: its exit code and what it printed.
#pragma once

#include "common/tsan_fork.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace quenda::testing {

struct Run {
    int code = -1;
    QString out, err;
};

inline QString installed() {
    return qEnvironmentVariable("QUENDA_BIN") + QStringLiteral("/quenda-ctl");
}

// quenda-ctl with the arguments, in English unless they name a language; its standard
// input is not a terminal.
inline Run ctl(QStringList args, const QString& program = installed(),
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!args.contains(QStringLiteral("--german"))) args.prepend(QStringLiteral("--english"));
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

inline QString dump(const Run& r) {
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out.left(2000), r.err);
}

} // namespace quenda::testing
