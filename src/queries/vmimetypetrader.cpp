// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME type queries over the stored offers, the generic type and desktop filters and constraints.
#include "vmimetypetrader.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradebug_p.h"
#include "vmimetypefactory.h"
#include "vservicefactory.h"
#include "vservicetype.h"
#include "vservicetypetrader.h"

#include <QMimeDatabase>

#include <algorithm>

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

// Where the offers of one MIME type are stored.
struct MimeOffers {
    bool resolved = false; // the name is known to the MIME database or a scheme handler
    int offset = 0; // 0: the database has no entry for it
    // Stays -1 when there is no entry; callers read offers only for values of 0 and up.
    int listOffset = -1;
};

// Has three outcomes: an unknown name is unresolved and already warned about, a known name without
// an entry has offset 0, and otherwise both offsets come from the database. Callers use the
// difference to avoid warning twice.
MimeOffers resolve(const QString &mimeType)
{
    MimeOffers where;
    QString name = QMimeDatabase().mimeTypeForName(mimeType).name();
    if (name.isEmpty()) {
        if (!mimeType.startsWith(schemeHandlerPrefix)) {
            qCWarning(lcServices) << "VMimeTypeTrader: MIME type" << mimeType << "not found";
            return where;
        }
        name = mimeType;
    }
    where.resolved = true;
    VCadra::self()->ensureCacheValid();
    VMimeTypeFactory *mimeTypes = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    // Without the factory the result looks like a known type that has no entry.
    if (!mimeTypes)
        return where;
    where.offset = mimeTypes->entryOffset(name);
    if (where.offset != 0)
        where.listOffset = mimeTypes->serviceOffersOffset(name);
    return where;
}

VServiceFactory *serviceFactory()
{
    return VCadraPrivate::get(VCadra::self())->serviceFactory();
}

// Shared by the two public overloads; serviceOf gets the service out of an element, so the same
// rules apply to offers and to plain services.
template<typename List, typename ServiceOf>
void filterOffers(List &list, const QString &genericServiceType, ServiceOf serviceOf)
{
    const VServiceType::Ptr generic = VServiceType::serviceType(genericServiceType);
    if (!generic) {
        qCWarning(lcServices) << "VMimeTypeTrader: couldn't find service type" << genericServiceType
                              << "\nPlease ensure that the .desktop file for it is installed; then run vbuildcadra5.";
        // The list stays unfiltered here, so an unknown generic type does not empty the result.
        return;
    }
    VCadra::self()->ensureCacheValid();
    VServiceFactory *services = serviceFactory();
    if (!services) {
        // The type is known but membership cannot be checked, so nothing is kept, in contrast to
        // the unknown type above.
        list.clear();
        return;
    }
    // The generic type's offers are read once: one walk per candidate made a query over a large
    // database quadratic.
    const QSet<int> offered = services->offeredServiceOffsets(generic->offset(), generic->serviceOffersOffset());
    const auto rejected = [&](const typename List::value_type &element) {
        const VService::Ptr service = serviceOf(element);
        // The null test must come first, because the other two use the service. Membership is
        // decided by database offset.
        return !service || !service->showInCurrentDesktop() || !offered.contains(service->offset());
    };
    list.erase(std::remove_if(list.begin(), list.end(), rejected), list.end());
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

VService::List VMimeTypeTrader::query(const QString &mimeType, const QString &genericServiceType, const QString &constraint) const
{
    const MimeOffers where = resolve(mimeType);
    VService::List list;
    // An unresolved name was already reported by resolve(), so this covers only names that are
    // known but have no database entry.
    if (where.resolved && where.offset == 0)
        qCWarning(lcServices) << "VMimeTypeTrader: MIME type" << mimeType << "not found";
    else if (where.listOffset >= 0 && serviceFactory())
        list = serviceFactory()->serviceOffers(where.offset, where.listOffset);
    filterMimeTypeOffers(list, genericServiceType);
    // Constraints come last, so they see only services that passed the type and desktop filter.
    VServiceTypeTrader::applyConstraints(list, constraint);
    return list;
}

// Loads offers rather than services because the permission to be a default is kept on the offer.
VService::Ptr VMimeTypeTrader::preferredService(const QString &mimeType, const QString &genericServiceType)
{
    const MimeOffers where = resolve(mimeType);
    VServiceOffer::List offers;
    if (where.resolved && where.offset == 0 && !mimeType.startsWith(schemeHandlerPrefix))
        qCDebug(lcServices) << "VMimeTypeTrader: no entry offset for" << mimeType;
    else if (where.listOffset >= 0 && serviceFactory())
        offers = serviceFactory()->offers(where.offset, where.listOffset);
    filterMimeTypeOffers(offers, genericServiceType);
    // Only the first offer is considered. If it may not be a default the result is null, even when
    // the second one could be.
    if (offers.isEmpty() || !offers.constFirst().allowAsDefault())
        return VService::Ptr();
    return offers.constFirst().service();
}
