// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads menu groups from the database section and verifies every dictionary hit.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vservicegroupfactory_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vlogging_p.h"

#include <QDataStream>

VServiceGroupFactory::VServiceGroupFactory(VCadra *db)
    : VCadraFactory(FactoryServiceGroup, db)
{
    QDataStream *str = stream();
    if (!db || db->isBuilding() || !str)
        return;
    *str >> m_baseGroupTableOffset;
    const qint64 resume = str->device()->pos();
    // The base name dictionary follows the main one.
    if (str->status() == QDataStream::Ok && m_baseGroupTableOffset > dictOffset())
        m_baseGroupDict.reset(new VCadraDict(str, m_baseGroupTableOffset));
    else
        reportCorruption(QStringLiteral("unreadable group section header"));
    str->device()->seek(resume);
    str->resetStatus();
}

VServiceGroupFactory::~VServiceGroupFactory() = default;

VCadraFactoryId VServiceGroupFactory::sectionId() const
{
    return FactoryServiceGroup;
}

VCadraEntry *VServiceGroupFactory::createEntry(const QString &) const
{
    return nullptr;
}

// Entries requested by offset alone come deep, with their members loaded.
VServiceGroup *VServiceGroupFactory::createEntry(int offset) const
{
    return createGroup(offset, true);
}

VServiceGroup *VServiceGroupFactory::createGroup(int offset, bool deep) const
{
    return static_cast<VServiceGroup *>(readEntry(offset, TypeServiceGroup, [offset, deep](QDataStream &str) -> VCadraEntry * {
        return new VServiceGroup(str, offset, deep);
    }));
}

VServiceGroup::Ptr VServiceGroupFactory::findGroupByPath(const QString &path, bool deep)
{
    if (!stream())
        return VServiceGroup::Ptr();
    const int offset = cadraDict()->find_string(path);
    // Offset 0 means that the dictionary has no slot for this path.
    if (!offset)
        return VServiceGroup::Ptr();
    // A slot may belong to another path with the same hash: only the stored path decides.
    VServiceGroup::Ptr group(createGroup(offset, deep));
    if (group && group->relPath() != path)
        return VServiceGroup::Ptr();
    return group;
}

VServiceGroup::Ptr VServiceGroupFactory::findGroupByBaseName(const QString &baseGroupName, bool deep)
{
    // The dictionary is absent while the database is being built or when its offset could not be
    // read.
    if (!m_baseGroupDict || !stream())
        return VServiceGroup::Ptr();
    const int offset = m_baseGroupDict->find_string(baseGroupName);
    if (!offset)
        return VServiceGroup::Ptr();
    VServiceGroup::Ptr group(createGroup(offset, deep));
    // The same check as for paths, made on the stored base name; a group that does not match is
    // released with its pointer.
    if (group && group->baseGroupName() != baseGroupName)
        return VServiceGroup::Ptr();
    return group;
}

VServiceGroupFactory *VCadraPrivate::serviceGroupFactory()
{
    // Created on first use and kept, so later calls share one factory and the base name table is
    // opened once.
    if (!serviceGroupFactoryPtr)
        serviceGroupFactoryPtr = new VServiceGroupFactory(q);
    return serviceGroupFactoryPtr;
}
