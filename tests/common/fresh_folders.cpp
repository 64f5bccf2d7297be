// Every test starts from empty settings and data folders, also when it is run directly:
// before main, so before any QApplication exists, the per-user configuration and data
// folders point into a temporary folder of this process, removed when it ends. Child
// processes (the tool, the simulator) inherit them.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

struct FreshFolders {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/quenda-test-XXXXXX")};

    FreshFolders() {
        if (!root.isValid()) {
            std::fprintf(stderr, "no temporary folder for the settings: %s\n",
                         qPrintable(root.errorString()));
            std::abort();
        }
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const QString path = root.filePath(QString::fromLatin1(name).toLower());
            if (!QDir().mkpath(path) || !qputenv(name, QFile::encodeName(path))) {
                std::fprintf(stderr, "cannot set %s to %s\n", name, qPrintable(path));
                std::abort();
            }
        }
    }
};

const FreshFolders folders;

} // namespace
