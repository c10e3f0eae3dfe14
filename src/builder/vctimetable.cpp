// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Change stamps of the resource files one build read, keyed by resource name and path.
#include "vctimetable_p.h"

QString VCTimeTable::key(const QString &path, const QByteArray &resource)
{
    QString key;
    key.reserve(resource.size() + 1 + path.size());
    key += QLatin1String(resource);
    key += QLatin1Char('|');
    key += path;
    return key;
}

void VCTimeTable::add(const QString &path, const QByteArray &resource, quint32 stamp)
{
    // A file that produced no stamp is gone or unreadable: keeping a 0 would make the next
    // build treat "absent" as "unchanged".
    if (stamp == 0)
        return;
    m_stamps.insert(key(path, resource), stamp);
}

quint32 VCTimeTable::stamp(const QString &path, const QByteArray &resource) const
{
    return m_stamps.value(key(path, resource), 0);
}

void VCTimeTable::remove(const QString &path, const QByteArray &resource)
{
    m_stamps.remove(key(path, resource));
}

QDebug operator<<(QDebug debug, const VCTimeTable &table)
{
    QDebugStateSaver saver(debug);
    debug << table.keys();
    return debug;
}
