// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Checked reading of strings, lists, values and offsets from the database stream, and the writing
// of maps in the order of Qt 5's operators. Decodes the values of every factory's records.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vcadrastream_p.h"
#include "vcadraformat_p.h"

#include <QBuffer>
#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>
#include <iterator>

// The building block of most readers here. Bytes are checked before they are touched, so a failure
// leaves v and the position as they were and sets truncated. The bytes 00 00 01 31 give 305.
bool VCadraSpanReader::u32(quint32 &v)
{
    if (!need(4))
        return false;
    v = qFromBigEndian<quint32>(m_pos);
    m_pos += 4;
    return true;
}

bool VCadraSpanReader::i32(qint32 &v)
{
    quint32 u = 0;
    if (!u32(u))
        return false;
    v = qint32(u);
    return true;
}

bool VCadraSpanReader::i8(qint8 &v)
{
    if (!need(1))
        return false;
    v = qint8(*m_pos++);
    return true;
}

bool VCadraSpanReader::count(quint32 &n, qint64 minBytes)
{
    if (!u32(n))
        return false;
    // The product is taken in 64 bits, so a count near 0xFFFFFFFF cannot wrap round to a small
    // number. A map announcing 1000 entries needs at least 9000 bytes. Too large a count sets
    // truncated, not corrupt, since the bytes at hand may be just a first chunk.
    return need(qint64(n) * minBytes);
}

bool VCadraSpanReader::string(QString &out)
{
    quint32 bytes = 0;
    if (!u32(bytes))
        return false;
    // This test has to come before the one for odd counts: the null marker is itself an odd number
    // and would be taken for damage.
    if (bytes == VCadraFormat::NullStringMarker) {
        out = QString();
        return true;
    }
    // UTF-16 units take two bytes each, so an odd count can never become valid with more data. It
    // is reported as corrupt before need() could call it truncated and cause another reading.
    if (bytes & 1)
        return fail();
    if (!need(bytes))
        return false;
    const int units = int(bytes / 2);
    if (units == 0) {
        // Null and empty strings stay distinct: the marker gives a null string, a count of zero an
        // empty one that is not null.
        out = QLatin1String("");
        return true;
    }
    // The buffer may start uninitialized because the conversion below fills every unit. need() has
    // already shown that the bytes exist, so the allocation cannot exceed what the input holds. A
    // count of 6 gives 3 units.
    out = QString(units, Qt::Uninitialized);
    qFromBigEndian<quint16>(m_pos, units, out.data());
    m_pos += bytes;
    return true;
}

bool VCadraSpanReader::skipString()
{
    quint32 bytes = 0;
    if (!u32(bytes))
        return false;
    if (bytes == VCadraFormat::NullStringMarker)
        return true;
    if (bytes & 1)
        return fail();
    return skipBytes(bytes);
}

bool VCadraSpanReader::stringEquals(const QString &text, bool &same)
{
    quint32 bytes = 0;
    if (!u32(bytes))
        return false;
    if (bytes == VCadraFormat::NullStringMarker) {
        same = text.isEmpty();
        return true;
    }
    if (bytes & 1)
        return fail();
    if (!need(bytes))
        return false;
    // Lengths are compared first, so the loop runs only for strings of equal length and stops at
    // the first difference.
    same = qint64(bytes / 2) == qint64(text.size());
    for (int i = 0; same && i < text.size(); ++i)
        same = qFromBigEndian<quint16>(m_pos + 2 * i) == text.at(i).unicode();
    // The whole string is consumed even on a mismatch; otherwise the caller would go on reading in
    // the middle of it.
    m_pos += bytes;
    return true;
}

bool VCadraSpanReader::stringList(QStringList &out)
{
    out.clear();
    quint32 n = 0;
    if (!count(n, VCadraFormat::CountFieldSize))
        return false;
    // Each string takes at least its 4-byte count and count() has checked for that, so the
    // reservation is at most a quarter of the bytes left.
    out.reserve(int(n));
    for (quint32 i = 0; i < n; ++i) {
        QString s;
        if (!string(s))
            return false;
        out.append(s);
    }
    return true;
}

bool VCadraSpanReader::skipStringList()
{
    quint32 n = 0;
    if (!count(n, VCadraFormat::CountFieldSize))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        if (!skipString())
            return false;
    }
    return true;
}

// A QByteArray has the layout of a QString, counted in bytes, and may be of odd length.
bool VCadraSpanReader::byteArray(QByteArray &out)
{
    quint32 bytes = 0;
    if (!u32(bytes))
        return false;
    if (bytes == VCadraFormat::NullStringMarker) {
        out = QByteArray();
        return true;
    }
    if (!need(bytes))
        return false;
    out = QByteArray(reinterpret_cast<const char *>(m_pos), int(bytes));
    m_pos += bytes;
    return true;
}

bool VCadraSpanReader::skipByteArray()
{
    quint32 bytes = 0;
    if (!u32(bytes))
        return false;
    return bytes == VCadraFormat::NullStringMarker || skipBytes(bytes);
}

bool VCadraSpanReader::variantMap(QVariantMap &out, int depth)
{
    out.clear();
    quint32 n = 0;
    if (!count(n, VCadraFormat::MinMapEntrySize))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        QVariant value;
        if (!string(key) || !variant(value, depth + 1))
            return false;
        // Keys are stored from the largest down: inserting at the front avoids a search per key.
        out.insert(out.constBegin(), key, value);
    }
    return true;
}

bool VCadraSpanReader::skipVariantMap(int depth, quint32 *entries)
{
    quint32 n = 0;
    if (!count(n, VCadraFormat::MinMapEntrySize))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        if (!skipString() || !skipVariant(depth + 1))
            return false;
    }
    if (entries)
        *entries = n;
    return true;
}

bool VCadraSpanReader::mapValue(const QString &key, QVariant &out)
{
    // Reset first, so that a map without the key gives an invalid value. When the function returns
    // false, out may still hold an earlier match and must not be used.
    out = QVariant();
    quint32 n = 0;
    if (!count(n, VCadraFormat::MinMapEntrySize))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        bool same = false;
        if (!stringEquals(key, same))
            return false;
        // Exactly one of the two calls consumes the value. The loop goes on after a match, so that
        // a later equal key replaces the result, the reader ends after the map and damage in later
        // entries is still found. The depth is 1 because variantMap() at depth 0 reads its values
        // there.
        if (same ? !variant(out, 1) : !skipVariant(1))
            return false;
    }
    return true;
}

static bool isPlainValueType(quint32 typeId)
{
    return std::find(std::begin(VCadraFormat::PlainValueTypes), std::end(VCadraFormat::PlainValueTypes), int(typeId))
        != std::end(VCadraFormat::PlainValueTypes);
}

// The value types that are not containers are rare: QDataStream reads them from the bytes that
// follow, starting again at the value's type so that the null flag is kept as stored. m_pos is
// at the value's type.
bool VCadraSpanReader::plainValue(quint32 typeId, QVariant &out)
{
    if (!isPlainValueType(typeId))
        return fail();
    // The bytes are wrapped without a copy, so rest and sub may not outlive the span. The size is
    // capped because a QByteArray is given its length as an int here.
    QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char *>(m_pos), int(qMin<qint64>(left(), VCadraFormat::MaxFileSize)));
    QDataStream sub(rest);
    sub.setVersion(VCadraFormat::StreamVersion);
    QVariant value;
    sub >> value;
    // Running out of bytes is told apart from the other failures, so that Span::retry() can supply
    // a larger chunk and decode the value again.
    if (sub.status() == QDataStream::ReadPastEnd) {
        truncated = true;
        return false;
    }
    if (sub.status() != QDataStream::Ok || value.userType() != int(typeId) || !VCadraStream::isWritableValue(value))
        return fail();
    // The sub-stream began at the value's type, so its position is the full encoded length. An Int
    // with its null flag set takes 4 + 1 + 4 = 9 bytes.
    m_pos += sub.device()->pos();
    out = value;
    return true;
}

bool VCadraSpanReader::variant(QVariant &out, int depth)
{
    out = QVariant();
    // Depth 16 is still accepted and 17 is damage. Lists and hashes pass depth + 1 to their
    // elements, while a map is given the current depth because variantMap() adds the level itself.
    if (depth > VCadraFormat::MaxValueDepth)
        return fail();
    // Kept so that the fallback at the end can go back to the type after the head has been
    // consumed.
    const uchar *const start = m_pos;
    quint32 typeId = 0;
    qint8 isNull = 0;
    if (!u32(typeId) || !i8(isNull))
        return false;
    switch (typeId) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QString: {
        QString text;
        if (!string(text))
            return false;
        out = text;
        return true;
    }
    case QMetaType::QStringList: {
        QStringList list;
        if (!stringList(list))
            return false;
        out = list;
        return true;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        if (!variantMap(map, depth))
            return false;
        out = map;
        return true;
    }
    case QMetaType::QVariantList: {
        quint32 n = 0;
        if (!count(n, VCadraFormat::MinValueSize))
            return false;
        QVariantList list;
        // The list grows as elements are decoded instead of reserving n, because a QVariant may
        // take more memory than the 5 bytes count() demands for each.
        for (quint32 i = 0; i < n; ++i) {
            QVariant element;
            if (!variant(element, depth + 1))
                return false;
            list.append(element);
        }
        out = list;
        return true;
    }
    case QMetaType::QVariantHash: {
        quint32 n = 0;
        if (!count(n, VCadraFormat::MinMapEntrySize))
            return false;
        QVariantHash hash;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            QVariant value;
            if (!string(key) || !variant(value, depth + 1))
                return false;
            hash.insert(key, value);
        }
        out = hash;
        return true;
    }
    case QMetaType::QByteArrayList: {
        quint32 n = 0;
        if (!count(n, VCadraFormat::CountFieldSize))
            return false;
        QByteArrayList list;
        for (quint32 i = 0; i < n; ++i) {
            QByteArray item;
            if (!byteArray(item))
                return false;
            list.append(item);
        }
        out = QVariant::fromValue(list);
        return true;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
        // The common scalars, read in place unless the null flag asks Qt to keep it.
        if (isNull == 0) {
            qint32 v = 0;
            qint8 b = 0;
            // Only the field that matches the type is read: one byte for Bool, four for Int. Any
            // byte other than zero counts as true.
            if (typeId == QMetaType::Bool ? !i8(b) : !i32(v))
                return false;
            out = typeId == QMetaType::Bool ? QVariant(b != 0) : QVariant(int(v));
            return true;
        }
        break;
    default:
        break;
    }
    // Reached by a Bool or Int with its null flag set and by every type without a case of its own.
    // plainValue() needs the position back at the type.
    m_pos = start;
    return plainValue(typeId, out);
}

// Has to consume exactly what variant() consumes. A case added or changed in one must be changed
// in the other, or whatever follows a skipped value is read from the wrong position.
bool VCadraSpanReader::skipVariant(int depth)
{
    if (depth > VCadraFormat::MaxValueDepth)
        return fail();
    const uchar *const start = m_pos;
    quint32 typeId = 0;
    qint8 isNull = 0;
    if (!u32(typeId) || !i8(isNull))
        return false;
    switch (typeId) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QString:
        return skipString();
    case QMetaType::QStringList:
        return skipStringList();
    case QMetaType::QVariantMap:
        return skipVariantMap(depth);
    case QMetaType::QVariantList: {
        quint32 n = 0;
        if (!count(n, VCadraFormat::MinValueSize))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!skipVariant(depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantHash: {
        quint32 n = 0;
        if (!count(n, VCadraFormat::MinMapEntrySize))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!skipString() || !skipVariant(depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QByteArrayList: {
        quint32 n = 0;
        if (!count(n, VCadraFormat::CountFieldSize))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!skipByteArray())
                return false;
        }
        return true;
    }
    case QMetaType::Bool:
        if (isNull == 0)
            return skipBytes(1);
        break;
    case QMetaType::Int:
        if (isNull == 0)
            return skipBytes(4);
        break;
    default:
        break;
    }
    // Only QDataStream knows the length of the other value types: read the value to find its end.
    m_pos = start;
    QVariant value;
    return plainValue(typeId, value);
}

namespace VCadraStream
{
// Most records are below a kilobyte; a larger one is read again with more bytes.
constexpr qint64 FirstChunk = 4096;
// Each new reading takes this many times more, so that even the largest record is read a few
// times at most.
constexpr qint64 ChunkGrowth = 8;

// When the stream has already failed, m_data stays null, valid() is false and decode() returns
// without running the decoder. The stream's first error is kept.
Span::Span(QDataStream &in)
    : m_in(in)
{
    QIODevice *dev = in.device();
    if (in.status() != QDataStream::Ok)
        return;
    if (!dev) {
        markCorrupt(in);
        return;
    }
    m_start = dev->pos();
    m_left = bytesLeft(in);
    // A mapping or a shared-memory copy is read in place.
    if (const QBuffer *buffer = qobject_cast<const QBuffer *>(dev)) {
        const QByteArray &all = buffer->data();
        // Reading in place does not move the device; its position stays at m_start until finish()
        // sets it.
        if (m_start >= 0 && m_start + m_left <= all.size()) {
            m_data = all.constData() + m_start;
            m_size = m_left;
            // Zero also makes retry() give up at once: the decoder has already seen every byte
            // there is, so running out of them means damage.
            m_left = 0; // nothing more to read
            return;
        }
    }
    m_size = qMin(m_left, FirstChunk);
    readChunk();
}

bool Span::readChunk()
{
    m_chunk.resize(int(m_size));
    // A short read drops the pointer, which makes valid() false and ends the loop in decode().
    if (m_in.readRawData(m_chunk.data(), int(m_size)) != int(m_size)) {
        m_data = nullptr;
        markCorrupt(m_in);
        return false;
    }
    m_data = m_chunk.constData();
    return true;
}

bool Span::finish(qint64 consumed)
{
    // The target is absolute because a chunk usually reaches beyond the value. With a value at
    // 1000 and a chunk of 4096 bytes the device stands at 5096; if the decoder consumed 60 bytes,
    // the stream goes back to 1060.
    return m_in.device()->seek(m_start + consumed);
}

bool Span::retry(const VCadraSpanReader &reader)
{
    // Corrupt data stays corrupt however many bytes are added, and a chunk that already covers the
    // rest of the file cannot grow. Otherwise the device must return to the start, since the
    // larger chunk is read again from there.
    if (reader.corrupt || m_size >= m_left || !m_in.device()->seek(m_start)) {
        m_data = nullptr;
        markCorrupt(m_in);
        return false;
    }
    // Sizes go 4096, 32768, 262144 and so on up to the bytes left. A record of 20000 bytes is
    // decoded at the second attempt, from its beginning and with a fresh reader, so decoders must
    // be able to run more than once.
    m_size = qMin(m_left, m_size * ChunkGrowth);
    return readChunk();
}

qint64 bytesLeft(const QDataStream &in)
{
    const QIODevice *dev = in.device();
    if (!dev)
        return 0;
    return qMax<qint64>(0, dev->size() - dev->pos());
}

void markCorrupt(QDataStream &in)
{
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
}

bool isWritableValue(const QVariant &value)
{
    // Looks only at the value itself. Date-times inside containers are covered too, because the
    // reader decodes each element separately and plainValue() makes this test for it.
    if (value.userType() != QMetaType::QDateTime)
        return true;
    const QDateTime dateTime = value.toDateTime();
    return dateTime.timeSpec() != Qt::TimeZone || dateTime.timeZone().isValid();
}

static bool seekTo(QDataStream &in, qint64 offset, bool allowEnd)
{
    QIODevice *dev = in.device();
    // In a file of 1000 bytes, offset 999 is accepted by both callers, 1000 only with allowEnd,
    // and 0 or 1001 by neither. A successful seek does not clear an error the stream already has.
    if (!dev || offset <= 0 || offset > dev->size() || (!allowEnd && offset == dev->size())) {
        markCorrupt(in);
        return false;
    }
    if (!dev->seek(offset)) {
        markCorrupt(in);
        return false;
    }
    return true;
}

bool seek(QDataStream &in, qint64 offset)
{
    return seekTo(in, offset, false);
}

bool seekAllowEnd(QDataStream &in, qint64 offset)
{
    return seekTo(in, offset, true);
}

bool readCount(QDataStream &in, quint32 &count, qint64 minElementBytes, quint32 cap)
{
    count = 0;
    quint32 value = 0;
    in >> value;
    if (in.status() != QDataStream::Ok)
        return false;
    // The count itself has been read by now, so bytesLeft() covers only the elements: 100 elements
    // of 4 bytes need 400 bytes after it.
    if (value > cap || qint64(value) * minElementBytes > bytesLeft(in)) {
        markCorrupt(in);
        return false;
    }
    count = value;
    return true;
}

bool readString(QDataStream &in, QString &out)
{
    // Cleared here too, because decode() may return without calling the lambda when the stream has
    // already failed.
    out.clear();
    return decode(in, [&out](VCadraSpanReader &r) { return r.string(out); });
}

bool readStringList(QDataStream &in, QStringList &out)
{
    out.clear();
    return decode(in, [&out](VCadraSpanReader &r) { return r.stringList(out); });
}

bool readVariant(QDataStream &in, QVariant &out)
{
    out.clear();
    return decode(in, [&out](VCadraSpanReader &r) { return r.variant(out); });
}

bool readVariantMap(QDataStream &in, QVariantMap &out)
{
    out.clear();
    return decode(in, [&out](VCadraSpanReader &r) { return r.variantMap(out); });
}

bool readInt32List(QDataStream &in, QList<qint32> &out, quint32 cap)
{
    out.clear();
    quint32 count = 0;
    if (!readCount(in, count, 4, cap))
        return false;
    out.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        qint32 v = 0;
        in >> v;
        out.append(v);
    }
    // One check after the loop is enough: readCount() has bounded the number of rounds, and a read
    // error stays in the status. The partial list is dropped, so callers never see half of it.
    if (in.status() != QDataStream::Ok) {
        out.clear();
        return false;
    }
    return true;
}

// QVariant's own head: the type id and the null flag.
static void writeVariantHead(QDataStream &out, const QVariant &value)
{
    out << quint32(value.userType()) << qint8(value.isNull() ? 1 : 0);
}

// Keys a, b, c are written as c, b, a, the order in which variantMap() can insert each pair at the
// front. Values go through writeVariant(), so maps nested inside them get the same order.
static void writePairsDescending(QDataStream &out, const QVariantMap &map)
{
    out << quint32(map.size());
    auto it = map.constEnd();
    while (it != map.constBegin()) {
        --it;
        out << it.key();
        writeVariant(out, it.value());
    }
}

// Only containers that may hold a map at some depth are walked here. Their layout must match what
// VCadraSpanReader::variant() expects: head, count, then elements.
void writeVariant(QDataStream &out, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QVariantMap:
        writeVariantHead(out, value);
        writePairsDescending(out, value.toMap());
        return;
    case QMetaType::QVariantHash: {
        // A hash has no order of its own (Qt 5 wrote its bucket order, which changes from run to
        // run); written like a map, it is the same in every build.
        const QVariantHash hash = value.toHash();
        QVariantMap ordered;
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            ordered.insert(it.key(), it.value());
        // The head comes from the original value, so the type stays QVariantHash although the
        // pairs come from the sorted copy; the reader then builds a hash again.
        writeVariantHead(out, value);
        writePairsDescending(out, ordered);
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        writeVariantHead(out, value);
        out << quint32(list.size());
        // Elements are written one by one instead of streaming the list, because a map among them
        // would otherwise be written by Qt's own operator.
        for (const QVariant &element : list)
            writeVariant(out, element);
        return;
    }
    default:
        out << value;
        return;
    }
}

void writeVariantMap(QDataStream &out, const QVariantMap &map)
{
    // Writes no type or null flag, so the result is read back with readVariantMap(), not with
    // readVariant().
    writePairsDescending(out, map);
}

void writeTypeMap(QDataStream &out, const QMap<QString, int> &map)
{
    out << quint32(map.size());
    auto it = map.constEnd();
    while (it != map.constBegin()) {
        --it;
        // The value is a bare quint32 without a variant head, so variantMap() cannot read this
        // layout. A pair with a one-character key takes 4 + 2 + 4 = 10 bytes.
        out << it.key() << quint32(it.value());
    }
}
} // namespace VCadraStream
