// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service type queries over the stored offers, the user's profiles and the constraint language.
#include "vservicetypetrader.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vlogging_p.h"
#include "vservicefactory.h"
#include "vservicetypefactory.h"
#include "vservicetypeprofile.h"
#include "vtraderconstraint_p.h"
#include "vtraderparse_p.h"

// Answers service type queries in stages: findStoredOffers() locates the type's offers in the
// database, the service factory loads them, and the constraint then narrows the list. query()
// chooses between two routes, the stored order when the user has no profile for the type and the
// profile's ranking when there is one. preferredService() takes the weighted route in both cases
// and applies no constraint.
class VServiceTypeTraderSingleton
{
public:
    VServiceTypeTrader instance;
};

// Built on the first call of self(), also when several threads make it at once.
Q_GLOBAL_STATIC(VServiceTypeTraderSingleton, s_trader)

VServiceTypeTrader *VServiceTypeTrader::self()
{
    return &s_trader()->instance;
}

VServiceTypeTrader::VServiceTypeTrader() = default;
VServiceTypeTrader::~VServiceTypeTrader() = default;

namespace
{
struct StoredOffers {
    VServiceFactory *services = nullptr;
    int typeOffset = 0;
    // -1 stands for a type that has no stored offers.
    int offersOffset = -1;
};

// Where the offers of serviceType are stored; false (with a warning for an unknown type) when
// there are none.
bool findStoredOffers(const QString &serviceType, StoredOffers *where)
{
    VCadra *db = VCadra::self();
    // Has to precede the factory lookups, as the offsets taken below are positions in the database
    // then open.
    db->ensureCacheValid();
    VServiceTypeFactory *types = VCadraPrivate::get(db)->serviceTypeFactory();
    const VServiceType::Ptr type = types ? types->serviceTypeByName(serviceType) : VServiceType::Ptr();
    if (!type) {
        qCWarning(lcServices) << "VServiceTypeTrader: serviceType" << serviceType << "not found";
        return false;
    }
    where->services = VCadraPrivate::get(db)->serviceFactory();
    where->typeOffset = type->offset();
    where->offersOffset = type->serviceOffersOffset();
    // A known type without offers also ends here, but without a warning.
    return where->services && where->offersOffset != -1;
}
} // namespace

VServiceOffer::List VServiceTypeTrader::weightedOffers(const QString &serviceType)
{
    StoredOffers where;
    if (!findStoredOffers(serviceType, &where))
        return VServiceOffer::List();
    const VServiceOffer::List offers = where.services->offers(where.typeOffset, where.offersOffset);
    return VServiceTypeProfile::sortServiceTypeOffers(offers, serviceType);
}

// The constraint runs last, so services the profile disables are already gone when it is
// evaluated.
VService::List VServiceTypeTrader::query(const QString &serviceType, const QString &constraint) const
{
    if (!VServiceTypeProfile::hasProfile(serviceType))
        return defaultOffers(serviceType, constraint);

    const VServiceOffer::List offers = weightedOffers(serviceType);
    VService::List services;
    services.reserve(offers.size());
    for (const VServiceOffer &offer : offers)
        services.append(offer.service());
    applyConstraints(services, constraint);
    return services;
}

// Ignores the profile, so services the user disabled are included when this is called directly.
VService::List VServiceTypeTrader::defaultOffers(const QString &serviceType, const QString &constraint) const
{
    StoredOffers where;
    if (!findStoredOffers(serviceType, &where))
        return VService::List();
    VService::List services = where.services->serviceOffers(where.typeOffset, where.offersOffset);
    applyConstraints(services, constraint);
    return services;
}

VService::Ptr VServiceTypeTrader::preferredService(const QString &serviceType) const
{
    const VServiceOffer::List offers = weightedOffers(serviceType);
    // After the sort the first offer may be used as default whenever any may.
    if (offers.isEmpty() || !offers.constFirst().allowAsDefault())
        return VService::Ptr();
    return offers.constFirst().service();
}

// The parser's message decides, not its tree, because a complete constraint ahead of a syntax
// error can still yield a tree. On success *errorString becomes null; for an empty constraint it
// is left untouched.
bool VServiceTypeTrader::isValidConstraint(const QString &constraint, QString *errorString)
{
    if (constraint.isEmpty())
        return true;
    QString error;
    VTraderParse::parseConstraint(constraint, &error);
    if (errorString)
        *errorString = error;
    return error.isNull();
}

// An empty constraint keeps the whole list, while a non-empty one that yields no tree removes
// everything.
void VServiceTypeTrader::applyConstraints(VService::List &lst, const QString &constraint)
{
    if (lst.isEmpty() || constraint.isEmpty())
        return;
    const VTraderParse::ParseTreeBase::Ptr tree = VTraderParse::parseConstraint(constraint);
    if (!tree) {
        lst.clear(); // no tokens, or no complete constraint before a syntax error
        return;
    }
    VTraderParse::applyConstraintTree(lst, tree);
}
