// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database container: round trip, factory table, sections, entry bounds and damaged files.
#include "vtestenvironment.h"

#include "cadratestutil.h"
#include "vmessagecapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace CadraTest;

namespace
{
// names("app", 3) gives app0, app1 and app2; a count of zero gives an empty list, which makes an
// empty section.
QStringList names(const QString &prefix, int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << prefix + QString::number(i);
    return list;
}

// Sorted, so that a comparison does not depend on the order in which the factory lists its
// entries. The expected list must be sorted the same way: plain string order puts app10 before
// app2.
QStringList entryNames(const VCadraEntry::List &entries)
{
    QStringList list;
    for (const VCadraEntry::Ptr &e : entries)
        list << e->name();
    list.sort();
    return list;
}

// The result reads whatever database the access object uses, so the tests call useDatabase()
// before they open a factory. Callers must not delete it.
NamedFactory *openFactory(VCadraFactoryId id)
{
    return new NamedFactory(id, VCadra::self()); // owned by the access object
}

// Where the fields of a written file are, read back with a plain stream.
struct Layout {
    // Pairs of factory id and section position, in file order. The list of sections runs parallel
    // to it: sections.at(i) is the section table.at(i) points to.
    QList<QPair<qint32, qint32>> table;
    // Position of the first byte after the table's terminator, which is the length field of the
    // header's first string.
    int headerStart = 0;
    // The first three integers stand at start, start + 4 and start + 8. The count stands at
    // entriesEnd, after the entry records, and the offset list follows it. The tests use these
    // distances to find the field they overwrite.
    struct SectionFields {
        int start = 0;
        qint32 dictOffset = 0;
        qint32 entriesStart = 0;
        qint32 entriesEnd = 0;
        qint32 count = 0;
        QList<qint32> offsets;
    };
    QList<SectionFields> sections;

    // Meant for bytes as the writer left them: nothing is checked here, so tests that damage a
    // file take its layout first and change the bytes afterwards.
    explicit Layout(const QByteArray &bytes)
    {
        QDataStream in(bytes);
        in.setVersion(VCadraFormat::StreamVersion);
        qint32 version = 0;
        in >> version;
        // The table stores no length. An id of 0 ends it and has no offset after it, so the id has
        // to be read and tested before the offset is. A read past the end also yields 0, which
        // stops the loop.
        while (true) {
            qint32 id = 0, offset = 0;
            in >> id;
            if (id == 0)
                break;
            in >> offset;
            table.append(qMakePair(id, offset));
        }
        headerStart = int(in.device()->pos());
        for (const auto &pair : qAsConst(table)) {
            SectionFields s;
            s.start = pair.second;
            in.device()->seek(s.start);
            in >> s.dictOffset >> s.entriesStart >> s.entriesEnd;
            // The records between the section header and entriesEnd vary in length and are
            // skipped; their positions come from the list behind the count.
            in.device()->seek(s.entriesEnd);
            in >> s.count;
            // The cap keeps a wrong count from running through up to two thousand million reads.
            // The largest section written in these tests has 8193 entries, far below it.
            for (int i = 0; i < s.count && i < 100000; ++i) {
                qint32 o = 0;
                in >> o;
                s.offsets << o;
            }
            sections << s;
        }
    }
};

// Overwrites four bytes in place, high byte first as QDataStream writes by default: 306 becomes 00
// 00 01 32. The length of the file stays the same, so the positions in a Layout taken earlier
// remain valid.
void putInt(QByteArray &bytes, int pos, qint32 value)
{
    QByteArray b;
    QDataStream(&b, QIODevice::WriteOnly) << value;
    bytes.replace(pos, 4, b);
}
// For fields read back as unsigned, such as string lengths and list counts. The cast keeps the bit
// pattern.
void putUInt(QByteArray &bytes, int pos, quint32 value)
{
    putInt(bytes, pos, qint32(value));
}

// A damage done to the bytes of a written file, at places found in its layout.
using Change = std::function<void(QByteArray &bytes, const Layout &layout)>;
} // namespace

// Lets QTest::addColumn and QFETCH carry a Change in a data table. The macro has to stand at
// global scope, hence outside the anonymous namespace.
Q_DECLARE_METATYPE(Change)

class VCadraFileTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Counts through the whole run, so no two tests, and no two rows of one test, share a file
    // name.
    int m_serial = 0;

    QString newPath() { return m_dir.filePath(QStringLiteral("db%1").arg(++m_serial)); }

    // The order matters: factoryTableIsWrittenInCreationOrder() expects the ids 2, 6, 3, 1, 100 in
    // just this sequence. Two of the sections are empty, so a round trip covers these as well.
    QList<Section> fiveSections() const
    {
        return {{FactoryServiceType, {QStringLiteral("Application"), QStringLiteral("Plugin")}},
                {FactoryMimeType, {QStringLiteral("text/plain")}},
                {FactoryServiceGroup, {}},
                {FactoryService, {QStringLiteral("vyedit"), QStringLiteral("vyread"), QStringLiteral("vyfiles")}},
                {FactoryCTime, {}}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, which could not write their files
        // without the directory.
        QVERIFY(m_dir.isValid());
        // These files are written by hand; a rebuild would replace them with the builder's.
        VCadraPrivate::get(VCadra::self())->rebuildOnCorruption = false;
    }

    void factoryTableIsWrittenInCreationOrder()
    {
        const QString path = newPath();
        QList<int> offsets;
        QVERIFY(writeDatabase(path, fiveSections(), defaultHeader(), &offsets));
        const Layout layout(readAll(path));
        QCOMPARE(layout.table.size(), 5);
        // Deliberately not in numeric order, so a table sorted by id would fail the comparison.
        const QList<qint32> expectedIds{2, 6, 3, 1, 100};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(layout.table.at(i).first, expectedIds.at(i));
            QVERIFY(layout.table.at(i).second != 0);
            // The second pass wrote the positions where each section's header really starts.
            QCOMPARE(layout.table.at(i).second, offsets.at(i));
        }
        // Four bytes of version, five pairs of eight bytes and the four-byte terminator: the
        // header starts at 48.
        QCOMPARE(layout.headerStart, 4 + 5 * 8 + 4);
        // Version 305 is 0x131, stored high byte first. The length has to be given because the
        // literal begins with zero bytes and would otherwise count as empty.
        QCOMPARE(readAll(path).left(4), QByteArray("\x00\x00\x01\x31", 4));
    }

    // Writes five sections, then opens one factory for each and compares what listing and lookup
    // by name return with what was put in.
    void sectionsRoundTrip()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, fiveSections()));
        useDatabase(path);
        for (const Section &section : fiveSections()) {
            NamedFactory *factory = openFactory(section.id);
            QVERIFY(factory->stream());
            QStringList expected = section.names;
            expected.sort();
            QCOMPARE(entryNames(factory->allEntries()), expected);
            QCOMPARE(factory->isEmpty(), section.names.isEmpty());
            for (const QString &name : section.names) {
                VCadraEntry::Ptr e = factory->find(name);
                QVERIFY2(e, qPrintable(name));
                QCOMPARE(e->entryPath(), name + QLatin1String(".desktop"));
                QVERIFY(e->isType(TypeService));
                // A service also counts as the general entry type, but not as another concrete
                // type such as a service group.
                QVERIFY(e->isType(TypeEntry));
                QVERIFY(!e->isType(TypeServiceGroup));
            }
            // Asked of the two empty sections too, where the lookup meets a dictionary without
            // slots.
            QVERIFY(!factory->find(QStringLiteral("unknown")));
        }
        // A section that is not in the table: a warning, and a factory that finds nothing.
        QTest::ignoreMessage(QtWarningMsg, "Error, VCadraFactory (id = 7 ) not found!");
        // The constructor already looks for the section, so the warning has to be announced before
        // this line.
        NamedFactory *missing = openFactory(VCadraFactoryId(7));
        QVERIFY(!missing->stream());
        QVERIFY(missing->allEntries().isEmpty());
        // Announced only after allEntries(), because the lookup is what gives this message. An
        // announced message that never arrives fails the test, so the warning itself is checked
        // too.
        QTest::ignoreMessage(QtWarningMsg, "No vcadra database available! Tried running vbuildcadra5 ?");
        QVERIFY(!missing->find(QStringLiteral("vyedit")));
    }

    // Saves through the builder directly instead of writeDatabase(), because the test needs the
    // entry objects afterwards: saving stores each record's position in them.
    void offsetsMatchRecordPositions()
    {
        const QString path = newPath();
        TestBuilder builder;
        auto *factory = new NamedFactory(FactoryService, &builder);
        // These shared pointers keep the entries at hand so that their offsets can be read once
        // the save is done.
        QList<VCadraEntry::Ptr> entries;
        for (const QString &n : names(QStringLiteral("app"), 20)) {
            entries << VCadraEntry::Ptr(new NamedEntry(n, n));
            factory->addEntry(entries.last());
        }
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out.setVersion(VCadraFormat::StreamVersion);
        QVERIFY(VCadraPrivate::saveCadra(out, *builder.factories(), defaultHeader()));
        // QSaveFile puts the content at the target path only on commit; reading the path before
        // that would find no file.
        QVERIFY(file.commit());
        const QByteArray bytes = readAll(path);
        const Layout layout(bytes);
        QCOMPARE(layout.sections.at(0).count, 20);
        QList<qint32> saved;
        for (const VCadraEntry::Ptr &e : qAsConst(entries)) {
            // Position 0 holds the file version, so an offset of 0 can never be a real record and
            // would mean that saving did not set it.
            QVERIFY(e->offset() > 0);
            saved << e->offset();
            // Each offset is the position of the record's kind field.
            QDataStream in(bytes);
            in.device()->seek(e->offset());
            qint32 kind = 0;
            in >> kind;
            QCOMPARE(kind, qint32(TypeService));
        }
        QList<qint32> listed = layout.sections.at(0).offsets;
        // The list is in record order: ascending positions.
        QVERIFY(std::is_sorted(listed.cbegin(), listed.cend()));
        // The entries were collected in the order they were added, which need not be the order of
        // their records, so the offsets are sorted before the two lists are compared.
        std::sort(saved.begin(), saved.end());
        QCOMPARE(listed, saved);
        // The first record follows the section header with no gap.
        QCOMPARE(layout.sections.at(0).entriesStart, layout.sections.at(0).start + VCadraFormat::SectionHeaderSize);
    }

    void emptySectionLayout()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryServiceGroup, {}}}));
        const QByteArray bytes = readAll(path);
        const Layout layout(bytes);
        const Layout::SectionFields &s = layout.sections.at(0);
        QCOMPARE(s.entriesStart, s.entriesEnd);
        QCOMPARE(s.count, 0);
        // With no records the count comes directly after the section header, and with no offsets
        // behind it the dictionary starts four bytes further on.
        QCOMPARE(s.dictOffset, s.entriesEnd + 4);
        // The empty dictionary closes the file: size 0 and an empty position list.
        QCOMPARE(bytes.size(), s.dictOffset + 8);
    }

    // Two entries share the name vyedit but differ in path. The later one must replace the earlier
    // one both in the dictionary and in the entry list, or a listing would still show the global
    // file.
    void lastAddedEntryWins()
    {
        const QString path = newPath();
        TestBuilder builder;
        auto *factory = new NamedFactory(FactoryService, &builder);
        factory->addEntry(VCadraEntry::Ptr(new NamedEntry(QStringLiteral("global/vyedit.desktop"), QStringLiteral("vyedit"))));
        factory->addEntry(VCadraEntry::Ptr(new NamedEntry(QStringLiteral("local/vyedit.desktop"), QStringLiteral("vyedit"))));
        // The replacement happens when the entry is added, so the dictionary holds one key even
        // before anything is saved.
        QCOMPARE(factory->cadraDict()->count(), 1u);
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out.setVersion(VCadraFormat::StreamVersion);
        QVERIFY(VCadraPrivate::saveCadra(out, *builder.factories(), defaultHeader()));
        QVERIFY(file.commit());
        QCOMPARE(Layout(readAll(path)).sections.at(0).count, 1);
        useDatabase(path);
        NamedFactory *reader = openFactory(FactoryService);
        const VCadraEntry::List all = reader->allEntries();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first()->entryPath(), QStringLiteral("local/vyedit.desktop"));
        QCOMPARE(reader->find(QStringLiteral("vyedit"))->entryPath(), QStringLiteral("local/vyedit.desktop"));
    }

    // A factory opened on a file must ignore the calls meant for building, and one made for a
    // builder must not read.
    void buildModeAndReadModeDoNotMix()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, {QStringLiteral("vyedit")}}}));
        useDatabase(path);
        NamedFactory *reader = openFactory(FactoryService);
        reader->addEntry(VCadraEntry::Ptr(new NamedEntry(QStringLiteral("x"), QStringLiteral("x"))));
        reader->removeEntry(QStringLiteral("vyedit"));
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QDataStream out(&sink);
        reader->save(out);
        // Saving a reading factory writes no byte at all, not even an empty section header.
        QCOMPARE(sink.size(), qint64(0));
        // The entry is still found, so removeEntry() had no effect on the reading side.
        QVERIFY(reader->find(QStringLiteral("vyedit")));
        TestBuilder builder;
        auto *writer = new NamedFactory(FactoryService, &builder);
        QVERIFY(!writer->stream());
        QVERIFY(writer->allEntries().isEmpty());
    }

    // Tells two cases apart: an entry with no data at all is a separator, while one that has data
    // but no name is merely invalid.
    void entryWithoutData()
    {
        VCadraEntry empty;
        QVERIFY(empty.isSeparator());
        QVERIFY(!empty.isValid());
        QCOMPARE(empty.offset(), 0);
        QVERIFY(empty.name().isEmpty());
        QVERIFY(!empty.property(QStringLiteral("Name")).isValid());
        NamedEntry named(QStringLiteral("p"), QString());
        QVERIFY(!named.isValid()); // no name
        QVERIFY(!named.isSeparator());
        QCOMPARE(named.storageId(), QString());
    }

    // The suffix is the filter without its leading star: "*.desktop" gives ".desktop".
    void resourceSpecTakesTheSuffixFromTheFilter()
    {
        const VCadraResourceSpec spec("services", QStringLiteral("vservices5"), QStringLiteral("*.desktop"));
        QCOMPARE(spec.resourceName, QByteArray("services"));
        QCOMPARE(spec.subdirectory, QStringLiteral("vservices5"));
        QCOMPARE(spec.suffix, QStringLiteral(".desktop"));
    }

    // One directory for each data location, in the same order. Whether the subdirectory exists
    // plays no part: a missing one is listed as well.
    void allDirectoriesListsEveryDataDirectory()
    {
        const QStringList dirs = VCadraFactory::allDirectories(QStringLiteral("vservices5"));
        const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        QCOMPARE(dirs.size(), data.size());
        for (int i = 0; i < dirs.size(); ++i)
            QCOMPARE(dirs.at(i), data.at(i) + QLatin1String("/vservices5"));
    }

    void headerRoundTrip()
    {
        const QString path = newPath();
        VCadraGlobalHeader header = defaultHeader();
        header.prefixes = QStringLiteral("/a:/b");
        header.timestamp = 1234567890123;
        header.language = QStringLiteral("de-DE");
        // Above the largest signed 32-bit value, so a signature that passed through a signed type
        // and changed on the way would show up.
        header.updateSignature = 0xDEADBEEF;
        header.dirStamps = {{QStringLiteral("/a/applications"), 11}, {QStringLiteral("/a/mime"), 22}};
        header.fileStamps = {{QStringLiteral("/c/mimeapps.list"), 33}};
        QVERIFY(writeDatabase(path, {{FactoryService, {QStringLiteral("vyedit")}}}, header));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        // Has to come first: it opens the database, and the stream used on the next line depends
        // on that.
        QVERIFY(d->checkDatabase(VCadraPrivate::NotFoundIgnore));
        const qint64 before = d->stream()->device()->pos();
        const VCadraGlobalHeader first = d->readCadraHeader();
        // Reading the header must put the stream back where it was, so that a read in the middle
        // of other work does not disturb it. The second read then shows that the header can be
        // read again with the same result.
        QCOMPARE(d->stream()->device()->pos(), before);
        const VCadraGlobalHeader second = d->readCadraHeader();
        for (const VCadraGlobalHeader &h : {first, second}) {
            QCOMPARE(h.prefixes, header.prefixes);
            QCOMPARE(h.timestamp, header.timestamp);
            QCOMPARE(h.language, header.language);
            QCOMPARE(h.updateSignature, header.updateSignature);
            QCOMPARE(h.dirStamps, header.dirStamps);
            QCOMPARE(h.fileStamps, header.fileStamps);
        }
        QCOMPARE(VCadra::self()->language(), QStringLiteral("de-DE"));
        // The header keeps milliseconds, while timeStamp() gives whole seconds: 1234567890123
        // becomes 1234567890, with the 123 milliseconds dropped.
        QCOMPARE(VCadra::self()->timeStamp(), 1234567890u);
        QCOMPARE(VCadra::self()->updateSignature(), 0xDEADBEEFu);
        QCOMPARE(VCadra::self()->allResourceDirs(), header.dirStamps.keys());
    }

    void emptyStampListsRoundTrip()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, {}}}));
        const QByteArray bytes = readAll(path);
        // Header: prefixes, timestamp, language, signature, then two empty lists with no stamps.
        QDataStream in(bytes);
        // Version, one table pair and the terminator: with a single factory the header starts at
        // 16.
        in.device()->seek(4 + 8 + 4);
        QString prefixes, language;
        qint64 timestamp;
        quint32 signature, dirCount, fileCount;
        in >> prefixes >> timestamp >> language >> signature >> dirCount >> fileCount;
        QCOMPARE(dirCount, 0u);
        QCOMPARE(fileCount, 0u);
        qint32 dictOffset;
        in >> dictOffset; // the first section follows at once
        // Reading dictOffset moved the position four bytes into the section, hence the
        // subtraction. Equality means that nothing lies between the header and the first section.
        QCOMPARE(int(in.device()->pos()) - 4, Layout(bytes).table.at(0).second);
    }

    // "stored" entries are really written, "announced" is the count then put in the file, and
    // "expected" is how many a listing must return. The first two rows show that nothing changes
    // between 8192 and 8193.
    void entryCountBound_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("expected");
        QTest::newRow("8192 entries load") << 8192 << 8192 << 8192;
        QTest::newRow("8193 entries load") << 8193 << 8193 << 8193;
        // 1 << 29 offsets of four bytes make 2147483648 bytes, one more than a signed 32-bit
        // integer can hold, so the row also covers a size check that multiplies in 32 bits.
        QTest::newRow("more entries than the file can hold are corrupt") << 8193 << (1 << 29) << 0;
    }
    void entryCountBound()
    {
        QFETCH(int, stored);
        QFETCH(int, announced);
        QFETCH(int, expected);
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, names(QStringLiteral("s"), stored)}}));
        QByteArray bytes = readAll(path);
        const Layout layout(bytes);
        putInt(bytes, layout.sections.at(0).entriesEnd, announced);
        QVERIFY(writeBytes(path, bytes));
        useDatabase(path);
        CorruptionCounter counter;
        QCOMPARE(openFactory(FactoryService)->allEntries().size(), expected);
        // Where all announced entries load, no report may come; in the last row 0 differs from the
        // announced count and one report is due.
        QCOMPARE(counter.count(), expected == announced ? 0 : 1);
    }

    // Each row changes one thing in a small valid file. No row may crash or read out of
    // bounds; damaged data is reported exactly once and yields empty results.
    void damagedFiles_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("corruption"); // reports expected
        QTest::addColumn<int>("entries");    // entries of the service section; -1: any
        QTest::addColumn<bool>("lookups");   // do lookups by name still succeed?
        // Changes the integer at a fixed position, for the version and the factory table, whose
        // places do not depend on the content.
        const auto at = [](int pos, qint32 value) {
            return Change([pos, value](QByteArray &b, const Layout &) { putInt(b, pos, value); });
        };
        // A field of the service section, the second one written.
        const auto service = [](std::function<int(const Layout::SectionFields &)> field, qint32 value) {
            return Change([field, value](QByteArray &b, const Layout &l) { putInt(b, field(l.sections.at(1)), value); });
        };
        using S = const Layout::SectionFields &;
        // An older version makes the database unavailable without a corruption report; the next
        // row shows that a newer one is read as usual.
        QTest::newRow("version 304 is refused") << at(0, 304) << false << 0 << 0 << false;
        QTest::newRow("version 306 is read") << at(0, 306) << true << 0 << 3 << true;
        // 4 + 8 + 4 is 16: past the version, the first pair and the second pair's id, so this is
        // the offset of the service section.
        QTest::newRow("a section offset past the end is corrupt")
            << Change([](QByteArray &b, const Layout &) { putInt(b, 4 + 8 + 4, b.size() + 100); }) << true << 1 << 0 << false;
        QTest::newRow("a negative section offset is corrupt") << at(4 + 8 + 4, -8) << true << 1 << 0 << false;
        // Position 12 is the id of the second pair. With 99 there, the table no longer names the
        // service factory.
        QTest::newRow("a section missing from a current file is corrupt") << at(4 + 8, 99) << true << 1 << 0 << false;
        // Listing goes through the entry list and does not need the dictionary, so the three
        // entries are still returned while lookups fail.
        QTest::newRow("a dictionary offset past the end is corrupt")
            << Change([](QByteArray &b, const Layout &l) { putInt(b, l.sections.at(1).start, b.size() + 1000); }) << true << 1
            << 3 << false;
        // The opposite case: lookups go through the dictionary, so they still succeed when the
        // entry list cannot be used.
        QTest::newRow("a negative entry count is corrupt") << service([](S s) { return s.entriesEnd; }, -1) << true << 1 << 0 << true;
        QTest::newRow("an entry count beyond the file is corrupt") << service([](S s) { return s.entriesEnd; }, 5000) << true << 1 << 0
                                                                   << true;
        QTest::newRow("an entry list offset past the end is corrupt")
            << Change([](QByteArray &b, const Layout &l) { putInt(b, l.sections.at(1).start + 8, b.size() + 4); }) << true << 1
            << 0 << true;
        QTest::newRow("entries starting inside the section header are corrupt") << service([](S s) { return s.start + 4; }, 8)
                                                                                << true << 1 << 3 << true;
        // entriesEnd + 4 is the first offset in the list. Only that entry is lost, the other two
        // are still listed, and the dictionary keeps its own offsets for lookups.
        QTest::newRow("an entry offset past the end is corrupt")
            << Change([](QByteArray &b, const Layout &l) { putInt(b, l.sections.at(1).entriesEnd + 4, b.size() + 50); }) << true
            << 1 << 2 << true;
        // The offset leads to a well-formed record, but one of the service type section. Lying
        // within the file is not enough: it has to lie among this section's own entries.
        QTest::newRow("an entry offset outside the section's entries is corrupt")
            << Change([](QByteArray &b, const Layout &l) { putInt(b, l.sections.at(1).entriesEnd + 4, l.sections.at(0).offsets.at(0)); })
            << true << 1 << 2 << true;
        // Here the record itself is changed, not a reference to it, so both listing and lookup
        // lose this one entry.
        QTest::newRow("an entry of another kind is corrupt") << service([](S s) { return s.offsets.at(0); }, TypeServiceType) << true
                                                             << 1 << 2 << false;
        QTest::newRow("an oversized path length is corrupt") << service([](S s) { return s.offsets.at(0) + 4; }, 0x7FFFFFF0) << true
                                                             << 1 << 2 << false;
        // A string is stored as its length in bytes followed by two bytes for each character, so a
        // length of 3 cannot be right.
        QTest::newRow("an odd path length is corrupt") << service([](S s) { return s.offsets.at(0) + 4; }, 3) << true << 1 << 2
                                                       << false;
        QTest::newRow("a dictionary size of 0x100000 is corrupt") << service([](S s) { return s.dictOffset; }, 0x100000) << true << 1
                                                                  << 3 << false;
        QTest::newRow("an empty dictionary for entries is corrupt") << service([](S s) { return s.dictOffset; }, 0) << true << 1 << 3
                                                                    << false;
        // One more than 1024, the number of positions at which the choice of hash positions stops.
        QTest::newRow("a dictionary with 1025 positions is corrupt") << service([](S s) { return s.dictOffset + 4; }, 1025) << true
                                                                     << 1 << 3 << false;
        // Reads past prefixes, timestamp, language and signature to reach the count of the
        // directory stamps. A damaged header leaves the sections alone, so entries and lookups
        // still work.
        QTest::newRow("an oversized header list is corrupt") << Change([](QByteArray &b, const Layout &l) {
            QDataStream in(b);
            in.device()->seek(l.headerStart);
            QString s;
            qint64 t;
            quint32 u;
            in >> s >> t >> s >> u;
            putUInt(b, int(in.device()->pos()), 0x10000000u);
        }) << true << 1 << 3 << true;
        QTest::newRow("an oversized header string is corrupt")
            << Change([](QByteArray &b, const Layout &l) { putUInt(b, l.headerStart, 0x7FFFFFF0u); }) << true << 1 << 3 << true;
        // Position 20 is the terminator after the two pairs. With 77 in its place the table seems
        // to run on into the header, but both real pairs come before it, so their sections are
        // still found.
        QTest::newRow("a factory table without terminator is corrupt") << at(4 + 2 * 8, 77) << true << 1 << 3 << true;
    }
    void damagedFiles()
    {
        QFETCH(Change, change);
        QFETCH(bool, available);
        QFETCH(int, corruption);
        QFETCH(int, entries);
        QFETCH(bool, lookups);
        const QString path = newPath();
        const QStringList services{QStringLiteral("vyedit"), QStringLiteral("vyread"), QStringLiteral("vyfiles")};
        VCadraGlobalHeader header = defaultHeader();
        // The stamp lies 100 seconds ahead, because writing the test's files changes the
        // directory's own modification time and the stamp must stay later than that.
        header.dirStamps = {{m_dir.path(), QDateTime::currentMSecsSinceEpoch() + 100000}};
        // The service section has to be the second one: the rows of the data table address it as
        // sections.at(1) and by its place in the factory table.
        QVERIFY(writeDatabase(path, {{FactoryServiceType, {QStringLiteral("Application")}}, {FactoryService, services}}, header));
        QByteArray bytes = readAll(path);
        // The layout is taken from the intact bytes before the change is made, so positions are
        // right whatever the change does.
        change(bytes, Layout(bytes));
        QVERIFY(writeBytes(path, bytes));

        useDatabase(path);
        // Set up before the first read, so that reports from opening the database, the header and
        // the sections are counted together.
        CorruptionCounter counter;
        QCOMPARE(VCadra::isAvailable(), available);
        // Exercise every read path: header, both sections, lookups.
        VCadra::self()->language();
        VCadra::self()->allResourceDirs();
        cadraPrivate()->needsRebuild();
        QStringList found;
        int listed = 0;
        if (available) {
            openFactory(FactoryServiceType)->allEntries();
            NamedFactory *factory = openFactory(FactoryService);
            listed = factory->allEntries().size();
            for (const QString &name : services) {
                if (factory->find(name))
                    found << name;
            }
        }
        if (entries >= 0)
            QCOMPARE(listed, entries);
        // Names are collected in the order they are asked for, so full success can be compared
        // directly. Otherwise one missing name is enough, as when only the first record is
        // damaged.
        if (lookups)
            QCOMPARE(found, services);
        else if (available)
            QVERIFY(found.size() < services.size());
        QCOMPARE(counter.count(), corruption);
    }

    // Cuts a valid file at each length from 0 to one byte short of the whole and runs the same
    // reads on it. Results may be incomplete, but never more than was written.
    void truncatedFiles()
    {
        const QString full = newPath();
        const QStringList services = names(QStringLiteral("app"), 6);
        VCadraGlobalHeader header = defaultHeader();
        header.dirStamps = {{m_dir.path(), QDateTime::currentMSecsSinceEpoch() + 100000}};
        header.fileStamps = {{full, QDateTime::currentMSecsSinceEpoch() + 100000}};
        QVERIFY(writeDatabase(full, {{FactoryServiceType, {QStringLiteral("Application")}}, {FactoryService, services}}, header));
        const QByteArray bytes = readAll(full);
        const VTest::MessageCapture quiet(VTest::MessageCapture::everything());
        // Counts the cuts that still give a full answer. Six names get a sparse table: 4 * 6 + 1
        // is 25, which moves up to 29 slots because 25 and 27 have small factors, so some slots at
        // the end can be empty.
        int complete = 0;
        for (int cut = 0; cut < bytes.size(); ++cut) {
            const QString path = newPath();
            QVERIFY(writeBytes(path, bytes.left(cut)));
            useDatabase(path);
            int listed = 0;
            int found = 0;
            // Very short files may not open at all; both numbers then stay 0 and the checks below
            // still apply.
            if (VCadra::isAvailable()) {
                VCadra::self()->language();
                cadraPrivate()->needsRebuild();
                openFactory(FactoryServiceType)->allEntries();
                NamedFactory *factory = openFactory(FactoryService);
                listed = factory->allEntries().size();
                for (const QString &name : services)
                    found += factory->find(name) ? 1 : 0;
            }
            QVERIFY(listed <= services.size());
            QVERIFY(found <= services.size());
            if (listed == services.size() && found == services.size())
                ++complete;
            // Without this the directory would gather one file for each byte of the full database.
            QFile::remove(path);
        }
        // Only a cut inside the trailing slots of the last dictionary still answers everything.
        QVERIFY(complete < 64);
    }
};

// No window system is needed, so a core application is enough. The moc include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(VCadraFileTest)
#include "tst_vcadrafile.moc"
