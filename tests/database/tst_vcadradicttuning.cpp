// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The hash positions a saved dictionary chooses, against a plain restatement of the greedy choice,
// for key sets that stress the writer's shortcuts: short and long keys mixed, repeated keys, wide
// characters, keys that differ only at one end, and large sets.
#include "vtestenvironment.h"

#include "cadratestutil.h"
#include "vcadradict_p.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace CadraTest;

namespace
{
// The index of the character a position names, or -1 (a negative one never names the first).
int positionIndex(qint32 p, int length)
{
    if (p > 0 && p <= length)
        return p - 1;
    if (p < 0 && -qint64(p) < length)
        return length + p;
    return -1;
}

quint32 charValue(const QString &key, int index)
{
    return (key.at(index).unicode() & 0xFF) % 29;
}

// The greedy choice, one key and one position at a time: each pass takes the position whose next
// hash step spreads the keys (every record, repeats included) over the most distinct slots, the
// most negative one among equals, and the search ends when a pass brings no improvement. Positions
// that spread less than three quarters of the previous pass's average are not looked at again.
QList<qint32> greedyPositions(const QStringList &keys, quint32 *tableSize)
{
    quint32 sz = 4 * quint32(keys.size()) + 1;
    while (sz % 3 == 0 || sz % 5 == 0 || sz % 7 == 0 || sz % 11 == 0 || sz % 13 == 0)
        sz += 2;
    *tableSize = sz;
    int longest = 0;
    for (const QString &key : keys)
        longest = std::max(longest, int(key.size()));
    QVector<quint32> hashes(keys.size(), 0);
    QVector<int> last(2 * longest + 1, 0);
    QList<qint32> positions;
    int minDiversity = 0;
    int lastBest = 0;
    while (positions.size() < 1024) {
        qint64 sum = 0;
        int counted = 0;
        int best = 0;
        qint32 bestPos = 0;
        for (qint32 pos = -longest; pos <= longest; ++pos) {
            if (last[pos + longest] < minDiversity) {
                last[pos + longest] = 0;
                continue;
            }
            QSet<quint32> used;
            for (int i = 0; pos != 0 && i < keys.size(); ++i) {
                const int index = positionIndex(pos, keys.at(i).size());
                if (index >= 0)
                    used.insert(((hashes.at(i) * 13 + charValue(keys.at(i), index)) & 0x3FFFFFF) % sz);
            }
            const int diversity = used.size();
            if (diversity > best) {
                best = diversity;
                bestPos = pos;
            }
            last[pos + longest] = diversity;
            sum += diversity;
            ++counted;
        }
        if (counted > 0)
            minDiversity = int((3 * sum) / (4 * counted));
        if (best <= lastBest)
            break;
        lastBest = best;
        for (int i = 0; i < keys.size(); ++i) {
            const int index = positionIndex(bestPos, keys.at(i).size());
            if (index >= 0)
                hashes[i] = (hashes.at(i) * 13 + charValue(keys.at(i), index)) & 0x3FFFFFFF;
        }
        positions << bestPos;
    }
    return positions;
}

// Storage-id-like keys of varied length, the same for every run.
QStringList generatedKeys(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    static const char *const words[] = {"org.", "vyn", "gnome", ".desktop", "-", "app", "x", "office/", "Viewer",
                                        "io.github.", "a", "settings", "_", "player", "1", "wine/Programs/"};
    QStringList keys;
    for (int i = 0; i < count; ++i) {
        QString key;
        const int parts = 1 + int(random.bounded(8));
        for (int p = 0; p < parts; ++p)
            key += QLatin1String(words[random.bounded(int(sizeof(words) / sizeof(words[0])))]);
        keys << key;
    }
    return keys;
}
} // namespace

class VCadraDictTuningTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Corruption reports rebuild; these tests read buffers, not the database.
        VCadraPrivate::get(VCadra::self())->rebuildOnCorruption = false;
    }

    void positionsAreTheGreedyChoice_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("threads");
        // How many dictionaries a tuning ahead of the save shares the threads with; 0 for none.
        QTest::addColumn<int>("aheadSharedBy");
        // Keys added once the tuning ahead has started, which must then count too.
        QTest::addColumn<QStringList>("lateKeys");
        QTest::newRow("one key") << QStringList{QStringLiteral("vyedit.desktop")} << 1 << 0 << QStringList();
        QTest::newRow("one character keys") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << 1 << 0 << QStringList();
        QTest::newRow("short and long keys mixed")
            << QStringList{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("org.vyn.vyedit.desktop"), QStringLiteral("xy"),
                           QStringLiteral("abc"), QString(300, QLatin1Char('q')) + QLatin1String("end")}
            << 1 << 0 << QStringList();
        QTest::newRow("the same key added several times")
            << QStringList{QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("other"),
                           QStringLiteral("same")}
            << 1 << 0 << QStringList();
        QTest::newRow("keys that differ only in their last character")
            << QStringList{QStringLiteral("prefix-shared-a"), QStringLiteral("prefix-shared-b"), QStringLiteral("prefix-shared-c"),
                           QStringLiteral("prefix-shared-d")}
            << 1 << 0 << QStringList();
        QTest::newRow("keys that differ only in their first character")
            << QStringList{QStringLiteral("a-shared-suffix"), QStringLiteral("b-shared-suffix"), QStringLiteral("c-shared-suffix")} << 1 << 0 << QStringList();
        // Only the low byte of a code unit counts: U+0161 and 'a' hash alike.
        QTest::newRow("characters beyond Latin-1")
            << QStringList{QString::fromUtf8("\xc5\xa1koda"), QStringLiteral("akoda"), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"),
                           QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"), QStringLiteral("plain")}
            << 1 << 0 << QStringList();
        QTest::newRow("two hundred generated keys") << generatedKeys(200, 1) << 1 << 0 << QStringList();
        QTest::newRow("three thousand generated keys") << generatedKeys(3000, 2) << 1 << 0 << QStringList();
        // Large enough for a pass to be shared out among threads.
        QTest::newRow("three thousand generated keys on four threads") << generatedKeys(3000, 2) << 4 << 0 << QStringList();
        QTest::newRow("long keys on four threads") << generatedKeys(1500, 3).replaceInStrings(QStringLiteral("a"), QString(40, QLatin1Char('a')))
                                                    << 4 << 0 << QStringList();
        QTest::newRow("tuned ahead on two of four threads") << generatedKeys(3000, 2) << 4 << 2 << QStringList();
        QTest::newRow("tuned ahead on one thread") << generatedKeys(3000, 2) << 1 << 2 << QStringList();
        QTest::newRow("keys added while tuning ahead") << generatedKeys(3000, 2) << 4 << 1 << generatedKeys(500, 4);
    }
    void positionsAreTheGreedyChoice()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, threads);
        QFETCH(int, aheadSharedBy);
        QFETCH(QStringList, lateKeys);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        QDataStream stream(&buffer);
        stream.setVersion(VCadraFormat::StreamVersion);
        stream << qint32(VCadraFormat::Version); // position 0 is never an entry
        VCadraDict dict;
        const auto add = [&](const QStringList &list) {
            for (const QString &key : list) {
                VCadraEntry::Ptr entry(new NamedEntry(key, key));
                static_cast<NamedEntry *>(entry.data())->priv()->save(stream);
                dict.add(key, entry);
            }
        };
        add(keys);
        VCadraDict::setTuningThreads(threads);
        if (aheadSharedBy > 0)
            vtuneDictAhead(&dict, aheadSharedBy);
        add(lateKeys);
        dict.save(stream);
        VCadraDict::setTuningThreads(1);

        quint32 size = 0;
        const QList<qint32> expected = greedyPositions(keys + lateKeys, &size);
        QCOMPARE(dict.tableSize(), size);
        QCOMPARE(dict.hashPositions(), expected);
    }
};

QTEST_GUILESS_MAIN(VCadraDictTuningTest)
#include "tst_vcadradicttuning.moc"
