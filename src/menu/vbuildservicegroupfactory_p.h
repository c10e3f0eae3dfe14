// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the menu group section: groups from the resolved menu and the parent groups.
// Private: not installed, may change without notice.
#ifndef VBUILDSERVICEGROUPFACTORY_P_H
#define VBUILDSERVICEGROUPFACTORY_P_H

#include "vservicegroupfactory_p.h"

class VBuildServiceGroupFactory : public VServiceGroupFactory
{
public:
    // db must be building.
    explicit VBuildServiceGroupFactory(VCadra *db);
    ~VBuildServiceGroupFactory() override;

    // Groups never come from resource files: logs a warning and returns null.
    VCadraEntry *createEntry(const QString &file) const override;
    // Stores the group under its path (its members start empty) and under its base group name.
    void addEntry(const VCadraEntry::Ptr &newEntry) override;
    VServiceGroup *createEntry(int offset) const override;
    // The group records, offsets and path dictionary, then the base-group dictionary.
    void save(QDataStream &str) override;
    void saveHeader(QDataStream &str) override;
    // The entry stored under path, whatever its kind; deep is ignored.
    VServiceGroup::Ptr findGroupByPath(const QString &path, bool deep) override;

    // Creates (from the directory file) or reuses the group of menu path menuName and links it
    // into its parent unless it is deleted. An existing group of that path is returned as it is.
    VServiceGroup::Ptr addGroup(const QString &menuName, const QString &file, VServiceGroup::Ptr entry, bool isDeleted);
    // Appends a service to the group of menuName.
    void addServiceToGroup(const QString &menuName, const VCadraEntry::Ptr &entry);
    // Appends a service to the group "#parent#" + parent, creating it when needed.
    void addServiceToParentGroup(const QString &parent, const VCadraEntry::Ptr &entry);

private:
    Q_DISABLE_COPY(VBuildServiceGroupFactory)
};

#endif
