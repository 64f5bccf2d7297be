// A small filesystem of a test's own: a tmpfs mounted on a temporary folder while alive,
// where only root may mount. `why` says what stood in the way when it is not `ok`.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace quenda::testing {

struct SmallDisk {
    QTemporaryDir dir;
    bool ok = false;
    QString why;

    explicit SmallDisk(const char* size = "size=64k") {
        if (::geteuid() != 0) {
            why = QStringLiteral("mounting a small tmpfs needs root");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, size) != 0) {
            why = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        ok = true;
    }
    ~SmallDisk() {
        if (ok) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Takes every byte left with one file; whether the disk reported itself full.
    bool fill() const {
        QFile f(path(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 1 << 16; ++i)
            if (f.write(block) != block.size()) return true;
        return false;
    }
};

} // namespace quenda::testing
