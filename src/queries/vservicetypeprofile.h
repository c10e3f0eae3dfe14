// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The user's ranking of the services of a service type, kept in "servicetype_profilerc".
#ifndef VSERVICETYPEPROFILE_H
#define VSERVICETYPEPROFILE_H

#include "vservice.h"
#include "vservice_export.h"
#include "vserviceoffer.h"

#include <QString>

/**
 * Per service type, a preference number per service: higher numbers rank first, 0 disables a
 * service. The file is read once per process into a cache shared by all threads, and read again
 * after a profile is written or the database is reopened.
 */
class VSERVICE_EXPORT VServiceTypeProfile
{
public:
    // Whether the user has a profile (possibly empty) for serviceType.
    static bool hasProfile(const QString &serviceType);
    // Replaces the profile of serviceType: services ranked in the given order, disabledServices
    // disabled. Null elements are skipped but keep their place in the numbering.
    static void writeServiceTypeProfile(const QString &serviceType, const VService::List &services,
                                        const VService::List &disabledServices = VService::List());
    // Removes the profile of serviceType from the user's file and from the cache.
    static void deleteServiceTypeProfile(const QString &serviceType);

    // For the traders: offers weighted by the profile of serviceType (disabled services left out),
    // stably sorted in offer order.
    static VServiceOffer::List sortServiceTypeOffers(const VServiceOffer::List &offers, const QString &serviceType);
    // Empties the cache, so that the next use reads the file again.
    static void clearProfiles();

private:
    VServiceTypeProfile() = delete;
};

#endif
