// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading, writing and applying the user's service type profiles.
// Reads an untrusted file: entry counts are checked against the keys actually present.
#include "vservicetypeprofile.h"

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vservicetypefactory.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// Keeps the user's rankings as one in-memory table, filled from the profile file the first time a
// lookup needs it. Lookups take the mutex, call ensureParsed() and then read the table. Writers
// change the file through a VConfig of their own and sync it before they touch the table, so a
// later parse finds the new contents. The entry keys link the two directions: entryKey() builds
// the names that serviceEntryIndex() takes apart.
const QString profileFile = QStringLiteral("servicetype_profilerc");

struct ProfileCache {
    // Registers clearProfiles() with the service type factory once the cache exists; until then
    // there is nothing to clear.
    ProfileCache() { VServiceTypeFactory::setProfileCacheReset(&VServiceTypeProfile::clearProfiles); }

    QMutex mutex;
    // Service type name to (storage id to preference).
    QHash<QString, QMap<QString, int>> profiles;
    // Tells a file without profiles from one not read yet; guarded by the mutex like the table.
    bool parsed = false;
};

Q_GLOBAL_STATIC(ProfileCache, s_cache)

QString entryKey(int i, const char *suffix)
{
    return QLatin1String("Entry") + QString::number(i) + QLatin1String(suffix);
}

// The index i of a key "Entry<i>_Service" written in plain decimal, else -1.
int serviceEntryIndex(const QString &key)
{
    static const QLatin1String prefix("Entry");
    static const QLatin1String suffix("_Service");
    if (!key.startsWith(prefix) || !key.endsWith(suffix))
        return -1;
    // For "Entry12_Service" this takes 15 - 5 - 8 = 2 characters, "12". Prefix and suffix cannot
    // overlap, so the length is never negative; for "Entry_Service" it is 0 and toInt() fails.
    const QStringView digits = QStringView(key).mid(prefix.size(), key.size() - prefix.size() - suffix.size());
    bool ok = false;
    const int i = digits.toInt(&ok);
    // "007" converts to 7, but entryKey() would then look up "Entry7_Service", a different key;
    // comparing with the number's own spelling rejects such names.
    if (!ok || i < 0 || QString::number(i) != digits)
        return -1;
    return i;
}

// Called with the mutex held.
void ensureParsed(ProfileCache &cache)
{
    if (cache.parsed)
        return;
    cache.parsed = true;

    const VConfig config(profileFile, VConfig::NoGlobals);
    const QStringList groups = config.groupList();
    for (const QString &name : groups) {
        const VConfigGroup group = config.group(name);
        const int count = group.readEntry("NumberOfEntries", 0);
        QMap<QString, int> &profile = cache.profiles[name]; // every group is a profile, even an empty one

        // Visiting the entries in index order below the announced count gives the same result as
        // counting up to it, but a damaged count cannot make us loop billions of times.
        std::vector<int> indexes;
        const QStringList keys = group.keyList();
        for (const QString &key : keys) {
            const int i = serviceEntryIndex(key);
            // With a count of 2, Entry5 is ignored; a zero or negative count leaves the profile
            // empty.
            if (i >= 0 && i < count)
                indexes.push_back(i);
        }
        // Numeric order matters when a storage id occurs twice: the entry with the highest index
        // is read last and wins.
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        for (const int i : indexes) {
            const QString service = group.readEntry(entryKey(i, "_Service"), QString());
            // A missing preference reads as 0, which disables the service.
            if (!service.isEmpty())
                profile[service] = group.readEntry(entryKey(i, "_Preference"), 0);
        }
    }
}
} // namespace

bool VServiceTypeProfile::hasProfile(const QString &serviceType)
{
    ProfileCache &cache = *s_cache;
    QMutexLocker lock(&cache.mutex);
    ensureParsed(cache);
    return cache.profiles.contains(serviceType);
}

// Without a profile the offers keep their own preference. With one, the profile's numbers replace
// it: given A=2 and B=0, A gets 2, B is dropped and an unlisted C gets 0. An empty profile
// therefore drops nothing and puts every offer at 0.
VServiceOffer::List VServiceTypeProfile::sortServiceTypeOffers(const VServiceOffer::List &offers, const QString &serviceType)
{
    ProfileCache &cache = *s_cache;
    // Held to the end, because profile points into the shared table, which another thread could
    // otherwise clear.
    QMutexLocker lock(&cache.mutex);
    ensureParsed(cache);
    const auto profile = cache.profiles.constFind(serviceType);
    const bool hasProfile = profile != cache.profiles.constEnd();

    VServiceOffer::List weighted;
    weighted.reserve(offers.size());
    for (const VServiceOffer &offer : offers) {
        const VService::Ptr service = offer.service();
        if (!service)
            continue;
        if (!hasProfile) {
            weighted.append(VServiceOffer(service, offer.preference(), 0, service->allowAsDefault()));
            continue;
        }
        const auto entry = profile->constFind(service->storageId());
        if (entry == profile->constEnd()) {
            // Installed after the profile was written: below every service the user ranked.
            weighted.append(VServiceOffer(service, 0, 0, service->allowAsDefault()));
        } else if (entry.value() >= 1) {
            weighted.append(VServiceOffer(service, entry.value(), 0, service->allowAsDefault()));
        }
    }
    std::stable_sort(weighted.begin(), weighted.end());
    return weighted;
}

void VServiceTypeProfile::clearProfiles()
{
    // Avoids creating the cache just to empty it.
    if (!s_cache.exists())
        return;
    ProfileCache &cache = *s_cache;
    QMutexLocker lock(&cache.mutex);
    cache.profiles.clear();
    cache.parsed = false;
}

// Preferences count down from the number of ranked services: three ranked and one disabled give 3,
// 2, 1 and 0, with NumberOfEntries 4.
void VServiceTypeProfile::writeServiceTypeProfile(const QString &serviceType, const VService::List &services, const VService::List &disabledServices)
{
    {
        VConfig config(profileFile, VConfig::SimpleConfig);
        // Without this, entries of a longer earlier profile would stay in the group.
        config.deleteGroup(serviceType);
        VConfigGroup group = config.group(serviceType);
        const int count = services.count();
        group.writeEntry("NumberOfEntries", count + disabledServices.count());
        int i = 0;
        for (const VService::Ptr &service : services) {
            if (service) {
                group.writeEntry(entryKey(i, "_Service"), service->storageId());
                group.writeEntry(entryKey(i, "_Preference"), count - i);
            }
            // Advances for null elements too, since NumberOfEntries counts them; otherwise the
            // indexes and the total would disagree.
            ++i;
        }
        for (const VService::Ptr &service : disabledServices) {
            if (service) {
                group.writeEntry(entryKey(i, "_Service"), service->storageId());
                group.writeEntry(entryKey(i, "_Preference"), 0);
            }
            ++i;
        }
        config.sync();
    }
    // Comes after the sync, so that the next lookup does not parse the old file again; it drops
    // the profiles of all types.
    clearProfiles();
}

void VServiceTypeProfile::deleteServiceTypeProfile(const QString &serviceType)
{
    {
        VConfig config(profileFile, VConfig::SimpleConfig);
        config.deleteGroup(serviceType);
        config.sync();
    }
    // Only this type's entry goes; the other cached profiles still match the file and need no new
    // parse.
    if (s_cache.exists()) {
        ProfileCache &cache = *s_cache;
        QMutexLocker lock(&cache.mutex);
        cache.profiles.remove(serviceType);
    }
}
