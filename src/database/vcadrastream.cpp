// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Checked reading of strings, lists and offsets from the database stream, and the writing of
// maps in the order of Qt 5's operators.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vcadrastream_p.h"
#include "vcadraformat_p.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>
#include <QVariant>

namespace VCadraStream
{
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
    if (value.userType() != QMetaType::QDateTime)
        return true;
    const QDateTime dateTime = value.toDateTime();
    return dateTime.timeSpec() != Qt::TimeZone || dateTime.timeZone().isValid();
}

static bool seekTo(QDataStream &in, qint64 offset, bool allowEnd)
{
    QIODevice *dev = in.device();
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
    if (value > cap || qint64(value) * minElementBytes > bytesLeft(in)) {
        markCorrupt(in);
        return false;
    }
    count = value;
    return true;
}

bool readString(QDataStream &in, QString &out)
{
    out.clear();
    quint32 bytes = 0;
    in >> bytes;
    if (in.status() != QDataStream::Ok)
        return false;
    if (bytes == VCadraFormat::NullStringMarker) {
        out = QString();
        return true;
    }
    if ((bytes & 1) || qint64(bytes) > bytesLeft(in)) {
        markCorrupt(in);
        return false;
    }
    if (bytes == 0) {
        out = QLatin1String("");
        return true;
    }
    const int units = int(bytes / 2);
    out.resize(units);
    QChar *data = out.data();
    if (in.readRawData(reinterpret_cast<char *>(data), int(bytes)) != int(bytes)) {
        out.clear();
        markCorrupt(in);
        return false;
    }
    // Code units are stored in the stream's byte order (big-endian for the database).
    const bool streamBig = in.byteOrder() == QDataStream::BigEndian;
    const bool hostBig = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    if (streamBig != hostBig) {
        ushort *u = reinterpret_cast<ushort *>(data);
        for (int i = 0; i < units; ++i)
            u[i] = ushort((u[i] >> 8) | (u[i] << 8));
    }
    return true;
}

bool readStringList(QDataStream &in, QStringList &out)
{
    out.clear();
    quint32 count = 0;
    if (!readCount(in, count, VCadraFormat::CountFieldSize))
        return false;
    out.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QString s;
        if (!readString(in, s)) {
            out.clear();
            return false;
        }
        out.append(s);
    }
    return true;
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
        writeVariantHead(out, value);
        writePairsDescending(out, ordered);
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        writeVariantHead(out, value);
        out << quint32(list.size());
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
    writePairsDescending(out, map);
}

void writeTypeMap(QDataStream &out, const QMap<QString, int> &map)
{
    out << quint32(map.size());
    auto it = map.constEnd();
    while (it != map.constBegin()) {
        --it;
        out << it.key() << quint32(it.value());
    }
}
} // namespace VCadraStream
