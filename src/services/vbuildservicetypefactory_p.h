// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the service type section: parses service type files and merges their property types.
// Private: not installed, may change without notice.
#ifndef VBUILDSERVICETYPEFACTORY_P_H
#define VBUILDSERVICETYPEFACTORY_P_H

#include "vservicetypefactory.h"

class VBuildServiceTypeFactory : public VServiceTypeFactory
{
public:
    // A build-mode factory registered with db, which must be building.
    explicit VBuildServiceTypeFactory(VCadra *db);
    ~VBuildServiceTypeFactory() override;

    // file is relative to a vservicetypes5 directory; the built-in resource of the same name
    // wins over installed files. Null (with a warning for a malformed file) when not usable.
    VServiceType *createEntry(const QString &file) const override;
    // The build side reads nothing: always null.
    VServiceType *createEntry(int offset) const override;
    // Stores the type (without an offer position) and adds its property definitions to the
    // table; the first definition of a property wins, and a conflicting later one is reported.
    void addEntry(const VCadraEntry::Ptr &newEntry) override;
    // Writes the base header and the property type table in ascending name order.
    void saveHeader(QDataStream &str) override;

    // The collected type of that name, without dictionary or check; null when absent.
    VServiceType::Ptr serviceTypeByName(const QString &name) override;

    // The table built so far, for tests and the service build.
    QMap<QString, int> propertyTypeTable() const;

private:
    Q_DISABLE_COPY(VBuildServiceTypeFactory)
};

#endif
