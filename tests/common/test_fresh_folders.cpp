// A test reads none of the settings or data of the user who runs it, also when it is run
// directly rather than through CTest (which used to hand each test a settings folder).
#include "link/port_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quenda;

class TestFreshFolders : public QObject {
    Q_OBJECT
private slots:
    // Also run on its own by the test below, in a home that remembers a port.
    void settingsAndDataStartEmpty() {
        QString port;
        QVERIFY2(!LoadLastPort(port, {}), qPrintable(port));
        for (const auto where :
             {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation}) {
            const QDir folder(QStandardPaths::writableLocation(where));
            QVERIFY2(!folder.absolutePath().startsWith(QDir::homePath()), qPrintable(folder.absolutePath()));
            QVERIFY2(folder.isEmpty(),
                     qPrintable(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
        }
    }

    void aDirectRunIgnoresTheUsersHome() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".local/share/a user's data")));
        QFile remembered(
            home.filePath(QStringLiteral(".config/%1.conf").arg(QLatin1String(kSettingsOrganization))));
        QVERIFY(remembered.open(QIODevice::WriteOnly));
        remembered.write(QByteArray("[General]\n") + kSettingsPortValue + "=COM3\n");
        remembered.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.remove(QString::fromLatin1(name));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("settingsAndDataStartEmpty")});
        QVERIFY(run.waitForFinished(30000));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, run.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestFreshFolders)
#include "test_fresh_folders.moc"
