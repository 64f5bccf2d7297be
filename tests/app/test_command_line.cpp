/*
 * Tests for command-line parsing, the help text and log-line stamping. Each case calls
 * parseCommandLine on a list of arguments, then checks the fields it sets (port, expert, language,
 * demo, help and the other request flags) and the log lines it returns. The help test changes the
 * loaded language and sets it back to English at its end. The last test checks stampLines and
 * logPrefix without a parser.
 */
#include "app/command_line.h"
#include "app/message_log.h"
#include "lang/texts.h"

#include <QRegularExpression>
#include <QTest>

using namespace quenda;

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Language is -1 when no language switch is given, 0 for English and 1 for German. The rows
    // show that the later port or language wins and that "-" and "/" switches ignore case. Short
    // names such as com3 and x come back in upper case, while device paths and tty names keep
    // their case.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("expert");
        QTest::addColumn<int>("language");
        QTest::newRow("none") << QStringList{} << "" << false << -1;
        QTest::newRow("com3") << QStringList{"com3"} << "COM3" << false << -1;
        QTest::newRow("-EXPERT") << QStringList{"-EXPERT"} << "" << true << -1;
        QTest::newRow("/expert") << QStringList{"/expert"} << "" << true << -1;
        QTest::newRow("-x ignored") << QStringList{"-x"} << "" << false << -1;
        QTest::newRow("one-slash path is a port") << QStringList{"/tmp"} << "/tmp" << false << -1;
        QTest::newRow("x is a port") << QStringList{"x"} << "X" << false << -1;
        QTest::newRow("later port wins") << QStringList{"com1", "com2"} << "COM2" << false << -1;
        QTest::newRow("german then english") << QStringList{"-german", "-english"} << "" << false << 0;
        QTest::newRow("english then german") << QStringList{"/english", "/GERMAN"} << "" << false << 1;
        QTest::newRow("device path kept") << QStringList{"/dev/ttyUSB0"} << "/dev/ttyUSB0" << false << -1;
        QTest::newRow("tty name kept") << QStringList{"ttyACM0"} << "ttyACM0" << false << -1;
        QTest::newRow("empty argument") << QStringList{""} << "" << false << -1;
        // A 100000-character argument still becomes the whole upper-cased port, so long input is
        // neither cut short nor rejected.
        QTest::newRow("huge argument")
            << QStringList{QString(100000, 'a')} << QString(100000, 'A') << false << -1;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, port);
        QFETCH(bool, expert);
        QFETCH(int, language);
        const auto cl = parseCommandLine(args);
        QCOMPARE(cl.port, port);
        QCOMPARE(cl.expert, expert);
        QCOMPARE(cl.language, language);
        // One "Parameter:" line per argument in order; unknown switches add a line of their own.
        const QStringList given = cl.logLines().filter(QRegularExpression(QStringLiteral("^Parameter: ")));
        // The "^Parameter: " anchor keeps the extra "Unknown switch" line for "-x" out of this
        // count, so the count always equals the number of arguments.
        QCOMPARE(given.size(), args.size());
        for (int i = 0; i < args.size(); ++i)
            QCOMPARE(given[i], QStringLiteral("Parameter: ") + args[i]);
    }

    void unknownSwitchesAreNamed() {
        // "--debug" with two dashes counts as unknown and leaves debug false, while the known
        // "-demo" sets demo and logs no complaint.
        const auto cl = parseCommandLine({"-foo", "--debug", "-demo"});
        QVERIFY(!cl.debug);
        QVERIFY(cl.demo);
        QVERIFY(cl.port.isEmpty());
        QVERIFY(cl.logLines().contains(QStringLiteral("Unknown switch ignored: -foo")));
        QVERIFY(cl.logLines().contains(QStringLiteral("Unknown switch ignored: --debug")));
        QVERIFY(!cl.logLines().contains(QStringLiteral("Unknown switch ignored: -demo")));
    }

    // The program's own requests, and "/" switches that are no port, whatever their order.
    void requestsAndSlashSwitches() {
        const auto cl =
            parseCommandLine({"/german", "--quit-when-connected", "/dev/ttyUSB1", "/demo", "-RC433"});
        QCOMPARE(cl.language, 1);
        QVERIFY(cl.quitWhenConnected && cl.demo && cl.rc433);
        QVERIFY(!cl.help && !cl.version);
        QCOMPARE(cl.port, QStringLiteral("/dev/ttyUSB1"));
        QVERIFY(cl.logLines().filter(QStringLiteral("Unknown")).isEmpty());
        // Every help form must set help and leave the port empty; this includes "/?", even though
        // it begins with a slash.
        for (const char* help : {"--help", "-h", "/?", "-HELP"}) {
            const auto asked = parseCommandLine({QString::fromLatin1(help)});
            QVERIFY2(asked.help && asked.port.isEmpty(), help);
        }
        QVERIFY(parseCommandLine({"--version"}).version);
        // A known long switch followed by extra text no longer matches, so switch names must match
        // exactly and not just by prefix.
        QVERIFY(!parseCommandLine({"--quit-when-connected-not"}).quitWhenConnected);
    }

    // Every switch the help names is one the parser takes, and the documented ones are named.
    void helpNamesWhatTheParserTakes() {
        LoadLanguage(LanguageChoice::English);
        const QString help = commandLineHelp();
        QStringList named; // the first column of the rows that start with a switch
        // Switch rows begin with two spaces; the first column ends at a double space and may list
        // aliases separated by ", ".
        for (const QString& line : help.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("  -")) || line.startsWith(QStringLiteral("  /")))
                named << line.trimmed().section(QStringLiteral("  "), 0, 0).split(QStringLiteral(", "));
        for (const char* sw : {"-demo", "/demo", "-expert", "-rc433", "-debug", "-english", "/german",
                               "--quit-when-connected", "--help", "--version"})
            QVERIFY2(named.contains(QString::fromLatin1(sw)), sw);
        // Each switch that the help names, given alone, must be neither taken as a port nor logged
        // as unknown.
        for (const QString& sw : named) {
            const auto cl = parseCommandLine({sw});
            QVERIFY2(cl.port.isEmpty() && cl.logLines().filter(QStringLiteral("Unknown")).isEmpty(),
                     qPrintable(sw));
        }
        LoadLanguage(LanguageChoice::German);
        QVERIFY(commandLineHelp() != help);
        QVERIFY(commandLineHelp().contains(QStringLiteral("--quit-when-connected")));
        LoadLanguage(LanguageChoice::English);
    }

    void logLinesStamped() {
        const QString p = QStringLiteral("[x] ");
        // "\r\n" becomes a single newline with the prefix on every line, and an empty text still
        // gives the prefix once.
        QCOMPARE(stampLines(QStringLiteral("a\r\nb"), p), QStringLiteral("[x] a\n[x] b"));
        QCOMPARE(stampLines(QString(), p), p);
        // Only the brackets and the zero-padded minute "05" and second "09" are checked, so the
        // rest of the prefix's layout may change.
        const QString prefix = logPrefix(QDateTime(QDate(2026, 12, 6), QTime(13, 5, 9)));
        QVERIFY(prefix.startsWith('['));
        QVERIFY(prefix.endsWith(QStringLiteral("] ")));
        QVERIFY(prefix.contains(QStringLiteral("05")));
        QVERIFY(prefix.contains(QStringLiteral("09")));
    }
};

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
