// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Checked reading of strings, lists, values and offsets from the database stream, and the writing
// of the values whose stream form Qt 5 and Qt 6 disagree on.
// Private: not installed, may change without notice.
#ifndef VCADRASTREAM_P_H
#define VCADRASTREAM_P_H

#include "vservice_export.h"

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// Decodes the value encoding of the records written by QDataStream (stream version 15,
// big-endian) from bytes at hand: the only decoder of strings, string lists and values.
// Reads untrusted bytes: every count is checked against the bytes left before anything is
// allocated for it. Running out of bytes (truncated) is told apart from holding something no
// writer produces (corrupt), so that a caller reading a file in chunks can take more.
// Each reading function has a skip twin beside it that makes the same checks, consumes the same
// bytes and finds the same damage, but builds nothing: records pass over their parts decoded on
// first use with them.
class VCadraSpanReader
{
public:
    VCadraSpanReader(const char *bytes, qint64 size)
        : m_begin(reinterpret_cast<const uchar *>(bytes))
        , m_pos(m_begin)
        , m_end(m_begin + size)
    {
    }

    // Ran past the end of the bytes given (the record may go on in the file).
    bool truncated = false;
    // Holds something no writer produces.
    bool corrupt = false;

    const char *begin() const { return reinterpret_cast<const char *>(m_begin); }
    qint64 consumed() const { return m_pos - m_begin; }
    qint64 left() const { return m_end - m_pos; }

    bool need(qint64 bytes)
    {
        if (left() >= bytes)
            return true;
        truncated = true;
        return false;
    }
    bool fail()
    {
        corrupt = true;
        return false;
    }
    bool skipBytes(qint64 bytes)
    {
        if (!need(bytes))
            return false;
        m_pos += bytes;
        return true;
    }

    bool u32(quint32 &v);
    bool i32(qint32 &v);
    bool i8(qint8 &v);
    // A count whose elements, each at least minBytes long, must fit in what is left.
    bool count(quint32 &n, qint64 minBytes);

    bool string(QString &out);
    bool skipString();
    // Whether the next string equals text, as QString compares (a null string equals an empty
    // one), with the checks of string().
    bool stringEquals(const QString &text, bool &same);
    bool stringList(QStringList &out);
    bool skipStringList();

    // A value nested depth levels deep; a record's own values are at depth 0.
    bool variant(QVariant &out, int depth = 0);
    bool skipVariant(int depth = 0);
    // A QVariantMap; entries, when given, receives its number of entries.
    bool variantMap(QVariantMap &out, int depth = 0);
    bool skipVariantMap(int depth = 0, quint32 *entries = nullptr);
    // The value of key in a map as variantMap() reads it, decoding that value only; as in the
    // map, the last of equal keys wins. Invalid when the map has no such key.
    bool mapValue(const QString &key, QVariant &out);

private:
    bool byteArray(QByteArray &out);
    bool skipByteArray();
    bool plainValue(quint32 typeId, QVariant &out);

    const uchar *m_begin;
    const uchar *m_pos;
    const uchar *m_end;
};

// Reads untrusted bytes: counts and offsets are checked first.
// QDataStream's own container operators reserve whatever count the file announces, and a seek
// past the end of the mapped buffer silently keeps the old position; these helpers refuse both
// and mark the stream ReadCorruptData instead, so callers only have to check in.status().
namespace VCadraStream
{
// Bytes between the device's position and its end; 0 without a device.
qint64 bytesLeft(const QDataStream &in);
// Seeks to an absolute offset that must lie inside the file; 0 ("none"), negative offsets and
// offsets at or past the end fail and mark the stream corrupt.
bool seek(QDataStream &in, qint64 offset);
// Like seek(), but also accepts the end of the file (an empty table may sit there).
bool seekAllowEnd(QDataStream &in, qint64 offset);
// Reads a count and checks that count * minElementBytes still fits in the file and that the
// count does not exceed cap. On failure the stream is marked corrupt and count is 0.
bool readCount(QDataStream &in, quint32 &count, qint64 minElementBytes, quint32 cap = 0x7FFFFFFF);
// QString in the stream's encoding; the byte count must be even and fit in the file.
bool readString(QDataStream &in, QString &out);
bool readStringList(QDataStream &in, QStringList &out);
bool readVariant(QDataStream &in, QVariant &out);
bool readVariantMap(QDataStream &in, QVariantMap &out);
bool readInt32List(QDataStream &in, QList<qint32> &out, quint32 cap = 0x7FFFFFFF);
// Marks the stream as holding damaged data (the status is only set while it is still Ok).
void markCorrupt(QDataStream &in);
// Whether a value read from the stream can be written again. Qt reads a date-time in a time
// zone it does not know as one with an empty zone and crashes writing that; a rebuild writes
// reused records again, so such a value is damage.
bool isWritableValue(const QVariant &value);

// Even at stream version 15, Qt 6 writes a map's pairs from the smallest key up where Qt 5
// writes them from the largest key down. The file keeps Qt 5's order, so maps, and values that
// may hold maps, are written here, the same way whichever Qt the library is built with; all
// other values are left to Qt's operators, which write Qt 5's bytes at that version.
void writeVariant(QDataStream &out, const QVariant &value);
void writeVariantMap(QDataStream &out, const QVariantMap &map);
// A map of names to quint32 values (a service type's declared property types).
void writeTypeMap(QDataStream &out, const QMap<QString, int> &map);

// The bytes from the stream's position on, for a decoder: in place when the device is a buffer
// (a mapping or shared memory), else read from the device in chunks, growing while the decoder
// runs out of them. Used through decode().
class Span
{
public:
    explicit Span(QDataStream &in);
    bool valid() const { return m_data != nullptr; }
    const char *data() const { return m_data; }
    qint64 size() const { return m_size; }
    // Leaves the stream after the bytes the decoder consumed.
    bool finish(qint64 consumed);
    // After a failed decoding: takes more bytes if the decoder only ran out of them and the
    // file has more, else marks the stream corrupt and returns false.
    bool retry(const VCadraSpanReader &reader);

private:
    bool readChunk();
    QDataStream &m_in;
    QByteArray m_chunk;
    const char *m_data = nullptr;
    qint64 m_start = 0;
    qint64 m_size = 0;
    qint64 m_left = 0;
};

// Runs decode(VCadraSpanReader &) over the bytes at the stream's position and leaves the stream
// after what it consumed; a failure marks the stream corrupt.
template<typename Decode>
bool decode(QDataStream &in, Decode &&decode)
{
    Span span(in);
    while (span.valid()) {
        VCadraSpanReader reader(span.data(), span.size());
        if (decode(reader))
            return span.finish(reader.consumed());
        if (!span.retry(reader))
            break;
    }
    return false;
}
} // namespace VCadraStream

#endif
