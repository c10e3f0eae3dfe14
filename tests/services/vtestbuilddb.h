// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes small databases from build-mode factories and opens them for reading, for section tests.
#ifndef VTESTBUILDDB_H
#define VTESTBUILDDB_H

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadrafactory.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace VTest
{
// An access object whose factories are all in build mode; it owns them.
class BuildingCadra : public VCadra
{
public:
    BuildingCadra()
        : VCadra(false)
    {
    }
    bool isBuilding() const override
    {
        return true;
    }
};

// Writes every factory registered with builder into a database at path.
inline bool writeDatabase(VCadra *builder, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_2);
    if (!VCadraPrivate::saveCadra(out, *builder->factories(), VCadraGlobalHeader()))
        return false;
    return file.commit();
}

// Makes this thread read the database at path from now on. The process presents itself as the
// builder program, so that neither staleness nor reported corruption replaces the hand-made file
// with a freshly built one behind the test's back.
inline VCadraPrivate *openDatabase(const QString &path)
{
    QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
    qputenv("VYNCADRA", QFile::encodeName(path));
    VCadra::clearCaches();
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    return VCadraPrivate::get(db);
}

// Reads a whole file.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes bytes over a file.
inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// The big-endian qint32 at pos.
inline qint32 int32At(const QByteArray &bytes, int pos)
{
    QDataStream in(bytes.mid(pos, 4));
    qint32 v = 0;
    in >> v;
    return v;
}

inline void setInt32At(QByteArray &bytes, int pos, qint32 value)
{
    QByteArray four;
    QDataStream out(&four, QIODevice::WriteOnly);
    out << value;
    bytes.replace(pos, 4, four);
}

// The offset of a section as stored in the factory table; 0 when absent.
inline int sectionOffset(const QByteArray &bytes, int id)
{
    for (int pos = 4; pos + 8 <= bytes.size(); pos += 8) {
        const qint32 found = int32At(bytes, pos);
        if (found == 0)
            return 0;
        if (found == id)
            return int32At(bytes, pos + 4);
    }
    return 0;
}
} // namespace VTest

#endif
