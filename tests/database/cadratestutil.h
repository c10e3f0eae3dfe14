// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A small record and factory for the database tests, and helpers to write and open databases.
#ifndef CADRATESTUTIL_H
#define CADRATESTUTIL_H

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadraentry_p.h"
#include "vcadrafactory.h"
#include "vcadradict.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vcorruptioncounter.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QtTest>

#include <functional>

namespace CadraTest
{
using VTest::CorruptionCounter;

// A record with a name, stored with kind TypeService so that the file looks like a real one.
class NamedEntryPrivate : public VCadraEntryPrivate
{
public:
    NamedEntryPrivate(const QString &entryPath, const QString &name)
        : VCadraEntryPrivate(entryPath)
        , m_name(name)
    {
    }
    NamedEntryPrivate(QDataStream &in, int entryOffset)
        : VCadraEntryPrivate(in, entryOffset)
    {
        if (in.status() == QDataStream::Ok)
            VCadraStream::readString(in, m_name);
    }
    void save(QDataStream &out) override
    {
        VCadraEntryPrivate::save(out);
        out << m_name;
    }
    bool isType(VCadraType t) const override { return t == TypeEntry || t == TypeService; }
    VCadraType cadraType() const override { return TypeService; }
    QString name() const override { return m_name; }
    QString m_name;
};

class NamedEntry : public VCadraEntry
{
public:
    typedef QExplicitlySharedDataPointer<NamedEntry> Ptr;
    NamedEntry(const QString &path, const QString &name)
        : VCadraEntry(*new NamedEntryPrivate(path, name))
    {
    }
    NamedEntry(QDataStream &in, int offset)
        : VCadraEntry(*new NamedEntryPrivate(in, offset))
    {
    }
    NamedEntryPrivate *priv() const { return static_cast<NamedEntryPrivate *>(d_ptr.get()); }
};

// A section of named records, readable and writable.
class NamedFactory : public VCadraFactory
{
public:
    NamedFactory(VCadraFactoryId id, VCadra *db)
        : VCadraFactory(id, db)
        , m_id(id)
    {
    }
    VCadraFactoryId sectionId() const override { return m_id; }
    VCadraEntry *createEntry(const QString &) const override { return nullptr; }
    VCadraEntry *createEntry(int offset) const override
    {
        return readEntry(offset, TypeService, [offset](QDataStream &str) { return new NamedEntry(str, offset); });
    }
    // The entry stored under name, checked against its own key.
    VCadraEntry::Ptr find(const QString &name) const
    {
        const int offset = cadraDict()->find_string(name);
        if (!offset)
            return VCadraEntry::Ptr();
        VCadraEntry::Ptr entry(createEntry(offset));
        if (entry && entry->name() != name)
            return VCadraEntry::Ptr();
        return entry;
    }
    using VCadraFactory::entriesEnd;
    using VCadraFactory::dictOffset;

private:
    VCadraFactoryId m_id;
};

// An access object that only writes: its factories are in build mode.
class TestBuilder : public VCadra
{
public:
    TestBuilder()
        : VCadra(false)
    {
    }
    bool isBuilding() const override { return true; }
};

struct Section {
    VCadraFactoryId id;
    QStringList names; // one record per name, stored under the name with path name + ".desktop"
};

inline VCadraGlobalHeader defaultHeader()
{
    VCadraGlobalHeader header;
    header.prefixes = QStringLiteral("/nowhere");
    header.timestamp = QDateTime::currentMSecsSinceEpoch();
    header.language = QStringLiteral("en");
    return header;
}

// Writes a database with the given sections, atomically; sectionOffsets receives where each
// section's header was written.
inline bool writeDatabase(const QString &path, const QList<Section> &sections, const VCadraGlobalHeader &header = defaultHeader(),
                          QList<int> *sectionOffsets = nullptr)
{
    TestBuilder builder;
    for (const Section &section : sections) {
        auto *factory = new NamedFactory(section.id, &builder);
        for (const QString &name : section.names)
            factory->addEntry(VCadraEntry::Ptr(new NamedEntry(name + QLatin1String(".desktop"), name)));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setVersion(VCadraFormat::StreamVersion);
    if (!VCadraPrivate::saveCadra(out, *builder.factories(), header))
        return false;
    if (sectionOffsets) {
        sectionOffsets->clear();
        for (VCadraFactory *factory : qAsConst(*builder.factories()))
            sectionOffsets->append(factory->offset());
    }
    return file.commit();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

// Points this process at the database file and forgets whatever this thread had open.
inline void useDatabase(const QString &path)
{
    qputenv("VYNCADRA", QFile::encodeName(path));
    VCadra::clearCaches();
}

inline VCadraPrivate *cadraPrivate()
{
    return VCadraPrivate::get(VCadra::self());
}

} // namespace CadraTest

#endif
