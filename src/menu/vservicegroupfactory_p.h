// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section of menu groups: lookups by menu path and by base group name.
// Private: not installed, may change without notice.
#ifndef VSERVICEGROUPFACTORY_P_H
#define VSERVICEGROUPFACTORY_P_H

#include "vcadrafactory.h"
#include "vservicegroup.h"

#include <memory>

class VServiceGroupFactory : public VCadraFactory
{
public:
    // Reads the section header and the base-group dictionary unless db is building.
    explicit VServiceGroupFactory(VCadra *db);

    VCadraFactoryId sectionId() const override;
    ~VServiceGroupFactory() override;
    // Groups are not parsed from resource files: always null.
    VCadraEntry *createEntry(const QString &file) const override;
    // The group stored at offset, with its members; null for another kind of record.
    VServiceGroup *createEntry(int offset) const override;
    // The group with that path, or null; deep loads its members.
    virtual VServiceGroup::Ptr findGroupByPath(const QString &path, bool deep);
    // The group with that base group name, or null.
    VServiceGroup::Ptr findGroupByBaseName(const QString &baseGroupName, bool deep);
    // The group record at offset, or null with a warning when the record is of another kind or
    // damaged; deep loads its members.
    VServiceGroup *createGroup(int offset, bool deep) const;

protected:

    // Base group names to group offsets; null when the database has none.
    std::unique_ptr<VCadraDict> m_baseGroupDict;
    qint32 m_baseGroupTableOffset = 0;

private:
    Q_DISABLE_COPY(VServiceGroupFactory)
};

#endif
