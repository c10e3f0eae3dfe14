// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Checked reading of strings, lists and offsets from the database stream, and the writing of
// the values whose stream form Qt 5 and Qt 6 disagree on.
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
} // namespace VCadraStream

#endif
