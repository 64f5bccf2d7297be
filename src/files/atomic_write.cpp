#include "files/atomic_write.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quenda {

namespace {
std::atomic<qint64> writeLimit{-1}; // bytes still allowed; negative: no limit

// ::write, short of the test limit: a write beyond it fails with ENOSPC after writing what
// fits, as a filling disk does.
ssize_t writeSome(int fd, const char* data, std::size_t size) {
    qint64 left = writeLimit.load();
    while (left >= 0) {
        const qint64 take = std::min<qint64>(left, qint64(size));
        if (take == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (writeLimit.compare_exchange_weak(left, left - take)) {
            size = std::size_t(take);
            break;
        }
    }
    return ::write(fd, data, size);
}

QString systemError(int code) {
    return qt_error_string(code);
}

// The temporary file: closed and removed unless it was renamed into place.
struct Temporary {
    int fd = -1;
    QByteArray name;
    bool placed = false;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!placed && !name.isEmpty()) ::unlink(name.constData());
    }
};
} // namespace

void LimitWritesForTesting(qint64 bytes) {
    writeLimit.store(bytes);
}

QString WriteWhole(const QString& path, const QByteArray& data) {
    QFileInfo info(path);
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QString folder = info.absolutePath();

    Temporary temp;
    // A name of its own beside the target, created with the permissions a new file gets.
    for (int tries = 0; tries < 100 && temp.fd < 0; ++tries) {
        temp.name = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                                      QString::number(QRandomGenerator::global()->generate(), 36) +
                                      QStringLiteral(".tmp"));
        temp.fd = ::open(temp.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd < 0 && errno != EEXIST) {
            const int code = errno;
            temp.name.clear();
            return systemError(code);
        }
    }
    if (temp.fd < 0) {
        temp.name.clear();
        return systemError(EEXIST);
    }
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && ::fchmod(temp.fd, old.st_mode & 07777) != 0)
        return systemError(errno);

    // Unbuffered, each write checked: a disk that fills up fails here, not unseen in a buffer.
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = writeSome(temp.fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return systemError(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::fsync(temp.fd) != 0) return systemError(errno);
    const int fd = std::exchange(temp.fd, -1);
    if (::close(fd) != 0) return systemError(errno);
    if (::rename(temp.name.constData(), target.constData()) != 0) return systemError(errno);
    temp.placed = true;
    // The rename itself reaches the disk with its folder.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace quenda
