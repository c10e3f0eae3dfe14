// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Dictionary from strings to entry offsets for one database section: tuned writer, checked reader.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vcadradict.h"
#include "vcadradict_p.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vlogging_p.h"
#include "vcadraentry_p.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct StringRecord {
    quint32 hash = 0;
    int length = 0;
    QString key;
    VCadraEntry::Ptr entry;
};

// The low byte of the character that position names in a key of the given length, or -1.
// A positive position counts from the start (1 is the first character); a negative one from the
// end, and never reaches the first character. Positions come from the file too, so the
// arithmetic is done in 64 bits.
inline int charAt(const QString &key, int length, qint32 pos)
{
    if (pos > 0) {
        if (pos <= length)
            return key.at(pos - 1).unicode() & 0xff;
    } else if (pos < 0) {
        const qint64 back = -qint64(pos);
        if (back < length)
            return key.at(int(length - back)).unicode() & 0xff;
    }
    return -1;
}

inline quint32 step(quint32 hash, int c, quint32 mask)
{
    return (hash * VCadraFormat::HashMultiplier + quint32(c) % VCadraFormat::HashCharModulus) & mask;
}

bool hasAvoidedFactor(quint32 size)
{
    for (int f : VCadraFormat::DictAvoidedFactors) {
        if (size % quint32(f) == 0)
            return true;
    }
    return false;
}
} // namespace

static quint32 hashUnits(const QChar *units, int length, const qint32 *positions, int count);

class VCadraDictPrivate
{
public:
    // Build mode.
    std::vector<StringRecord> records;
    // The hash is chosen for the records as they are (by tune()).
    bool tuned = false;
    // Tunes ahead of save(), see vtuneDictAhead(); joined before the records change or are read.
    std::thread ahead;
    void waitAhead()
    {
        if (ahead.joinable())
            ahead.join();
    }
    // Read mode.
    QDataStream *stream = nullptr;
    qint64 tableStart = 0;
    // Both modes.
    quint32 tableSize = 0;
    QList<qint32> hashList;
    // The same positions in contiguous memory, for the lookups.
    std::vector<qint32> positions;
    void setPositions() { positions.assign(hashList.cbegin(), hashList.cend()); }

    quint32 hashKey(const QString &key) const
    {
        return hashUnits(key.constData(), key.length(), positions.data(), int(positions.size()));
    }
    // The raw slot value for key: 0 none, > 0 offset, < 0 minus the duplicate list's position.
    qint32 slotValue(const QString &key) const;
    void tune();
    // The lists of shared slots as they are stored from listsStart on, noting where each begins.
    QByteArray sharedSlotLists(qint64 listsStart, int version, QDataStream::ByteOrder order);
    // The slot table as stored, once the lists have their positions.
    QByteArray slotBytes(QDataStream::ByteOrder order) const;

    struct Slot {
        const StringRecord *first = nullptr;
        std::vector<const StringRecord *> duplicates;
        qint64 duplicatePos = 0;
    };
    std::vector<Slot> table;
};

// The hash over raw code units; every lookup runs it, so it avoids per-character checks.
static quint32 hashUnits(const QChar *units, int length, const qint32 *positions, int count)
{
    quint32 h = 0;
    for (int i = 0; i < count; ++i) {
        const qint32 pos = positions[i];
        int index = -1;
        if (pos > 0) {
            if (pos <= length)
                index = pos - 1;
        } else if (pos < 0) {
            const qint64 back = -qint64(pos);
            if (back < length)
                index = int(length - back);
        }
        if (index >= 0)
            h = step(h, units[index].unicode() & 0xff, VCadraFormat::KeyHashMask);
    }
    return h;
}

quint32 VCadraDict::keyHash(const QString &key, const QList<qint32> &positions)
{
    const std::vector<qint32> list(positions.cbegin(), positions.cend());
    return hashUnits(key.constData(), key.length(), list.data(), int(list.size()));
}

qint32 VCadraDictPrivate::slotValue(const QString &key) const
{
    if (!stream || tableStart == 0) {
        qCWarning(lcCadra) << "No vcadra database available! Tried running" << "vbuildcadra5" << "?";
        return 0;
    }
    if (tableSize == 0)
        return 0;
    // A status left over from an earlier damaged read must not spoil this lookup.
    stream->resetStatus();
    const qint64 pos = tableStart + qint64(VCadraFormat::DictSlotSize) * (hashKey(key) % tableSize);
    if (!stream->device()->seek(pos))
        return 0;
    qint32 value = 0;
    *stream >> value;
    if (stream->status() != QDataStream::Ok)
        return 0;
    return value;
}

VCadraDict::VCadraDict()
    : d(new VCadraDictPrivate)
{
}

VCadraDict::VCadraDict(QDataStream *str, int offset)
    : d(new VCadraDictPrivate)
{
    d->stream = str;
    d->tableStart = offset;
    if (!str || !str->device()) {
        d->tableStart = 0;
        return;
    }
    str->resetStatus();
    quint32 size = 0;
    quint32 positions = 0;
    bool ok = VCadraStream::seek(*str, offset);
    if (ok) {
        *str >> size >> positions;
        ok = str->status() == QDataStream::Ok && size <= VCadraFormat::MaxDictTableSize && positions <= VCadraFormat::MaxHashPositions;
    }
    if (ok) {
        str->device()->seek(offset);
        *str >> d->tableSize;
        ok = VCadraStream::readInt32List(*str, d->hashList, VCadraFormat::MaxHashPositions);
        d->setPositions();
        d->tableStart = str->device()->pos();
        // The slots must lie inside the file, or every lookup would read past its end.
        ok = ok && qint64(d->tableSize) * VCadraFormat::DictSlotSize <= VCadraStream::bytesLeft(*str);
    }
    if (!ok) {
        d->tableSize = 0;
        d->tableStart = 0;
        d->hashList.clear();
        d->positions.clear();
        VCadraPrivate::reportCorruption(str, QStringLiteral("implausible dictionary at offset %1").arg(offset));
    }
}

VCadraDict::~VCadraDict()
{
    d->waitAhead();
}

void VCadraDict::add(const QString &key, const VCadraEntry::Ptr &payload)
{
    if (key.isEmpty() || !payload)
        return;
    d->waitAhead();
    d->tuned = false;
    StringRecord record;
    record.length = key.length();
    record.key = key;
    record.entry = payload;
    d->records.push_back(std::move(record));
}

void VCadraDict::remove(const QString &key)
{
    d->waitAhead();
    d->tuned = false;
    for (auto it = d->records.begin(); it != d->records.end(); ++it) {
        if (it->key == key) {
            d->records.erase(it);
            return;
        }
    }
    qCDebug(lcCadra) << "key not found:" << key;
}

namespace
{
// Walks the (entry, key) pairs of a slot that several keys share, from position at, giving match
// the entry of each pair stored under key until it answers true. False for a damaged list, which
// is reported.
template<typename Match>
bool walkSharedSlot(QDataStream &in, qint64 at, const QString &key, Match match)
{
    if (!VCadraStream::seek(in, at)) {
        VCadraPrivate::reportCorruption(&in, QStringLiteral("dictionary slot outside the file"));
        return false;
    }
    // Each pair advances the stream, so the list ends at the terminator or the end of the file.
    while (true) {
        qint32 offset = 0;
        in >> offset;
        if (offset == 0 || in.status() != QDataStream::Ok)
            break;
        QString storedKey;
        if (!VCadraStream::readString(in, storedKey))
            break;
        if (storedKey == key && match(offset))
            return true;
    }
    if (in.status() != QDataStream::Ok) {
        VCadraPrivate::reportCorruption(&in, QStringLiteral("unreadable list of keys sharing a dictionary slot"));
        return false;
    }
    return true;
}
} // namespace

int VCadraDict::find_string(const QString &key) const
{
    const qint32 value = d->slotValue(key);
    if (value >= 0)
        // A slot with a single entry stores no key: this may be another key's entry.
        return value;
    int found = 0;
    walkSharedSlot(*d->stream, -qint64(value), key, [&found](int offset) {
        found = offset;
        return true;
    });
    return found;
}

QList<int> VCadraDict::findMultiString(const QString &key) const
{
    QList<int> result;
    const qint32 value = d->slotValue(key);
    if (value == 0)
        return result;
    if (value > 0) {
        result.append(value);
        return result;
    }
    const bool intact = walkSharedSlot(*d->stream, -qint64(value), key, [&result](int offset) {
        result.append(offset);
        return false;
    });
    if (!intact)
        result.clear();
    return result;
}

uint VCadraDict::count() const
{
    return uint(d->records.size());
}

void VCadraDict::clear()
{
    d->waitAhead();
    d->tuned = false;
    d->records.clear();
    d->records.shrink_to_fit();
    d->table.clear();
    d->hashList.clear();
    d->positions.clear();
    d->stream = nullptr;
    d->tableStart = 0;
    d->tableSize = 0;
}

QList<qint32> VCadraDict::hashPositions() const
{
    d->waitAhead();
    return d->hashList;
}

quint32 VCadraDict::tableSize() const
{
    d->waitAhead();
    return d->tableSize;
}

namespace
{
// x % divisor for any 32-bit x, by two multiplications instead of a division: with
// m = ceil(2^64 / divisor), the low 64 bits of m * x hold the fraction x / divisor, and
// multiplying that fraction by divisor yields the remainder in the high 64 bits (exact for
// every 32-bit x and divisor, see Lemire, Kaser and Kurz, "Faster remainder by direct
// computation", 2019).
class Remainder
{
public:
    explicit Remainder(quint32 divisor)
        : m_divisor(divisor)
#ifdef __SIZEOF_INT128__
        , m_inverse(~quint64(0) / divisor + 1)
#endif
    {
    }
    quint32 of(quint32 x) const
    {
#ifdef __SIZEOF_INT128__
        const quint64 fraction = m_inverse * x;
        return quint32((static_cast<unsigned __int128>(fraction) * m_divisor) >> 64);
#else
        return x % m_divisor;
#endif
    }

private:
    quint32 m_divisor;
#ifdef __SIZEOF_INT128__
    quint64 m_inverse;
#endif
};
} // namespace

namespace
{
// Threads a dictionary saved on this thread may tune on; see VCadraDict::setTuningThreads().
thread_local int t_tuningThreads = 1;
// Below this many key positions a pass is over before helper threads would have started.
constexpr qint64 MinParallelTuningWork = 1 << 18;

// Helper threads that run one job together with the caller, as often as asked, and live as long
// as the crew.
class Crew
{
public:
    explicit Crew(int helpers)
    {
        for (int worker = 1; worker <= helpers; ++worker)
            m_threads.emplace_back([this, worker] { serve(worker); });
    }
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    int size() const { return int(m_threads.size()) + 1; }
    // Calls job(worker) on every thread, worker 0 being the caller, and returns when all are done.
    void run(const std::function<void(int)> &job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &job;
            m_busy = int(m_threads.size());
            ++m_round;
        }
        m_wake.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_busy == 0; });
    }

private:
    Q_DISABLE_COPY(Crew)
    void serve(int worker)
    {
        quint64 seen = 0;
        while (true) {
            const std::function<void(int)> *job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
                if (m_stop)
                    return;
                seen = m_round;
                job = m_job;
            }
            (*job)(worker);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_busy == 0)
                m_done.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_job = nullptr;
    quint64 m_round = 0;
    int m_busy = 0;
    bool m_stop = false;
};
} // namespace

void VCadraDict::setTuningThreads(int count)
{
    t_tuningThreads = qMax(1, count);
}

void vtuneDictAhead(VCadraDict *dict, int sharedBy)
{
    VCadraDictPrivate *d = dict->d.get();
    d->waitAhead();
    if (t_tuningThreads < 2 || d->tuned || d->records.empty())
        return;
    const int threads = qMax(1, t_tuningThreads / qMax(1, sharedBy));
    d->ahead = std::thread([d, threads] {
        t_tuningThreads = threads;
        d->tune();
    });
}

// Chooses, one pass at a time, the key position that spreads the keys over the most slots,
// until another position no longer improves the spread.
//
// Every pass looks at nearly every position of every key, so the keys are first laid out for
// it: sorted longest first, the keys that have a character at a position (from either end) are
// always the first ones, and each position gets a column of their characters, already reduced
// as the hash takes them. The spread of a position counts distinct slots, which does not depend
// on the order of the keys.
void VCadraDictPrivate::tune()
{
    const int n = int(records.size());
    std::vector<const StringRecord *> sorted;
    sorted.reserve(size_t(n));
    for (const StringRecord &r : records)
        sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StringRecord *a, const StringRecord *b) { return a->length > b->length; });
    const int longest = n > 0 ? sorted.front()->length : 0;

    // withLength[k]: how many keys are at least k characters long (k = 0 .. longest + 1).
    std::vector<int> withLength(size_t(longest + 2), 0);
    for (int i = 0, k = longest + 1; k >= 0; --k) {
        while (i < n && sorted[size_t(i)]->length >= k)
            ++i;
        withLength[size_t(k)] = i;
    }
    // A positive position p needs p characters; a negative one -b needs b + 1, since it never
    // reaches the first character.
    const auto keysAt = [&](int pos) { return pos > 0 ? withLength[size_t(pos)] : pos < 0 ? withLength[size_t(1 - pos)] : 0; };

    std::vector<size_t> columnStart(size_t(2 * longest + 2), 0);
    for (int pos = -longest; pos <= longest; ++pos)
        columnStart[size_t(pos + longest + 1)] = columnStart[size_t(pos + longest)] + size_t(keysAt(pos));
    std::vector<quint8> columns(columnStart.back());
    for (int pos = -longest; pos <= longest; ++pos) {
        quint8 *column = columns.data() + columnStart[size_t(pos + longest)];
        const int count = keysAt(pos);
        for (int i = 0; i < count; ++i) {
            const StringRecord &r = *sorted[size_t(i)];
            const int c = charAt(r.key, r.length, pos);
            Q_ASSERT(c >= 0);
            column[i] = quint8(quint32(c) % VCadraFormat::HashCharModulus);
        }
    }

    quint32 sz = quint32(n) * VCadraFormat::DictSlotsPerKey + 1;
    while (hasAvoidedFactor(sz))
        sz += 2;
    const Remainder slotOf(sz);

    hashList.clear();
    // The tuning hash of each key, in sorted order.
    std::vector<quint32> hashes(size_t(n), 0);
    std::vector<int> lastDiversity(size_t(2 * longest + 1), 0);
    int minDiversity = 0;
    int lastBest = 0;

    // The number of slots the keys that have a character at pos reach when the hash takes it next.
    const size_t words = (sz + 31) / 32;
    const auto spread = [&](int pos, std::vector<quint32> &bits) {
        bits.assign(words, 0u);
        const quint8 *column = columns.data() + columnStart[size_t(pos + longest)];
        const int count = keysAt(pos);
        int diversity = 0;
        for (int i = 0; i < count; ++i) {
            const quint32 bit = slotOf.of((hashes[size_t(i)] * VCadraFormat::HashMultiplier + column[i]) & VCadraFormat::KeyHashMask);
            quint32 &word = bits[bit / 32];
            const quint32 mask = 1u << (bit % 32);
            diversity += (word & mask) ? 0 : 1;
            word |= mask;
        }
        return diversity;
    };

    // The positions of a pass are independent of each other: a large dictionary examines them
    // on several threads, each with its own slot bits, and takes the results in position order.
    std::unique_ptr<Crew> crew;
    if (t_tuningThreads > 1 && qint64(n) * (2 * longest + 1) >= MinParallelTuningWork)
        crew.reset(new Crew(t_tuningThreads - 1));
    std::vector<std::vector<quint32>> bits(crew ? size_t(crew->size()) : 1);
    std::vector<int> examined;
    std::vector<int> diversities;

    while (true) {
        examined.clear();
        for (int pos = -longest; pos <= longest; ++pos) {
            int &last = lastDiversity[size_t(pos + longest)];
            // Positions that spread poorly last time are not examined again.
            if (last < minDiversity)
                last = 0;
            else
                examined.push_back(pos);
        }
        diversities.assign(examined.size(), 0);
        const auto examine = [&](size_t k, int worker) {
            if (examined[k] != 0)
                diversities[k] = spread(examined[k], bits[size_t(worker)]);
        };
        if (crew) {
            std::atomic<size_t> next{0};
            crew->run([&](int worker) {
                for (size_t k = next++; k < examined.size(); k = next++)
                    examine(k, worker);
            });
        } else {
            for (size_t k = 0; k < examined.size(); ++k)
                examine(k, 0);
        }

        qint64 sum = 0;
        int counted = 0;
        int best = 0;
        int bestPos = 0;
        for (size_t k = 0; k < examined.size(); ++k) {
            const int diversity = diversities[k];
            // Strictly greater: among equal spreads the most negative position wins.
            if (diversity > best) {
                best = diversity;
                bestPos = examined[k];
            }
            lastDiversity[size_t(examined[k] + longest)] = diversity;
            sum += diversity;
            ++counted;
        }
        if (counted > 0)
            minDiversity = int((3 * sum) / (4 * qint64(counted)));
        if (best <= lastBest)
            break;
        lastBest = best;
        const quint8 *column = columns.data() + columnStart[size_t(bestPos + longest)];
        const int count = keysAt(bestPos);
        for (int i = 0; i < count; ++i)
            hashes[size_t(i)] = (hashes[size_t(i)] * VCadraFormat::HashMultiplier + column[i]) & VCadraFormat::TuningHashMask;
        hashList.append(bestPos);
        // Readers refuse longer position lists as damage; the spread has long converged by then.
        if (quint32(hashList.size()) >= VCadraFormat::MaxHashPositions)
            break;
    }

    setPositions();
    for (StringRecord &r : records)
        r.hash = hashKey(r.key);
    tableSize = sz;
    tuned = true;
}

QByteArray VCadraDictPrivate::sharedSlotLists(qint64 listsStart, int version, QDataStream::ByteOrder order)
{
    QByteArray lists;
    QDataStream out(&lists, QIODevice::WriteOnly);
    out.setVersion(version);
    out.setByteOrder(order);
    for (Slot &slot : table) {
        if (slot.duplicates.empty())
            continue;
        slot.duplicatePos = listsStart + out.device()->pos();
        for (const StringRecord *r : slot.duplicates) {
            qint32 offset = r->entry->offset();
            if (offset == 0) {
                qCDebug(lcCadra) << "about to assert! dict=" << static_cast<const void *>(this) << "storageId=" << r->entry->storageId()
                                 << static_cast<const void *>(r->entry.data()) << r->entry->entryPath();
            }
            out << offset << r->key;
        }
        out << qint32(0);
    }
    return lists;
}

QByteArray VCadraDictPrivate::slotBytes(QDataStream::ByteOrder order) const
{
    QByteArray bytes(int(table.size()) * VCadraFormat::DictSlotSize, Qt::Uninitialized);
    char *at = bytes.data();
    for (const Slot &slot : table) {
        qint32 value = 0;
        if (!slot.first)
            value = 0;
        else if (slot.duplicates.empty())
            // An entry that was never saved has no offset; the slot then reads as empty.
            value = slot.first->entry->offset();
        else
            value = -qint32(slot.duplicatePos);
        if (order == QDataStream::BigEndian)
            qToBigEndian(value, at);
        else
            qToLittleEndian(value, at);
        at += VCadraFormat::DictSlotSize;
    }
    return bytes;
}

void VCadraDict::save(QDataStream &str)
{
    if (d->records.empty()) {
        d->tableSize = 0;
        d->hashList.clear();
        d->positions.clear();
        str << quint32(0) << quint32(0);
        return;
    }
    d->waitAhead();
    if (!d->tuned)
        d->tune();

    d->table.assign(d->tableSize, VCadraDictPrivate::Slot());
    for (const StringRecord &r : d->records) {
        VCadraDictPrivate::Slot &slot = d->table[r.hash % d->tableSize];
        if (!slot.first) {
            slot.first = &r;
        } else {
            if (slot.duplicates.empty())
                slot.duplicates.push_back(slot.first);
            slot.duplicates.push_back(&r);
        }
    }

    str << d->tableSize;
    str << quint32(d->hashList.size());
    for (qint32 pos : qAsConst(d->hashList))
        str << pos;
    d->tableStart = str.device()->pos();

    // The slots point at the lists of the slots that several keys share, which follow them: the
    // lists are laid out first, and both go to the stream in one write each.
    const QByteArray lists = d->sharedSlotLists(d->tableStart + qint64(d->tableSize) * VCadraFormat::DictSlotSize,
                                                str.version(), str.byteOrder());
    const QByteArray slotBytes = d->slotBytes(str.byteOrder());
    str.writeRawData(slotBytes.constData(), slotBytes.size());
    str.writeRawData(lists.constData(), lists.size());

    d->table.clear();
    d->table.shrink_to_fit();
}
