// Debian's MQTT broker, started on 127.0.0.1 at a free port for one test or benchmark,
// never a host elsewhere; stopped with the object.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenda::testing {

inline bool canConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), n);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Broker {
    QTemporaryDir dir;
    QProcess process;
    int port = freePort();
    QString extra = QStringLiteral("allow_anonymous true\n"); // more lines of its configuration

    // Only `user` with `password` is let in. A broker started as root would read the file
    // as another user: it stays this one.
    bool requirePassword(const QString& user, const QString& password) {
        const QString passwords = dir.filePath(QStringLiteral("passwords"));
        if (QProcess::execute(QStringLiteral("/usr/bin/mosquitto_passwd"),
                              {QStringLiteral("-b"), QStringLiteral("-c"), passwords, user, password}) != 0)
            return false;
        extra = QStringLiteral("allow_anonymous false\npassword_file %1\nuser %2\n")
                    .arg(passwords, QString::fromLocal8Bit(getpwuid(getuid())->pw_name));
        return true;
    }
    // Started and listening.
    bool start() {
        QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        conf.write(
            QStringLiteral("listener %1 127.0.0.1\npersistence false\n%2").arg(port).arg(extra).toUtf8());
        conf.close();
        process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!process.waitForStarted()) return false;
        for (int i = 0; i < 100 && !canConnect(port); ++i)
            QThread::msleep(50); // another process: nothing here to serve meanwhile
        return canConnect(port);
    }
    void stop() {
        process.terminate();
        process.waitForFinished();
    }
    ~Broker() { stop(); }
};

} // namespace quenda::testing
