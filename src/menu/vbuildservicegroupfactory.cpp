// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Builds the menu group section from the resolved menu tree and the parent applications.
#include "vbuildservicegroupfactory_p.h"

#include "vcadra.h"
#include "vcadradict.h"
#include "vcadrastream_p.h"
#include "vlogging_p.h"
#include "vservicegroup_p.h"

#include <QDataStream>
#include <QIODevice>

// Collects the menu groups of a build in a table keyed by menu path and writes them out as one
// section. Groups enter through addGroup() or addServiceToParentGroup(); both go through
// addEntry(), which empties the member list and also files the group under its base group name.
// Order matters: addGroup() looks up the parent menu and addServiceToGroup() the menu itself, and
// both merely log a warning when that group has not been added yet.
VBuildServiceGroupFactory::VBuildServiceGroupFactory(VCadra *db)
    : VServiceGroupFactory(db)
{
    m_baseGroupDict.reset(new VCadraDict);
}

VBuildServiceGroupFactory::~VBuildServiceGroupFactory() = default;

VCadraEntry *VBuildServiceGroupFactory::createEntry(const QString &) const
{
    qCWarning(lcCadra) << "called!";
    return nullptr;
}

VServiceGroup *VBuildServiceGroupFactory::createEntry(int) const
{
    return nullptr;
}

// The group stored under a path in the build table, or null when there is none or it is no group.
static VServiceGroup *groupIn(QHash<QString, VCadraEntry::Ptr> *table, const QString &path)
{
    if (!table)
        return nullptr;
    const VCadraEntry::Ptr entry = table->value(path);
    return entry && entry->isType(TypeServiceGroup) ? static_cast<VServiceGroup *>(entry.data()) : nullptr;
}

VServiceGroup::Ptr VBuildServiceGroupFactory::findGroupByPath(const QString &path, bool)
{
    QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    if (!table)
        return VServiceGroup::Ptr();
    const VCadraEntry::Ptr entry = table->value(path);
    return VServiceGroup::Ptr(static_cast<VServiceGroup *>(entry.data()));
}

void VBuildServiceGroupFactory::addEntry(const VCadraEntry::Ptr &newEntry)
{
    if (!newEntry || !newEntry->isType(TypeServiceGroup))
        return;
    // The base class stores the entry under its path; what follows fills the second table, which
    // groups without a base name do not enter.
    VCadraFactory::addEntry(newEntry);
    VServiceGroup *group = static_cast<VServiceGroup *>(newEntry.data());
    // A group reused from the previous database is filled again by this build.
    group->d_func()->members.clear();
    const QString baseName = group->baseGroupName();
    if (!baseName.isEmpty())
        m_baseGroupDict->add(baseName, newEntry);
}

VServiceGroup::Ptr VBuildServiceGroupFactory::addGroup(const QString &menuName, const QString &file,
                                                       VServiceGroup::Ptr entry, bool isDeleted)
{
    QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    if (table && table->contains(menuName)) {
        qCWarning(lcCadra).noquote().nospace() << "( " << menuName << ", " << file << " ): menu already exists!";
        return VServiceGroup::Ptr(static_cast<VServiceGroup *>(table->value(menuName).data()));
    }
    if (!entry)
        entry = new VServiceGroup(file, menuName);
    entry->d_func()->cachedChildCount = -1;
    // addEntry() clears the member list, so the group has to be stored before services or submenus
    // are appended to it, not after.
    addEntry(VCadraEntry::Ptr(entry.data()));

    if (menuName != QLatin1String("/")) {
        // Menu paths end in '/', which is cut off before looking for the parent's slash:
        // "Games/Arcade/" gives "Games/", while "Games/" has no slash left after the cut and gives
        // the root "/".
        QString parentPath = menuName.left(menuName.length() - 1);
        const int slash = parentPath.lastIndexOf(QLatin1Char('/'));
        parentPath = slash >= 1 ? parentPath.left(slash + 1) : QStringLiteral("/");
        if (VServiceGroup *parent = groupIn(table, parentPath)) {
            // A deleted menu is stored, so that it can be found by path, but not shown in its parent.
            if (!isDeleted && !entry->isDeleted())
                parent->addEntry(VCadraEntry::Ptr(entry.data()));
        } else {
            qCWarning(lcCadra).noquote().nospace() << "( " << menuName << ", " << file << " ): parent menu does not exist!";
        }
    }
    return entry;
}

void VBuildServiceGroupFactory::addServiceToGroup(const QString &menuName, const VCadraEntry::Ptr &entry)
{
    if (VServiceGroup *group = groupIn(entryDict(), menuName)) {
        group->addEntry(entry);
    } else {
        qCWarning(lcCadra).noquote().nospace() << "( " << menuName << ", " << (entry ? entry->name() : QString())
                                                << " ): menu does not exists!";
    }
}

void VBuildServiceGroupFactory::addServiceToParentGroup(const QString &parent, const VCadraEntry::Ptr &entry)
{
    // The prefix keeps these groups apart from the menu paths that share the same table.
    const QString path = QLatin1String("#parent#") + parent;
    VServiceGroup *group = groupIn(entryDict(), path);
    if (!group) {
        group = new VServiceGroup(path);
        addEntry(VCadraEntry::Ptr(group));
    }
    if (entry)
        group->addEntry(entry);
}

void VBuildServiceGroupFactory::save(QDataStream &str)
{
    VCadraFactory::save(str);
    // The position is known only once the base class has written its part, so the header that
    // holds it is written after the dictionary.
    m_baseGroupTableOffset = qint32(str.device()->pos());
    m_baseGroupDict->save(str);
    // Remembered because writing the header moves the stream; going back to the end lets the
    // caller append whatever comes next.
    const qint64 end = str.device()->pos();
    saveHeader(str);
    str.device()->seek(end);
}

void VBuildServiceGroupFactory::saveHeader(QDataStream &str)
{
    VCadraFactory::saveHeader(str);
    str << m_baseGroupTableOffset;
}
