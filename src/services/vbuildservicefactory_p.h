// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the service section: services from desktop files and the ranked offers of every type.
// Private: not installed, may change without notice.
#ifndef VBUILDSERVICEFACTORY_P_H
#define VBUILDSERVICEFACTORY_P_H

#include "vofferstable_p.h"
#include "vservicefactory.h"

#include <QHash>
#include <QSet>

#include <utility>
#include <vector>
#include <QVector>

class VBuildMimeTypeFactory;
class VBuildServiceGroupFactory;
class VBuildServiceTypeFactory;

class VBuildServiceFactory : public VServiceFactory
{
public:
    // db must be building; the three factories are not owned and must outlive this one.
    VBuildServiceFactory(VCadra *db, VBuildServiceTypeFactory *serviceTypeFactory, VBuildMimeTypeFactory *mimeTypeFactory,
                         VBuildServiceGroupFactory *serviceGroupFactory);
    ~VBuildServiceFactory() override;

    // A service from a desktop file: relative paths lie under "vservices5", absolute ones are
    // application files. Null for other files, deleted services and invalid ones (with a warning).
    VService *createEntry(const QString &file) const override;
    VService *createEntry(int offset) const override;
    // Adds each entry object once.
    void addEntry(const VCadraEntry::Ptr &newEntry) override;

    // The lookups of the build: empty until finishServices() has run.
    VService::Ptr findServiceByDesktopName(const QString &name) override;
    VService::Ptr findServiceByDesktopPath(const QString &path) override;
    VService::Ptr findServiceByMenuId(const QString &menuId) override;

    // Completes the lookup tables and dictionaries, files services under their parent
    // applications, and computes the offers of every type. Runs once, before any section is saved.
    void finishServices();

    // The positions of offers in the order they are stored for their type: its own before
    // inherited ones, those allowed as default first, then by falling preference, then by the
    // services' order.
    std::vector<int> storedOrder(const QList<VServiceOffer> &offers) const;
    // Builds on this thread then record every change of their offers (OfferTable::steps()),
    // for explaining a ranking; off by default, as a build makes many.
    static void setRecordingSteps(bool on);

    // Every service of the build, in no particular order.
    VService::List services() const;

    // The services and the offers collected so far, for tests and the builder's report.
    const OfferTable &offerTable() const;
    // The association files finishServices() read, with the digest of what it took from each.
    const std::vector<std::pair<QString, quint64>> &associationDigests() const { return m_associationDigests; }

    void save(QDataStream &str) override;
    void saveHeader(QDataStream &str) override;
    // The offer list as save() writes it, once finishServices() has run; its records hold the
    // offsets the services and types have.
    QByteArray offerList();

protected:
    void virtual_hook(int id, void *data) override;

private:
    // Puts the services in the order every walk over them takes: by the precedence of the data
    // directory holding their file, then by storage id.
    void rankServices();
    // The place of the service in rankedServices(); after all of them for one not there.
    int serviceRank(const VService::Ptr &service) const;
    void collectOffers();
    void inheritMimeOffers();
    void assignOfferPositions();
    void writeOfferList(QDataStream &str);

    QHash<QString, VService::Ptr> m_servicesByDesktopName;
    QHash<QString, VService::Ptr> m_servicesByEntryPath;
    QHash<QString, VService::Ptr> m_servicesByMenuId;
    QSet<const VCadraEntry *> m_addedEntries;
    QVector<VService::Ptr> m_rankedServices;
    QHash<const VService *, int> m_serviceRanks;
    OfferTable m_offerTable;
    std::vector<std::pair<QString, quint64>> m_associationDigests;
    VBuildServiceTypeFactory *const m_serviceTypeFactory;
    VBuildMimeTypeFactory *const m_mimeTypeFactory;
    VBuildServiceGroupFactory *const m_serviceGroupFactory;

    Q_DISABLE_COPY(VBuildServiceFactory)
};

#endif
