// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads a freshly built database with a reader of its own and checks its bytes against the file format.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vservice.h"
#include "vservicegroup.h"
#include "vservicetype.h"
#include "vconfig_p.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace
{
// The numbers of the format, written down here again on purpose: the reader must not borrow
// them from the library it checks.
constexpr qint32 FormatVersion = 305;
// The section ids are the keys of the factory table at the head of the file. They are numbered
// apart from the record kinds below: id 3 is the service group section, whose records carry kind
// 7.
constexpr qint32 SectionService = 1;
constexpr qint32 SectionServiceType = 2;
constexpr qint32 SectionServiceGroup = 3;
constexpr qint32 SectionMimeType = 6;
constexpr qint32 SectionSearchIndex = 8;
constexpr qint32 SectionStamps = 100;
// The kind is the first word of a record and decides in readRecord() which layout follows.
// sectionTablesFollowEachOther() then requires the records of a section to have the kind that
// belongs to it.
constexpr qint32 KindService = 1;
constexpr qint32 KindServiceType = 2;
constexpr qint32 KindMimeType = 6;
constexpr qint32 KindServiceGroup = 7;
constexpr quint32 NullStringLength = 0xFFFFFFFF;
// These limits are checked before the counts are used, so a damaged count ends in a readable
// failure instead of a very long loop or a huge allocation.
constexpr quint32 MaxDictSlots = 0xFFFFF;
constexpr quint32 MaxHashPositions = 1024;
constexpr qint32 MaxPropertyTypes = 1024;
// Four 32-bit words: type offset, service offset, preference and inheritance level. The list's
// closing 0 takes a single word, so three offers occupy 3 * 16 + 4 = 52 bytes.
constexpr qint64 OfferRecordBytes = 16;
// No file of ours has more sections than this; it bounds the walk over the factory table.
constexpr int MaxSections = 16;

// A byte range of the file that one table occupies.
struct Span {
    // The names given in readSection() are compared literally with the lists in
    // sectionTablesFollowEachOther_data(), so both have to change together. The range is half
    // open: end is the first byte after the table.
    QString what;
    qint64 start = 0;
    qint64 end = 0;
};

// Every read checks that its bytes are there; the first problem is kept with its position,
// and all later reads return zero values, so a caller checks ok() once after a record.
class Reader
{
public:
    // The buffer works on the reader's own copy of the bytes, which is declared before it and so
    // exists when the buffer is constructed. The stream version is set explicitly because it
    // decides how variants are decoded; strings and maps are taken apart by hand.
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
        , m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_in.setDevice(&m_buffer);
        m_in.setVersion(QDataStream::Qt_5_2);
    }

    // Two sources of failure count: the problems the reader found itself, and a bad status of the
    // stream, which can arise while a variant is decoded.
    bool ok() const { return m_error.isEmpty() && m_in.status() == QDataStream::Ok; }
    QString error() const
    {
        if (!m_error.isEmpty())
            return m_error;
        return m_in.status() == QDataStream::Ok ? QString() : QStringLiteral("stream status %1 at %2").arg(m_in.status()).arg(pos());
    }
    qint64 pos() const { return m_buffer.pos(); }
    qint64 size() const { return m_bytes.size(); }

    // Keeps the first problem and ignores later ones, which may be mere consequences of it. The
    // position is where the reader stands at the call; for a rejected count that is just after the
    // count.
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 (at byte %2)").arg(why).arg(pos());
    }

    // Offset 0 holds the version word, so no table or record can start there.
    bool seek(qint64 offset)
    {
        // The end of the file is rejected too, as there is not a single byte to read at offset ==
        // size(). In a file of 100 bytes the offsets 1 to 99 are accepted.
        if (offset <= 0 || offset >= size()) {
            fail(QStringLiteral("offset %1 outside the file of %2 bytes").arg(offset).arg(size()));
            return false;
        }
        return m_buffer.seek(offset);
    }

    qint32 int32() { return scalar<qint32>(); }
    quint32 uint32() { return scalar<quint32>(); }
    qint64 int64() { return scalar<qint64>(); }
    qint8 int8() { return scalar<qint8>(); }
    bool boolean() { return scalar<qint8>() != 0; }

    // Decoded by hand from the byte count and the big-endian code units, so that a null string
    // (count 0xFFFFFFFF) stays distinguishable from an empty one.
    QString string()
    {
        const quint32 bytes = uint32();
        if (!ok() || bytes == NullStringLength)
            return QString();
        // A UTF-16 unit takes two bytes, so an odd count is damaged. Comparing the count with the
        // bytes left comes before the allocation, so a wild count cannot ask for gigabytes.
        if (bytes % 2 != 0 || qint64(bytes) > size() - pos()) {
            fail(QStringLiteral("string of %1 bytes").arg(bytes));
            return QString();
        }
        // The stream keeps no read-ahead of its own, so reading from the buffer directly and
        // reading through the stream advance one common position.
        const QByteArray raw = m_buffer.read(bytes);
        QString s(int(bytes / 2), Qt::Uninitialized);
        // The bytes 0x00 0x41 give (0x00 << 8) | 0x41 = 0x41, the letter A. The casts to uchar
        // matter because char may be signed: a low byte such as 0xE9 would otherwise be widened
        // with its sign bits and overwrite the high byte.
        for (int i = 0; i < s.size(); ++i)
            s[i] = QChar(ushort((uchar(raw[2 * i]) << 8) | uchar(raw[2 * i + 1])));
        // A string of length 0 is returned as empty but not null, so isNull() stays reserved for
        // the null marker and for failed reads. The stamp table relies on this, as its end is
        // recognised by a null key.
        return s.isNull() ? QString::fromLatin1("") : s;
    }

    QStringList stringList()
    {
        QStringList list;
        // An element takes at least 4 bytes, the byte count of its string. If a string fails, the
        // loop stops and the list returned is incomplete, which callers notice through ok().
        const quint32 count = countOf(4);
        for (quint32 i = 0; i < count && ok(); ++i)
            list << string();
        return list;
    }

    // The variant is the one compound value left to Qt's own decoding, because its layout depends
    // on the type it holds. After an earlier failure an invalid variant is returned without
    // touching the stream.
    QVariant variant()
    {
        QVariant v;
        if (ok())
            m_in >> v;
        return v;
    }

    // A QMap<QString, QVariant> as Qt 5 streams it: count, then key and value pairs from the
    // largest key down (Qt 6 would write them the other way round).
    QVariantMap variantMap()
    {
        QVariantMap map;
        // The smallest pair is 9 bytes: the 4-byte count of an empty key and, for the value, a
        // 4-byte type id with a 1-byte null flag. A count of 10 therefore needs at least 90 bytes
        // to be left.
        const quint32 count = countOf(4 + 5);
        QString previous;
        for (quint32 i = 0; i < count && ok(); ++i) {
            const QString key = string();
            checkDescending(i, previous, key);
            map.insert(key, variant());
        }
        return map;
    }

    // A QMap<QString, QVariant::Type>: the type is streamed as a quint32, the keys as above.
    QMap<QString, quint32> typeMap()
    {
        QMap<QString, quint32> map;
        const quint32 count = countOf(4 + 4);
        QString previous;
        for (quint32 i = 0; i < count && ok(); ++i) {
            const QString key = string();
            checkDescending(i, previous, key);
            map.insert(key, uint32());
        }
        return map;
    }

    // The first key has no predecessor and is accepted as it is. Because the order must be
    // strictly descending, a repeated key is an error as well: "b" then "a" passes, "a" then "a"
    // does not. A violation ends the caller's loop through ok().
    void checkDescending(quint32 index, QString &previous, const QString &key)
    {
        if (index > 0 && !(key < previous))
            fail(QStringLiteral("map key \"%1\" after \"%2\"").arg(key, previous));
        previous = key;
    }

    // A count that the bytes left can hold, given the smallest size of one element.
    quint32 countOf(qint64 minElementBytes)
    {
        const quint32 count = uint32();
        // The product is computed in 64 bits. A count of 0x40000000 with 4-byte elements gives
        // 2^32 and is rejected, where 32 bits would wrap round to 0 and let it pass. After a
        // failure the result is 0, so the caller's loop does not start.
        if (ok() && qint64(count) * minElementBytes > size() - pos()) {
            fail(QStringLiteral("count %1 larger than the bytes left").arg(count));
            return 0;
        }
        return ok() ? count : 0;
    }

private:
    // The fixed-size reads come through here. After a failure it returns 0 and leaves the position
    // alone. The length is checked before the stream is asked, so that the error names the short
    // read and its position instead of a bare stream status.
    template<typename T>
    T scalar()
    {
        T v = 0;
        if (!ok())
            return v;
        if (size() - pos() < qint64(sizeof(T))) {
            fail(QStringLiteral("read of %1 bytes past the end").arg(sizeof(T)));
            return v;
        }
        m_in >> v;
        return v;
    }

    QByteArray m_bytes;
    QBuffer m_buffer;
    QDataStream m_in;
    QString m_error;
};

// The part common to all kinds. readRecord() fills it once, copies it into the specific record and
// also files it alone in Database::records. end is the position after the last byte decoded, which
// lets a test check that the records follow each other without gaps.
struct Record {
    qint32 offset = 0;
    qint32 kind = -1;
    QString path;
    qint64 end = 0;
};

// The data variant takes an action's further keys; the fixture's first action carries a map with
// "X-VFmt-Extra" there.
struct Action {
    QString name, text, icon, exec;
    QVariant data;
    bool noDisplay = false;
};

// The fields stand in the order in which readService() takes them from the file. No field carries
// a tag, so one that is added, removed or moved in the format shifts everything after it, and the
// reading function has to change along with it.
struct ServiceRecord : Record {
    QString type, name, exec, icon;
    bool terminal = false;
    QString terminalOptions, workingDirectory, comment;
    bool allowDefault = false;
    QVariantMap properties;
    QString library;
    qint8 dbusStartupType = 0;
    QString desktopEntryName;
    qint8 initialPreference = 0;
    QStringList keywords;
    QString genericName;
    QStringList categories;
    QString menuId;
    QVector<Action> actions;
    // Pairs of preference and type name, in that order as in the file.
    QVector<QPair<qint32, QString>> serviceTypes;
    QStringList formFactors;
    // The menu id wins when there is one. For the fixture's plugin, whose menu id is null, the
    // result is its path, "vfmt-plugin-one.desktop". The main dictionary of the services is keyed
    // by this value.
    QString storageId() const { return menuId.isEmpty() ? path : menuId; }
};

struct ServiceTypeRecord : Record {
    QString name, reserved, comment;
    QVariantMap properties;
    // Property name to type id. The ids stay plain numbers here and are compared with QMetaType
    // values in the tests.
    QMap<QString, quint32> propertyDefs;
    qint8 reservedByte = 0;
    // Counted from the start of the offer list, not from the start of the file. A value of -1 is
    // accepted for a type without offers.
    qint32 serviceOffersOffset = 0;
};

struct MimeTypeRecord : Record {
    QString name;
    qint32 serviceOffersOffset = 0;
};

struct GroupRecord : Record {
    QString caption, icon, comment;
    // Paths of the group's entries. In the fixture a subgroup such as "Editors/" ends with a
    // slash, while an application stands there with its entry path.
    QStringList members;
    QString baseGroupName;
    qint32 childCount = 0;
    qint8 noDisplay = 0;
    QStringList suppressGenericNames;
    QString directoryEntryPath;
    QStringList layoutInfo;
    qint8 showEmptyMenu = 0, showInlineHeader = 0, inlineAlias = 0, allowInline = 0;
};

// The character index that hash position p names in a key of the given length, or -1.
int positionIndex(qint32 p, int length)
{
    // For a key of 4 characters, positions 1 to 4 name the indexes 0 to 3, and positions -1 to -3
    // name the indexes 3 down to 1. Position 0 and position -4 name nothing and give -1, as does
    // anything beyond the key.
    if (p > 0 && p <= length)
        return p - 1;
    // Widened before the sign is turned, because -p would overflow for the smallest qint32.
    if (p < 0 && -qint64(p) < length)
        return length + p;
    return -1;
}

// The key hash that the dictionaries store their chosen character positions for.
quint32 keyHash(const QList<qint32> &positions, const QString &key)
{
    quint32 h = 0;
    // A position outside the key is skipped and leaves the hash as it is, so a short key takes
    // part with fewer characters. The low byte of a character is what counts. With the positions
    // {1, -1} the key "ab" gives 97 % 29 = 10, then 10 * 13 + 98 % 29 = 130 + 11 = 141.
    for (qint32 p : positions) {
        const int index = positionIndex(p, key.size());
        if (index >= 0)
            h = (h * 13 + ((key.at(index).unicode() & 0xFF) % 29)) & 0x3FFFFFF;
    }
    return h;
}

// Table size for n keys: about four slots per key, free of small odd factors.
quint32 expectedTableSize(int n)
{
    // For 2 keys the search starts at 9 and passes over 9, 11, 13 and 15, which are each divisible
    // by one of the five factors, to end at 17. Starting odd and adding 2 keeps the size odd.
    // Without keys the result is 1.
    quint32 sz = 4 * quint32(n) + 1;
    while (sz % 3 == 0 || sz % 5 == 0 || sz % 7 == 0 || sz % 11 == 0 || sz % 13 == 0)
        sz += 2;
    return sz;
}

// The positions the writer must choose for this key set: greedily the position that spreads the
// keys over the most slots, until no position improves on the last one. Depends only on the set.
QList<qint32> tunedPositions(const QStringList &keys)
{
    const quint32 sz = expectedTableSize(keys.size());
    int longest = 0;
    for (const QString &key : keys)
        longest = std::max(longest, int(key.size()));
    QVector<quint32> hashes(keys.size(), 0);
    // One element for each position from -longest to longest, so position pos is kept at index pos
    // + longest. With longest = 5 there are 11 elements, and position -5 uses index 0.
    QVector<int> lastDiversity(2 * longest + 1, 0);
    QList<qint32> positions;
    int minDiversity = 0;
    int lastBest = 0;
    // Each pass appends one position, and a pass that finds no better one ends the search, so
    // there can be no more passes than the table has slots.
    for (quint32 pass = 0; pass <= sz; ++pass) {
        int sum = 0;
        int counted = 0;
        int best = 0;
        qint32 bestPos = 0;
        for (qint32 pos = -longest; pos <= longest; ++pos) {
            int &last = lastDiversity[pos + longest];
            // A position that spread the keys too poorly in its last trial is skipped. Its value
            // becomes 0, so it stays out of later passes as long as the threshold is above 0. In
            // the first pass the values and the threshold are all 0, so no position is skipped.
            if (last < minDiversity) {
                last = 0;
                continue;
            }
            int diversity = 0;
            // Position 0 names no character. It still enters the average with a diversity of 0 in
            // the first pass, which lowers the threshold, so leaving it out of the loop could
            // change which positions are chosen later.
            if (pos != 0) {
                // The diversity of a position is the number of different slots the keys reach when
                // its character is added to their hashes so far. A key too short for the position
                // marks no slot, so positions beyond most keys score low.
                QVector<bool> used(int(sz), false);
                for (int i = 0; i < keys.size(); ++i) {
                    const int index = positionIndex(pos, keys.at(i).size());
                    if (index < 0)
                        continue;
                    const quint32 c = keys.at(i).at(index).unicode() & 0xFF;
                    used[int(((hashes.at(i) * 13 + (c % 29)) & 0x3FFFFFF) % sz)] = true;
                }
                diversity = int(std::count(used.cbegin(), used.cend(), true));
            }
            // The strict comparison lets the first of several equally good positions win, and the
            // loop runs upwards from -longest: when -2 and 3 tie, -2 is taken. Turning the loop
            // round would give other positions for the same keys.
            if (diversity > best) {
                best = diversity;
                bestPos = pos;
            }
            last = diversity;
            sum += diversity;
            ++counted;
        }
        // The threshold for the next pass is three quarters of the average, in integers.
        // Diversities of 4, 8 and 0 have the sum 12 over 3 positions, so it becomes (3 * 12) / (4
        // * 3) = 3.
        if (counted > 0)
            minDiversity = (3 * sum) / (4 * counted);
        // Stands before the append, so the pass that brings no gain leaves no position behind.
        // Without keys best stays 0, and the first pass ends the search with an empty list.
        if (best <= lastBest)
            break;
        lastBest = best;
        for (int i = 0; i < keys.size(); ++i) {
            const int index = positionIndex(bestPos, keys.at(i).size());
            if (index >= 0)
                hashes[i] = (hashes.at(i) * 13 + ((keys.at(i).at(index).unicode() & 0xFF) % 29)) & 0x3FFFFFFF;
        }
        positions << bestPos;
    }
    return positions;
}

// One hash dictionary as it is stored: slot count and position count, the positions, the slots,
// then the lists of the slots that several keys share. A slot value above 0 is a record's offset,
// 0 marks a free slot, and a value below 0 is the negated file position of the slot's list.
struct Dict {
    qint64 start = 0;
    qint64 end = 0;
    quint32 size = 0;
    QList<qint32> positions;
    QVector<qint32> slotValues;
    QMap<int, QVector<QPair<qint32, QString>>> duplicates; // slot -> (offset, key) in stored order

    // A shared slot has a negative value and is not counted itself; its keys are counted through
    // its list.
    int entryCount() const
    {
        int n = 0;
        for (qint32 v : slotValues)
            n += v > 0 ? 1 : 0;
        for (const auto &list : duplicates)
            n += list.size();
        return n;
    }

    // What a lookup of key can answer: the slot's only offset, or the matching pairs of its list.
    QVector<qint32> answers(const QString &key) const
    {
        // An empty dictionary has no slots, and the modulo below must not divide by 0.
        if (size == 0)
            return {};
        const int slot = int(keyHash(positions, key) % size);
        const qint32 v = slotValues.at(slot);
        // A slot with a single record answers without looking at the key, because the file stores
        // none there. A key that is not in the dictionary can thus get some other record, and the
        // caller has to compare the record's own key. The lists do store keys, so an unknown key
        // finds nothing in them.
        if (v > 0)
            return {v};
        QVector<qint32> found;
        for (const auto &pair : duplicates.value(slot))
            if (pair.second == key)
                found << pair.first;
        return found;
    }
};

// Reads the dictionary at an absolute file offset and leaves the reader behind its last list, or
// behind the slots when none is shared. That position becomes end, against which the start of the
// following table is checked. On false the dictionary is incomplete and the reader may hold the
// reason.
bool readDict(Reader &r, qint64 offset, Dict *d)
{
    if (!r.seek(offset))
        return false;
    d->start = offset;
    d->size = r.uint32();
    const quint32 positionCount = r.uint32();
    if (!r.ok())
        return false;
    if (d->size > MaxDictSlots || positionCount > MaxHashPositions) {
        r.fail(QStringLiteral("dictionary with %1 slots and %2 positions").arg(d->size).arg(positionCount));
        return false;
    }
    for (quint32 i = 0; i < positionCount; ++i)
        d->positions << r.int32();
    // The slots are about to be read one by one, so the whole table is checked against the bytes
    // left first. A table of 17 slots needs 68 bytes.
    if (qint64(d->size) * 4 > r.size() - r.pos()) {
        r.fail(QStringLiteral("dictionary slots past the end"));
        return false;
    }
    for (quint32 i = 0; i < d->size; ++i)
        d->slotValues << r.int32();
    // The lists of shared slots follow the slots directly, in slot order.
    for (int slot = 0; slot < d->slotValues.size() && r.ok(); ++slot) {
        const qint32 v = d->slotValues.at(slot);
        if (v >= 0)
            continue;
        // A list at byte 5000 is stored as -5000. Requiring it to be exactly where the reader
        // stands shows that the lists lie in slot order without gaps, and it makes a seek
        // unnecessary. The value is widened first, since the smallest qint32 has no positive
        // counterpart.
        if (-qint64(v) != r.pos()) {
            r.fail(QStringLiteral("duplicate list of slot %1 stored at %2, expected at %3").arg(slot).arg(-qint64(v)).arg(r.pos()));
            return false;
        }
        // Every entry moves the reader on and reading past the end fails, so the walk ends.
        QVector<QPair<qint32, QString>> list;
        while (r.ok()) {
            // An entry is a record's offset followed by its key, and an offset of 0 closes the
            // list. Nothing follows that 0, so it has to be tested before a key is read.
            const qint32 entry = r.int32();
            if (entry == 0)
                break;
            const QString key = r.string();
            list.append({entry, key});
        }
        d->duplicates.insert(slot, list);
    }
    d->end = r.pos();
    return r.ok();
}

// One section with its tables as readSection() found them. The offsets from the header are
// absolute file positions, while headerEnd, offsetsEnd and end are taken from the reader or the
// tables and allow the two views to be compared.
struct Section {
    qint32 id = 0;
    qint32 headerOffset = 0;
    qint32 dictOffset = 0;
    qint32 entriesStart = 0;
    // The end of the records and at the same time the start of the entry offset list, whose first
    // word is its count.
    qint32 entriesEnd = 0;
    QVector<qint32> extraHeader; // the section's own header fields after the common three
    qint64 headerEnd = 0;
    QVector<qint32> entryOffsets;
    qint64 offsetsEnd = 0;
    Dict mainDict;
    QVector<Span> tables; // every table from the header to the last one, in file order
    qint64 end = 0;
};

// An offer is kept with its file position because a type refers to its first offer by position.
// typeOffset and serviceOffset are record offsets, which are the keys of the maps in Database.
struct Offer {
    qint64 position = 0;
    qint32 typeOffset = 0;
    qint32 serviceOffset = 0;
    qint32 preference = 0;
    qint32 level = 0;
};

// Everything readDatabase() decodes. The record maps are keyed by file offset, so an offset found
// in a dictionary, an offer or the search index can be resolved directly. A record stands both in
// records and in the map of its kind.
struct Database {
    qint32 version = 0;
    QVector<QPair<qint32, qint32>> factoryTable;
    qint64 globalHeaderStart = 0;
    qint64 globalHeaderEnd = 0;
    QString prefixes;
    qint64 timestamp = 0;
    QString language;
    quint32 updateSignature = 0;
    QStringList directories;
    QVector<qint64> directoryStamps;
    QStringList extraFiles;
    QVector<qint64> extraFileStamps;

    QMap<qint32, Section> sections;
    QMap<qint32, Record> records; // every record by offset, with its kind
    QMap<qint32, ServiceRecord> services;
    QMap<qint32, ServiceTypeRecord> serviceTypes;
    QMap<qint32, MimeTypeRecord> mimeTypes;
    QMap<qint32, GroupRecord> groups;

    QVector<QPair<QString, qint32>> propertyTypes; // service type section header, in stored order
    Dict baseGroupDict;
    Dict nameDict, relNameDict, menuIdDict;
    qint64 offerListStart = 0;
    qint64 offerListEnd = 0;
    QVector<Offer> offers;
    // Starts at -1 so that a trailer that was not read cannot pass for the expected 0.
    qint32 mimeSectionTrailer = -1;
    // Service offsets of the search index's application table.
    QVector<qint32> searchApplications;
    QVector<QPair<QString, quint32>> stamps;

    // Like the three lookups after it, a linear search that returns a pointer into the map, or
    // null when nothing matches. The pointer holds as long as the map is not changed; the tests
    // use it on a database that has been filled once.
    const ServiceRecord *serviceByDesktopName(const QString &name) const
    {
        for (const auto &s : services)
            if (s.desktopEntryName == name)
                return &s;
        return nullptr;
    }
    const GroupRecord *groupByPath(const QString &path) const
    {
        for (const auto &g : groups)
            if (g.path == path)
                return &g;
        return nullptr;
    }
    const ServiceTypeRecord *serviceTypeByName(const QString &name) const
    {
        for (const auto &t : serviceTypes)
            if (t.name == name)
                return &t;
        return nullptr;
    }
    const MimeTypeRecord *mimeTypeByName(const QString &name) const
    {
        for (const auto &m : mimeTypes)
            if (m.name == name)
                return &m;
        return nullptr;
    }
};

// The calls run in file order, and each one starts where the one before ended. After a failure the
// rest yields zero values, so the fields need no check of their own: readRecord() asks ok() once
// at the end.
void readService(Reader &r, ServiceRecord *s)
{
    s->type = r.string();
    s->name = r.string();
    s->exec = r.string();
    s->icon = r.string();
    s->terminal = r.int8() != 0;
    s->terminalOptions = r.string();
    s->workingDirectory = r.string();
    s->comment = r.string();
    s->allowDefault = r.int8() != 0;
    s->properties = r.variantMap();
    s->library = r.string();
    s->dbusStartupType = r.int8();
    s->desktopEntryName = r.string();
    s->initialPreference = r.int8();
    s->keywords = r.stringList();
    s->genericName = r.string();
    s->categories = r.stringList();
    s->menuId = r.string();
    // The smallest action takes 22 bytes: four strings of 4, a variant of 5 and a flag of 1.
    const quint32 actionCount = r.countOf(4 * 4 + 5 + 1);
    for (quint32 i = 0; i < actionCount && r.ok(); ++i) {
        Action a;
        a.name = r.string();
        a.text = r.string();
        a.icon = r.string();
        a.exec = r.string();
        a.data = r.variant();
        a.noDisplay = r.boolean();
        s->actions << a;
    }
    // Each pair needs at least 8 bytes, the preference and the byte count of the name.
    const quint32 typeCount = r.countOf(4 + 4);
    for (quint32 i = 0; i < typeCount && r.ok(); ++i) {
        const qint32 preference = r.int32();
        s->serviceTypes.append({preference, r.string()});
    }
    s->formFactors = r.stringList();
}

void readServiceType(Reader &r, ServiceTypeRecord *t)
{
    t->name = r.string();
    // Read to stay in step with the layout. The fixture test expects this string to be null and
    // the reserved byte further down to be 1.
    t->reserved = r.string();
    t->comment = r.string();
    t->properties = r.variantMap();
    t->propertyDefs = r.typeMap();
    t->reservedByte = r.int8();
    t->serviceOffersOffset = r.int32();
}

void readGroup(Reader &r, GroupRecord *g)
{
    g->caption = r.string();
    g->icon = r.string();
    g->comment = r.string();
    g->members = r.stringList();
    g->baseGroupName = r.string();
    g->childCount = r.int32();
    g->noDisplay = r.int8();
    g->suppressGenericNames = r.stringList();
    g->directoryEntryPath = r.string();
    g->layoutInfo = r.stringList();
    g->showEmptyMenu = r.int8();
    g->showInlineHeader = r.int8();
    g->inlineAlias = r.int8();
    g->allowInline = r.int8();
}

// Decodes the record at offset completely and files it under its kind.
bool readRecord(Reader &r, qint32 offset, Database *db)
{
    if (!r.seek(offset))
        return false;
    // Kind and path open a record of any kind, so they can be read before the rest of the layout
    // is known.
    Record base;
    base.offset = offset;
    base.kind = r.int32();
    base.path = r.string();
    switch (base.kind) {
    case KindService: {
        ServiceRecord s;
        // Hands the common fields over by assigning to the base part. end is still 0 at this point
        // and is set once the specific fields have been read.
        static_cast<Record &>(s) = base;
        readService(r, &s);
        s.end = r.pos();
        db->services.insert(offset, s);
        break;
    }
    case KindServiceType: {
        ServiceTypeRecord t;
        static_cast<Record &>(t) = base;
        readServiceType(r, &t);
        t.end = r.pos();
        db->serviceTypes.insert(offset, t);
        break;
    }
    case KindMimeType: {
        MimeTypeRecord m;
        static_cast<Record &>(m) = base;
        m.name = r.string();
        m.serviceOffersOffset = r.int32();
        m.end = r.pos();
        db->mimeTypes.insert(offset, m);
        break;
    }
    case KindServiceGroup: {
        GroupRecord g;
        static_cast<Record &>(g) = base;
        readGroup(r, &g);
        g.end = r.pos();
        db->groups.insert(offset, g);
        break;
    }
    // The layout follows from the kind, so a record of an unknown one cannot be decoded and the
    // whole read is given up.
    default:
        r.fail(QStringLiteral("record of unknown kind %1 at %2").arg(base.kind).arg(offset));
        return false;
    }
    // The reader still stands behind the specific fields, so both copies of the record carry the
    // same end.
    base.end = r.pos();
    db->records.insert(offset, base);
    return r.ok();
}

// The section's own header fields after the common three.
int extraHeaderFields(qint32 id)
{
    switch (id) {
    case SectionService:
        return 4; // name, entry path and menu id dictionaries, offer list
    case SectionServiceGroup:
    case SectionStamps:
        return 1; // base group dictionary, stamp table
    case SectionSearchIndex:
        return 10; // (count, offset) of the application, token, posting, suffix and text tables
    // The service type section lands here too: its property table has a variable length and is
    // read by readSection() itself.
    default:
        return 0;
    }
}

// Reads one section by following its offsets: header, entry offsets, the records they name, the
// main dictionary, then the tables of that section alone. Each table is noted as a span. Whether
// the spans touch is not decided here but in sectionTablesFollowEachOther(), so a gap is reported
// as a test failure and not as a read error.
bool readSection(Reader &r, qint32 id, qint32 offset, Database *db)
{
    Section s;
    s.id = id;
    s.headerOffset = offset;
    if (!r.seek(offset))
        return false;
    s.dictOffset = r.int32();
    s.entriesStart = r.int32();
    s.entriesEnd = r.int32();
    for (int i = 0; i < extraHeaderFields(id); ++i)
        s.extraHeader << r.int32();
    if (id == SectionServiceType) {
        // The property table follows the three header words directly: a count, then name and type
        // id of each property. It is part of the header span, because headerEnd is taken after it.
        const qint32 count = r.int32();
        if (count < 0 || count > MaxPropertyTypes) {
            r.fail(QStringLiteral("property table of %1 entries").arg(count));
            return false;
        }
        for (qint32 i = 0; i < count && r.ok(); ++i) {
            const QString name = r.string();
            db->propertyTypes.append({name, r.int32()});
        }
    }
    s.headerEnd = r.pos();
    s.tables << Span{QStringLiteral("header"), offset, s.headerEnd};

    // The offset list lies behind the records, so the reader jumps over them first to learn where
    // each record starts.
    if (!r.seek(s.entriesEnd))
        return false;
    const qint32 count = r.int32();
    if (count < 0 || qint64(count) * 4 > r.size() - r.pos()) {
        r.fail(QStringLiteral("section %1 announces %2 entries").arg(id).arg(count));
        return false;
    }
    for (qint32 i = 0; i < count; ++i)
        s.entryOffsets << r.int32();
    s.offsetsEnd = r.pos();
    if (!r.ok())
        return false;
    for (qint32 entry : qAsConst(s.entryOffsets)) {
        if (!readRecord(r, entry, db))
            return false;
    }
    // The span takes its limits from the header. The test compares them with the ends that
    // decoding the records gave.
    s.tables << Span{QStringLiteral("records"), s.entriesStart, s.entriesEnd};
    s.tables << Span{QStringLiteral("entry offsets"), s.entriesEnd, s.offsetsEnd};

    if (!readDict(r, s.dictOffset, &s.mainDict))
        return false;
    s.tables << Span{QStringLiteral("main dictionary"), s.mainDict.start, s.mainDict.end};

    switch (id) {
    case SectionMimeType:
        // One word that readers ignore closes the section.
        if (!r.seek(s.mainDict.end))
            return false;
        db->mimeSectionTrailer = r.int32();
        s.tables << Span{QStringLiteral("trailer"), s.mainDict.end, r.pos()};
        break;
    case SectionServiceGroup:
        if (!readDict(r, s.extraHeader.at(0), &db->baseGroupDict))
            return false;
        s.tables << Span{QStringLiteral("base group dictionary"), db->baseGroupDict.start, db->baseGroupDict.end};
        break;
    case SectionService: {
        if (!readDict(r, s.extraHeader.at(0), &db->nameDict) || !readDict(r, s.extraHeader.at(1), &db->relNameDict))
            return false;
        s.tables << Span{QStringLiteral("desktop name dictionary"), db->nameDict.start, db->nameDict.end};
        s.tables << Span{QStringLiteral("entry path dictionary"), db->relNameDict.start, db->relNameDict.end};
        db->offerListStart = s.extraHeader.at(2);
        if (!r.seek(db->offerListStart))
            return false;
        // Every offer record needs 16 bytes, which bounds the walk.
        for (qint64 guard = 0; guard <= r.size() / OfferRecordBytes && r.ok(); ++guard) {
            Offer o;
            o.position = r.pos();
            o.typeOffset = r.int32();
            // A type offset of 0 closes the list. The other three words of an offer do not follow
            // it, so the terminator takes 4 bytes and not 16.
            if (o.typeOffset == 0)
                break;
            o.serviceOffset = r.int32();
            o.preference = r.int32();
            o.level = r.int32();
            db->offers << o;
        }
        // Taken behind the terminator, so the end of the list includes its 4 bytes.
        db->offerListEnd = r.pos();
        s.tables << Span{QStringLiteral("offer list"), db->offerListStart, db->offerListEnd};
        if (!readDict(r, s.extraHeader.at(3), &db->menuIdDict))
            return false;
        s.tables << Span{QStringLiteral("menu id dictionary"), db->menuIdDict.start, db->menuIdDict.end};
        break;
    }
    case SectionSearchIndex: {
        // Fixed-size records, one table after the other; the text is counted in bytes.
        const char *const names[] = {"application table", "token table", "posting lists", "suffix table", "token text"};
        const int sizes[] = {8, 16, 4, 4, 1};
        for (int t = 0; t < 5; ++t) {
            // The header holds count and offset in turn, so table t has them at 2 * t and 2 * t +
            // 1. Three application records of 8 bytes at offset 1000 end at 1024. The end is
            // computed in 64 bits, so a damaged count cannot wrap it round to a small number.
            const qint32 records = s.extraHeader.at(2 * t);
            const qint32 start = s.extraHeader.at(2 * t + 1);
            const qint64 end = qint64(start) + qint64(records) * sizes[t];
            if (records < 0 || end > r.size()) {
                r.fail(QStringLiteral("%1 of %2 records at %3").arg(QLatin1String(names[t])).arg(records).arg(start));
                return false;
            }
            s.tables << Span{QLatin1String(names[t]), start, end};
        }
        if (!r.seek(s.extraHeader.at(1)))
            return false;
        // The first word of an application record is the offset of a service record; the second is
        // read past and not kept. The other four tables are looked at by their extent alone.
        for (qint32 i = 0; i < s.extraHeader.at(0); ++i) {
            db->searchApplications << r.int32();
            r.int32();
        }
        break;
    }
    case SectionStamps: {
        if (!r.seek(s.extraHeader.at(0)))
            return false;
        const qint64 start = r.pos();
        // Each pair takes at least 8 bytes (an empty key and its stamp), which bounds the walk.
        for (qint64 guard = 0; guard <= r.size() / 8 && r.ok(); ++guard) {
            const QString key = r.string();
            const quint32 stamp = r.uint32();
            // The table ends with a null key, whose stamp must be 0. An empty key would not end
            // it, which is one reason why string() keeps null and empty apart.
            if (key.isNull()) {
                if (stamp != 0)
                    r.fail(QStringLiteral("stamp table ends with stamp %1").arg(stamp));
                break;
            }
            db->stamps.append({key, stamp});
        }
        s.tables << Span{QStringLiteral("stamp table"), start, r.pos()};
        break;
    }
    default:
        break;
    }
    // The spans were appended in the order the file is expected to have, so the last one ends the
    // section. The next section has to start at this byte.
    s.end = s.tables.constLast().end;
    db->sections.insert(id, s);
    return r.ok();
}

// Reads the file from byte 0: the version, the factory table, the global header, and then the
// sections at the offsets the table names. It expects a fresh reader and an empty database, since
// the version is read without a seek and the results are added to what is there.
bool readDatabase(Reader &r, Database *db)
{
    db->version = r.int32();
    // Runs one turn beyond MaxSections, so that 16 entries followed by the closing 0 are still
    // accepted. A 17th id other than 0 is an error.
    for (int i = 0; i <= MaxSections && r.ok(); ++i) {
        const qint32 id = r.int32();
        if (id == 0)
            break;
        if (i == MaxSections) {
            r.fail(QStringLiteral("factory table without terminator"));
            return false;
        }
        const qint32 offset = r.int32();
        db->factoryTable.append({id, offset});
    }
    db->globalHeaderStart = r.pos();
    db->prefixes = r.string();
    db->timestamp = r.int64();
    db->language = r.string();
    db->updateSignature = r.uint32();
    db->directories = r.stringList();
    // The stamps follow the list of names without a count of their own: there is one for each
    // name, in the same order. The extra files below are stored in the same way.
    for (int i = 0; i < db->directories.size() && r.ok(); ++i)
        db->directoryStamps << r.int64();
    db->extraFiles = r.stringList();
    for (int i = 0; i < db->extraFiles.size() && r.ok(); ++i)
        db->extraFileStamps << r.int64();
    db->globalHeaderEnd = r.pos();
    if (!r.ok())
        return false;
    for (const auto &entry : qAsConst(db->factoryTable)) {
        // Sections are kept by id, so a second one would replace the first while the records of
        // both stayed in the maps.
        if (db->sections.contains(entry.first)) {
            r.fail(QStringLiteral("section %1 listed twice").arg(entry.first));
            return false;
        }
        if (!readSection(r, entry.first, entry.second, db))
            return false;
    }
    return true;
}

// The offer ordering: lower inheritance level, then allowed as default, then higher preference.
bool offerBefore(const Offer &a, bool aDefault, const Offer &b, bool bDefault)
{
    // The first criterion that differs decides. Two offers equal in all three give false in both
    // directions, so the test can ask whether a later offer ranks before an earlier one without
    // stumbling over ties.
    if (a.level != b.level)
        return a.level < b.level;
    if (aDefault != bDefault)
        return aDefault;
    return a.preference > b.preference;
}

// Gives 0 for a missing path, which is also the stamp the header test expects for a directory that
// does not exist.
qint64 modifiedMs(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
}
} // namespace

// Names the dictionaries of a section in the test tables. The metatype declaration below is what
// lets a QTest column and QFETCH carry these values.
enum DictChoice { MainDict, BaseGroupDict, NameDict, RelNameDict, MenuIdDict };
Q_DECLARE_METATYPE(DictChoice)

class tst_CadraFormat : public QObject
{
    Q_OBJECT

    QString m_path;
    // The file as it was right after the build. The last test reads the file again and compares it
    // with this copy.
    QByteArray m_bytes;
    Database m_db;
    // The two times bracket the build, so its timestamp can be checked without knowing the exact
    // moment.
    qint64 m_buildStart = 0;
    qint64 m_buildEnd = 0;

    // The additional dictionaries are stored once in the database, so the section matters for
    // MainDict alone. That section must have been read, because the result of constFind() is
    // dereferenced directly.
    const Dict &dictFor(qint32 section, DictChoice choice) const
    {
        switch (choice) {
        case BaseGroupDict:
            return m_db.baseGroupDict;
        case NameDict:
            return m_db.nameDict;
        case RelNameDict:
            return m_db.relNameDict;
        case MenuIdDict:
            return m_db.menuIdDict;
        case MainDict:
            break;
        }
        return m_db.sections.constFind(section)->mainDict;
    }

    // Every key the dictionary must hold, with the records a lookup may answer for it.
    QHash<QString, QSet<qint32>> expectedKeys(qint32 section, DictChoice choice) const
    {
        QHash<QString, QSet<qint32>> keys;
        // Empty keys are left out, such as the null menu id of the plugin. The set collects the
        // offsets when several records share a key, and any one of them is then accepted as the
        // answer.
        auto add = [&keys](const QString &key, qint32 offset) {
            if (!key.isEmpty())
                keys[key].insert(offset);
        };
        switch (section) {
        case SectionServiceType:
            for (const auto &t : m_db.serviceTypes)
                add(t.name, t.offset);
            break;
        case SectionMimeType:
            for (const auto &m : m_db.mimeTypes)
                add(m.name, m.offset);
            break;
        case SectionServiceGroup:
            for (const auto &g : m_db.groups)
                add(choice == BaseGroupDict ? g.baseGroupName : g.path, g.offset);
            break;
        case SectionService:
            for (const auto &s : m_db.services) {
                switch (choice) {
                case NameDict:
                    add(s.desktopEntryName, s.offset);
                    break;
                case RelNameDict:
                    add(s.path, s.offset);
                    break;
                case MenuIdDict:
                    add(s.menuId, s.offset);
                    break;
                default:
                    add(s.storageId(), s.offset);
                    break;
                }
            }
            break;
        default:
            break;
        }
        return keys;
    }

private Q_SLOTS:
    // Lays out the fixture, builds a database from it once and decodes it into m_db. The other
    // tests read that result and do not build again; Qt Test does not run them when a check fails
    // here.
    void initTestCase()
    {
        const QString fixture = QFINDTESTDATA("data/cadraformat");
        QVERIFY(!fixture.isEmpty());
        VTest::copyTree(fixture + QLatin1String("/data_dirs"), VTest::dataDir());
        VTest::copyTree(fixture + QLatin1String("/config_dirs"), VTest::configDir());
        VTest::copyTree(fixture + QLatin1String("/config_home"), VTest::configHome());
        // A marker file gives the header an update signature other than 0.
        VTest::writeFile(VTest::dataHome(), QStringLiteral("vservices5/update_vcadra"), QByteArray());

        m_path = VTest::cacheHome() + QLatin1String("/vcadra5-format");
        // Set before the builder is created, so that the database goes to the path that is read
        // back below.
        qputenv("VYNCADRA", QFile::encodeName(m_path));
        m_buildStart = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(VBuildCadra().recreate(false));
        m_buildEnd = QDateTime::currentMSecsSinceEpoch();

        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_bytes = file.readAll();
        Reader r(m_bytes);
        QVERIFY2(readDatabase(r, &m_db), qPrintable(r.error()));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        // Without services, the loops over them in later tests would pass without comparing
        // anything.
        QVERIFY(!m_db.services.isEmpty());
    }

    void factoryTableListsTheSectionsInCreationOrder()
    {
        QCOMPARE(m_db.version, FormatVersion);
        QVector<qint32> ids;
        for (const auto &entry : qAsConst(m_db.factoryTable))
            ids << entry.first;
        QCOMPARE(ids, (QVector<qint32>{SectionServiceType, SectionMimeType, SectionServiceGroup, SectionService, SectionSearchIndex,
                                       SectionStamps}));
        // Six pairs and the terminator, then the global header.
        QCOMPARE(m_db.globalHeaderStart, qint64(4 + 6 * 8 + 4));

        // Each section starts where the previous one ended, the first right after the global
        // header, and the last one ends the file: the table points at every section's header.
        qint64 expectedStart = m_db.globalHeaderEnd;
        for (const auto &entry : qAsConst(m_db.factoryTable)) {
            const Section &s = m_db.sections[entry.first];
            QVERIFY2(entry.second != 0, qPrintable(QStringLiteral("section %1").arg(entry.first)));
            QCOMPARE(qint64(entry.second), expectedStart);
            QCOMPARE(qint64(s.headerOffset), expectedStart);
            // The end comes from the last table decoded, so a stray byte between two sections, or
            // behind the last one, shows up as a difference.
            expectedStart = s.end;
        }
        QCOMPARE(expectedStart, qint64(m_bytes.size()));
    }

    void globalHeaderDescribesTheBuild()
    {
        QCOMPARE(m_db.prefixes, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':')));
        QVERIFY2(m_db.timestamp >= m_buildStart && m_db.timestamp <= m_buildEnd,
                 qPrintable(QStringLiteral("%1 not within [%2, %3]").arg(m_db.timestamp).arg(m_buildStart).arg(m_buildEnd)));
        QCOMPARE(m_db.language, processLocale());
        const QString marker = VTest::dataHome() + QLatin1String("/vservices5/update_vcadra");
        // The signature is the marker file's modification time in whole seconds, cut to 32 bits.
        QCOMPARE(m_db.updateSignature, quint32(QFileInfo(marker).lastModified().toSecsSinceEpoch()));

        // Two rules in one: the list must equal its sorted copy, and turning that copy into a set
        // must not make it smaller, so no directory is listed twice.
        QStringList sorted = m_db.directories;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(m_db.directories, sorted);
        QCOMPARE(QSet<QString>(sorted.begin(), sorted.end()).size(), sorted.size());
        QCOMPARE(m_db.directoryStamps.size(), m_db.directories.size());
        for (const QString &dir : VBuildCadra::factoryResourceDirs())
            QVERIFY2(m_db.directories.contains(dir), qPrintable(dir));
        for (int i = 0; i < m_db.directories.size(); ++i) {
            const QString &dir = m_db.directories.at(i);
            const qint64 stamp = m_db.directoryStamps.at(i);
            // Application and service type directories are stamped without their subdirectories.
            if (dir.contains(QLatin1String("/applications")) || dir.contains(QLatin1String("/vservicetypes5")) || !QFileInfo::exists(dir))
                QCOMPARE(stamp, modifiedMs(dir));
            else
                QVERIFY2(stamp >= modifiedMs(dir), qPrintable(dir));
        }
        QVERIFY(m_db.directories.contains(VTest::dataDir() + QLatin1String("/applications")));

        const QString userAssociations = VTest::configHome() + QLatin1String("/mimeapps.list");
        // The whole list is compared, so an additional file in the header fails as well as a
        // missing one.
        QCOMPARE(m_db.extraFiles, QStringList{userAssociations});
        QCOMPARE(m_db.extraFileStamps, QVector<qint64>{modifiedMs(userAssociations)});
    }

    void searchIndexPointsAtApplicationRecords()
    {
        QVERIFY(!m_db.searchApplications.isEmpty());
        // The index stores absolute record offsets. Looking them up among the decoded services
        // rejects an offset into the middle of a record or to a record of another kind.
        for (const qint32 offset : qAsConst(m_db.searchApplications))
            QVERIFY2(m_db.services.contains(offset), qPrintable(QString::number(offset)));
    }

    void sectionTablesFollowEachOther_data()
    {
        QTest::addColumn<qint32>("section");
        QTest::addColumn<qint32>("kind"); // kind of every record, -1 for a section without records
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("service types: header with property table, records, offsets, dictionary")
            << SectionServiceType << KindServiceType
            << QStringList{"header", "records", "entry offsets", "main dictionary"};
        QTest::newRow("MIME types end with one ignored word")
            << SectionMimeType << KindMimeType << QStringList{"header", "records", "entry offsets", "main dictionary", "trailer"};
        QTest::newRow("menu groups end with the base group dictionary")
            << SectionServiceGroup << KindServiceGroup
            << QStringList{"header", "records", "entry offsets", "main dictionary", "base group dictionary"};
        QTest::newRow("services add three dictionaries around the offer list")
            << SectionService << KindService
            << QStringList{"header", "records", "entry offsets", "main dictionary", "desktop name dictionary", "entry path dictionary",
                           "offer list", "menu id dictionary"};
        QTest::newRow("the search index holds no records, only its five tables")
            << SectionSearchIndex << -1
            << QStringList{"header", "records", "entry offsets", "main dictionary", "application table", "token table",
                           "posting lists", "suffix table", "token text"};
        QTest::newRow("stamps hold no records, only their table")
            << SectionStamps << -1 << QStringList{"header", "records", "entry offsets", "main dictionary", "stamp table"};
    }

    void sectionTablesFollowEachOther()
    {
        QFETCH(qint32, section);
        QFETCH(qint32, kind);
        QFETCH(QStringList, tables);
        const Section &s = m_db.sections[section];

        QStringList found;
        for (const Span &span : s.tables)
            found << span.what;
        QCOMPARE(found, tables);
        // Starting at 1 is enough, as the start of the header itself is checked together with the
        // factory table.
        for (int i = 1; i < s.tables.size(); ++i)
            QVERIFY2(s.tables.at(i).start == s.tables.at(i - 1).end,
                     qPrintable(QStringLiteral("%1 starts at %2, %3 ends at %4")
                                    .arg(s.tables.at(i).what)
                                    .arg(s.tables.at(i).start)
                                    .arg(s.tables.at(i - 1).what)
                                    .arg(s.tables.at(i - 1).end)));

        // The records fill the range between the header and the offset list, in the order of the
        // offset list, each one beginning where the one before ended.
        qint64 expected = s.entriesStart;
        // In a section without records the loop does not run, and the check behind it then
        // requires entriesStart to equal entriesEnd.
        for (qint32 offset : s.entryOffsets) {
            QCOMPARE(qint64(offset), expected);
            const Record &rec = m_db.records[offset];
            QCOMPARE(rec.kind, kind);
            expected = rec.end;
        }
        QCOMPARE(expected, qint64(s.entriesEnd));
        // A section with kind -1 must have no records, and one with another kind at least one. The
        // loop above cannot tell, since it passes on an empty list.
        QCOMPARE(s.entryOffsets.isEmpty(), kind == -1);
        if (section == SectionMimeType)
            QCOMPARE(m_db.mimeSectionTrailer, 0);
    }

    void propertyTableIsTheUnionInNameOrder()
    {
        QStringList names;
        QHash<QString, qint32> types;
        for (const auto &p : qAsConst(m_db.propertyTypes)) {
            names << p.first;
            types.insert(p.first, p.second);
        }
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        // A name listed twice would collapse in the hash and make it smaller than the list.
        QCOMPARE(types.size(), names.size());
        // The default of -1 matches none of the expected type ids, so a property missing from the
        // table fails the comparison.
        QCOMPARE(types.value(QStringLiteral("X-VFmt-Version"), -1), qint32(QMetaType::Int));
        QCOMPARE(types.value(QStringLiteral("X-VFmt-Tags"), -1), qint32(QMetaType::QStringList));
        QCOMPARE(types.value(QStringLiteral("X-VFmt-Speciality"), -1), qint32(QMetaType::QString));
        QCOMPARE(types.value(QStringLiteral("NoDisplay"), -1), qint32(QMetaType::Bool));
        QCOMPARE(types.value(QStringLiteral("X-VYN-Protocols"), -1), qint32(QMetaType::QStringList));
    }

    void recordsHoldTheFixture()
    {
        const ServiceRecord *editor = m_db.serviceByDesktopName(QStringLiteral("vfmt-editor"));
        QVERIFY(editor);
        QCOMPARE(editor->type, QStringLiteral("Application"));
        QCOMPARE(editor->name, QStringLiteral("Format Editor"));
        QCOMPARE(editor->exec, QStringLiteral("vfmt-editor %f"));
        QCOMPARE(editor->icon, QStringLiteral("accessories-text-editor"));
        QCOMPARE(editor->genericName, QStringLiteral("Text Editor"));
        QCOMPARE(editor->comment, QStringLiteral("Edits plain text"));
        QCOMPARE(editor->categories, (QStringList{"Utility", "TextEditor"}));
        QCOMPARE(editor->keywords, (QStringList{"text", "edit"}));
        QCOMPARE(editor->initialPreference, qint8(5));
        QVERIFY(editor->allowDefault);
        QVERIFY(!editor->terminal);
        QCOMPARE(editor->menuId, QStringLiteral("vfmt-editor.desktop"));
        QCOMPARE(editor->properties.value(QStringLiteral("X-VFmt-Marker")), QVariant(QStringLiteral("editor")));
        // A translated key must not end up among the properties.
        QVERIFY(!editor->properties.contains(QStringLiteral("Name[de]")));
        // All three entries carry 5, which is also the record's initial preference; the plugin's
        // single entry below carries 1.
        QCOMPARE(editor->serviceTypes,
                 (QVector<QPair<qint32, QString>>{{5, "text/plain"}, {5, "text/x-csrc"}, {5, "Application"}}));
        QCOMPARE(editor->actions.size(), 2);
        QCOMPARE(editor->actions.at(0).name, QStringLiteral("NewWindow"));
        QCOMPARE(editor->actions.at(0).text, QStringLiteral("New Window"));
        QCOMPARE(editor->actions.at(0).exec, QStringLiteral("vfmt-editor --new-window"));
        QCOMPARE(editor->actions.at(0).icon, QStringLiteral("window-new"));
        QCOMPARE(editor->actions.at(0).data.toMap().value(QStringLiteral("X-VFmt-Extra")), QVariant(QStringLiteral("1")));
        // A separator is stored as an action with a name of its own kind and a null text, so it
        // counts in the size of 2 above.
        QCOMPARE(editor->actions.at(1).name, QStringLiteral("_SEPARATOR_"));
        QVERIFY(editor->actions.at(1).text.isNull());

        const ServiceRecord *viewer = m_db.serviceByDesktopName(QStringLiteral("vfmt-viewer"));
        QVERIFY(viewer);
        QVERIFY(!viewer->allowDefault);
        QVERIFY(viewer->terminal);
        QCOMPARE(viewer->initialPreference, qint8(10));

        const ServiceRecord *plugin = m_db.serviceByDesktopName(QStringLiteral("vfmt-plugin-one"));
        QVERIFY(plugin);
        QCOMPARE(plugin->type, QStringLiteral("Service"));
        QCOMPARE(plugin->path, QStringLiteral("vfmt-plugin-one.desktop"));
        QVERIFY(plugin->menuId.isNull());
        QCOMPARE(plugin->library, QStringLiteral("vfmt_plugin_one"));
        // The value is stored as the text "3", although the section's property table gives this
        // property the type Int. The record does not hold it converted.
        QCOMPARE(plugin->properties.value(QStringLiteral("X-VFmt-Version")), QVariant(QStringLiteral("3")));
        QCOMPARE(plugin->serviceTypes, (QVector<QPair<qint32, QString>>{{1, "VFmt/Special"}}));

        const ServiceTypeRecord *pluginType = m_db.serviceTypeByName(QStringLiteral("VFmt/Plugin"));
        QVERIFY(pluginType);
        QVERIFY(pluginType->reserved.isNull());
        QCOMPARE(pluginType->reservedByte, qint8(1));
        QCOMPARE(pluginType->comment, QStringLiteral("A plugin of the format test"));
        QCOMPARE(pluginType->propertyDefs,
                 (QMap<QString, quint32>{{"X-VFmt-Tags", quint32(QMetaType::QStringList)}, {"X-VFmt-Version", quint32(QMetaType::Int)}}));
        QCOMPARE(pluginType->properties, (QVariantMap{{"X-VFmt-Shipped", true}}));
        const ServiceTypeRecord *special = m_db.serviceTypeByName(QStringLiteral("VFmt/Special"));
        QVERIFY(special);
        // The derived type names its parent in a property. The offer tests build on this pair:
        // VFmt/Plugin is expected to get the offer that the plugin declares for VFmt/Special.
        QCOMPARE(special->properties.value(QStringLiteral("X-VYN-Derived")), QVariant(QStringLiteral("VFmt/Plugin")));
        QVERIFY(m_db.serviceTypeByName(QStringLiteral("Application")));

        const MimeTypeRecord *plain = m_db.mimeTypeByName(QStringLiteral("text/plain"));
        QVERIFY(plain);
        QCOMPARE(plain->path, QStringLiteral("text/plain.xml"));
        for (const auto &m : m_db.mimeTypes)
            QCOMPARE(m.name, m.name.toLower());

        const GroupRecord *root = m_db.groupByPath(QStringLiteral("/"));
        QVERIFY(root);
        const ServiceRecord *helper = m_db.serviceByDesktopName(QStringLiteral("vfmt-helper"));
        QVERIFY(helper);
        QCOMPARE(helper->menuId, QStringLiteral("vendor-vfmt-helper.desktop"));
        // Compared as sets, so the order of the root's members does not matter here. The last test
        // compares the order with what the library returns.
        QCOMPARE(QSet<QString>(root->members.begin(), root->members.end()), (QSet<QString>{"Editors/", "Graphics/", helper->path}));
        const GroupRecord *editors = m_db.groupByPath(QStringLiteral("Editors/"));
        QVERIFY(editors);
        QCOMPARE(editors->caption, QStringLiteral("Editors"));
        QCOMPARE(editors->icon, QStringLiteral("folder-text"));
        QCOMPARE(editors->comment, QStringLiteral("Programs that edit"));
        QCOMPARE(editors->baseGroupName, QStringLiteral("vfmt-editors"));
        QVERIFY(editors->directoryEntryPath.endsWith(QLatin1String("vfmt-editors.directory")));
        QCOMPARE(editors->members, QStringList{editor->path});
        QCOMPARE(editors->childCount, 1);
        const GroupRecord *graphics = m_db.groupByPath(QStringLiteral("Graphics/"));
        QVERIFY(graphics);
        QCOMPARE(graphics->caption, QStringLiteral("Graphics"));
        QCOMPARE(graphics->icon, QStringLiteral("folder"));
        QCOMPARE(graphics->childCount, 2);
        // The count reaches down into the subgroups: the helper itself, 1 from "Editors/" and 2
        // from "Graphics/" make 4, while the root has three direct members.
        QCOMPARE(root->childCount, 4);
        // This is the record that VServiceGroup::childGroup() reaches for "vfmt-editor", as the
        // last test shows.
        const GroupRecord *parentGroup = m_db.groupByPath(QStringLiteral("#parent#vfmt-editor"));
        QVERIFY(parentGroup);
        QCOMPARE(parentGroup->members, QStringList{helper->path});
    }

    void dictionaryKeysReachTheirRecords_data()
    {
        QTest::addColumn<qint32>("section");
        QTest::addColumn<DictChoice>("dict");
        QTest::newRow("service types by name") << SectionServiceType << MainDict;
        QTest::newRow("MIME types by name") << SectionMimeType << MainDict;
        QTest::newRow("groups by path") << SectionServiceGroup << MainDict;
        QTest::newRow("groups by base group name") << SectionServiceGroup << BaseGroupDict;
        QTest::newRow("services by storage id") << SectionService << MainDict;
        QTest::newRow("services by desktop name") << SectionService << NameDict;
        QTest::newRow("services by entry path") << SectionService << RelNameDict;
        QTest::newRow("services by menu id") << SectionService << MenuIdDict;
        QTest::newRow("the stamp section's dictionary is empty") << SectionStamps << MainDict;
    }

    void dictionaryKeysReachTheirRecords()
    {
        QFETCH(qint32, section);
        QFETCH(DictChoice, dict);
        const Dict &d = dictFor(section, dict);
        const QHash<QString, QSet<qint32>> keys = expectedKeys(section, dict);

        // Both sides count distinct keys: a key that several records share must be stored once.
        QCOMPARE(d.entryCount(), keys.size());
        // An empty dictionary consists of its two leading words, 0 slots and 0 positions, which
        // makes 8 bytes. It has to be handled apart, because expectedTableSize() gives 1 and not 0
        // when there are no keys.
        if (keys.isEmpty()) {
            QCOMPARE(d.end - d.start, qint64(8));
            return;
        }
        QCOMPARE(d.size, expectedTableSize(keys.size()));
        // keys() comes out of the hash in no fixed order, which does no harm as the result of
        // tunedPositions() does not depend on it.
        QCOMPARE(d.positions, tunedPositions(keys.keys()));
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            // A slot with a single record answers without comparing keys, so one answer proves
            // little there. The check after it, whether the answer is a record that carries the
            // key, is the decisive one.
            const QVector<qint32> answers = d.answers(it.key());
            QVERIFY2(answers.size() == 1, qPrintable(QStringLiteral("%1 answers for %2").arg(answers.size()).arg(it.key())));
            QVERIFY2(it.value().contains(answers.first()), qPrintable(QStringLiteral("%1 gives offset %2").arg(it.key()).arg(answers.first())));
        }
        // A shared slot only ever holds keys of that slot, and at least two of them.
        for (auto it = d.duplicates.cbegin(); it != d.duplicates.cend(); ++it) {
            QVERIFY(it.value().size() >= 2);
            for (const auto &pair : it.value())
                QCOMPARE(int(keyHash(d.positions, pair.second) % d.size), it.key());
        }
    }

    void stampTableListsEveryResourceFile()
    {
        QHash<QString, quint32> stamps;
        for (const auto &p : qAsConst(m_db.stamps)) {
            QVERIFY2(p.second != 0, qPrintable(p.first));
            QVERIFY2(!stamps.contains(p.first), qPrintable(p.first));
            stamps.insert(p.first, p.second);
        }
        // A key joins a resource name and the path below that resource with a bar. The list is a
        // sample, and further keys in the table are allowed.
        const QStringList expected{
            "servicetypes|vfmt-plugin.desktop",
            "servicetypes|vfmt-unusual.desktop",
            "services|vfmt-plugin-one.desktop",
            "xdgdata-mime|text/plain.xml",
        };
        for (const QString &key : expected)
            QVERIFY2(stamps.contains(key), qPrintable(key));
        const QString pluginFile = VTest::dataDir() + QLatin1String("/vservicetypes5/vfmt-plugin.desktop");
        // These stamps are whole seconds, unlike the directory stamps of the global header, which
        // are milliseconds.
        QCOMPARE(stamps.value(QStringLiteral("servicetypes|vfmt-plugin.desktop")), quint32(QFileInfo(pluginFile).lastModified().toSecsSinceEpoch()));
    }

    void offerListIsRankedPerType()
    {
        QVERIFY(!m_db.offers.isEmpty());
        QCOMPARE(m_db.offerListEnd, m_db.offerListStart + OfferRecordBytes * m_db.offers.size() + 4);

        // The position each type stores for its offers, relative to the start of the list.
        QHash<qint32, qint32> storedStart;
        for (const auto &t : m_db.serviceTypes)
            storedStart.insert(t.offset, t.serviceOffersOffset);
        for (const auto &m : m_db.mimeTypes)
            storedStart.insert(m.offset, m.serviceOffersOffset);

        QSet<qint32> typesSeen;
        for (int i = 0; i < m_db.offers.size(); ++i) {
            const Offer &o = m_db.offers.at(i);
            QVERIFY2(storedStart.contains(o.typeOffset), qPrintable(QStringLiteral("type offset %1").arg(o.typeOffset)));
            QVERIFY2(m_db.services.contains(o.serviceOffset), qPrintable(QStringLiteral("service offset %1").arg(o.serviceOffset)));
            // The first offer of the list starts a run in any case; testing i == 0 first keeps
            // at(i - 1) from being asked for index -1.
            const bool runStarts = i == 0 || m_db.offers.at(i - 1).typeOffset != o.typeOffset;
            if (runStarts) {
                // A type's offers form one run, which starts where the type's record says.
                QVERIFY2(!typesSeen.contains(o.typeOffset), qPrintable(QStringLiteral("second run of type %1").arg(o.typeOffset)));
                typesSeen.insert(o.typeOffset);
                // The offer holds a file position and the type a position within the list. With a
                // list at byte 9000, a run that starts at 9032 must be stored as 32, which is the
                // list's third offer.
                QCOMPARE(qint64(storedStart.value(o.typeOffset)), o.position - m_db.offerListStart);
                continue;
            }
            const Offer &prev = m_db.offers.at(i - 1);
            const bool prevDefault = m_db.services[prev.serviceOffset].allowDefault;
            const bool thisDefault = m_db.services[o.serviceOffset].allowDefault;
            // Asks whether this offer would rank before the one above it, so two offers that are
            // equal in rank pass in either order.
            QVERIFY2(!offerBefore(o, thisDefault, prev, prevDefault), qPrintable(QStringLiteral("offer at %1 ranks before the one above it").arg(o.position)));
            QVERIFY2(o.serviceOffset != prev.serviceOffset, qPrintable(QStringLiteral("service offered twice at %1").arg(o.position)));
        }
        // A type without a run stores -1, or a position that holds another type's run or the end.
        for (auto it = storedStart.cbegin(); it != storedStart.cend(); ++it) {
            if (typesSeen.contains(it.key()) || it.value() == -1)
                continue;
            // The position 4 bytes before the end of the list is that of the closing 0, where a
            // reader meets no offer at all.
            const qint64 at = m_db.offerListStart + it.value();
            QVERIFY2(at == m_db.offerListEnd - 4
                         || std::any_of(m_db.offers.cbegin(), m_db.offers.cend(), [at](const Offer &o) { return o.position == at; }),
                     qPrintable(QStringLiteral("type %1 stores position %2").arg(it.key()).arg(it.value())));
        }
    }

    void offersFollowTheAssociations_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("services"); // desktop names in stored order
        QTest::addColumn<QVector<qint32>>("preferences");
        QTest::addColumn<QVector<qint32>>("levels"); // -1: any level above 0
        // The viewer has the preference 1000, but its record does not allow it as a default, so
        // the editor with 999 stands first at the same level 0.
        QTest::newRow("the allowed default comes first although the other has the higher preference")
            << "text/plain" << QStringList{"vfmt-editor", "vfmt-viewer"} << QVector<qint32>{999, 1000} << QVector<qint32>{0, 0};
        QTest::newRow("a subtype reaches its parent's offers by inheritance only")
            << "text/x-csrc" << QStringList{"vfmt-editor", "vfmt-viewer"} << QVector<qint32>{999, 1000} << QVector<qint32>{-1, -1};
        QTest::newRow("a removed association leaves only the default application")
            << "image/png" << QStringList{"vfmt-paint"} << QVector<qint32>{1025} << QVector<qint32>{0};
        // The plugin lists VFmt/Special alone. The parent type gets it with the same preference 1
        // and at level 0, not as an offer from a higher level.
        QTest::newRow("a parent service type gets its derived type's offers")
            << "VFmt/Plugin" << QStringList{"vfmt-plugin-one"} << QVector<qint32>{1} << QVector<qint32>{0};
        QTest::newRow("the derived service type itself") << "VFmt/Special" << QStringList{"vfmt-plugin-one"} << QVector<qint32>{1} << QVector<qint32>{0};
    }

    void offersFollowTheAssociations()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, services);
        QFETCH(QVector<qint32>, preferences);
        QFETCH(QVector<qint32>, levels);

        qint32 typeOffset = 0;
        // The service types are searched first and the MIME types second. No record can start at
        // offset 0, so a 0 afterwards means that neither had the name.
        if (const ServiceTypeRecord *t = m_db.serviceTypeByName(type))
            typeOffset = t->offset;
        else if (const MimeTypeRecord *m = m_db.mimeTypeByName(type))
            typeOffset = m->offset;
        QVERIFY(typeOffset != 0);

        QStringList foundServices;
        QVector<qint32> foundPreferences;
        QVector<qint32> foundLevels;
        for (const Offer &o : qAsConst(m_db.offers)) {
            if (o.typeOffset != typeOffset)
                continue;
            foundServices << m_db.services[o.serviceOffset].desktopEntryName;
            foundPreferences << o.preference;
            // When a row asks with -1, levels above 0 are folded to -1 and level 0 is kept. Levels
            // 1 and 2 thus match {-1, -1}, while a directly listed offer at level 0 does not.
            foundLevels << (levels.contains(-1) && o.level > 0 ? -1 : o.level);
        }
        QCOMPARE(foundServices, services);
        QCOMPARE(foundPreferences, preferences);
        QCOMPARE(foundLevels, levels);
    }

    void applicationTypeOffersEveryApplication()
    {
        const ServiceTypeRecord *application = m_db.serviceTypeByName(QStringLiteral("Application"));
        QVERIFY(application);
        QSet<QString> offered;
        for (const Offer &o : qAsConst(m_db.offers))
            if (o.typeOffset == application->offset)
                offered << m_db.services[o.serviceOffset].desktopEntryName;
        // The set must hold the four applications and not the plugin, whose type is "Service".
        QCOMPARE(offered, (QSet<QString>{"vfmt-editor", "vfmt-viewer", "vfmt-paint", "vfmt-helper"}));
    }

    void libraryAgreesWithTheReader()
    {
        // Looks each service up through the library by its entry path. Equal offsets show that
        // both sides mean the same record and not just one with equal content; the fields then
        // check the decoding.
        for (const ServiceRecord &s : qAsConst(m_db.services)) {
            const VService::Ptr service = VService::serviceByDesktopPath(s.path);
            QVERIFY2(service, qPrintable(s.path));
            QCOMPARE(service->offset(), s.offset);
            QCOMPARE(service->name(), s.name);
            QCOMPARE(service->exec(), s.exec);
            QCOMPARE(service->menuId(), s.menuId);
            QCOMPARE(service->storageId(), s.storageId());
            QCOMPARE(service->actions().size(), s.actions.size());
        }
        // The reader's own dictionary lookup and the library's lookup by desktop name must lead to
        // the same offset.
        const QVector<qint32> editorAnswer = m_db.nameDict.answers(QStringLiteral("vfmt-editor"));
        QCOMPARE(editorAnswer.size(), 1);
        const VService::Ptr editor = VService::serviceByDesktopName(QStringLiteral("vfmt-editor"));
        QVERIFY(editor);
        QCOMPARE(editor->offset(), editorAnswer.first());

        const VServiceType::Ptr pluginType = VServiceType::serviceType(QStringLiteral("VFmt/Plugin"));
        QVERIFY(pluginType);
        const ServiceTypeRecord *pluginRecord = m_db.serviceTypeByName(QStringLiteral("VFmt/Plugin"));
        QCOMPARE(pluginType->offset(), pluginRecord->offset);
        QCOMPARE(pluginType->serviceOffersOffset(), pluginRecord->serviceOffersOffset);
        // QMap::keys() is ascending, so the library has to return the names in ascending order
        // although the file stores the map from the largest key down.
        QCOMPARE(pluginType->propertyDefNames(), QStringList(pluginRecord->propertyDefs.keys()));

        // Turns a group's entries into their paths, so that they can be held against the member
        // list of the decoded record, order included.
        auto memberPaths = [](const VServiceGroup::Ptr &group) {
            QStringList paths;
            const VCadraEntry::List members = group->entries(false);
            for (const VCadraEntry::Ptr &entry : members)
                paths << entry->entryPath();
            return paths;
        };
        const VServiceGroup::Ptr root = VServiceGroup::root();
        QVERIFY(root);
        QCOMPARE(root->offset(), m_db.groupByPath(QStringLiteral("/"))->offset);
        QCOMPARE(memberPaths(root), m_db.groupByPath(QStringLiteral("/"))->members);
        const VServiceGroup::Ptr parentGroup = VServiceGroup::childGroup(QStringLiteral("vfmt-editor"));
        QVERIFY(parentGroup);
        QCOMPARE(memberPaths(parentGroup), m_db.groupByPath(QStringLiteral("#parent#vfmt-editor"))->members);

        // The lookups answered from the very file that was read, not from a rebuilt one.
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_bytes);
    }
};

QTEST_GUILESS_MAIN(tst_CadraFormat)
#include "tst_cadraformat.moc"
