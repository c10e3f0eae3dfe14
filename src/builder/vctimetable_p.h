// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Change stamps of the resource files one build read, keyed by resource name and path.
// Private: not installed, may change without notice.
#ifndef VCTIMETABLE_P_H
#define VCTIMETABLE_P_H

#include "vservice_export.h"

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QString>
#include <QStringList>

class VCTimeTable
{
public:
    // Inserts or replaces the stamp of path in resource; a stamp of 0 means "no file" and is not kept.
    void add(const QString &path, const QByteArray &resource, quint32 stamp);
    // The stamp stored for path in resource, or 0 when there is none.
    quint32 stamp(const QString &path, const QByteArray &resource) const;
    void remove(const QString &path, const QByteArray &resource);
    bool isEmpty() const { return m_stamps.isEmpty(); }
    int count() const { return m_stamps.count(); }
    // Every key, "resource|path", in the hash's iteration order (the order they are written in).
    QStringList keys() const { return m_stamps.keys(); }

    // The key under which path of resource is stored: "services|foo.desktop".
    static QString key(const QString &path, const QByteArray &resource);
    // The same operations by such a key, for a caller that asks about one file several times.
    quint32 stampOfKey(const QString &key) const { return m_stamps.value(key, 0); }
    void removeKey(const QString &key) { m_stamps.remove(key); }

    // Used by the stamp factory to store and load the table as (key, stamp) pairs.
    const QHash<QString, quint32> &hash() const { return m_stamps; }
    void insertKey(const QString &key, quint32 stamp) { m_stamps.insert(key, stamp); }

private:
    QHash<QString, quint32> m_stamps;
};

// Lists every key, for the builder's debug line about files it did not meet again.
QDebug operator<<(QDebug debug, const VCTimeTable &table);

#endif
