// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Query side of the service type section: header with the property type table, verified lookups.
// Reads untrusted bytes: counts and offsets are checked first.

#include "vservicetypefactory.h"
#include "vservicetypefactory_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vcadrastream_p.h"
#include "vlogging_p.h"
#include "vmetatypeids_p.h"
#include "vservicetype_p.h"

#include <QDataStream>
#include <QDebug>

#include <atomic>

namespace
{
// Set once by the owner of the user profile cache; read whenever a factory goes away.
std::atomic<VServiceTypeFactory::ProfileCacheReset> s_profileCacheReset{nullptr};
} // namespace

VServiceTypeFactory *VCadraPrivate::serviceTypeFactory()
{
    if (!serviceTypeFactoryPtr)
        serviceTypeFactoryPtr = new VServiceTypeFactory(q);
    return serviceTypeFactoryPtr;
}

VServiceTypeFactory::VServiceTypeFactory(VCadra *db)
    : VCadraFactory(FactoryServiceType, db)
    , d(new VServiceTypeFactoryPrivate)
{
    d->building = db->isBuilding();
    if (d->building)
        return; // the build-side factory fills the table itself
    QDataStream *str = stream();
    if (!str) {
        qCWarning(lcCadra) << "Could not open the database for the service types; vbuildcadra5 builds it";
        return;
    }
    // The stream sits just after the three offsets of the section header.
    quint32 count = 0;
    if (!VCadraStream::readCount(*str, count, VServiceTypeFormat::MinPropertyTypeBytes,
                                 VServiceTypeFormat::MaxPropertyTypes)) {
        reportCorruption(QStringLiteral("unreadable property type count"));
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        qint32 type = 0;
        if (!VCadraStream::readString(*str, name))
            break;
        *str >> type;
        if (str->status() != QDataStream::Ok)
            break;
        d->propertyTypes.insert(name, type);
    }
    if (str->status() != QDataStream::Ok) {
        d->propertyTypes.clear();
        reportCorruption(QStringLiteral("unreadable property types"));
    }
}

VCadraFactoryId VServiceTypeFactory::sectionId() const
{
    return FactoryServiceType;
}

VServiceTypeFactory::~VServiceTypeFactory()
{
    // The profile cache holds service types of the database that is being closed.
    if (!d->building) {
        if (const ProfileCacheReset reset = s_profileCacheReset.load())
            reset();
    }
}

VCadraEntry *VServiceTypeFactory::createEntry(const QString &file) const
{
    Q_UNUSED(file);
    return nullptr;
}

VServiceType *VServiceTypeFactory::createEntry(int offset) const
{
    return static_cast<VServiceType *>(readEntry(offset, TypeServiceType, [offset](QDataStream &str) -> VCadraEntry * {
        return new VServiceType(str, offset);
    }));
}

VServiceType::Ptr VServiceTypeFactory::serviceTypeByName(const QString &name)
{
    if (!stream())
        return VServiceType::Ptr();
    const int offset = cadraDict()->find_string(name);
    if (!offset)
        return VServiceType::Ptr();
    VServiceType::Ptr newServiceType(createEntry(offset));
    // The slot may belong to another key: only the entry's own name decides.
    if (newServiceType && newServiceType->name() != name)
        newServiceType.reset();
    return newServiceType;
}

VServiceType::List VServiceTypeFactory::allServiceTypes()
{
    VServiceType::List result;
    const VCadraEntry::List list = allEntries();
    for (const VCadraEntry::Ptr &entry : list) {
        if (entry->isType(TypeServiceType))
            result.append(VServiceType::Ptr(static_cast<VServiceType *>(entry.data())));
    }
    return result;
}

int VServiceTypeFactory::propertyTypeFor(const QString &propertyName) const
{
    if (!cadraDict())
        return 0;
    return VMetaTypeIds::fromStored(d->propertyTypes.value(propertyName, 0));
}

QStringList VServiceTypeFactory::resourceDirs()
{
    return VCadraFactory::allDirectories(QStringLiteral("vservicetypes5"));
}

void VServiceTypeFactory::setProfileCacheReset(ProfileCacheReset reset)
{
    s_profileCacheReset.store(reset);
}

QMap<QString, int> &VServiceTypeFactory::propertyTypes()
{
    return d->propertyTypes;
}

const QMap<QString, int> &VServiceTypeFactory::propertyTypes() const
{
    return d->propertyTypes;
}
