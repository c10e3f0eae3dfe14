// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers collected per service type and MIME type while a database is built.

#include "vofferstable_p.h"

#include <algorithm>

namespace
{
// Marks a free slot. A real key packs two non-negative ints, so its top bit is clear and it can't
// equal all ones.
constexpr quint64 EmptyKey = ~quint64(0);
} // namespace

// Linear probing: returns the slot that holds the key, or the free slot where it would go. The
// table must not be empty, its size must be a power of two for the mask to work, and one slot must
// be free or the loop would not end. grow() and the load limit in set() keep this so.
size_t OfferTable::Positions::slotOf(quint64 key) const
{
    // Fibonacci hashing spreads the two small numbers over the whole table.
    const size_t mask = m_keys.size() - 1;
    // The type sits in the key's upper 32 bits, which the low bits of the product don't depend on;
    // the shift brings down bits that do. With 1024 slots, service 0 lands in slot 21 for type 1
    // and slot 42 for type 2; without the shift both would start at slot 0.
    size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (m_keys[slot] != key && m_keys[slot] != EmptyKey)
        slot = (slot + 1) & mask;
    return slot;
}

int OfferTable::Positions::find(int type, int service) const
{
    if (m_keys.empty())
        return -1;
    const size_t slot = slotOf(key(type, service));
    // A key whose offer was removed is still found here, with -1 as its stored position, so both
    // cases read as "no offer".
    return m_keys[slot] == EmptyKey ? -1 : m_positions[slot];
}

// A position of -1 marks a removed offer. Its key stays in place, because freeing the slot would
// cut off keys that were probed past it. With 1024 slots, the 769th key makes the table grow.
void OfferTable::Positions::set(int type, int service, int position)
{
    // At most three quarters full: a search still ends within a few slots, and the table stays
    // smaller than the offers it indexes.
    if ((m_used + 1) * 4 > m_keys.size() * 3)
        grow();
    // Look the slot up only after a possible grow(), which moves the keys.
    const quint64 k = key(type, service);
    const size_t slot = slotOf(k);
    if (m_keys[slot] == EmptyKey) {
        m_keys[slot] = k;
        ++m_used;
    }
    m_positions[slot] = position;
}

void OfferTable::Positions::grow()
{
    std::vector<quint64> keys(std::max<size_t>(1024, m_keys.size() * 2), EmptyKey);
    std::vector<int> positions(keys.size(), -1);
    // From here the members are the new, empty table and the locals the old one, so slotOf()
    // probes with the new size. Keys with position -1 are carried over too, which keeps m_used
    // right.
    keys.swap(m_keys);
    positions.swap(m_positions);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == EmptyKey)
            continue;
        const size_t slot = slotOf(keys[i]);
        m_keys[slot] = keys[i];
        m_positions[slot] = positions[i];
    }
}

int OfferTable::serviceNumber(const VService::Ptr &service)
{
    const auto it = m_serviceNumbers.constFind(service.data());
    if (it != m_serviceNumbers.constEnd())
        return *it;
    const int number = int(m_services.size());
    m_serviceNumbers.insert(service.data(), number);
    // Holding the service here keeps its address from being reused by another one while it serves
    // as a hash key.
    m_services.push_back(service);
    return number;
}

const VService::Ptr &OfferTable::service(int number) const
{
    return m_services[size_t(number)];
}

int OfferTable::serviceCount() const
{
    return int(m_services.size());
}

int OfferTable::typeNumber(const QString &typeName)
{
    const auto it = m_typeNumbers.constFind(typeName);
    if (it != m_typeNumbers.constEnd())
        return *it;
    const int number = int(m_types.size());
    m_typeNumbers.insert(typeName, number);
    // May move the whole array, so a reference got from type() does not outlast a new type name.
    m_types.push_back(TypeOffers());
    m_types.back().name = typeName;
    return number;
}

int OfferTable::findType(const QString &typeName) const
{
    return m_typeNumbers.value(typeName, -1);
}

const OfferTable::TypeOffers &OfferTable::type(int number) const
{
    return m_types[size_t(number)];
}

std::vector<int> OfferTable::typesByName() const
{
    std::vector<int> order(m_types.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Names are unique in m_types, so the result doesn't depend on how the sort treats equals.
    // Types added as "b", then "a" give {1, 0}.
    std::sort(order.begin(), order.end(), [this](int a, int b) { return m_types[size_t(a)].name < m_types[size_t(b)].name; });
    return order;
}

// Doesn't consult removedServices: a removed service offered again is added like any other.
void OfferTable::addOffer(int type, const Offer &offer, const Origin &origin)
{
    TypeOffers &record = m_types[size_t(type)];
    const int known = m_positions.find(type, offer.service);
    if (known < 0) {
        // The size before the push is the index the new offer gets.
        m_positions.set(type, offer.service, int(record.offers.size()));
        record.offers.push_back(offer);
        if (m_recording)
            noteStep(record.name, service(offer.service), origin, offer.preference, offer.level, Effect::Added);
        return;
    }
    // One offer per service and type. A nearer source decides alone; one as near can only
    // raise the rank.
    Offer &existing = record.offers[size_t(known)];
    Effect effect = Effect::Ignored;
    // With level 0, preference 5 stored, an offer of level 1, preference 10 is ignored, while
    // level 0, preference 8 raises it to 8. Only a replacement changes allowAsDefault.
    if (offer.level < existing.level) {
        existing = offer;
        effect = Effect::Replaced;
    } else if (offer.level == existing.level && offer.preference > existing.preference) {
        existing.preference = offer.preference;
        effect = Effect::Raised;
    }
    if (m_recording)
        noteStep(record.name, service(offer.service), origin, offer.preference, offer.level, effect);
}

void OfferTable::addOffer(const QString &typeName, const VServiceOffer &offer, const Origin &origin)
{
    const int type = typeNumber(typeName);
    addOffer(type, {serviceNumber(offer.service()), offer.preference(), offer.mimeTypeInheritanceLevel(), offer.allowAsDefault()},
             origin);
}

void OfferTable::removeOffer(const QString &typeName, const VService::Ptr &service, const Origin &origin)
{
    // Makes the type if it is new, so that the removal is remembered even before any offer exists.
    const int type = typeNumber(typeName);
    const int number = serviceNumber(service);
    TypeOffers &record = m_types[size_t(type)];
    if (std::find(record.removedServices.cbegin(), record.removedServices.cend(), number) == record.removedServices.cend())
        record.removedServices.push_back(number);
    const QString storageId = service ? service->storageId() : QString();
    // Another record of the same file counts as the same service; it loses its offer too and
    // must then be free to be offered again.
    auto it = std::remove_if(record.offers.begin(), record.offers.end(), [&](const Offer &offer) {
        const VService::Ptr &offered = m_services[size_t(offer.service)];
        if (!offered || offered->storageId() != storageId)
            return false;
        // Without this, addOffer() would take the stale position for an existing offer.
        m_positions.set(type, offer.service, -1);
        return true;
    });
    // If services 4, 7 and 9 sit at 0, 1 and 2 and 7 goes, 9 moves to 1 and its stored position
    // must follow.
    record.offers.erase(it, record.offers.end());
    // The offers behind the removed ones moved up.
    for (size_t i = 0; i < record.offers.size(); ++i)
        m_positions.set(type, record.offers[i].service, int(i));
    noteStep(typeName, service, origin, -1, 0, Effect::Removed);
}

bool OfferTable::isRemoved(int type, int service) const
{
    const std::vector<int> &removed = m_types[size_t(type)].removedServices;
    return std::find(removed.cbegin(), removed.cend(), service) != removed.cend();
}

// Looks both up without giving out numbers, so asking about an unknown type or service leaves the
// table unchanged.
bool OfferTable::isRemoved(const QString &typeName, const VService::Ptr &service) const
{
    const int type = findType(typeName);
    const auto number = m_serviceNumbers.constFind(service.data());
    return type >= 0 && number != m_serviceNumbers.constEnd() && isRemoved(type, *number);
}

QList<VServiceOffer> OfferTable::offersOf(const QString &typeName) const
{
    QList<VServiceOffer> offers;
    const int type = findType(typeName);
    if (type < 0)
        return offers;
    for (const Offer &offer : m_types[size_t(type)].offers)
        offers.append(VServiceOffer(service(offer.service), offer.preference, offer.level, offer.allowAsDefault));
    return offers;
}

void OfferTable::setRecordingSteps(bool on)
{
    m_recording = on;
}

// Numbers start from 0 again, so those handed out before must not be used afterwards.
void OfferTable::clear()
{
    const bool recording = m_recording;
    *this = OfferTable();
    m_recording = recording;
}

void OfferTable::noteSkipped(const QString &typeName, const VService::Ptr &service, const QString &storageId,
                             const Origin &origin, Effect effect)
{
    // Also protects last() below, which needs the step that noteStep() appends only while
    // recording.
    if (!m_recording)
        return;
    noteStep(typeName, service, origin, -1, 0, effect);
    // Replaces the id noteStep() took from the service, which is null for an application that
    // isn't installed.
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
