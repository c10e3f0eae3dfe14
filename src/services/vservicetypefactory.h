// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section of service types, with the value type of every declared property.
#ifndef VSERVICETYPEFACTORY_H
#define VSERVICETYPEFACTORY_H

#include "vcadrafactory.h"
#include "vservice_export.h"
#include "vservicetype.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class VCadra;
class VServiceTypeFactoryPrivate;

class VSERVICE_EXPORT VServiceTypeFactory : public VCadraFactory
{
public:
    // Reads the section header and its property type table unless db is building.
    explicit VServiceTypeFactory(VCadra *db);

    VCadraFactoryId sectionId() const override;
    // Outside a build this also drops the cached user profiles, which hold this database's entries.
    ~VServiceTypeFactory() override;
    // The query side parses no files: always null.
    VCadraEntry *createEntry(const QString &file) const override;
    // The service type stored at offset; null (with a warning) for a damaged record or another kind.
    VServiceType *createEntry(int offset) const override;

    // The service type named name; null when there is none.
    virtual VServiceType::Ptr serviceTypeByName(const QString &name);

    // Every service type of the section, in stored order.
    VServiceType::List allServiceTypes();
    // The value type id (QVariant::Type with Qt 5, QMetaType::Type with Qt 6) declared for the
    // property by any service type; 0 when none.
    int propertyTypeFor(const QString &propertyName) const;

    // Every vservicetypes5 directory, in Qt's order.
    static QStringList resourceDirs();

    // Called (when set) each time a query-side service type factory goes away, so that caches
    // holding entries of the closed database can drop them. The user profile cache sets it.
    typedef void (*ProfileCacheReset)();
    static void setProfileCacheReset(ProfileCacheReset reset);

protected:
    // The property type table, for the build-side factory: ids as the file stores them (Qt 5's).
    QMap<QString, int> &propertyTypes();
    const QMap<QString, int> &propertyTypes() const;

    std::unique_ptr<VServiceTypeFactoryPrivate> const d;

private:
    Q_DISABLE_COPY(VServiceTypeFactory)
};

#endif
