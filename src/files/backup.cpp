/*
 * Keeps per-port settings backups: a writable folder to hold them, moving them between folders, a
 * file name derived from the port, and renaming a port's files when the port changes. WriteBackup
 * writes "Backup_<port>.ini" and then keeps a dated copy in the "backups" subfolder. If the newest
 * copy already holds the same text it is reused; otherwise a new copy is written with a stamp
 * later than every existing one. Each kind of dated copy is then pruned to kDatedBackupsKept.
 * datedCopyName parses the names that DatedCopyName produces, and CarryOverBackups reuses that
 * pattern.
 */
#include "files/backup.h"

#include "lang/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <tuple>
#include <vector>

namespace quenda {

namespace {
bool folderWritable(const QString& dir) {
    QFileInfo fi(dir);
    if (!fi.isDir() || !fi.isWritable()) return false;
    // Permission bits can lie (read-only mounts); try it.
    QFile probe(QDir(dir).filePath(QStringLiteral(".quenda-write-test")));
    if (!probe.open(QIODevice::WriteOnly)) return false;
    probe.close();
    probe.remove();
    return true;
}

// A dated copy of the backup "<base>.ini": the first capture is what follows the base (the
// carry-over keeps it), then the stamp's date and time, its milliseconds and the kind.
// Copies of older versions have neither milliseconds nor a kind: they count as routine.
QRegularExpression datedCopyName(const QString& base) {
    // For base "Backup_x" this accepts "Backup_x_<8 digits>-<6 digits>.ini" and the same with "-<3
    // digits>" and/or "_routine" or "_before" before ".ini". Capture 1 is everything from the
    // first underscore after the base.
    return QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(base) +
        QStringLiteral("(_(\\d{8}-\\d{6})(?:-(\\d{3}))?(?:_(routine|before))?\\.ini)$"));
}

QString kindTag(BackupKind kind) {
    return kind == BackupKind::BeforeAction ? QStringLiteral("before") : QStringLiteral("routine");
}

struct DatedCopy {
    QString name;
    QString stamp; // "yyyyMMdd-HHmmss-zzz": sorts as the time does
    BackupKind kind;
};

// The port's dated copies in `dated`, oldest first.
std::vector<DatedCopy> datedCopies(const QDir& dated, const QString& base) {
    const QRegularExpression own = datedCopyName(base);
    std::vector<DatedCopy> out;
    // The glob is only a prefilter; the regex drops another port's files whose base merely starts
    // with this one, since an underscore must be followed by eight digits.
    for (const QString& name : dated.entryList({base + QStringLiteral("_*.ini")}, QDir::Files, QDir::Name))
        if (const QRegularExpressionMatch m = own.match(name); m.hasMatch())
            out.push_back(
                {name,
                 m.captured(2) + QLatin1Char('-') +
                     (m.hasCaptured(3) ? m.captured(3) : QStringLiteral("000")),
                 m.captured(4) == QLatin1String("before") ? BackupKind::BeforeAction : BackupKind::Routine});
    std::sort(out.begin(), out.end(), [](const DatedCopy& a, const DatedCopy& b) {
        // Equal stamps fall back to the name, so the order is the same on every call.
        return std::tie(a.stamp, a.name) < std::tie(b.stamp, b.name);
    });
    return out;
}

QByteArray contentsOf(const QString& path) {
    QFile f(path);
    // Reads one byte past the limit, so an oversized copy can never equal a text read with the
    // limit. An unreadable file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.read(kMaxSettingsFileBytes + 1) : QByteArray();
}
} // namespace

QString ChooseBackupFolder(const QString& programFolder, QString* note) {
    QString folder = programFolder;
    // The note is set only when falling back to the user's data folder.
    if (!folderWritable(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(folder);
        if (note) *note = MsgFmt(QStringLiteral("BackupFolderNote"), {folder});
    }
    // The trailing slash lets callers append a file name directly.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString UserBackupFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

MovedBackups MoveOldBackups(const QString& from, const QString& to) {
    MovedBackups r;
    const QDir src(from), dst(to);
    // The same folder, or a missing source, moves nothing.
    if (!src.exists() || src.absolutePath() == dst.absolutePath()) return r;
    const auto move = [&](const QDir& in, const QString& outFolder) {
        const QStringList names = in.entryList({QStringLiteral("Backup_*.ini")}, QDir::Files, QDir::Name);
        // The target folder is created only when there is something to move.
        if (names.isEmpty() || !QDir().mkpath(outFolder)) return;
        for (const QString& name : names) {
            const QString source = in.filePath(name);
            const QString target = QDir(outFolder).filePath(name);
            // An existing target is kept and the source is left where it is.
            if (QFileInfo::exists(target)) continue; // the newer one stays
            QFile file(source);
            if (file.rename(target)) {
                r.moved << source;
            } else if (QFile::copy(source, target)) {
                r.moved << source;
            } else {
                r.failed << source + QStringLiteral(": ") + file.errorString();
            }
        }
    };
    move(src, dst.path());
    // The "Backup_*.ini" glob there also covers the dated copies.
    move(QDir(BackupsFolder(from)), BackupsFolder(to));
    return r;
}

QString BackupFileName(const QString& port) {
    // Keeps the first word of the port and its last path part, replacing anything but ASCII
    // letters, digits, '-', '_' and '.': "/dev/ttyS1 extra" becomes "Backup_ttyS1.ini".
    QString name = port.section(QLatin1Char(' '), 0, 0);
    name = name.section(QLatin1Char('/'), -1);
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_') &&
            c != QLatin1Char('.'))
            c = QLatin1Char('_');
    // An empty name means no backup; WriteBackup and CarryOverBackups then do nothing.
    if (name.isEmpty()) return {};
    return QStringLiteral("Backup_") + name + QStringLiteral(".ini");
}

QString BackupsFolder(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("backups"));
}

BackupResult WriteBackup(const DeviceState& state, const ReadParts& read, const QString& folder,
                         const QString& port, const QDateTime& when, BackupKind kind) {
    BackupResult r;
    const QString file = BackupFileName(port);
    r.nothing = read.nothing();
    // No usable name, or nothing read, counts as success with no file written.
    if (file.isEmpty() || r.nothing) {
        r.ok = true;
        return r;
    }
    r.path = QDir(folder).filePath(file);
    // Only the FileResult part of r is replaced; nothing set above it is touched.
    static_cast<FileResult&>(r) = WriteSettingsFile(state, read, r.path);
    if (!r.ok) return r;

    const QString base = file.chopped(4); // without ".ini"
    const QDir dated(BackupsFolder(folder));
    if (!QDir().mkpath(dated.path())) {
        r.ok = false;
        r.error = MsgFmt(QStringLiteral("CannotCreateFolder"), {dated.absolutePath()});
        return r;
    }
    // A copy of the file just written, so both hold the same text.
    QFile written(r.path);
    if (!written.open(QIODevice::ReadOnly)) {
        r.ok = false;
        r.error = MsgFmt(QStringLiteral("CannotRead"), {r.path, written.errorString()});
        return r;
    }
    // The copy is taken from the bytes now on disk, so the backup and its dated copy match
    // exactly.
    const QByteArray text = written.read(kMaxSettingsFileBytes);
    std::vector<DatedCopy> copies = datedCopies(dated, base);

    if (!copies.empty() && contentsOf(dated.filePath(copies.back().name)) == text) {
        // The newest copy holds it already; one before an action must not go with the routine ones.
        DatedCopy& newest = copies.back();
        // A matching routine copy is renamed to the "before" kind, so routine pruning cannot
        // remove it.
        if (kind == BackupKind::BeforeAction && newest.kind == BackupKind::Routine) {
            // The renamed copy keeps its full stamp, so it keeps its place in the order.
            const QString promoted = base + QLatin1Char('_') + newest.stamp + QLatin1Char('_') +
                                     kindTag(kind) + QStringLiteral(".ini");
            if (!QFile::rename(dated.filePath(newest.name), dated.filePath(promoted))) {
                r.ok = false;
                r.error = MsgFmt(QStringLiteral("CannotRename"), {dated.filePath(newest.name)});
                return r;
            }
            newest.name = promoted;
            newest.kind = kind;
        }
        r.datedPath = dated.filePath(newest.name);
    } else {
        // Later than every copy of the port: names never meet and sort in the order written,
        // also when the clock was set back or two copies fall in one millisecond.
        QDateTime stamp = when;
        const QString format = QStringLiteral("yyyyMMdd-HHmmss-zzz");
        // The fixed-width stamps compare as text. If the newest copy is stamped ...-123 and the
        // clock gives the same or earlier, the new stamp is ...-124.
        if (!copies.empty() && stamp.toString(format) <= copies.back().stamp)
            stamp = QDateTime::fromString(copies.back().stamp, format).addMSecs(1);
        r.datedPath = dated.filePath(DatedCopyName(base, stamp, kind));
        static_cast<FileResult&>(r) = WriteFileAtomically(r.datedPath, text);
        if (!r.ok) return r;
        // Listed again so that pruning sees the copy just written.
        copies = datedCopies(dated, base);
    }

    for (const BackupKind k : {BackupKind::Routine, BackupKind::BeforeAction}) {
        int newer = 0;
        // Walking newest first, each kind keeps its kDatedBackupsKept newest copies; older ones of
        // that kind are removed, and the other kind is left alone.
        for (auto it = copies.rbegin(); it != copies.rend(); ++it)
            if (it->kind == k && ++newer > kDatedBackupsKept) QFile::remove(dated.filePath(it->name));
    }
    return r;
}

QString DatedCopyName(const QString& base, const QDateTime& when, BackupKind kind) {
    // Uses the same stamp layout that datedCopyName captures, with milliseconds and a kind, so the
    // copy is recognised and sorted.
    return base + when.toString(QStringLiteral("_yyyyMMdd-HHmmss-zzz_")) + kindTag(kind) +
           QStringLiteral(".ini");
}

CarryOverResult CarryOverBackups(const QString& folder, const QString& oldPort, const QString& newPort) {
    CarryOverResult r;
    const QString from = BackupFileName(oldPort), to = BackupFileName(newPort);
    // Nothing to carry when either name is empty or both ports give the same file name.
    if (from.isEmpty() || to.isEmpty() || from == to) return r;
    const auto carry = [&r](const QDir& dir, const QString& oldName, const QString& newName) {
        // A file already under the new name is kept, and the old one stays too.
        if (dir.exists(newName)) return;
        if (QFile::rename(dir.filePath(oldName), dir.filePath(newName)))
            ++r.carried;
        else
            r.failed << dir.filePath(oldName);
    };
    const QDir main(folder);
    if (main.exists(from)) carry(main, from, to);

    const QString fromBase = from.chopped(4), toBase = to.chopped(4); // without ".ini"
    const QDir dated(BackupsFolder(folder));
    const QRegularExpression own = datedCopyName(fromBase);
    const QStringList copies =
        dated.entryList({fromBase + QStringLiteral("_*.ini")}, QDir::Files, QDir::Name);
    for (const QString& name : copies)
        if (const QRegularExpressionMatch m = own.match(name); m.hasMatch())
            carry(dated, name, toBase + m.captured(1));
    return r;
}

} // namespace quenda
