// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers collected per service type and MIME type while a database is built.

#include "vofferstable_p.h"

#include <algorithm>

void OfferTable::addOffer(const QString &typeName, const VServiceOffer &offer, const Origin &origin)
{
    TypeOffers &record = m_table[typeName];
    const VService::Ptr service = offer.service();
    const auto known = record.offeredServices.constFind(service);
    if (known == record.offeredServices.constEnd()) {
        record.offeredServices.insert(service, record.offers.size());
        record.offers.append(offer);
        noteStep(typeName, service, origin, offer.preference(), offer.mimeTypeInheritanceLevel(), Effect::Added);
        return;
    }
    // One offer per service and type. A nearer source decides alone; one as near can only
    // raise the rank.
    VServiceOffer &existing = record.offers[*known];
    Effect effect = Effect::Ignored;
    if (offer.mimeTypeInheritanceLevel() < existing.mimeTypeInheritanceLevel()) {
        existing = offer;
        effect = Effect::Replaced;
    } else if (offer.mimeTypeInheritanceLevel() == existing.mimeTypeInheritanceLevel() && offer.preference() > existing.preference()) {
        existing.setPreference(offer.preference());
        effect = Effect::Raised;
    }
    noteStep(typeName, service, origin, offer.preference(), offer.mimeTypeInheritanceLevel(), effect);
}

void OfferTable::removeOffer(const QString &typeName, const VService::Ptr &service, const Origin &origin)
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
    noteStep(typeName, service, origin, -1, 0, Effect::Removed);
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

void OfferTable::setRecordingSteps(bool on)
{
    m_recording = on;
}

void OfferTable::noteSkipped(const QString &typeName, const VService::Ptr &service, const QString &storageId,
                             const Origin &origin, Effect effect)
{
    if (!m_recording)
        return;
    noteStep(typeName, service, origin, -1, 0, effect);
    m_steps.last().storageId = storageId;
}

const QVector<OfferTable::Step> &OfferTable::steps() const
{
    return m_steps;
}

void OfferTable::noteStep(const QString &typeName, const VService::Ptr &service, const Origin &origin, int preference, int level,
                        Effect effect)
{
    if (!m_recording)
        return;
    Step step;
    step.typeName = typeName;
    step.service = service;
    step.storageId = service ? service->storageId() : QString();
    step.origin = origin;
    step.preference = preference;
    step.level = level;
    step.effect = effect;
    m_steps.append(step);
}
