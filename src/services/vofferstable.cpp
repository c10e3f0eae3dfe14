// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers collected per service type and MIME type while a database is built.

#include "vofferstable_p.h"

#include <algorithm>

void OfferTable::addOffer(const QString &typeName, const VServiceOffer &offer)
{
    TypeOffers &record = m_table[typeName];
    const VService::Ptr service = offer.service();
    const auto known = record.offeredServices.constFind(service);
    if (known != record.offeredServices.constEnd()) {
        // One offer per service and type: a second source can only raise its rank.
        VServiceOffer &existing = record.offers[*known];
        existing.setPreference(std::max(existing.preference(), offer.preference()));
        return;
    }
    record.offeredServices.insert(service, record.offers.size());
    record.offers.append(offer);
}

void OfferTable::removeOffer(const QString &typeName, const VService::Ptr &service)
{
    TypeOffers &record = m_table[typeName];
    record.removedServices.insert(service);
    const QString storageId = service ? service->storageId() : QString();
    // Another record of the same file counts as the same service; it loses its offer too and
    // must then be free to be offered again.
    auto it = std::remove_if(record.offers.begin(), record.offers.end(), [&](const VServiceOffer &offer) {
        const VService::Ptr offered = offer.service();
        return offered && offered->storageId() == storageId;
    });
    record.offers.erase(it, record.offers.end());
    // The offers behind the removed ones moved up.
    record.offeredServices.clear();
    for (int i = 0; i < record.offers.size(); ++i)
        record.offeredServices.insert(record.offers.at(i).service(), i);
}

bool OfferTable::isRemoved(const QString &typeName, const VService::Ptr &service) const
{
    const auto it = m_table.constFind(typeName);
    return it != m_table.constEnd() && it->removedServices.contains(service);
}

QList<VServiceOffer> OfferTable::offersOf(const QString &typeName) const
{
    return m_table.value(typeName).offers;
}

const OfferTable::Table &OfferTable::table() const
{
    return m_table;
}

QStringList OfferTable::typeNames() const
{
    QStringList names = m_table.keys();
    std::sort(names.begin(), names.end());
    return names;
}
