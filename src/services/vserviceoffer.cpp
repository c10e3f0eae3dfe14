// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One service offered for a service type or MIME type, with the numbers that rank it.
#include "vserviceoffer.h"

#include <QDebug>

class VServiceOfferPrivate
{
public:
    int preference = -1;
    int mimeTypeInheritanceLevel = 0;
    bool allowAsDefault = false;
    VService::Ptr service;
};

VServiceOffer::VServiceOffer()
    : d(new VServiceOfferPrivate)
{
}

VServiceOffer::VServiceOffer(const VServiceOffer &other)
    : d(new VServiceOfferPrivate(*other.d))
{
}

VServiceOffer::VServiceOffer(const VService::Ptr &service, int pref, int mimeTypeInheritanceLevel, bool allowAsDefault)
    : d(new VServiceOfferPrivate)
{
    d->service = service;
    d->preference = pref;
    d->mimeTypeInheritanceLevel = mimeTypeInheritanceLevel;
    d->allowAsDefault = allowAsDefault;
}

VServiceOffer::VServiceOffer(const VService::Ptr &service, int pref, int mimeTypeInheritanceLevel)
    : VServiceOffer(service, pref, mimeTypeInheritanceLevel, true)
{
}

VServiceOffer::~VServiceOffer() = default;

VServiceOffer &VServiceOffer::operator=(const VServiceOffer &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

bool VServiceOffer::operator<(const VServiceOffer &other) const
{
    // An offer found for the MIME type itself beats one inherited from a parent type, whatever
    // the preferences say: the user asked for this type.
    if (d->mimeTypeInheritanceLevel != other.d->mimeTypeInheritanceLevel)
        return d->mimeTypeInheritanceLevel < other.d->mimeTypeInheritanceLevel;
    // A service that may be the default comes first, so that the first offer is usable as one.
    if (d->allowAsDefault != other.d->allowAsDefault)
        return d->allowAsDefault;
    return d->preference > other.d->preference;
}

bool VServiceOffer::allowAsDefault() const
{
    return d->allowAsDefault;
}

int VServiceOffer::preference() const
{
    return d->preference;
}

void VServiceOffer::setPreference(int pref)
{
    d->preference = pref;
}

int VServiceOffer::mimeTypeInheritanceLevel() const
{
    return d->mimeTypeInheritanceLevel;
}

void VServiceOffer::setMimeTypeInheritanceLevel(int level)
{
    d->mimeTypeInheritanceLevel = level;
}

VService::Ptr VServiceOffer::service() const
{
    return d->service;
}

bool VServiceOffer::isValid() const
{
    return d->preference >= 0;
}

QDebug operator<<(QDebug dbg, const VServiceOffer &offer)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << (offer.service() ? offer.service()->storageId() : QString()) << " " << offer.preference();
    if (offer.mimeTypeInheritanceLevel() > 0)
        dbg << " (inheritance level " << offer.mimeTypeInheritanceLevel() << ")";
    return dbg;
}
