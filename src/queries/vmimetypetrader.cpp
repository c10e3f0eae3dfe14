// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME type queries over the stored offers, the generic type and desktop filters and constraints.
#include "vmimetypetrader.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vlogging_p.h"
#include "vmimetypefactory.h"
#include "vmimetypefactory_p.h"
#include "vservicefactory.h"
#include "vservice_p.h"
#include "vservicetype.h"
#include "vservicetypetrader.h"

// Looks up the services stored for a MIME type and narrows them to those fit for the caller. Each
// query resolves the name to database offsets, loads the offers found there, and filters them by
// generic service type and by visibility in the current desktop. The list query then applies the
// constraint, while the preferred service query checks whether the first remaining offer may be a
// default. The trader holds no data of its own; everything comes from the shared database object.
VMimeTypeTrader *VMimeTypeTrader::self()
{
    static VMimeTypeTrader trader;
    return &trader;
}

VMimeTypeTrader::VMimeTypeTrader() = default;
VMimeTypeTrader::~VMimeTypeTrader() = default;

namespace
{
const QLatin1String schemeHandlerPrefix("x-scheme-handler/");

// The stored offers of mimeType, with the warning every query gives for an unknown name.
VMimeOffersLocation resolve(const QString &mimeType)
{
    const VMimeOffersLocation where = vlocateMimeOffers(mimeType);
    if (!where.known)
        qCWarning(lcServices) << "VMimeTypeTrader: MIME type" << mimeType << "not found";
    return where;
}

VServiceFactory *serviceFactory()
{
    return VCadraPrivate::get(VCadra::self())->serviceFactory();
}

// The generic service type of a query, with a warning when the database does not define it.
VServiceType::Ptr genericType(const QString &genericServiceType)
{
    const VServiceType::Ptr generic = VServiceType::serviceType(genericServiceType);
    if (!generic)
        qCWarning(lcServices) << "VMimeTypeTrader: couldn't find service type" << genericServiceType
                              << "\nPlease ensure that the .desktop file for it is installed; then run vbuildcadra5.";
    return generic;
}

template<typename List, typename ServiceOf>
void filterOffers(List &list, const QString &genericServiceType, ServiceOf serviceOf)
{
    const VServiceType::Ptr generic = genericType(genericServiceType);
    if (!generic)
        return;
    VCadra::self()->ensureCacheValid();
    VServiceFactory *services = serviceFactory();
    if (!services) {
        list.clear();
        return;
    }
    // The generic type's offers are walked once for all candidates: one walk per candidate
    // made a query over a large database quadratic.
    QVector<int> offsets;
    offsets.reserve(list.size());
    for (const auto &element : qAsConst(list)) {
        const VService::Ptr service = serviceOf(element);
        offsets.append(service ? service->offset() : 0);
    }
    const QVector<bool> offered = services->offeredAmong(generic->offset(), generic->serviceOffersOffset(), offsets);
    // The session's desktops are asked once for all candidates, as showInCurrentDesktop() would
    // for each.
    const QStringList desktops = VServicePrivate::currentDesktops();
    List kept;
    kept.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        if (offered.at(i) && VServicePrivate::get(serviceOf(list.at(i)).data())->shownOn(desktops))
            kept.append(list.at(i));
    }
    list = kept;
}
} // namespace

void VMimeTypeTrader::filterMimeTypeOffers(VServiceOffer::List &list, const QString &genericServiceType)
{
    filterOffers(list, genericServiceType, [](const VServiceOffer &offer) { return offer.service(); });
}

void VMimeTypeTrader::filterMimeTypeOffers(VService::List &list, const QString &genericServiceType)
{
    filterOffers(list, genericServiceType, [](const VService::Ptr &service) { return service; });
}

bool VMimeTypeTrader::isKnownMimeType(const QString &mimeType)
{
    return vlocateMimeOffers(mimeType).known;
}

VService::List VMimeTypeTrader::query(const QString &mimeType, const QString &genericServiceType, const QString &constraint) const
{
    const VMimeOffersLocation where = resolve(mimeType);
    VService::List list;
    if (where.known && where.offset == 0)
        qCWarning(lcServices) << "VMimeTypeTrader: MIME type" << mimeType << "not found";
    else if (where.listOffset >= 0 && serviceFactory())
        list = serviceFactory()->serviceOffers(where.offset, where.listOffset);
    filterMimeTypeOffers(list, genericServiceType);
    VServiceTypeTrader::applyConstraints(list, constraint);
    return list;
}

VService::Ptr VMimeTypeTrader::preferredService(const QString &mimeType, const QString &genericServiceType)
{
    const VMimeOffersLocation where = resolve(mimeType);
    if (where.known && where.offset == 0 && !mimeType.startsWith(schemeHandlerPrefix))
        qCDebug(lcServices) << "VMimeTypeTrader: no entry offset for" << mimeType;
    const VServiceType::Ptr generic = genericType(genericServiceType);
    VCadra::self()->ensureCacheValid();
    VServiceFactory *services = serviceFactory();
    if (where.listOffset < 0 || !generic || !services)
        return VService::Ptr();
    // The first offer that passes the filters of filterMimeTypeOffers() decides, so the stored
    // offers are walked best first and only the services looked at are built.
    for (int offset : services->offeredServiceOffsetsInOrder(where.offset, where.listOffset)) {
        if (!services->hasOffer(generic->offset(), generic->serviceOffersOffset(), offset))
            continue;
        const VService::Ptr service(services->createEntry(offset));
        if (service && service->showInCurrentDesktop())
            return service->allowAsDefault() ? service : VService::Ptr();
    }
    return VService::Ptr();
}
