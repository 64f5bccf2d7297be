/*
 * Works out why a serial device will not open and what the user can do about it. CheckPort rejects
 * names that isSerialDevice refuses, then tries a real read-write open and sorts any failure into
 * a PortProblem. A permission refusal is passed to PortAccessAdvice, which checks the device
 * file's mode and group against the user database to choose a message. PortHolder separately
 * searches /proc for processes that have the same device open.
 */
#include "link/port_access.h"

#include "lang/texts.h"

#include "link/qt_serial_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenda {

namespace {

// Looks the name up with the reentrant call into a fixed 16 KiB buffer. Any failure, including a
// group with no entry, gives an empty string, which the caller treats as no usable group.
QString GroupName(gid_t gid) {
    std::vector<char> buf(16384);
    group g{};
    group* found = nullptr;
    if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) != 0 || !found) return QString();
    return QString::fromLocal8Bit(found->gr_name);
}

// Membership as the user database has it now; the running session may predate it.
bool UserListedInGroup(gid_t gid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The user is taken from the effective ID. If the lookup fails, the user is treated as not
    // listed.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    // getgrouplist returns -1 when 64 slots are too few and sets n to the count it needs. The
    // vector is grown to that size and the call is tried once more; a second failure counts as not
    // listed.
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) {
        groups.resize(size_t(n));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) return false;
    }
    // After a successful call, n holds the number of entries filled.
    for (int i = 0; i < n; ++i)
        if (groups[size_t(i)] == gid) return true;
    return false;
}

} // namespace

QString PortAccessAdvice(const QString& portName) {
    const QByteArray path = QFile::encodeName(portName);
    struct stat st {};
    // A name with no file behind it gives no advice. stat is needed anyway, because its mode and
    // group choose the message below.
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0) return QString();
    // errno is read straight after access fails, before any other call can change it. Success, or
    // any refusal other than EACCES, gives empty advice.
    if (::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES) return QString();

    // The group is named only when it has both read and write. Otherwise joining it would not
    // help, and the owner message is used.
    constexpr mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    const QString group = (st.st_mode & groupReadWrite) == groupReadWrite ? GroupName(st.st_gid) : QString();
    if (group.isEmpty()) return MsgFmt(QStringLiteral("PortNoAccessOwner"), {portName});
    // The user database lists the user but the process is still refused, so the running session
    // predates the membership.
    if (UserListedInGroup(st.st_gid)) return MsgFmt(QStringLiteral("PortNoAccessRelogin"), {portName, group});
    return MsgFmt(QStringLiteral("PortNoAccessGroup"), {portName, group, group});
}

PortCheck CheckPort(const QString& portName) {
    PortCheck c;
    // A name that is not a serial device ends here, with no open attempt and no advice.
    if (!isSerialDevice(portName)) {
        c.problem = PortProblem::Other;
        c.error = MsgFmt(QStringLiteral("NotASerialPort"), {portName});
        return c;
    }
    QSerialPort port;
    port.setPortName(portName);
    // Success leaves c at None with empty texts.
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return c;
    }
    c.error = port.errorString();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        c.problem = PortProblem::Missing;
        break;
    case QSerialPort::PermissionError:
        // Refused although the user may read and write it: another program holds it.
        c.advice = PortAccessAdvice(portName);
        // The problem is decided before the busy text is stored, because advice is never empty
        // after the next line.
        c.problem = c.advice.isEmpty() ? PortProblem::Busy : PortProblem::Permission;
        if (c.advice.isEmpty()) c.advice = MsgFmt(QStringLiteral("PortBusy"), {portName});
        break;
    default:
        c.problem = PortProblem::Other;
        break;
    }
    return c;
}

QString PortHolder(const QString& devicePath) {
    // Canonicalising makes a by-id link and its device compare equal. A path that does not resolve
    // gives no holders.
    const QString wanted = QFileInfo(devicePath).canonicalFilePath();
    if (wanted.isEmpty()) return {};
    const QDir proc(QStringLiteral("/proc"));
    const QString self = QString::number(::getpid());
    QStringList holders;
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Non-numeric entries convert to 0 and are skipped, as is this process.
        if (pid == self || pid.toLongLong() <= 0) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        // A process whose fd folder cannot be read lists nothing, so it is not found.
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() != wanted) continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            const QString name =
                comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            holders << MsgFmt(QStringLiteral("PortHolder"), {name, pid});
            // Each process is reported once, at its first matching descriptor. If comm cannot be
            // read, the name is empty.
            break;
        }
    }
    return holders.join(QStringLiteral(", "));
}

} // namespace quenda
