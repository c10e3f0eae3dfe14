// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME type entries: which files give entries, scheme handlers, the stored section and verified lookups.
#include "vtestenvironment.h"

#include "vbuildmimetypefactory_p.h"
#include "vcadradict.h"
#include "vcorruptioncounter.h"
#include "vmimetypefactory.h"
#include "vtestbuilddb.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QTest>

// Covers both sides of the MIME type section. Build-side tests create their own BuildingCadra and
// VBuildMimeTypeFactory and look at entries in memory. Query-side tests go through VCadra::self(),
// which reads the database that initTestCase() writes once. They share that open database, so a
// test that opens another must open this one again before it ends.
class tst_VMimeTypeFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void entryFromFile_data();
    void entryFromFile();
    void schemeHandlerEntry();
    void namesDuringBuild();
    void offerPositionLookup_data();
    void offerPositionLookup();
    void lookupRejectsForeignKey();
    void storedEntries();
    void sectionEndsWithExtraWord();
    void damagedRecord();
    void reusedEntryLosesOldPosition();
    void resourceDirs();

private:
    QString m_dbPath;
};

void tst_VMimeTypeFactory::initTestCase()
{
    m_dbPath = VTest::cacheHome() + QLatin1String("/mime.db");
    VTest::BuildingCadra builder;
    VBuildMimeTypeFactory *factory = new VBuildMimeTypeFactory(&builder);
    for (const char *file : {"text/plain.xml", "text/x-csrc.xml", "image/png.xml"}) {
        VMimeTypeFactory::MimeTypeEntry::Ptr entry(factory->createEntry(QLatin1String(file)));
        QVERIFY(entry);
        // The second pointer is made from the raw one, so both share the object. This works
        // because the reference count lives inside it; a pointer with a count of its own would
        // delete the object twice.
        factory->addEntry(VCadraEntry::Ptr(entry.data()));
    }
    // Positions as the offer collection would store them; image/png has no offers.
    factory->mimeEntryByName(QStringLiteral("text/plain"))->setServiceOffersOffset(0);
    // Positions are set after addEntry(), which resets them to -1, and before the database is
    // written. The numbers need not lead to real offer lists, since the tests compare them and
    // follow none.
    factory->mimeEntryByName(QStringLiteral("text/x-csrc"))->setServiceOffersOffset(32);
    // A scheme handler has no file, so this call both creates and registers its entry.
    factory->schemeHandlerEntry(QStringLiteral("x-scheme-handler/vtest"))->setServiceOffersOffset(64);
    QVERIFY(VTest::writeDatabase(&builder, m_dbPath));
    VTest::openDatabase(m_dbPath);
}

void tst_VMimeTypeFactory::entryFromFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name"); // empty: no entry

    QTest::newRow("a type file gives its type") << "text/plain.xml" << "text/plain";
    // Case is folded in the name, while entryPath() keeps the spelling of the file.
    QTest::newRow("the name is lower-cased") << "Application/X-VTest.xml" << "application/x-vtest";
    QTest::newRow("only the last dot ends the name") << "application/vnd.ms-excel.xml" << "application/vnd.ms-excel";
    QTest::newRow("package sources are not types") << "packages/freedesktop.org.xml" << QString();
    // The directory name is compared as written, before any lower-casing, so Packages counts as a
    // media type and yields packages/x.
    QTest::newRow("only a directory named exactly packages is skipped") << "Packages/x.xml" << "packages/x";
    QTest::newRow("a file outside a media type directory is not a type") << "types.xml" << QString();
    QTest::newRow("a file without an extension is not a type") << "text/README" << QString();
}

void tst_VMimeTypeFactory::entryFromFile()
{
    QFETCH(QString, file);
    QFETCH(QString, name);

    VTest::BuildingCadra builder;
    VBuildMimeTypeFactory *factory = new VBuildMimeTypeFactory(&builder);
    const VMimeTypeFactory::MimeTypeEntry::Ptr entry(factory->createEntry(file));
    if (name.isEmpty()) {
        QVERIFY(!entry);
        return;
    }
    QVERIFY(entry);
    QCOMPARE(entry->name(), name);
    QCOMPARE(entry->storageId(), name);
    QCOMPARE(entry->entryPath(), file);
    // -1 stands for no offer list. 0 could not, because it is a position a list can have.
    QCOMPARE(entry->serviceOffersOffset(), -1);
    QCOMPARE(entry->cadraType(), TypeMimeTypeEntry);
    QVERIFY(entry->isType(TypeEntry));
    QVERIFY(!entry->isType(TypeServiceType));
    QVERIFY(!entry->property(QStringLiteral("Name")).isValid());
    QVERIFY(entry->propertyNames().isEmpty());
}

void tst_VMimeTypeFactory::schemeHandlerEntry()
{
    VTest::BuildingCadra builder;
    VBuildMimeTypeFactory *factory = new VBuildMimeTypeFactory(&builder);
    const QString handler = QStringLiteral("x-scheme-handler/irc");
    QVERIFY(!factory->mimeEntryByName(handler));

    const VMimeTypeFactory::MimeTypeEntry::Ptr first = factory->schemeHandlerEntry(handler);
    QVERIFY(first);
    QCOMPARE(first->name(), handler);
    // Without a file behind the entry, its name takes the place of the path.
    QCOMPARE(first->entryPath(), handler);
    QCOMPARE(factory->mimeEntryByName(handler), first);

    // Asking again gives the same entry, still stored once.
    QCOMPARE(factory->schemeHandlerEntry(handler), first);
    QCOMPARE(factory->mimeTypeNames(), QStringList{handler});

    // A name in another case is a new entry that replaces the first under the same storage id.
    const VMimeTypeFactory::MimeTypeEntry::Ptr upper = factory->schemeHandlerEntry(QStringLiteral("x-scheme-handler/IRC"));
    // IRC does not find the entry made for irc, so a new one is created, and its lower-cased name
    // takes over the key. first still holds the old object, so the two addresses are certain to
    // differ.
    QVERIFY(upper != first);
    QCOMPARE(upper->name(), handler);
    QCOMPARE(factory->mimeEntryByName(handler), upper);
    QCOMPARE(factory->mimeTypeNames(), QStringList{handler});
}

void tst_VMimeTypeFactory::namesDuringBuild()
{
    VTest::BuildingCadra builder;
    VBuildMimeTypeFactory *factory = new VBuildMimeTypeFactory(&builder);
    // text/plain.xml comes twice on purpose: the name must still be listed once.
    for (const char *file : {"text/plain.xml", "image/png.xml", "text/plain.xml"})
        factory->addEntry(VCadraEntry::Ptr(factory->createEntry(QLatin1String(file))));
    QStringList names = factory->mimeTypeNames();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QStringList{"image/png", "text/plain"}));
    QVERIFY(factory->mimeEntryByName(QStringLiteral("TEXT/PLAIN")));
}

void tst_VMimeTypeFactory::offerPositionLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("position");

    QTest::newRow("a stored type gives its position") << "text/x-csrc" << 32;
    // A caller has to test for a negative result; treating 0 as missing would lose the offers of
    // text/plain.
    QTest::newRow("position 0 is a real position") << "text/plain" << 0;
    QTest::newRow("the lookup ignores case") << "Text/Plain" << 0;
    // The type is stored, yet the answer equals that for an unknown type.
    QTest::newRow("a type without offers gives -1") << "image/png" << -1;
    QTest::newRow("a scheme handler is stored like a type") << "x-scheme-handler/vtest" << 64;
    QTest::newRow("an unknown type gives -1") << "application/x-unknown-to-the-db" << -1;
}

void tst_VMimeTypeFactory::offerPositionLookup()
{
    QFETCH(QString, name);
    QFETCH(int, position);

    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    QCOMPARE(factory->serviceOffersOffset(name), position);
    // The query side keeps no build table.
    QVERIFY(!factory->mimeEntryByName(name));
}

// entryOffset() can return the record of another name that falls on the same dictionary slot.
// serviceOffersOffset() has to compare the name in the record and turn such a hit into -1.
void tst_VMimeTypeFactory::lookupRejectsForeignKey()
{
    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    QString foreign;
    // Tries numbered names that were not stored until one hits a used slot.
    for (int i = 0; i < 100000 && foreign.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("application/x-foreign%1").arg(i);
        if (factory->entryOffset(candidate) > 0)
            foreign = candidate;
    }
    // Without a colliding name the check below would prove nothing.
    QVERIFY2(!foreign.isEmpty(), "no colliding name found");
    QCOMPARE(factory->serviceOffersOffset(foreign), -1);
}

void tst_VMimeTypeFactory::storedEntries()
{
    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    QStringList names = factory->mimeTypeNames();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QStringList{"image/png", "text/plain", "text/x-csrc", "x-scheme-handler/vtest"}));

    const int offset = factory->entryOffset(QStringLiteral("text/x-csrc"));
    QVERIFY(offset > 0);
    // Given an offset, createEntry() reads a stored record; given a file name, as in
    // initTestCase(), it makes a new entry.
    const VMimeTypeFactory::MimeTypeEntry::Ptr entry(factory->createEntry(offset));
    QVERIFY(entry);
    QCOMPARE(entry->offset(), offset);
    QCOMPARE(entry->name(), QStringLiteral("text/x-csrc"));
    QCOMPARE(entry->entryPath(), QStringLiteral("text/x-csrc.xml"));
    QCOMPARE(entry->serviceOffersOffset(), 32);
}

void tst_VMimeTypeFactory::sectionEndsWithExtraWord()
{
    // With only the MIME section in the file, the section's last bytes are the main dictionary
    // followed by the extra word 0, and the file ends there.
    const QString path = VTest::cacheHome() + QLatin1String("/single.db");
    {
        VTest::BuildingCadra builder;
        VBuildMimeTypeFactory *factory = new VBuildMimeTypeFactory(&builder);
        factory->addEntry(VCadraEntry::Ptr(factory->createEntry(QStringLiteral("text/plain.xml"))));
        QVERIFY(VTest::writeDatabase(&builder, path));
    }
    const QByteArray bytes = VTest::readAll(path);
    const int section = VTest::sectionOffset(bytes, FactoryMimeType);
    QVERIFY(section > 0);
    // The section starts with the position of its main dictionary, counted from the start of the
    // file.
    const int dictOffset = VTest::int32At(bytes, section);
    // A single key: size 17, its position list, then 17 slots and no duplicate lists.
    const quint32 tableSize = quint32(VTest::int32At(bytes, dictOffset));
    const int positions = VTest::int32At(bytes, dictOffset + 4);
    QCOMPARE(tableSize, 17u);
    // Two words of 4 bytes, the position list, then the slots. With 3 positions, for example, that
    // is 8 + 12 + 4 * 17 = 88 bytes after dictOffset.
    const int dictEnd = dictOffset + 8 + 4 * positions + 4 * int(tableSize);
    QCOMPARE(bytes.size(), dictEnd + 4);
    QCOMPARE(VTest::int32At(bytes, dictEnd), 0);
}

void tst_VMimeTypeFactory::damagedRecord()
{
    const QString path = VTest::cacheHome() + QLatin1String("/damaged.db");
    // The damage goes into a copy, because other tests read the original. Both have the same
    // layout, so an offset found in one is valid in the other.
    QVERIFY(QFile::copy(m_dbPath, path));
    QByteArray bytes = VTest::readAll(path);
    VCadraPrivate *db = VTest::openDatabase(m_dbPath);
    const int offset = db->mimeTypeFactory()->entryOffset(QStringLiteral("text/plain"));
    QVERIFY(offset > 0);

    // Record: kind, path, then the name; an odd byte count is not UTF-16.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_2);
    in.device()->seek(offset);
    qint32 kind = 0;
    QString entryPath;
    in >> kind >> entryPath;
    // After kind and path the stream stands at the name's length, which QDataStream stores in
    // bytes. UTF-16 takes two bytes per unit, so 3 cannot be a valid length.
    VTest::setInt32At(bytes, int(in.device()->pos()), 3);
    VTest::writeAll(path, bytes);

    db = VTest::openDatabase(path);
    {
        // This counter ends with the block, so the report for the damaged name is not mixed with
        // the one provoked below.
        VTest::CorruptionCounter counter;
        QCOMPARE(db->mimeTypeFactory()->serviceOffersOffset(QStringLiteral("text/plain")), -1);
        // Other records are unaffected.
        QCOMPARE(db->mimeTypeFactory()->serviceOffersOffset(QStringLiteral("text/x-csrc")), 32);
        QCOMPARE(counter.count(), 1);
    }
    // An offset that is not one of the section's records: the section header.
    VTest::CorruptionCounter counter;
    // Lying inside the file is not enough for an offset: a position that is no record gives null
    // and one report.
    QVERIFY(!db->mimeTypeFactory()->createEntry(VTest::sectionOffset(bytes, FactoryMimeType)));
    QCOMPARE(counter.count(), 1);
    // The tests that follow read through VCadra::self() and need the intact database back.
    VTest::openDatabase(m_dbPath);
}

void tst_VMimeTypeFactory::reusedEntryLosesOldPosition()
{
    // An incremental build adds the stored record again; its old offer position must not stay.
    VMimeTypeFactory *reader = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    const VMimeTypeFactory::MimeTypeEntry::Ptr stored(
        reader->createEntry(reader->entryOffset(QStringLiteral("text/x-csrc"))));
    QVERIFY(stored);
    QCOMPARE(stored->serviceOffersOffset(), 32);
    VTest::BuildingCadra builder;
    VBuildMimeTypeFactory *factory = new VBuildMimeTypeFactory(&builder);
    // The stored object itself goes into the new build. Its 32 refers to the offer lists of the
    // old file, so addEntry() resets it to -1 until a new position is set.
    factory->addEntry(VCadraEntry::Ptr(stored.data()));
    QCOMPARE(stored->serviceOffersOffset(), -1);
    QCOMPARE(factory->mimeEntryByName(QStringLiteral("text/x-csrc")), stored);
}

void tst_VMimeTypeFactory::resourceDirs()
{
    const QStringList dirs = VMimeTypeFactory::resourceDirs();
    QVERIFY(!dirs.isEmpty());
    // The user's own directory comes first. constFirst() needs a list that is not empty, hence the
    // check before it.
    QCOMPARE(dirs.constFirst(), VTest::dataHome() + QLatin1String("/mime"));
    for (const QString &dir : dirs)
        QVERIFY(dir.endsWith(QLatin1String("/mime")));
}

QTEST_GUILESS_MAIN(tst_VMimeTypeFactory)
#include "tst_vmimetypefactory.moc"
