// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Checked reading of strings, lists and offsets from the database stream.
// Private: not installed, may change without notice.
#ifndef VCADRASTREAM_P_H
#define VCADRASTREAM_P_H

#include "vservice_export.h"

#include <QDataStream>
#include <QList>
#include <QString>
#include <QStringList>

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
} // namespace VCadraStream

#endif
