// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The string dictionary: hash positions, table layout, shared slots, removal and read-time bounds.
#include "vtestenvironment.h"

#include "cadratestutil.h"

#include <QBuffer>
#include <QtTest>

using namespace CadraTest;

namespace
{
// Entries saved into a buffer so that they have real offsets, then a dictionary over them.
struct DictFixture {
    // The stream keeps a pointer to the buffer, so the buffer is declared first and destroyed
    // last. Writing and reading go through this one pair.
    QBuffer buffer;
    QDataStream stream;
    // In order of addEntry calls, so a test that adds one entry per key can use the key's index
    // here.
    QList<VCadraEntry::Ptr> entries;
    int dictOffset = 0;

    // The four-byte version word moves the first entry to offset 4. That keeps 0 free to mean "not
    // found" in the lookups.
    DictFixture()
    {
        buffer.open(QIODevice::ReadWrite);
        stream.setDevice(&buffer);
        stream.setVersion(VCadraFormat::StreamVersion);
        stream << qint32(VCadraFormat::Version); // position 0 is never an entry
    }
    // Saves the entry at once, because a dictionary stores entry offsets and an entry gets its
    // offset by being saved. Call it for every entry that must be findable before saveAndRead.
    VCadraEntry::Ptr addEntry(const QString &name)
    {
        VCadraEntry::Ptr e(new NamedEntry(name, name));
        static_cast<NamedEntry *>(e.data())->priv()->save(stream);
        entries.append(e);
        return e;
    }
    // Saves dict at the end of the buffer and returns a reader over it.
    std::unique_ptr<VCadraDict> saveAndRead(VCadraDict &dict)
    {
        // Taken before the save, since writing moves the position. The reader works on the
        // fixture's own stream, so the fixture has to outlive it.
        dictOffset = int(buffer.pos());
        dict.save(stream);
        return std::unique_ptr<VCadraDict>(new VCadraDict(&stream, dictOffset));
    }
};

// A key different from key that lands in the same slot of a table of the given size.
QString collidingKey(const QString &key, const QList<qint32> &positions, quint32 size, bool sameSlot)
{
    // With sameSlot false the search is for a key that lands in a different slot. For key "a",
    // position 1 and 17 slots, the slot is 10: the search returns "r" for true (114 % 29 = 27, 27
    // % 17 = 10) and "b" for false (slot 11). A null string means that no single lowercase
    // substitution fits.
    const quint32 slot = VCadraDict::keyHash(key, positions) % size;
    // Changing one character at a time reaches both the positions the hash uses and the others.
    for (int i = 0; i < key.size(); ++i) {
        for (char16_t c = u'a'; c <= u'z'; ++c) {
            QString candidate = key;
            candidate[i] = QChar(c);
            // Comparing the slot test with sameSlot lets one condition serve both searches. The
            // candidate equal to key is skipped, as it would trivially share the slot.
            if (candidate != key && ((VCadraDict::keyHash(candidate, positions) % size) == slot) == sameSlot)
                return candidate;
        }
    }
    return QString();
}
} // namespace

// Each test builds its own fixture or buffer, so the tests do not depend on each other's order. A
// slot ending in _data supplies the rows for the test of the same name, which runs once per row.
class VCadraDictTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the flag holds for all of them.
    void initTestCase()
    {
        // Corruption reports rebuild; these tests read buffers, not the database.
        VCadraPrivate::get(VCadra::self())->rebuildOnCorruption = false;
    }

    // The rows pin down the formula: start at zero and, for each usable position, multiply by 13
    // and add the low byte of the character modulo 29. Writer and reader must agree on it exactly,
    // or stored keys would be looked for in the wrong slots.
    void keyHash_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<qint32>>("positions");
        QTest::addColumn<quint32>("expected");
        // 'a' = 97, 97 % 29 = 10; 'b' = 98 -> 11; 'c' = 99 -> 12.
        QTest::newRow("no positions hash every key to zero") << "abc" << QList<qint32>{} << 0u;
        QTest::newRow("a positive position counts from the start") << "abc" << QList<qint32>{1} << 10u;
        QTest::newRow("a negative position counts from the end") << "abc" << QList<qint32>{-1} << 12u;
        // 10 * 13 + 11 = 141, while the reversed list in the next row gives 11 * 13 + 10 = 153.
        QTest::newRow("positions combine in list order") << "abc" << QList<qint32>{1, 2} << 10u * 13 + 11;
        QTest::newRow("the order of positions matters") << "abc" << QList<qint32>{2, 1} << 11u * 13 + 10;
        QTest::newRow("a position past the end is skipped") << "ab" << QList<qint32>{3, 1} << 10u;
        // Counted from the end, -2 would be the 'a' of "ab", yet the hash stays 0. The first
        // character is reachable only as position 1.
        QTest::newRow("a negative position never names the first character") << "ab" << QList<qint32>{-2} << 0u;
        QTest::newRow("position zero is ignored") << "ab" << QList<qint32>{0, 2} << 11u;
        // 0x0161 has the low byte 0x61 = 97, the same as 'a'. The full code unit, 353, would give
        // 353 % 29 = 5 instead.
        QTest::newRow("only the low byte of a code unit counts") << QString(QChar(0x0161)) << QList<qint32>{1} << 10u;
        QTest::newRow("a repeated position is applied twice") << "a" << QList<qint32>{1, 1} << 10u * 13 + 10;
        // INT_MIN has no positive counterpart in an int, so a length check that simply negated the
        // position would overflow.
        QTest::newRow("extreme positions from a damaged file name nothing") << "abc" << QList<qint32>{INT_MIN, INT_MAX} << 0u;
    }
    void keyHash()
    {
        QFETCH(QString, key);
        QFETCH(QList<qint32>, positions);
        QFETCH(quint32, expected);
        QCOMPARE(VCadraDict::keyHash(key, positions), expected);
    }

    // 'z' is 122 and 122 % 29 = 6, so n positions add up to (13^n - 1) / 2 without a limit. Eight
    // positions already give 407865360, above the 26-bit maximum of 67108863, so forty of them
    // exercise the mask.
    void keyHashKeeps26Bits()
    {
        const QString key(40, QLatin1Char('z'));
        QList<qint32> positions;
        for (int i = 1; i <= 40; ++i)
            positions << i;
        QVERIFY(VCadraDict::keyHash(key, positions) <= 0x3FFFFFFu);
    }

    // The expected sizes fit four slots per key, made odd, with 17 as the smallest. Five keys give
    // 20, then 21 = 3 * 7, which is passed over for 23; a hundred give 400, then 401.
    void tableSize_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("one key gives 17 slots") << 1 << 17u;
        QTest::newRow("four keys give 17 slots") << 4 << 17u;
        QTest::newRow("five keys skip 21 and give 23") << 5 << 23u;
        QTest::newRow("a hundred keys give 401") << 100 << 401u;
    }
    void tableSize()
    {
        QFETCH(int, keys);
        QFETCH(quint32, expected);
        DictFixture f;
        VCadraDict dict;
        for (int i = 0; i < keys; ++i) {
            const QString name = QStringLiteral("key%1.desktop").arg(i);
            dict.add(name, f.addEntry(name));
        }
        auto reader = f.saveAndRead(dict);
        // The writer's size is read only after saving, when the table has been laid out. The
        // reader must also recover the same positions, since it hashes with the stored ones.
        QCOMPARE(dict.tableSize(), expected);
        QCOMPARE(reader->tableSize(), expected);
        QCOMPARE(reader->hashPositions(), dict.hashPositions());
        // Every key is found under its own offset.
        for (int i = 0; i < keys; ++i) {
            const QString name = QStringLiteral("key%1.desktop").arg(i);
            // The keys are distinct, so even a slot shared by several of them may yield one offset
            // at most.
            const QList<int> hits = reader->findMultiString(name);
            QVERIFY(hits.size() <= 1);
            const int offset = reader->find_string(name);
            QCOMPARE(offset, f.entries.at(i)->offset());
        }
    }

    // The eight bytes are the slot count and the position count, with nothing after them. Without
    // slots there is nothing to take a hash modulo of, so lookups have to answer before that step.
    void emptyDictionaryIsEightBytes()
    {
        DictFixture f;
        VCadraDict dict;
        auto reader = f.saveAndRead(dict);
        QCOMPARE(f.buffer.size() - f.dictOffset, qint64(8));
        QCOMPARE(reader->find_string(QStringLiteral("anything")), 0);
        QVERIFY(reader->findMultiString(QStringLiteral("anything")).isEmpty());
    }

    // One key "a": the tuning picks position 1 alone, 'a' hashes to 10, so slot 10 of 17 holds it.
    void oneKeyLayoutIsExact()
    {
        DictFixture f;
        VCadraDict dict;
        VCadraEntry::Ptr e = f.addEntry(QStringLiteral("a"));
        dict.add(QStringLiteral("a"), e);
        // The returned reader is dropped because only the written bytes matter here.
        f.saveAndRead(dict);
        QByteArray expected;
        QDataStream out(&expected, QIODevice::WriteOnly);
        // The layout is slot count, position count, the positions, then one signed 32-bit offset
        // per slot, with 0 for an empty one. Here that makes 4 + 4 + 4 + 17 * 4 = 80 bytes. Plain
        // integers are written alike in every stream version, so none is set.
        out << quint32(17) << quint32(1) << qint32(1);
        for (int slot = 0; slot < 17; ++slot)
            out << qint32(slot == 10 ? e->offset() : 0);
        // The comparison runs to the end of the buffer, so extra bytes after the table would fail
        // it too.
        QCOMPARE(f.buffer.data().mid(f.dictOffset), expected);
    }

    void oneKeyAnswersForeignKeysInItsSlot()
    {
        DictFixture f;
        VCadraDict dict;
        VCadraEntry::Ptr e = f.addEntry(QStringLiteral("vyedit.desktop"));
        dict.add(QStringLiteral("vyedit.desktop"), e);
        auto reader = f.saveAndRead(dict);
        // Checked first because the collision searches below take 17 as the table size.
        QCOMPARE(reader->tableSize(), 17u);
        const QString sameSlot = collidingKey(QStringLiteral("vyedit.desktop"), reader->hashPositions(), 17, true);
        const QString otherSlot = collidingKey(QStringLiteral("vyedit.desktop"), reader->hashPositions(), 17, false);
        QVERIFY(!sameSlot.isEmpty());
        QVERIFY(!otherSlot.isEmpty());
        QCOMPARE(reader->find_string(QStringLiteral("vyedit.desktop")), e->offset());
        // The slot stores no key: the foreign key gets the same offset, and only the caller's
        // comparison of keys can reject it.
        QCOMPARE(reader->find_string(sameSlot), e->offset());
        QCOMPARE(reader->findMultiString(sameSlot), QList<int>{e->offset()});
        QCOMPARE(reader->find_string(otherSlot), 0);
    }

    void sharedSlotsCompareKeys()
    {
        DictFixture f;
        VCadraDict dict;
        // Five keys that all share the first character: find two with the same final slot.
        QStringList keys;
        // The keys are distinct, which the later indexOf lookup relies on to find the matching
        // payload.
        for (int i = 0; i < 200; ++i)
            keys << QStringLiteral("k%1").arg(i);
        QList<VCadraEntry::Ptr> payloads;
        for (const QString &k : qAsConst(keys)) {
            payloads << f.addEntry(k);
            dict.add(k, payloads.last());
        }
        auto reader = f.saveAndRead(dict);
        const QList<qint32> positions = reader->hashPositions();
        // Repeats the slot calculation outside the dictionary, using the positions and size the
        // reader loaded, to learn which keys ended up together.
        QHash<quint32, QStringList> bySlot;
        for (const QString &k : qAsConst(keys))
            bySlot[VCadraDict::keyHash(k, positions) % reader->tableSize()] << k;
        QStringList shared;
        // The iteration order of a QHash is arbitrary, so the chosen slot may differ between runs.
        // Any slot with two or more keys serves the test.
        for (auto it = bySlot.cbegin(); it != bySlot.cend(); ++it) {
            if (it.value().size() > 1) {
                shared = it.value();
                break;
            }
        }
        QVERIFY2(shared.size() > 1, "200 keys in 809 slots share at least one slot");
        for (const QString &k : qAsConst(shared))
            QCOMPARE(reader->find_string(k), payloads.at(keys.indexOf(k))->offset());
        // A key that was never added but falls into the shared slot finds nothing.
        const QString foreign = collidingKey(shared.first(), positions, reader->tableSize(), true);
        // The altered key could happen to be one of the 200, such as another k-number, and then
        // finding it would be correct.
        QVERIFY(!keys.contains(foreign));
        // Unlike a slot with one key, a shared slot leads to a list that stores the keys, so the
        // dictionary itself can reject a foreign one.
        QCOMPARE(reader->find_string(foreign), 0);
        QVERIFY(reader->findMultiString(foreign).isEmpty());
    }

    // The key "same" is independent of the names the entries were saved under. Equal keys always
    // hash to one slot, so both records go into its duplicate list; find_string gives the one
    // added first, findMultiString gives both.
    void sameKeyTwiceKeepsBothInOrder()
    {
        DictFixture f;
        VCadraDict dict;
        VCadraEntry::Ptr first = f.addEntry(QStringLiteral("first"));
        VCadraEntry::Ptr second = f.addEntry(QStringLiteral("second"));
        dict.add(QStringLiteral("same"), first);
        dict.add(QStringLiteral("same"), second);
        QCOMPARE(dict.count(), 2u);
        auto reader = f.saveAndRead(dict);
        QCOMPARE(reader->find_string(QStringLiteral("same")), first->offset());
        QCOMPARE(reader->findMultiString(QStringLiteral("same")), (QList<int>{first->offset(), second->offset()}));
    }

    void removeTakesTheFirstRecordOnly()
    {
        DictFixture f;
        VCadraDict dict;
        VCadraEntry::Ptr first = f.addEntry(QStringLiteral("first"));
        VCadraEntry::Ptr second = f.addEntry(QStringLiteral("second"));
        dict.add(QStringLiteral("same"), first);
        dict.add(QStringLiteral("same"), second);
        dict.remove(QStringLiteral("same"));
        QCOMPARE(dict.count(), 1u);
        // The message is expected at debug level, so the category must be enabled first. Qt Test
        // fails the test if an announced message does not arrive.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.cadra.debug=true"));
        QTest::ignoreMessage(QtDebugMsg, "key not found: \"absent\"");
        dict.remove(QStringLiteral("absent"));
        QLoggingCategory::setFilterRules(QString());
        auto reader = f.saveAndRead(dict);
        QCOMPARE(reader->findMultiString(QStringLiteral("same")), QList<int>{second->offset()});
    }

    // Each call has one valid argument and one unusable one, so each condition is shown to be
    // enough to drop the record.
    void emptyKeysAndNullEntriesAreIgnored()
    {
        DictFixture f;
        VCadraDict dict;
        dict.add(QString(), f.addEntry(QStringLiteral("x")));
        dict.add(QStringLiteral("y"), VCadraEntry::Ptr());
        QCOMPARE(dict.count(), 0u);
    }

    void unsavedEntryReadsAsEmpty()
    {
        DictFixture f;
        VCadraDict dict;
        // Built directly instead of through addEntry, so it is never written and has no offset.
        // Its lookup result cannot be told from that of an absent key.
        VCadraEntry::Ptr unsaved(new NamedEntry(QStringLiteral("u"), QStringLiteral("u")));
        dict.add(QStringLiteral("u"), unsaved);
        auto reader = f.saveAndRead(dict);
        QCOMPARE(reader->find_string(QStringLiteral("u")), 0);
    }

    void clearLeavesNothing()
    {
        DictFixture f;
        VCadraDict dict;
        dict.add(QStringLiteral("a"), f.addEntry(QStringLiteral("a")));
        dict.clear();
        QCOMPARE(dict.count(), 0u);
        // Removing a key after clear must cope with an empty dictionary.
        dict.remove(QStringLiteral("a"));
    }

    // A stored dictionary whose two leading counts are replaced.
    void readBounds_data()
    {
        // Each limit is tested with its last accepted value and the next one: 1048575 and 1048576
        // slots, 1024 and 1025 positions.
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("positions");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the largest table size is accepted") << 0xFFFFFu << 1u << true;
        QTest::newRow("one slot more is corruption") << 0x100000u << 1u << false;
        QTest::newRow("1024 positions are accepted") << 17u << 1024u << true;
        QTest::newRow("1025 positions are corruption") << 17u << 1025u << false;
    }
    void readBounds()
    {
        QFETCH(quint32, size);
        QFETCH(quint32, positions);
        QFETCH(bool, accepted);
        // All announced positions and slots are really written, so a rejection can come only from
        // the limit and not from running out of data.
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint32(VCadraFormat::Version) << size << positions;
        for (quint32 i = 0; i < positions; ++i)
            out << qint32(1);
        for (quint32 i = 0; i < size; ++i)
            out << qint32(0);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(VCadraFormat::StreamVersion);
        // Must exist before the dictionary, whose constructor already reports the corruption.
        CorruptionCounter counter;
        // Offset 4 skips the version word.
        VCadraDict dict(&in, 4);
        QCOMPARE(counter.count(), accepted ? 0 : 1);
        QCOMPARE(dict.tableSize(), accepted ? size : 0u);
        // A rejected dictionary has no table, and a lookup in it warns. The expectation has to be
        // set before the lookup and only for the rejected rows.
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, "No vcadra database available! Tried running vbuildcadra5 ?");
        QCOMPARE(dict.find_string(QStringLiteral("a")), 0);
    }

    void damagedTablesFindNothing_data()
    {
        QTest::addColumn<QByteArray>("tail"); // what follows the version word
        QTest::addColumn<bool>("corrupt");
        // Builds the tail of a row from typed writes, so that each damaged field stays readable in
        // the table.
        auto bytes = [](const std::function<void(QDataStream &)> &write) {
            QByteArray b;
            QDataStream out(&b, QIODevice::WriteOnly);
            write(out);
            return b;
        };
        // A thousand slots need 4000 bytes, but only one slot of four bytes follows.
        QTest::newRow("slots announced beyond the end of the file are corruption")
            << bytes([](QDataStream &o) { o << quint32(1000) << quint32(0) << qint32(0); }) << true;
        // Three positions need 12 bytes, and the data ends after four.
        QTest::newRow("a cut inside the position list is corruption")
            << bytes([](QDataStream &o) { o << quint32(17) << quint32(3) << qint32(1); }) << true;
        QTest::newRow("a duplicate list outside the file is corruption")
            << bytes([](QDataStream &o) {
                   // A negative slot value is the negated offset of a duplicate list, here far
                   // past the end. All slots hold it, so any key runs into it whatever its hash.
                   o << quint32(17) << quint32(0);
                   for (int i = 0; i < 17; ++i)
                       o << qint32(-100000);
               })
            << true;
        QTest::newRow("a duplicate list with an oversized key is corruption")
            << bytes([](QDataStream &o) {
                   // The list starts at offset 80: 4 bytes of version, 8 of counts and 17 * 4 of
                   // slots. Its record has an entry offset of 4 and then a key length of
                   // 0x7FFFFFF0 with no characters behind it.
                   o << quint32(17) << quint32(0);
                   for (int i = 0; i < 17; ++i)
                       o << qint32(-(4 + 8 + 17 * 4));
                   o << qint32(4) << quint32(0x7FFFFFF0);
               })
            << true;
        QTest::newRow("a duplicate list without terminator ends at the end of the file")
            << bytes([](QDataStream &o) {
                   // The one record is intact, but its key "x" does not match "y", so the search
                   // goes on to the next record and meets the end of the data.
                   o << quint32(17) << quint32(0);
                   for (int i = 0; i < 17; ++i)
                       o << qint32(-(4 + 8 + 17 * 4));
                   o << qint32(4) << QStringLiteral("x");
               })
            << true;
    }
    void damagedTablesFindNothing()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, corrupt);
        QByteArray bytes;
        // The temporary stream is gone at the end of the statement, before the array is appended
        // to. The word it writes puts the tail at offset 4, which the list offsets in the rows
        // count on.
        QDataStream(&bytes, QIODevice::WriteOnly) << qint32(VCadraFormat::Version);
        bytes += tail;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(VCadraFormat::StreamVersion);
        CorruptionCounter counter;
        VCadraDict dict(&in, 4);
        QCOMPARE(dict.find_string(QStringLiteral("y")), 0);
        QVERIFY(dict.findMultiString(QStringLiteral("y")).isEmpty());
        // Damage in a duplicate list shows up only when a lookup follows it, so the counter is
        // read after both lookups. Each of them may report, hence a test for more than zero and
        // not an exact number.
        QCOMPARE(counter.count() > 0, corrupt);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(VCadraDictTest)
#include "tst_vcadradict.moc"
