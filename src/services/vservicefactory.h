// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section of all services: lookups by name, path, menu id and storage id, and offer lists.
#ifndef VSERVICEFACTORY_H
#define VSERVICEFACTORY_H

#include "vcadrafactory.h"
#include "vservice.h"
#include "vservice_export.h"
#include "vserviceoffer.h"

#include <QExplicitlySharedDataPointer>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <memory>

class VCadra;
class VServiceFactoryPrivate;
class VServiceType;

class VSERVICE_EXPORT VServiceFactory : public VCadraFactory
{
public:
    // Reads the section header and the three extra dictionaries unless db is building.
    explicit VServiceFactory(VCadra *db);

    VCadraFactoryId sectionId() const override;
    ~VServiceFactory() override;
    // The query side parses no files: always null.
    VCadraEntry *createEntry(const QString &file) const override;
    // The service stored at offset; null (with a warning) for a damaged record or another kind.
    VService *createEntry(int offset) const override;

    // The service whose desktop entry name is name; null when there is none.
    virtual VService::Ptr findServiceByDesktopName(const QString &name);
    // The service whose entry path is path; null when there is none.
    virtual VService::Ptr findServiceByDesktopPath(const QString &path);
    // The service whose menu id is menuId; null when there is none.
    virtual VService::Ptr findServiceByMenuId(const QString &menuId);

    // The service stored under a storage id whose display name is name; null when there is none.
    VService::Ptr findServiceByName(const QString &name);
    // By menu id, entry path or desktop entry name, else parsed from an existing absolute file.
    VService::Ptr findServiceByStorageId(const QString &storageId);

    // Every service of the section, in stored order.
    VService::List allServices();

    // The directories services are read from: every vservices5 and applications directory.
    static QStringList resourceDirs();
    // The stored offers of a MIME type (aliases resolved, scheme handlers accepted) in stored order,
    // with their preferences and inheritance levels; empty when the database holds none.
    static VServiceOffer::List mimeTypeOffers(const QString &mimeType);
    // The stored offers of a service type in stored order, without the user's profile; empty when
    // the database holds none.
    static VServiceOffer::List serviceTypeOffers(const QString &serviceType);

    // The ranked offers stored for the type whose entry is at serviceTypeOffset and whose offer
    // run starts at serviceOffersOffset; empty when none.
    VServiceOffer::List offers(int serviceTypeOffset, int serviceOffersOffset);
    // The services of offers(), in the same order.
    VService::List serviceOffers(int serviceTypeOffset, int serviceOffersOffset);
    VService::List serviceOffers(const QExplicitlySharedDataPointer<VServiceType> &serviceType);
    // True when the type's offer run lists the service at testedServiceOffset; the stream
    // position is left unchanged.
    bool hasOffer(int serviceTypeOffset, int serviceOffersOffset, int testedServiceOffset);
    // The record offsets of every service offered for a type, read in one pass of its offer list
    // and without building any service; empty when there is none or the list is damaged. Filters
    // that test many services against one type use it instead of one hasOffer() walk per service.
    QSet<int> offeredServiceOffsets(int serviceTypeOffset, int serviceOffersOffset);
    // The same offsets in stored order, best offer first: queries that return one or a few of
    // many offers walk them and build only the services they return.
    QVector<int> offeredServiceOffsetsInOrder(int serviceTypeOffset, int serviceOffersOffset);
    // Which of the services at the record offsets given the type offers, one flag per offset in
    // the same order, from one walk of the type's offer list that ends once all are met; all
    // false when the list is damaged. Filters of a few services against a type offered for many
    // (every application is an Application) read no more of its list than they need.
    QVector<bool> offeredAmong(int serviceTypeOffset, int serviceOffersOffset, const QVector<int> &serviceOffsets);
    bool hasOffer(const QExplicitlySharedDataPointer<VServiceType> &serviceType, const VService::Ptr &testedService);

protected:
    // The dictionaries and positions, for the build-side factory.
    std::unique_ptr<VServiceFactoryPrivate> const d;

private:
    Q_DISABLE_COPY(VServiceFactory)
    // Reports the damage its walks find.
    friend class VServiceFactoryPrivate;
};

#endif
