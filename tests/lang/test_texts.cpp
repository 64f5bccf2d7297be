// Text tables and their lookup: table shape, formatting, failure rules and
// the choice of the interface language.
#include "lang/texts.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace quenda;

namespace {

// The program's sources, each path with its text.
QList<std::pair<QString, QString>> sources() {
    QList<std::pair<QString, QString>> out;
    // QUENDA_SOURCE_DIR is joined to "/src" by string-literal concatenation, so it must expand to
    // a string literal. The walk descends into every subdirectory and yields regular files only,
    // matching ".cpp" and ".h".
    QDirIterator it(QStringLiteral(QUENDA_SOURCE_DIR "/src"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is skipped without notice. The callers' lower bounds on
        // keys and files are what catch a walk that found little or nothing.
        if (f.open(QIODevice::ReadOnly)) out.append({f.fileName(), QString::fromUtf8(f.readAll())});
    }
    return out;
}

// Every key the program's sources look up with Msg or MsgFmt, read from the sources
// themselves: a key missing from a table would show as the bare key.
QSet<QString> keysTheSourcesUse() {
    // Matches only the form Msg( or MsgFmt( followed at once by QStringLiteral("key"), with the
    // key made of letters, digits, '_' and '.'. MsgFmt(QStringLiteral("ConnectedToOn") captures
    // ConnectedToOn. MsgCount( and a key passed through a variable are not seen. No word boundary
    // precedes Msg, so any name ending in Msg also matches.
    static const QRegularExpression use(
        QStringLiteral("Msg(?:Fmt)?\\(QStringLiteral\\(\"([A-Za-z0-9_.]+)\"\\)"));
    QSet<QString> keys;
    // Only files under src are read, so keys used here in the tests, such as NoSuchKey, are not
    // demanded from the tables.
    for (const auto& [path, text] : sources())
        for (auto m = use.globalMatch(text); m.hasNext();)
            keys.insert(m.next().captured(1));
    return keys;
}

QString unescape(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Copies the character when it is no backslash, or when it is a backslash with nothing
        // after it.
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
        } else if (s[++i] == u'n') {
            out += u'\n';
        } else if (s[i] == u'u') {
            // toUShort returns 0 when the digits do not parse, giving the character 0. Skipping
            // four places assumes the digits were there; with fewer left, the loop simply ends.
            out += QChar(s.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The string literals of a source (adjacent ones joined) with their line, but none that
// a "// not translated: why" comment exempts (on its line, or alone before its statement),
// none of a preprocessor line and none in a statement of a developer's diagnostic.
QList<std::pair<int, QString>> literalsOf(const QString& src) {
    // Strings, character literals, line comments and block comments are matched as tokens in one
    // left-to-right pass. This way a quote inside a comment, or // inside a string, is not taken
    // for the other kind. The char-literal branch keeps '"' from opening a string.
    static const QRegularExpression token(
        QStringLiteral("\"(?:[^\"\\\\\\n]|\\\\.)*\"|'(?:[^'\\\\\\n]|\\\\.)*'|//[^\\n]*|/\\*[\\s\\S]*?\\*/"));
    static const QRegularExpression diagnostic(QStringLiteral(
        "\\b(?:qWarning|qDebug|qInfo|qCritical|qFatal|Q_ASSERT_X|static_assert|Q_CLASSINFO)\\b"));
    // lastIndexOf returns -1 on the first line, so adding 1 gives offset 0 there and the offset
    // just past the newline elsewhere.
    const auto lineStart = [&](qsizetype at) { return src.lastIndexOf(u'\n', at) + 1; };
    // Each literal keeps the offset of its first quote and its unescaped text. Joined literals
    // stay at the offset of the first one.
    QList<std::pair<qsizetype, QString>> literals;
    // Half-open ranges [first, second) of source offsets whose literals are exempt.
    QList<std::pair<qsizetype, qsizetype>> exempt;
    // End of the previous string token only; comments and character literals do not move it.
    qsizetype lastEnd = 0;
    for (auto it = token.globalMatch(src); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString t = m.captured();
        const qsizetype at = m.capturedStart();
        if (t.startsWith(u'"')) {
            const QString text = unescape(t.mid(1, t.size() - 2));
            // Only whitespace between this literal and the previous one means C++ concatenation,
            // so "Hello " "world" is checked as "Hello world". A comment between them leaves the
            // gap non-blank, and the literals then stay apart.
            if (!literals.isEmpty() && QStringView(src).mid(lastEnd, at - lastEnd).trimmed().isEmpty())
                literals.last().second += text;
            else
                literals.append({at, text});
            lastEnd = m.capturedEnd();
        } else if (t.contains(QLatin1String("not translated:"))) {
            const qsizetype line = lineStart(at);
            // The comment stands alone on its line, so the exemption runs from its end to the next
            // ';', covering the whole following statement. If no ';' follows, indexOf gives -1,
            // the range is empty and nothing is exempt.
            if (QStringView(src).mid(line, at - line).trimmed().isEmpty())
                exempt.append({m.capturedEnd(), src.indexOf(u';', m.capturedEnd())});
            else
                exempt.append({line, at});
        }
    }
    QList<std::pair<int, QString>> out;
    for (const auto& [at, text] : literals) {
        if (std::any_of(exempt.begin(), exempt.end(),
                        [at = at](auto r) { return at >= r.first && at < r.second; }))
            continue;
        // The first non-blank character of the literal's line decides this. A line starting with
        // '#', such as an #include or #define, is dropped whatever it holds.
        if (QStringView(src).mid(lineStart(at)).trimmed().startsWith(u'#')) continue;
        qsizetype statement = at;
        // Walking back to the nearest ';', '{' or '}' finds the statement's start. In qWarning()
        // << "Port " << p << "failed"; even the last literal sees qWarning in the text before it.
        while (statement > 0 && !QStringView(u";{}").contains(src[statement - 1]))
            --statement;
        if (src.mid(statement, at - statement).contains(diagnostic)) continue;
        // The line number is the count of newlines before the literal, plus one.
        out.append({int(src.left(at).count(u'\n')) + 1, text});
    }
    return out;
}

// Searches by exact, case-sensitive name. A missing name returns a marked text rather than an
// empty one, so a failed comparison shows which name was absent.
QString formText(int language, const QString& name) {
    for (const FormText& t : FormTexts(language))
        if (t.name == name) return t.text;
    return QStringLiteral("<missing %1>").arg(name);
}

} // namespace

// Qt Test runs each private slot as a test function in declaration order. A slot named X_data
// supplies the rows for slot X.
class TestTexts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function, so a test that switches language or injects UI
    // languages cannot leak into the next. msgLeavesPlaceholders relies on this, since it expects
    // English without loading it.
    void cleanup() {
        // An empty function restores the default, system-reporting source, as
        // defaultSourceReportsTheSystem checks.
        SetUiLanguageSource({});
        LoadLanguage(LanguageChoice::English);
    }

    void tablesHoldEveryKeyTheCodeUses_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << kEnglish;
        QTest::newRow("German") << kGerman;
    }
    void tablesHoldEveryKeyTheCodeUses() {
        QFETCH(int, language);
        // BuiltinTable gives the table of the named language directly, independent of the language
        // LoadLanguage made active.
        const TextTable& t = BuiltinTable(language);
        // Both the names and their order are fixed.
        QCOMPARE(t.sections(), (QStringList{QStringLiteral("Messages"), QStringLiteral("frmQuenda"),
                                            QStringLiteral("Quenda"), QStringLiteral("Names")}));
        const QSet<QString> used = keysTheSourcesUse();
        QVERIFY(used.size() > 100); // the sources were found and read
        // A key counts as present when either kMessagesSection or kOwnSection holds it.
        for (const QString& key : used)
            QVERIFY2(t.value(QLatin1String(kMessagesSection), key) ||
                         t.value(QLatin1String(kOwnSection), key),
                     qPrintable(key));
        // Keys are compared case-folded because lookups ignore case and the first of equal keys
        // wins. A second "connectedto" would be shadowed silently. Empty or blank texts fail too.
        for (const QString& section : {QStringLiteral("Messages"), QStringLiteral("frmQuenda")}) {
            QSet<QString> seen;
            for (const TextTable::Entry& e : t.entries(section)) {
                QVERIFY2(!seen.contains(e.key.toCaseFolded()), qPrintable(e.key));
                seen.insert(e.key.toCaseFolded());
                QVERIFY2(!e.text.trimmed().isEmpty(), qPrintable(e.key));
            }
        }
    }

    // Every text the program shows comes from the tables: a literal in the sources that
    // reads as English words is a text the German table cannot reach. Exempt are the
    // captions the relabelling replaces (the English "[frmQuenda]" and "[Names]" texts,
    // or what stands before their "%s"), diagnostics for developers, and a literal marked
    // "// not translated:" with the reason.
    void noEnglishTextBypassesTheTables() {
        // A word of lower-case letters (capital allowed first) followed by a space and a
        // lower-case letter, '(' or capitalised word, or by an optional ':' and a space at the
        // end. Alternatively, a word of three or more letters that ends the string with '.' or
        // '!'. "Connected to %s" and "Done." match; "COM3", "Cancel" and "%1/%2" do not.
        static const QRegularExpression english(
            QStringLiteral("\\b[A-Za-z][a-z]+(?::? (?:[a-z(]|[A-Z][a-z])|:? $)|\\b[A-Za-z][a-z]{2,}[.!]$"));
        QSet<QString> relabelled;
        for (const QString& section : {QStringLiteral("frmQuenda"), QStringLiteral("Names")})
            for (const TextTable::Entry& e : BuiltinTable(kEnglish).entries(section)) {
                // Expanded so that a caption with line breaks compares equal with a source
                // literal, whose \n unescape has already made a newline.
                const QString text = ExpandLineBreaks(e.text);
                // For "Channels %s" this adds both "Channels %s" and "Channels ". A text without
                // %s is added twice, which the set absorbs.
                relabelled << text << text.section(QLatin1String("%s"), 0, 0);
            }
        QStringList found;
        int files = 0;
        for (const auto& [path, src] : sources()) {
            // quenda-ctl's --help is English like the texts Qt's option parser adds to it.
            if (path.endsWith(QLatin1String("src/ctl/options.cpp"))) continue;
            ++files;
            for (const auto& [line, text] : literalsOf(src))
                if (text.contains(english) && !relabelled.contains(text))
                    found << QStringLiteral("%1:%2: %3").arg(path.section(u'/', -2)).arg(line).arg(text);
        }
        // Counts only the files that were scanned, so the skipped options file does not help meet
        // the bound.
        QVERIFY(files > 100);
        for (const QString& f : std::as_const(found))
            qWarning().noquote() << f; // the failure's message is cut short
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // Sections and keys must match in order and spelling, not just up to case. A German key
    // spelled in another case fails here even though lookup would find it.
    void bothLanguagesAgree() {
        const TextTable& en = BuiltinTable(kEnglish);
        const TextTable& de = BuiltinTable(kGerman);
        QCOMPARE(de.sections(), en.sections());
        for (const QString& section : en.sections()) {
            QCOMPARE(de.keys(section), en.keys(section));
            for (const QString& key : en.keys(section)) {
                // Dereferencing both values is sound only because the QCOMPARE above returns from
                // the test when the key lists differ.
                const QString e = *en.value(section, key);
                const QString d = *de.value(section, key);
                // A German text with another number of arguments would be left unformatted.
                QVERIFY2(e.count(QLatin1String("%s")) == d.count(QLatin1String("%s")), qPrintable(key));
                // The & marks a menu's shortcut letter, as in "&File", so both languages keep the
                // same number of marks.
                QVERIFY2(e.count(u'&') == d.count(u'&'), qPrintable(key));
            }
        }
    }

    void quotedRows_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString m = QStringLiteral("Messages");
        const QString f = QStringLiteral("frmQuenda");
        // Rows of one language, named by its tag and the key.
        auto rowsOf = [](int language, const char* tag) {
            // Each call adds one row named "<tag> <key>", such as "de Altitude", holding the
            // language, section, key and expected text.
            return [language, tag](const char* key, const QString& text, const QString& section) {
                QTest::addRow("%s %s", tag, key) << language << section << QString::fromLatin1(key) << text;
            };
        };
        const auto de = rowsOf(kGerman, "de");
        const auto en = rowsOf(kEnglish, "en");
        de("LetterCloud", QStringLiteral("W"), m);
        de("LetterStorm", QStringLiteral("G"), m);
        de("LetterCooler", QStringLiteral("K"), m);
        de("LetterHeater", QStringLiteral("H"), m);
        de("LetterTimer", QStringLiteral("T"), m);
        // Non-ASCII text is written through UTF-16 escapes so the comparison does not depend on
        // the source file's encoding.
        de("Altitude", QString::fromUtf16(u"H\u00f6he"), m);
        de("ON", QStringLiteral("EIN"), m);
        de("OFF", QStringLiteral("AUS"), m);
        de("Timer", QStringLiteral("JMP-Pin"), m);
        de("QuendaConfig", QStringLiteral("%s - Konfiguration"), m);
        de("DeviceDetected", QString::fromUtf16(u"Ger\u00e4t %s erkannt:"), m);
        de("ConnectedToBootloaderOn", QStringLiteral("Verbunden mit %s - Bootloader an %s"), m);
        de("English", QStringLiteral("Englisch"), m);
        de("German", QStringLiteral("Deutsch"), m);
        de("ColorWhite", QString::fromUtf16(u"Reinwei\u00df"), m);
        de("ColorPurple", QStringLiteral("Pink"), m);
        de("ColorDeepRed", QStringLiteral("Tiefrot"), m);
        de("lblName0.Caption", QStringLiteral("Beschriftung Kanal %s"), f);
        de("tsChannels.Caption", QString::fromUtf16(u"Kan\u00e4le %s"), f);
        // The double space is expected as written: texts are compared exactly, so inner whitespace
        // from the table survives.
        en("SystemSuspending", QStringLiteral("System is  standby"), m);
        en("InstallingDevice", QStringLiteral("Adding \"%s\" to the system..."), m);
        en("ColorDeepRed", QStringLiteral("Deep red"), m);
        en("tsChannels.Caption", QStringLiteral("Channels %s"), f);
        en("lblName0.Caption", QStringLiteral("Label for channel %s"), f);
        en("btnOff0.Caption", QStringLiteral("OFF"), f);
        en("btnOn0.Caption", QStringLiteral("ON"), f);
        en("btnUpload.Caption", QStringLiteral("> Upload"), f);
        en("btnDownload.Caption", QStringLiteral("< Download"), f);
        en("mnuConnection.Caption", QStringLiteral("&Connection"), f);
        en("mnuFile.Caption", QStringLiteral("&File"), f);
        en("mnuOptions.Caption", QStringLiteral("&Options"), f);
        en("mnuHelp.Caption", QStringLiteral("&Help"), f);
        en("edtChartScale.Caption", QString::fromUtf16(u"Chart scale (\u00b0C)"), f);
        en("rbtJMPServo.Caption",
           QString::fromUtf16(
               u"Servo (see \"Schedule\", column \"JMP pin\", possible values 800 to 2200\u00b5s)"),
           f);
    }
    void quotedRows() {
        QFETCH(int, language);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // A missing key gives "<missing>" instead of an empty optional, so the failure shows a
        // readable actual value.
        QCOMPARE(BuiltinTable(language).value(section, key).value_or(QStringLiteral("<missing>")), expected);
    }

    void logIntroductionBeginsWithTheWiringWarning() {
        const QString intro = formText(kEnglish, QStringLiteral("mem.Caption"));
        QVERIFY(intro.startsWith(QLatin1String(
            "IMPORTANT: BEFORE POWERON PLEASE MAKE SURE ALL OUTPUTS ARE WIRED SEPARATELY AND")));
        QVERIFY(intro.contains(QLatin1String("\"JMP\"")));
        // A literal backslash-n would mean the line breaks in this long text were never expanded.
        QVERIFY(!intro.contains(QLatin1String("\\n")));
        QVERIFY(formText(kGerman, QStringLiteral("mem.Caption")).contains(QLatin1String("\"JMP\"")));
    }

    void nonAsciiCharactersSurvive() {
        // The other checks here read the tables directly; this one loads German so that Msg goes
        // through the active table.
        LoadLanguage(LanguageChoice::German);
        QCOMPARE(Msg(QStringLiteral("Overtemperature")), QString::fromUtf16(u"\u00dcbertemperatur"));
        QCOMPARE(Msg(QStringLiteral("ColorRoyalBlue")), QString::fromUtf16(u"K\u00f6nigsblau"));
        QCOMPARE(Msg(QStringLiteral("FirmwareTooLarge")),
                 QString::fromUtf16(u"Fehler: Datei ist %s Bytes zu gro\u00df!"));
        QVERIFY(formText(kGerman, QStringLiteral("edtChartScale.Hint"))
                    .endsWith(QString::fromUtf16(u"25,5\u00b0C.")));
        QVERIFY(formText(kGerman, QStringLiteral("rbtJMPServo.Caption"))
                    .contains(QString::fromUtf16(u"2200\u00b5s")));
        // No replacement characters from a wrong decoding anywhere.
        for (int language : {kEnglish, kGerman})
            for (const FormText& t : FormTexts(language))
                QVERIFY2(!t.text.contains(QChar(0xFFFD)), qPrintable(t.name));
    }

    void msgFmt_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Rows for MsgFmt: a key that exists formats its arguments in, while a missing key, an
        // empty key or a section name returns the key unchanged. Too few arguments return the text
        // unformatted but with breaks expanded. An argument holding %s or a backslash-n is
        // inserted literally and never expanded again.
        QTest::newRow("two arguments")
            << kEnglish << "ConnectedToOn" << QStringList{"Drevanilux 2.x.5", "COM3"}
            << "Connected to Drevanilux 2.x.5 on COM3";
        QTest::newRow("German two arguments")
            << kGerman << "ConnectedToBootloaderOn" << QStringList{"Drevanilux", "COM4"}
            << "Verbunden mit Drevanilux - Bootloader an COM4";
        QTest::newRow("too few arguments")
            << kEnglish << "ConnectedToOn" << QStringList{"X"} << "Connected to %s on %s";
        QTest::newRow("surplus arguments ignored")
            << kEnglish << "ConnectedTo" << QStringList{"COM1", "COM2"} << "Connected to COM1";
        QTest::newRow("argument not expanded again")
            << kEnglish << "ConnectedToOn" << QStringList{"%s", "a\\nb"} << "Connected to %s on a\\nb";
        QTest::newRow("quotes in text") << kEnglish << "WindowsError" << QStringList{"5", "Access denied"}
                                        << "Windows error 5: \"Access denied\".";
        QTest::newRow("missing key") << kEnglish << "NoSuchKey" << QStringList{} << "NoSuchKey";
        QTest::newRow("missing key with args") << kEnglish << "NoSuchKey" << QStringList{"a"} << "NoSuchKey";
        QTest::newRow("empty key") << kEnglish << "" << QStringList{} << "";
        QTest::newRow("section name is no key") << kEnglish << "Messages" << QStringList{} << "Messages";
        // Form captions live in another section, which MsgFmt does not search.
        QTest::newRow("form entry is no message")
            << kEnglish << "btnNow.Caption" << QStringList{} << "btnNow.Caption";
    }
    void msgFmt() {
        QFETCH(int, language);
        QFETCH(QString, key);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // Each row loads its own language; cleanup switches back to English afterwards.
        LoadLanguage(language == kGerman ? LanguageChoice::German : LanguageChoice::English);
        QCOMPARE(MsgFmt(key, args), expected);
    }

    // A count of one takes the singular, in either language.
    void countsTakeTheirNumber() {
        LoadLanguage(LanguageChoice::English);
        QCOMPARE(MsgCount(QStringLiteral("CountLines"), 1), QStringLiteral("1 line"));
        QCOMPARE(MsgCount(QStringLiteral("CountFields"), 4), QStringLiteral("4 fields"));
        // Zero takes the plural, like any count other than one.
        QCOMPARE(MsgCount(QStringLiteral("CountFields"), 0), QStringLiteral("0 fields"));
        LoadLanguage(LanguageChoice::German);
        QCOMPARE(MsgCount(QStringLiteral("CountLines"), 1), QStringLiteral("1 Zeile"));
        QCOMPARE(MsgCount(QStringLiteral("CountFields"), 2), QStringLiteral("2 Felder"));
        LoadLanguage(LanguageChoice::English);
    }

    void msgLeavesPlaceholders() {
        QCOMPARE(Msg(QStringLiteral("FlashSize")), QStringLiteral("Flash size: %s bytes"));
        // The argument is inserted verbatim, slash and spaces included.
        QCOMPARE(MsgFmt(QStringLiteral("FlashSize"), {QStringLiteral("32768 / 30720")}),
                 QStringLiteral("Flash size: 32768 / 30720 bytes"));
    }

    void lineBreaks_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << kEnglish;
        QTest::newRow("German") << kGerman;
    }
    void lineBreaks() {
        QFETCH(int, language);
        LoadLanguage(language == kGerman ? LanguageChoice::German : LanguageChoice::English);
        const QString text = Msg(QStringLiteral("FlashDlgText"));
        // Holds in both languages: no literal \n, no carriage return, and after splitting eight
        // lines, two of them empty, the last a question.
        QVERIFY(!text.contains(QLatin1String("\\n")));
        QVERIFY(!text.contains(u'\r'));
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.count(QString()), 2);
        QVERIFY(lines.last().endsWith(u'?'));
        // Line breaks are expanded before the arguments go in, and survive formatting.
        const QString pairing = MsgFmt(QStringLiteral("IRLearnDlgText"), {QStringLiteral("Drevanilux2")});
        QVERIFY(pairing.contains(QLatin1String("Drevanilux2")));
        QVERIFY(!pairing.contains(QLatin1String("%s")));
        // Nine newlines both formatted and unformatted. Expansion therefore happens at lookup, and
        // the inserted name adds none.
        QCOMPARE(pairing.count(u'\n'), 9);
        QCOMPARE(Msg(QStringLiteral("IRLearnDlgText")).count(u'\n'), 9); // unformatted, but expanded
    }

    void formatText_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        // FormatText's rules: %% gives %, %S works like %s, and surplus arguments are ignored. A
        // lone % at the end, any other specifier, "% " and too few arguments give no value. MsgFmt
        // then falls back to the unformatted text.
        QTest::newRow("plain") << "abc" << QStringList{} << true << "abc";
        QTest::newRow("empty") << "" << QStringList{"x"} << true << "";
        QTest::newRow("percent escape") << "100%%" << QStringList{} << true << "100%";
        QTest::newRow("upper-case s") << "<%S>" << QStringList{"x"} << true << "<x>";
        QTest::newRow("adjacent") << "%s%s" << QStringList{"a", "b"} << true << "ab";
        QTest::newRow("empty argument") << "[%s]" << QStringList{""} << true << "[]";
        QTest::newRow("lone percent at end") << "100%" << QStringList{} << false << "";
        QTest::newRow("other specifier") << "%d items" << QStringList{"1"} << false << "";
        QTest::newRow("percent before blank") << "20 % of %s" << QStringList{"x"} << false << "";
        QTest::newRow("too few") << "%s and %s" << QStringList{"a"} << false << "";
    }
    void formatText() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const std::optional<QString> out = FormatText(pattern, args);
        QCOMPARE(out.has_value(), ok);
        // The expected text is only meaningful for rows that succeed.
        if (ok) QCOMPARE(*out, expected);
    }

    void lookupIgnoresCase() {
        LoadLanguage(LanguageChoice::English);
        QCOMPARE(Msg(QStringLiteral("connectedTO")), QStringLiteral("Connected to %s"));
        QCOMPARE(Msg(QStringLiteral("FLASHDLGCAPTION")), QStringLiteral("Update firmware"));
        // Both section and key names match regardless of case: [MESSAGES] answers to "messages",
        // and Hello to "hELLO".
        const TextTable t = TextTable::parse(QStringLiteral("[MESSAGES]\nHello=World\n"));
        QCOMPARE(t.value(QStringLiteral("messages"), QStringLiteral("hELLO")).value_or(QString()),
                 QStringLiteral("World"));
        QVERIFY(!t.value(QStringLiteral("other"), QStringLiteral("Hello")).has_value());
    }

    void firstOfTwoEqualKeysWins() {
        // Trace: [A] gets key=first and KEY=second. [b] opens a new section. [a] reopens A, adding
        // Key=third and late=4. Lookup of key gives first. keys() keeps all four spellings in file
        // order. sections() lists only the first spelling of each, A and b.
        const TextTable t = TextTable::parse(
            QStringLiteral("[A]\nkey=first\nKEY=second\n[b]\nkey=other\n[a]\nKey=third\nlate=4\n"));
        QCOMPARE(t.value(QStringLiteral("A"), QStringLiteral("key")).value_or(QString()),
                 QStringLiteral("first"));
        QCOMPARE(t.value(QStringLiteral("a"), QStringLiteral("late")).value_or(QString()),
                 QStringLiteral("4"));
        QCOMPARE(t.keys(QStringLiteral("a")), (QStringList{QStringLiteral("key"), QStringLiteral("KEY"),
                                                           QStringLiteral("Key"), QStringLiteral("late")}));
        QCOMPARE(t.sections(), (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
    }

    void parserCopesWithOddInput() {
        // Expected handling: the byte-order mark and the ';' comment are ignored, and the orphan
        // before any section is dropped. "[ S ]" is trimmed to S. The key is trimmed, but the
        // value keeps its blanks and splits at the first '='. Lines without '=' or without a key
        // are skipped. "[broken" opens no section, so "empty=" stays in S with an empty value.
        const QString source = QString::fromUtf16(u"\ufeff; comment\r\n"
                                                  u"orphan=before any section\r\n"
                                                  u"[ S ]\r\n"
                                                  u"  spaced key  = value with = sign \r\n"
                                                  u"no equals sign here\r\n"
                                                  u"=no key\r\n"
                                                  u"[broken\r\n"
                                                  u"empty=\r\n");
        const TextTable t = TextTable::parse(source);
        QCOMPARE(t.sections(), QStringList{QStringLiteral("S")});
        QCOMPARE(t.value(QStringLiteral("S"), QStringLiteral("spaced key")).value_or(QString()),
                 QStringLiteral(" value with = sign "));
        QCOMPARE(t.value(QStringLiteral("S"), QStringLiteral("empty")).value_or(QStringLiteral("x")),
                 QString());
        QCOMPARE(t.keys(QStringLiteral("S")),
                 (QStringList{QStringLiteral("spaced key"), QStringLiteral("empty")}));
        QVERIFY(!t.value(QStringLiteral("S"), QStringLiteral("orphan")).has_value());

        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131 + 7) & 0xFF);
        const TextTable garbage = TextTable::parse(QString::fromLatin1(junk));
        // Only checks that parsing ends with a bounded result. Latin-1 maps every byte to a
        // character, so no input is lost before parsing.
        QVERIFY(garbage.sections().size() < 4096);
        QVERIFY(TextTable::parse(QString()).sections().isEmpty());
    }

    void languageChoice_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<int>("expected");
        // Rows with -1 are cast to the system choice and follow the injected list. The first
        // listed language decides, and any "de" tag, with '-', '_' or no region, gives German.
        // English first, French, "C" or an empty list give English. Choices 0 and 1 override the
        // system, and 5 falls back to English.
        QTest::newRow("system German") << -1 << QStringList{"de-DE", "en-US"} << kGerman;
        QTest::newRow("system German, bare") << -1 << QStringList{"de"} << kGerman;
        QTest::newRow("system Austrian") << -1 << QStringList{"de_AT"} << kGerman;
        QTest::newRow("system Swiss") << -1 << QStringList{"de-CH", "fr-CH"} << kGerman;
        QTest::newRow("system English first") << -1 << QStringList{"en-US", "de-DE"} << kEnglish;
        QTest::newRow("system French") << -1 << QStringList{"fr-FR"} << kEnglish;
        QTest::newRow("system C locale") << -1 << QStringList{"C"} << kEnglish;
        QTest::newRow("system unknown") << -1 << QStringList{} << kEnglish;
        QTest::newRow("English on German system") << 0 << QStringList{"de-DE"} << kEnglish;
        QTest::newRow("German on English system") << 1 << QStringList{"en-GB"} << kGerman;
        QTest::newRow("other choice means English") << 5 << QStringList{"de-DE"} << kEnglish;
    }
    void languageChoice() {
        QFETCH(int, choice);
        QFETCH(QStringList, uiLanguages);
        QFETCH(int, expected);
        // The injected function makes the result independent of the machine running the test;
        // cleanup removes it again.
        SetUiLanguageSource([uiLanguages] { return uiLanguages; });
        QCOMPARE(LoadLanguage(static_cast<LanguageChoice>(choice)), expected);
        QCOMPARE(ActiveLanguage(), expected);
        // Checks the loaded table, not just the returned number: "German" reads Deutsch only when
        // the German table is active.
        QCOMPARE(Msg(QStringLiteral("German")),
                 expected == kGerman ? QStringLiteral("Deutsch") : QStringLiteral("German"));
    }

    void defaultSourceReportsTheSystem() {
        SetUiLanguageSource({});
        const QStringList langs = SystemUiLanguages();
        QVERIFY(!langs.isEmpty());
        // The machine's real languages are unknown, so the test only checks that the system choice
        // agrees with IsGermanUiLanguage on the same list.
        QCOMPARE(LoadLanguage(LanguageChoice::System), IsGermanUiLanguage(langs) ? kGerman : kEnglish);
    }

    void channelLetters() {
        QCOMPARE(ChannelLetter(0), QStringLiteral("A"));
        QCOMPARE(ChannelLetter(5), QStringLiteral("F"));
        QCOMPARE(ChannelLetter(11), QStringLiteral("L"));
        // Indices count from 0 at A, so 5 is F and 11 is L. Negative indices, INT_MIN among them,
        // and 26 give an empty string instead of a character outside the alphabet.
        QCOMPARE(ChannelLetter(-1), QString());
        QCOMPARE(ChannelLetter(26), QString());
        QCOMPARE(ChannelLetter(INT_MIN), QString());
    }

    void formEntryNames() {
        QString control;
        // Starting at true proves that a ".Caption" name actively sets hint to false.
        bool hint = true;
        QVERIFY(SplitFormEntryName(QStringLiteral("btnNow.Caption"), &control, &hint));
        QCOMPARE(control, QStringLiteral("btnNow"));
        QVERIFY(!hint);
        QVERIFY(SplitFormEntryName(QStringLiteral("edtLat.Hint"), &control, &hint));
        QCOMPARE(control, QStringLiteral("edtLat"));
        QVERIFY(hint);
        // Only the suffixes ".Caption" and ".Hint" are accepted.
        QVERIFY(!SplitFormEntryName(QStringLiteral("edtLat.Text"), &control, &hint));

        for (int language : {kEnglish, kGerman}) {
            const QStringList names = FormControlNames(language);
            QCOMPARE(names.first(), QStringLiteral("mem"));
            QCOMPARE(names.last(), QStringLiteral("edtChartScale"));
            QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
            QCOMPARE(names.count(QStringLiteral("edtLat")), 1);
            for (const QString& key : BuiltinTable(language).keys(QLatin1String(kFormSection))) {
                // A null hint pointer is accepted when only the control's name is needed.
                QVERIFY(SplitFormEntryName(key, &control, nullptr));
                QVERIFY2(names.contains(control), qPrintable(key));
            }
        }
    }

    void formTextsFollowTheActiveLanguage() {
        LoadLanguage(LanguageChoice::German);
        // FormTexts() without an argument follows the active language. It has one entry per key of
        // the form section, in the table's order, which puts tsChannels.Caption second.
        QCOMPARE(FormTexts().size(), BuiltinTable(kGerman).keys(QLatin1String(kFormSection)).size());
        QCOMPARE(FormTexts().at(1).name, QStringLiteral("tsChannels.Caption"));
        QCOMPARE(FormTexts().at(1).text, QString::fromUtf16(u"Kan\u00e4le %s"));
        const QString help = formText(kGerman, QStringLiteral("memDescription.Caption"));
        QVERIFY(help.contains(u'\n'));
        QVERIFY(!help.contains(QLatin1String("\\n")));
    }
};

// QTEST_GUILESS_MAIN builds main on a QCoreApplication, so no display is needed. The moc include
// below is required because this Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
