// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Application queries and the writing of the user's default application per MIME type.
#include "vapplicationtrader.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadraformat_p.h"
#include "vconfiggroup.h"
#include "vlogging_p.h"
#include "vmimetypefactory.h"
#include "vmimetypefactory_p.h"
#include "vsearchindex_p.h"
#include "vservicefactory.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"
#include "vsharedconfig.h"
#include "vtraderparsetree_p.h"


#include <algorithm>

namespace
{
// Answers application queries from the service database and records the user's default application
// in configuration files. Both query functions first collect candidates from the stored offers and
// then narrow the list in place, which keeps the stored order. The unrestricted query also drops
// applications hidden in the current desktop, while the MIME type query keeps them. The preferred
// application is simply the head of the MIME type query, and setting it writes configuration
// without touching the database.
void applyFilter(VService::List &list, const VApplicationTrader::ServiceFilter &filter, bool mustShowInCurrentDesktop)
{
    const auto rejected = [&](const VService::Ptr &service) {
        // An empty std::function throws when called, so it is tested first and counts as accepting
        // everything.
        return (filter && !filter(service)) || (mustShowInCurrentDesktop && !service->showInCurrentDesktop());
    };
    list.erase(std::remove_if(list.begin(), list.end(), rejected), list.end());
}
} // namespace

VService::List VApplicationTrader::query(ServiceFilter filter)
{
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    VServiceTypeFactory *types = VCadraPrivate::get(db)->serviceTypeFactory();
    VServiceFactory *services = VCadraPrivate::get(db)->serviceFactory();
    const VServiceType::Ptr application = types ? types->serviceTypeByName(QStringLiteral("Application")) : VServiceType::Ptr();
    // An offers offset of -1 means that nothing is stored for the type, so there is no list to
    // read.
    if (!application || application->serviceOffersOffset() == -1 || !services)
        return VService::List();

    VService::List list = services->serviceOffers(application);
    applyFilter(list, filter, true);
    qCDebug(lcServices) << "query returning" << list.size() << "offers";
    return list;
}

namespace
{
// The stored offers of mimeType, with the warning both queries give for a type without any.
VMimeOffersLocation mimeOffers(const QString &mimeType)
{
    const VMimeOffersLocation where = vlocateMimeOffers(mimeType);
    if (where.offset == 0)
        qCWarning(lcServices) << "VApplicationTrader: mimeType" << mimeType << "not found";
    return where;
}
} // namespace

VService::List VApplicationTrader::queryByMimeType(const QString &mimeType, ServiceFilter filter)
{
    VService::List list;
    const VMimeOffersLocation where = mimeOffers(mimeType);
    // Only applications: plugins that handle the type are not for opening files.
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    VCadra::self()->ensureCacheValid();
    VServiceFactory *services = VCadraPrivate::get(VCadra::self())->serviceFactory();
    if (where.listOffset >= 0 && services && application) {
        // The Application offers are walked once for all candidates, and only the applications
        // among the candidates are built.
        const QVector<int> candidates = services->offeredServiceOffsetsInOrder(where.offset, where.listOffset);
        const QVector<bool> applications =
            services->offeredAmong(application->offset(), application->serviceOffersOffset(), candidates);
        list.reserve(candidates.size());
        for (int i = 0; i < candidates.size(); ++i) {
            if (!applications.at(i))
                continue;
            const VService::Ptr service(services->createEntry(candidates.at(i)));
            if (service)
                list.append(service);
        }
    }

    applyFilter(list, filter, false);
    qCDebug(lcServices) << "query for mimeType" << mimeType << "returning" << list.size() << "offers";
    return list;
}

VService::Ptr VApplicationTrader::preferredService(const QString &mimeType)
{
    // The first element of queryByMimeType()'s list, found without building the others: the
    // stored offers are walked best first, and the first application among them is the answer.
    const VMimeOffersLocation where = mimeOffers(mimeType);
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    VCadra::self()->ensureCacheValid();
    VServiceFactory *services = VCadraPrivate::get(VCadra::self())->serviceFactory();
    if (where.listOffset < 0 || !services || !application)
        return VService::Ptr();
    for (int offset : services->offeredServiceOffsetsInOrder(where.offset, where.listOffset)) {
        if (!services->hasOffer(application->offset(), application->serviceOffersOffset(), offset))
            continue;
        const VService::Ptr service(services->createEntry(offset));
        if (service)
            return service;
    }
    return VService::Ptr();
}

void VApplicationTrader::setPreferredService(const QString &mimeType, const VService::Ptr service)
{
    storePreferredService(QStringList{mimeType}, service);
}

namespace
{
// Writes the pending changes of config; when that fails, forgets them, so that what is read
// afterwards is what the file holds, and gives the reason.
bool syncOrForget(const VSharedConfig::Ptr &config, QString *errorString)
{
    if (config->sync())
        return true;
    if (errorString)
        *errorString = config->syncErrorString();
    config->markAsClean();
    config->reparseConfiguration();
    return false;
}
} // namespace

bool VApplicationTrader::storePreferredService(const QStringList &mimeTypes, const VService::Ptr &service, QString *errorString)
{
    if (mimeTypes.isEmpty() || mimeTypes.contains(QString()) || !service || !service->isValid()) {
        if (errorString)
            *errorString = service && service->isValid() ? QStringLiteral("no MIME type given") : QStringLiteral("no valid application given");
        return false;
    }

    const VSharedConfig::Ptr associations = VSharedConfig::openConfig(QStringLiteral("mimeapps.list"), VConfig::NoGlobals, QStandardPaths::GenericConfigLocation);
    const QString storageId = service->storageId();
    VConfigGroup defaults(associations, "Default Applications");
    VConfigGroup added(associations, "Added Associations");
    VConfigGroup removed(associations, "Removed Associations");
    for (const QString &mimeType : mimeTypes) {
        defaults.writeXdgListEntry(mimeType, QStringList{storageId});
        QStringList services = added.readXdgListEntry(mimeType);
        services.removeAll(storageId);
        services.prepend(storageId);
        added.writeXdgListEntry(mimeType, services);
        // A removal of the same pair would take the new default away again at the next build.
        QStringList removedServices = removed.readXdgListEntry(mimeType);
        if (removedServices.removeAll(storageId) > 0) {
            if (removedServices.isEmpty())
                removed.deleteEntry(mimeType);
            else
                removed.writeXdgListEntry(mimeType, removedServices);
        }
    }
    if (!syncOrForget(associations, errorString))
        return false;

    const VSharedConfig::Ptr fileTypes = VSharedConfig::openConfig(QStringLiteral("filetypesrc"), VConfig::NoGlobals, QStandardPaths::GenericConfigLocation);
    VConfigGroup embed(fileTypes, "EmbedSettings");
    for (const QString &mimeType : mimeTypes)
        embed.writeEntry(QLatin1String("embed-") + mimeType, false);
    return syncOrForget(fileTypes, errorString);
}

VApplicationMatch::List VApplicationTrader::search(const QString &text, int limit)
{
    VApplicationMatch::List result;
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    VServiceFactory *services = VCadraPrivate::get(db)->serviceFactory();
    if (!services || !db->stream())
        return result;
    // A database without the index (written before its builds had one) is reported as soon as
    // the index is looked for, and built again like any damaged one.
    const VSearchIndexFactory *index = VSearchIndexFactory::of(db);
    const std::vector<VSearchIndexFactory::Hit> hits = index->search(text);
    for (const VSearchIndexFactory::Hit &hit : hits) {
        qint32 offset = 0;
        qint32 flags = 0;
        if (!index->application(hit.application, &offset, &flags))
            break;
        const VService::Ptr service(services->createEntry(offset));
        if (!service)
            continue;
        // Only entries that name desktops or platforms need their record to decide.
        if ((flags & VCadraFormat::SearchFlagDesktopFilter) && service->noDisplay())
            continue;
        result.append(VApplicationMatch(service, hit.field, hit.kind));
        if (limit > 0 && result.size() >= limit)
            break;
    }
    qCDebug(lcServices) << "search for" << text << "returning" << result.size() << "of" << hits.size() << "matches";
    return result;
}

bool VApplicationTrader::isSubsequence(const QString &pattern, const QString &text, Qt::CaseSensitivity cs)
{
    return VTraderParse::isSubsequence(pattern, text, cs);
}
