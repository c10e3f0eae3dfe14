// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Ranked application search over a database built from a small translated fixture, and a damaged index.
#include "vtestenvironment.h"

#include "vapplicationtrader.h"
#include "vcadra.h"
#include "vcorruptioncounter.h"
#include "vsearchindex_p.h"

#include <QtTest>

namespace
{
// Read in French: the fixture's translations are what gets indexed.
void useFrench()
{
    qputenv("LANG", "fr_FR.UTF-8");
}
// Runs during static initialization, before main creates the application, so that LANG is already
// set when the locale is first read.
Q_CONSTRUCTOR_FUNCTION(useFrench)

QStringList describe(const VApplicationMatch::List &matches)
{
    // Each match becomes one string such as "sv-calc.desktop Name prefix". The order of the
    // matches is kept, so comparing these lists checks the ranking too.
    QStringList list;
    for (const VApplicationMatch &m : matches)
        list << m.service()->storageId() + QLatin1Char(' ') + VApplicationMatch::fieldName(m.field()) + QLatin1Char(' ')
                + VApplicationMatch::kindName(m.kind());
    return list;
}

// Numbers in the database are big-endian, whatever the machine. There is no bounds check: callers
// must keep pos + 4 within the bytes.
qint32 int32At(const QByteArray &bytes, qint64 pos)
{
    return qFromBigEndian<qint32>(bytes.constData() + pos);
}

// The non-const data() detaches a shared QByteArray, so changing a copy of m_database leaves the
// original as it was.
void setInt32(QByteArray &bytes, qint64 pos, qint32 value)
{
    qToBigEndian<qint32>(value, bytes.data() + pos);
}

// Position of the search section's header, from the factory table after the version word.
qint64 searchSection(const QByteArray &bytes)
{
    // The table is a run of 8-byte pairs, a factory id and then the offset of its section, ended
    // by an id of 0. The third pair, for example, starts at 4 + 2 * 8 = 20 and has its offset at
    // 24.
    for (int pos = 4; pos + 8 <= bytes.size(); pos += 8) {
        const qint32 id = int32At(bytes, pos);
        if (id == 0)
            break;
        if (id == FactorySearchIndex)
            return int32At(bytes, pos + 4);
    }
    // No section can start at 0, where the version word is, so callers test for a result above 0.
    return -1;
}
} // namespace

// initTestCase builds the database once and keeps its bytes in m_database. The tokenizer and
// program name tests need no database; the search tests query the one on disk; the last two tests
// write altered copies of the saved bytes and search those. QTest runs slots in the order they are
// declared, and the damage tests rely on it: they replace the database or point the process at
// another file, so a test that needs the intact one belongs above them.
class ApplicationSearchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VTest::copyTree(QFINDTESTDATA("data/search"), VTest::dataHome());
        // The fixture must be in place before this call, since the database is built from what the
        // data directory holds.
        VCadra::self()->ensureCacheValid();
        QFile built(VCadra::absoluteFilePath());
        QVERIFY(built.open(QIODevice::ReadOnly));
        m_database = built.readAll();
    }

    void tokensMeetAcrossCaseAndAccents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        // The four spellings are a precomposed accent, capitals, no accent, and an e followed by a
        // combining accent. All fold to the same token, and repeats are kept.
        QTest::newRow("accents and case") << QStringLiteral("Écran ÉCRAN ecran e\u0301cran") << QStringList{"ecran", "ecran", "ecran", "ecran"};
        QTest::newRow("split at punctuation, digits kept") << QStringLiteral("gnome-terminal, 2048!") << QStringList{"gnome", "terminal", "2048"};
        // U+FB01 is the single-character fi ligature, which decomposes into the two letters f and
        // i.
        QTest::newRow("compatibility forms decompose") << QStringLiteral("\uFB01le") << QStringList{"file"};
        QTest::newRow("other scripts stay whole") << QStringLiteral("Терминал 終端") << QStringList{"терминал", "終端"};
        QTest::newRow("nothing but separators") << QStringLiteral(" -;/ ") << QStringList{};
        // Plain ASCII takes a shorter way; both cut a word to the longest token stored.
        QTest::newRow("a long ASCII word is cut")
            << QString(300, QLatin1Char('A')) + QStringLiteral(" b") << QStringList{QString(255, QLatin1Char('a')), "b"};
        // The limit applies to the folded text: the accented letter counts as one plain e, which
        // leaves room for 254 more letters.
        QTest::newRow("a long accented word is cut the same way")
            << QStringLiteral("É") + QString(300, QLatin1Char('A')) << QStringList{QLatin1Char('e') + QString(254, QLatin1Char('a'))};
    }

    void tokensMeetAcrossCaseAndAccents()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        std::vector<QByteArray> found;
        VSearchText::tokenize(text, found);
        QStringList decoded;
        for (const QByteArray &token : found)
            decoded << QString::fromUtf8(token);
        QCOMPARE(decoded, tokens);
    }

    void programNameSkipsWrappers_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        QTest::newRow("plain path with arguments") << "/usr/bin/gedit %U" << "gedit";
        QTest::newRow("env with assignments") << "env GDK_BACKEND=x11 LANG=C firefox %u" << "firefox";
        // Options of the interpreter are passed over, and the script gives the name with its
        // extension but without its directory.
        QTest::newRow("interpreter with options") << "python3 -O /usr/share/app/run.py" << "run.py";
        // After -m comes a module, not a path, so its dotted name is kept whole.
        QTest::newRow("interpreter running a module") << "python3 -m sv.tool --x" << "sv.tool";
        QTest::newRow("shell running a command line") << "sh -c \"exec sv-top --tree\"" << "sv-top";
        QTest::newRow("privileged wrapper") << "pkexec /usr/sbin/gparted" << "gparted";
        QTest::newRow("flatpak application") << "flatpak run --branch=stable org.example.Calc" << "org.example.Calc";
        // An explicit --command wins over the application id that follows it.
        QTest::newRow("flatpak command") << "flatpak run --command=calc-helper org.example.Calc" << "calc-helper";
        // Once unquoted, the command line starts with a bracketed test, which is skipped up to the
        // first program after then. The trailing sh %F are arguments for the shell and not a
        // candidate.
        QTest::newRow("shell condition before the program")
            << "sh -c \"if [ -n \\\"$*\\\" ]; then exec sv-edit \\\"$@\\\"; else exec sv-edit --new; fi\" sh %F" << "sv-edit";
        // The test command is skipped along with its arguments, so the name comes from what
        // follows the &&.
        QTest::newRow("shell test command before the program") << "sh -c \"test -d ~/.sv && sv-sync; true\"" << "sv-sync";
        QTest::newRow("shell assignments before the program") << "bash -c \"u=$1; v=2; exec sv-mail --to \\\"$u\\\"\" bash %u" << "sv-mail";
        QTest::newRow("a shell keyword alone names nothing") << "sh -c \"if\"" << "";
        QTest::newRow("nothing to run") << "env A=1" << "";
    }

    void programNameSkipsWrappers()
    {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QCOMPARE(VSearchText::programName(exec), program);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // storage id, field, kind; best first
        // Within the same field, Comment, a prefix match comes before a substring match.
        QTest::newRow("prefix by field, then substrings")
            << "term"
            << QStringList{"sv-terminal.desktop Name prefix", "sv-monitor.desktop Comment prefix", "sv-calc.desktop Comment substring"};
        QTest::newRow("case does not count")
            << "TERMINAL" << QStringList{"sv-terminal.desktop Name exact", "sv-monitor.desktop Comment exact"};
        QTest::newRow("accented query meets the translated name") << "écran" << QStringList{"sv-ecran.desktop Name exact"};
        QTest::newRow("plain query meets the accented name") << "ecran" << QStringList{"sv-ecran.desktop Name exact"};
        QTest::newRow("capital accented query") << "ÉCRAN" << QStringList{"sv-ecran.desktop Name exact"};
        QTest::newRow("the untranslated name is not searched") << "screen" << QStringList{};
        QTest::newRow("every word must match, the weakest ranks") << "text edit" << QStringList{"sv-editor.desktop Name prefix"};
        QTest::newRow("weakest word decides across fields") << "line comm" << QStringList{"sv-terminal.desktop Comment exact"};
        // The two Name matches are equal in field and kind, so only their names order them.
        QTest::newRow("keywords after names; ties by case-folded name")
            << "notes"
            << QStringList{"sv-alpha.desktop Name exact", "sv-zeta.desktop Name exact", "sv-editor.desktop Keywords exact"};
        QTest::newRow("keyword") << "math" << QStringList{"sv-calc.desktop Keywords exact"};
        QTest::newRow("full name before the program") << "example" << QStringList{"sv-calc.desktop FullName exact"};
        // The word terminal alone gives this application as Name exact, as a row above shows.
        // Adding shell brings the result down to Keywords exact, the field of the weaker word.
        QTest::newRow("keyword and name together") << "terminal shell" << QStringList{"sv-terminal.desktop Keywords exact"};
        // Here the field outweighs the kind: a mere prefix of the name is reported rather than an
        // exact match on the program.
        QTest::newRow("name prefix before program exact") << "calc" << QStringList{"sv-calc.desktop Name prefix"};
        QTest::newRow("program behind a shell") << "top" << QStringList{"sv-monitor.desktop Exec exact"};
        // The first result matches the whole text as a program name. The second has no such
        // program and is found through the separate words sv and term, the latter as a prefix.
        QTest::newRow("program behind env; its words match apart")
            << "sv-term" << QStringList{"sv-terminal.desktop Exec exact", "sv-monitor.desktop Comment prefix"};
        QTest::newRow("substrings of three letters, by field")
            << "ulat" << QStringList{"sv-calc.desktop Name substring", "sv-terminal.desktop GenericName substring"};
        // These letters occur inside terminal, which other rows do find, so an empty result shows
        // that the length of the query decides.
        QTest::newRow("two letters do not match inside words") << "er" << QStringList{};
        // The first word finds sv-terminal and sv-monitor, the second sv-calc; no application has
        // both.
        QTest::newRow("words of two applications match neither") << "terminal math" << QStringList{};
        QTest::newRow("a hidden entry is never found") << "hidden" << QStringList{};
        QTest::newRow("a NoDisplay entry is never found") << "helper" << QStringList{};
        QTest::newRow("an entry of another desktop is not found") << "elsewhere" << QStringList{};
        QTest::newRow("an entry whose program is missing is not found") << "missing" << QStringList{};
        // A text without tokens finds nothing, rather than matching every application.
        QTest::newRow("no word at all") << " - " << QStringList{};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QStringList found = describe(VApplicationTrader::search(text));
        // Order counts in this comparison. The message prints what was found, as QVERIFY2 would
        // otherwise show only the failed expression.
        QVERIFY2(found == expected, qPrintable(found.join(QLatin1String(", "))));
    }

    void limitKeepsTheBest()
    {
        // Without a limit this query has three results, as the table above shows. The one left out
        // must be the Keywords match, so the cut has to come after ranking.
        QCOMPARE(describe(VApplicationTrader::search(QStringLiteral("notes"), 2)),
                 (QStringList{"sv-alpha.desktop Name exact", "sv-zeta.desktop Name exact"}));
    }

    // A database of this version written before its builds had an index: the first search
    // reports it and has the database built again, and searches answer from the new file.
    void databaseWithoutIndexIsBuiltAgainOnFirstSearch()
    {
        QByteArray bytes = m_database;
        qint64 entry = -1;
        // Same walk as searchSection, but it keeps the position of the pair itself, because the id
        // is what gets overwritten.
        for (int pos = 4; pos + 8 <= bytes.size() && int32At(bytes, pos) != 0; pos += 8) {
            if (int32At(bytes, pos) == FactorySearchIndex)
                entry = pos;
        }
        QVERIFY(entry > 0);
        setInt32(bytes, entry, 77); // a section this version does not know, as readers skip
        const QFileInfo database(VCadra::absoluteFilePath());
        VTest::writeFile(database.path(), database.fileName(), bytes);
        // Drops what the process holds of the old file, so that the next search opens the altered
        // one.
        VCadra::clearCaches();
        // Created just before the search, so that only reports from this point on are counted.
        VTest::CorruptionCounter counter;
        // The search that discovers the missing index answers nothing itself; only a later one
        // sees the rebuilt file.
        QVERIFY(VApplicationTrader::search(QStringLiteral("notes"), 2).isEmpty());
        QCOMPARE(counter.count(), 1);
        // The reader keeps its mapping until it learns of the new file.
        VCadra::clearCaches();
        QCOMPARE(describe(VApplicationTrader::search(QStringLiteral("notes"), 2)),
                 (QStringList{"sv-alpha.desktop Name exact", "sv-zeta.desktop Name exact"}));
        // Reading the file directly proves that the index is on disk.
        QFile rebuilt(VCadra::absoluteFilePath());
        QVERIFY(rebuilt.open(QIODevice::ReadOnly));
        QVERIFY(searchSection(rebuilt.readAll()) > 0);
    }

    // Last: the process then reads hand-damaged databases and never rebuilds them.
    void damagedIndexIsReportedOnceAndAnswersNothing_data()
    {
        QTest::addColumn<int>("field");  // qint32 of the section header to change, from its start
        QTest::addColumn<int>("record"); // or, when field is -1, the table (0..4) whose every record changes
        QTest::addColumn<int>("value"); // the header field's new value; for the token table, 1 points every token at every posting
        // Header fields: 3 common, then (count, offset) of applications, tokens, postings, suffixes, text.
        QTest::newRow("token count past the file") << 5 << 0 << 0x7FFFFFF;
        // This offset is 16 below 2 to the power of 31, so adding the size of even one token
        // record no longer fits a signed 32-bit number.
        QTest::newRow("token table offset past the file") << 6 << 0 << 0x7FFFFFF0;
        QTest::newRow("negative posting count") << 7 << 0 << -1;
        // The value 0 selects the change of text length: each token then claims 1000 bytes, while
        // the longest one stored has 255.
        QTest::newRow("tokens longer than a token can be") << -1 << 1 << 0;
        QTest::newRow("postings name applications past the table") << -1 << 2 << 0;
        QTest::newRow("suffixes name tokens past the table") << -1 << 3 << 0;
        // Each claim stays within the posting table when taken alone; it is the tokens together
        // that claim far more than the table holds.
        QTest::newRow("every token claims the whole posting table") << -1 << 1 << 1;
    }

    void damagedIndexIsReportedOnceAndAnswersNothing()
    {
        QFETCH(int, field);
        QFETCH(int, record);
        QFETCH(int, value);
        QByteArray bytes = m_database;
        const qint64 section = searchSection(bytes);
        QVERIFY(section > 0);
        if (field >= 0) {
            setInt32(bytes, section + 4 * field, value);
        } else {
            // For the token table, record 1, the offset is read at section + 24 and the count at
            // section + 20. The offset counts from the start of the file, not of the section.
            const qint64 table = int32At(bytes, section + 4 * (4 + 2 * record));
            const qint32 count = int32At(bytes, section + 4 * (3 + 2 * record));
            QVERIFY(count > 0);
            // A token record is four 32-bit numbers. The other tables the rows change, postings
            // and suffixes, hold one number per record.
            const int size = record == 1 ? 16 : 4;
            const qint32 postings = int32At(bytes, section + 4 * (3 + 2 * 2));
            for (qint32 i = 0; i < count; ++i) {
                if (record == 1 && value == 1) {
                    setInt32(bytes, table + i * size + 8, 0); // the first posting
                    setInt32(bytes, table + i * size + 12, postings); // and all of them
                } else if (record == 1) {
                    setInt32(bytes, table + i * size + 4, 1000); // the text length
                } else {
                    setInt32(bytes, table + i * size, 0x7FFFFF00); // above the application or token count
                }
            }
        }
        const QString path = VTest::cacheHome() + QLatin1String("/damaged-search");
        // The damaged copy gets a file of its own, so the regular database is not overwritten.
        VTest::writeFile(VTest::cacheHome(), QStringLiteral("damaged-search"), bytes);

        // As the builder, which reports damage but does not replace the hand-made file.
        QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
        // The variable must name the damaged copy before the caches are cleared, so that the
        // database opened next is that one.
        qputenv("VYNCADRA", QFile::encodeName(path));
        VCadra::clearCaches();
        VTest::CorruptionCounter counter;
        // Prefixes and substrings of several tokens each.
        const VApplicationMatch::List first = VApplicationTrader::search(QStringLiteral("ter"));
        // A second search with other words checks that the damage is remembered: it must find
        // nothing either and add no report to the count.
        const VApplicationMatch::List second = VApplicationTrader::search(QStringLiteral("notes ulat"));
        QVERIFY(first.isEmpty());
        QVERIFY(second.isEmpty());
        QCOMPARE(counter.count(), 1);
        // The other sections still answer.
        QVERIFY(VService::serviceByStorageId(QStringLiteral("sv-terminal.desktop")));
    }

private:
    // The database the fixture gave, before any damage.
    QByteArray m_database;
};

QTEST_GUILESS_MAIN(ApplicationSearchTest)
#include "tst_vapplicationsearch.moc"
