// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Test helper: where a database file keeps its build time, the one field in which two builds of
// the same inputs differ.
#ifndef VTESTDATABASE_H
#define VTESTDATABASE_H

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QtEndian>

namespace VTest
{
// The offset of the qint64 build time: after the version, the factory table up to its 0 and the
// prefixes string. -1 when the bytes hold no header.
inline int buildTimeOffset(const QByteArray &db)
{
    QDataStream in(db);
    in.setVersion(QDataStream::Qt_5_2);
    qint32 word = 0;
    in >> word; // version
    for (int i = 0; i < 64; ++i) {
        in >> word;
        if (word == 0)
            break;
        in >> word;
    }
    QString prefixes;
    in >> prefixes;
    const qint64 at = in.device()->pos();
    return in.status() == QDataStream::Ok && at + 8 <= db.size() ? int(at) : -1;
}

// The build time, in milliseconds since the epoch; 0 when the bytes hold no header.
inline qint64 buildTime(const QByteArray &db)
{
    const int at = buildTimeOffset(db);
    return at < 0 ? 0 : qFromBigEndian<qint64>(reinterpret_cast<const uchar *>(db.constData() + at));
}

// The bytes with the build time set to 0; the bytes as they are when they hold no header.
inline QByteArray withoutBuildTime(QByteArray db)
{
    const int at = buildTimeOffset(db);
    if (at >= 0)
        db.replace(at, 8, QByteArray(8, '\0'));
    return db;
}
} // namespace VTest

#endif
