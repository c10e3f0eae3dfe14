// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Builds the service section: parses desktop files, ranks the offers of every service type and
// MIME type (associations and the MIME hierarchy included) and writes records, dictionaries and offers.
#include "vbuildservicefactory_p.h"

#include "vbuildmimetypefactory_p.h"
#include "vbuildservicegroupfactory_p.h"
#include "vbuildservicetypefactory_p.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vcadradict_p.h"
#include "vcadraformat_p.h"
#include "vdesktopfile.h"
#include "vlogging_p.h"
#include "vmimeassociations_p.h"
#include "vservice_p.h"
#include "vservicefactory_p.h"
#include "vservicetype.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QIODevice>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <vector>

static const QString schemeHandlerPrefix()
{
    return QStringLiteral("x-scheme-handler/");
}

namespace
{
// Whether builds on this thread record the changes of their offers.
thread_local bool t_recordSteps = false;
} // namespace

VBuildServiceFactory::VBuildServiceFactory(VCadra *db, VBuildServiceTypeFactory *serviceTypeFactory,
                                           VBuildMimeTypeFactory *mimeTypeFactory,
                                           VBuildServiceGroupFactory *serviceGroupFactory)
    : VServiceFactory(db)
    , m_serviceTypeFactory(serviceTypeFactory)
    , m_mimeTypeFactory(mimeTypeFactory)
    , m_serviceGroupFactory(serviceGroupFactory)
{
    m_resourceList.append(VCadraResourceSpec("services", QStringLiteral("vservices5"), QStringLiteral("*.desktop")));
    d->nameDict.reset(new VCadraDict);
    d->relNameDict.reset(new VCadraDict);
    d->menuIdDict.reset(new VCadraDict);
}

VBuildServiceFactory::~VBuildServiceFactory() = default;

VService *VBuildServiceFactory::createEntry(const QString &file) const
{
    const QString fileName = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    if (!fileName.endsWith(QLatin1String(".desktop")))
        return nullptr;
    VService *service = nullptr;
    if (QDir::isRelativePath(file)) {
        const VDesktopFile desktopFile(QStandardPaths::GenericDataLocation, QLatin1String("vservices5/") + file);
        service = new VService(&desktopFile, file);
    } else {
        service = new VService(file);
    }
    if (service->isValid() && !service->isDeleted())
        return service;
    // Hidden entries and programs that are not installed are dropped without a word.
    if (!service->isDeleted())
        qCWarning(lcCadra) << "Invalid Service : " << file;
    delete service;
    return nullptr;
}

VService *VBuildServiceFactory::createEntry(int) const
{
    return nullptr;
}

void VBuildServiceFactory::addEntry(const VCadraEntry::Ptr &newEntry)
{
    if (!newEntry || m_addedEntries.contains(newEntry.data()))
        return;
    m_addedEntries.insert(newEntry.data());
    VCadraFactory::addEntry(newEntry);
}

VService::Ptr VBuildServiceFactory::findServiceByDesktopName(const QString &name)
{
    return m_servicesByDesktopName.value(name);
}

VService::Ptr VBuildServiceFactory::findServiceByDesktopPath(const QString &path)
{
    return m_servicesByEntryPath.value(path);
}

VService::Ptr VBuildServiceFactory::findServiceByMenuId(const QString &menuId)
{
    return m_servicesByMenuId.value(menuId);
}

const OfferTable &VBuildServiceFactory::offerTable() const
{
    return m_offerTable;
}

static VService::Ptr asService(const VCadraEntry::Ptr &entry)
{
    return VService::Ptr(static_cast<VService *>(entry.data()));
}

VService::List VBuildServiceFactory::services() const
{
    VService::List list;
    if (const QHash<QString, VCadraEntry::Ptr> *table = entryDict()) {
        list.reserve(table->size());
        for (const VCadraEntry::Ptr &entry : *table)
            list.append(asService(entry));
    }
    return list;
}

void VBuildServiceFactory::rankServices()
{
    m_rankedServices.clear();
    m_serviceRanks.clear();
    const QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    if (!table)
        return;
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    struct Ranked {
        int directory;
        QString id;
        VService::Ptr service;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(size_t(table->size()));
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        const VService::Ptr service = asService(it.value());
        ranked.push_back({MimeAssociationsReader::dataDirectoryOf(service, dataDirs), it.key(), service});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return a.directory != b.directory ? a.directory < b.directory : a.id < b.id;
    });
    m_rankedServices.reserve(int(ranked.size()));
    for (const Ranked &r : ranked) {
        m_serviceRanks.insert(r.service.data(), m_rankedServices.size());
        m_rankedServices.append(r.service);
    }
}

void VBuildServiceFactory::finishServices()
{
    // Every walk over the services below goes in this order, so that what they decide for
    // equals (which of two desktop names, which of two equal offers first) is the same in
    // every build.
    rankServices();
    for (const VService::Ptr &service : qAsConst(m_rankedServices)) {
        const VCadraEntry::Ptr entry(service.data());
        if (!service->isDeleted() && m_serviceGroupFactory) {
            const QString parent = service->parentApp();
            if (!parent.isEmpty())
                m_serviceGroupFactory->addServiceToParentGroup(parent, entry);
        }

        // Two files may give the same desktop name; the one registered first keeps it, unless
        // its storage id is a longer form of the newcomer's (a vendor subdirectory version).
        const QString desktopName = service->desktopEntryName();
        const auto existing = m_servicesByDesktopName.constFind(desktopName);
        if (existing == m_servicesByDesktopName.constEnd()) {
            d->nameDict->add(desktopName, entry);
            m_servicesByDesktopName.insert(desktopName, service);
        } else if (existing.value()->storageId().endsWith(service->storageId())) {
            d->nameDict->remove(desktopName);
            d->nameDict->add(desktopName, entry);
            m_servicesByDesktopName.insert(desktopName, service);
        }

        d->relNameDict->add(service->entryPath(), entry);
        m_servicesByEntryPath.insert(service->entryPath(), service);

        const QString menuId = service->menuId();
        if (!menuId.isEmpty()) {
            d->menuIdDict->add(menuId, entry);
            m_servicesByMenuId.insert(menuId, service);
        }
    }
    // Every key of the section's four dictionaries is known now: their hashes are chosen on
    // threads of their own while the offers are collected and the records written.
    const std::initializer_list<VCadraDict *> dicts = {cadraDict(), d->nameDict.get(), d->relNameDict.get(), d->menuIdDict.get()};
    for (VCadraDict *dict : dicts)
        vtuneDictAhead(dict, int(dicts.size()));
    m_offerTable.setRecordingSteps(t_recordSteps);
    collectOffers();
}

void VBuildServiceFactory::collectOffers()
{
    VBuildMimeCache &mimeCache = m_mimeTypeFactory->mimeCache();
    // The offers left out because the service lists an ancestor of the type as well.
    struct UnderAncestors {
        QString type;
        OfferTable::Offer offer;
        QStringList ancestors; // the ancestors the service lists
    };
    std::vector<UnderAncestors> underAncestors;
    const QString application = QStringLiteral("Application");
    // What a type name a service lists stands for, looked up once per name rather than once per
    // service that lists it: a service type, a MIME type (its canonical name and ancestors, by
    // number), a scheme handler, or nothing. The table lists are made when an offer first needs
    // them, so that a name no offer reaches leaves no list behind.
    struct Listed {
        VServiceType::Ptr serviceType;
        QString canonical; // empty when the MIME database does not know the name
        int canonicalNumber = -1; // of the canonical name among those met
        std::vector<int> ancestors; // canonical numbers, in the order the MIME database gives them
        QStringList ancestorNames;
        bool scheme = false;
        int type = -1; // the table's number of the list its offers go to
    };
    QHash<QString, Listed> listedNames;
    QHash<QString, int> canonicalNumbers;
    const auto numberOf = [&canonicalNumbers](const QString &canonical) {
        return canonicalNumbers.insert(canonical, canonicalNumbers.value(canonical, canonicalNumbers.size())).value();
    };
    const auto lookUp = [&](const QString &name) -> Listed & {
        auto it = listedNames.find(name);
        if (it != listedNames.end())
            return *it;
        Listed listed;
        listed.serviceType = m_serviceTypeFactory->serviceTypeByName(name);
        const QMimeType &mime = mimeCache.type(name);
        if (mime.isValid()) {
            listed.canonical = mime.name();
            listed.canonicalNumber = numberOf(listed.canonical);
            listed.ancestorNames = mimeCache.ancestors(mime);
            for (const QString &ancestor : qAsConst(listed.ancestorNames))
                listed.ancestors.push_back(numberOf(ancestor));
        }
        listed.scheme = name.startsWith(schemeHandlerPrefix());
        return *listedNames.insert(name, listed);
    };
    const auto listOf = [this](Listed &listed, const QString &name) {
        if (listed.type < 0)
            listed.type = m_offerTable.typeNumber(name);
        return listed.type;
    };
    // Whether a service is shown depends on the session's desktops, read once.
    const QStringList desktops = VServicePrivate::currentDesktops();
    std::vector<int> listedTypes;
    for (const VService::Ptr &service : qAsConst(m_rankedServices)) {
        // Read through the record's data: the writable accessor would decode all of a reused
        // record and count as a change of it, so that it could not be written back as stored.
        const VServicePrivate *record = VServicePrivate::get(service.data());
        record->ensureFields();
        // A service hidden in the builder's desktop is still an application, but handles nothing.
        const bool shown = record->shownOn(desktops);
        const int number = m_offerTable.serviceNumber(service);
        const bool allowAsDefault = service->allowAsDefault();
        // The canonical names of everything the service lists, for the ancestor rule below.
        listedTypes.clear();
        const QStringList listed = service->serviceTypes();
        for (const QString &listedName : listed) {
            const int canonical = lookUp(listedName).canonicalNumber;
            if (canonical >= 0)
                listedTypes.push_back(canonical);
        }
        const auto lists = [&listedTypes](int canonical) {
            return std::find(listedTypes.cbegin(), listedTypes.cend(), canonical) != listedTypes.cend();
        };
        // The walk adds parent service types at its end; a parent cycle must not make it endless,
        // so a (preference, type) pair already in the list is not added again.
        QVector<VService::ServiceTypePreference> types = record->serviceTypes;
        const OfferTable::Origin origin(OfferTable::Origin::DesktopFile, service->entryPath());
        for (int i = 0; i < types.size(); ++i) {
            const int preference = types.at(i).preference;
            const QString name = types.at(i).serviceType;
            Listed &info = lookUp(name);
            if (!shown && name != application) {
                m_offerTable.noteSkipped(info.canonical.isEmpty() ? name : info.canonical, service, service->storageId(), origin,
                                         OfferTable::Effect::NotShown);
                continue;
            }
            const OfferTable::Offer offer{number, preference, 0, allowAsDefault};
            if (info.serviceType) {
                const QString parent = info.serviceType->parentServiceType();
                if (!parent.isEmpty()) {
                    const bool known = std::any_of(types.cbegin(), types.cend(), [&](const VService::ServiceTypePreference &t) {
                        return t.preference == preference && t.serviceType == parent;
                    });
                    if (!known) {
                        VService::ServiceTypePreference inherited;
                        inherited.preference = preference;
                        inherited.serviceType = parent;
                        types.append(inherited);
                    }
                }
                m_offerTable.addOffer(listOf(info, name), offer, origin);
                continue;
            }
            if (!info.canonical.isEmpty()) {
                // A service that also lists an ancestor of this type gets it through inheritance,
                // unless an association file removes it from every such ancestor: that is
                // decided once the files are read.
                QStringList listedAncestors;
                for (size_t a = 0; a < info.ancestors.size(); ++a) {
                    if (lists(info.ancestors[a]))
                        listedAncestors.append(info.ancestorNames.at(int(a)));
                }
                if (listedAncestors.isEmpty()) {
                    m_offerTable.addOffer(listOf(info, info.canonical), offer, origin);
                } else {
                    underAncestors.push_back({info.canonical, offer, listedAncestors});
                    m_offerTable.noteSkipped(info.canonical, service, service->storageId(),
                                             OfferTable::Origin(OfferTable::Origin::Inherited, listedAncestors.constFirst()),
                                             OfferTable::Effect::ThroughAncestor);
                }
            } else if (info.scheme) {
                m_mimeTypeFactory->schemeHandlerEntry(name);
                m_offerTable.addOffer(listOf(info, name), offer, origin);
            }
        }
    }

    // The services' lists have added every scheme handler they name; the MIME section's keys are
    // then complete unless an association names one of its own (its addition waits for the
    // thread and tunes again), so their hash is chosen while the offers are put together.
    vtuneDictAhead(m_mimeTypeFactory->cadraDict(), 1);
    MimeAssociationsReader associations(m_offerTable, this);
    associations.readAll();
    m_associationDigests = associations.digests();
    // Removing a service from a type it lists acts as if its file did not list that type: a
    // subtype it lists too is then its own to offer.
    const auto isRemoved = [this](const QString &typeName, int service) {
        const int type = m_offerTable.findType(typeName);
        return type >= 0 && m_offerTable.isRemoved(type, service);
    };
    for (const UnderAncestors &listed : underAncestors) {
        const int service = listed.offer.service;
        const bool removedEverywhere = std::all_of(listed.ancestors.cbegin(), listed.ancestors.cend(), [&](const QString &ancestor) {
            return isRemoved(ancestor, service);
        });
        if (removedEverywhere && !isRemoved(listed.type, service))
            m_offerTable.addOffer(m_offerTable.typeNumber(listed.type), listed.offer,
                                  OfferTable::Origin(OfferTable::Origin::DesktopFile, m_offerTable.service(service)->entryPath()));
    }
    inheritMimeOffers();
    assignOfferPositions();
}

void VBuildServiceFactory::inheritMimeOffers()
{
    VBuildMimeCache &mimeCache = m_mimeTypeFactory->mimeCache();
    // A type inherits once all its parents have: their lists are then complete, and an offer a
    // parent holds at level n reaches the type at level n + 1. Through several parents the
    // nearest path decides (the table keeps the lower level), so the level counts the steps to
    // the nearest ancestor that offers the service. A service removed for a type passes on
    // through other paths only.
    enum State { Unseen, Visiting, Done };
    QHash<QString, State> states;
    std::function<void(const QString &)> visit = [&](const QString &name) {
        State &state = states[name];
        if (state != Unseen)
            return; // done, or a cycle in the hierarchy, which stops here
        state = Visiting;
        const QStringList parents = mimeCache.parents(mimeCache.type(name));
        for (const QString &parentName : parents) {
            const QString parent = mimeCache.canonicalName(parentName);
            if (parent.isEmpty() || parent == name)
                continue;
            visit(parent);
            const int from = m_offerTable.findType(parent);
            if (from < 0 || m_offerTable.type(from).offers.empty())
                continue;
            // The type's list is made before the parent's is walked: making one may move the
            // others, adding offers to it moves none.
            const int to = m_offerTable.typeNumber(name);
            const std::vector<OfferTable::Offer> &inherited = m_offerTable.type(from).offers;
            const OfferTable::Origin origin(OfferTable::Origin::Inherited, parent);
            for (const OfferTable::Offer &offer : inherited) {
                if (m_offerTable.isRemoved(to, offer.service))
                    continue;
                OfferTable::Offer copy = offer;
                ++copy.level;
                m_offerTable.addOffer(to, copy, origin);
            }
        }
        states[name] = Done; // the reference may have moved as the hash grew
    };
    // The MIME section keys its entries by lower-cased name, which the MIME database does not
    // resolve for a type with capitals in its name ("...macroEnabled..."): walk the canonical
    // names, so that such types inherit too and their offers stay under the name they were
    // collected with.
    QHash<QString, QString> canonicalNames;
    const QList<QMimeType> &allTypes = mimeCache.allTypes();
    for (const QMimeType &type : allTypes) {
        if (type.name() != type.name().toLower())
            canonicalNames.insert(type.name().toLower(), type.name());
    }
    const QStringList names = m_mimeTypeFactory->mimeTypeNames();
    for (const QString &name : names)
        visit(canonicalNames.value(name, name));
}

// The stored entry of a type name: a service type or a MIME type entry (scheme handlers included).
struct TypeEntryOf {
    VServiceType::Ptr serviceType;
    VMimeTypeFactory::MimeTypeEntry::Ptr mimeEntry;
    bool found() const { return serviceType || mimeEntry; }
};

static TypeEntryOf typeEntryOf(const QString &name, VBuildServiceTypeFactory *serviceTypes, VBuildMimeTypeFactory *mimeTypes)
{
    TypeEntryOf result;
    result.serviceType = serviceTypes->serviceTypeByName(name);
    if (result.serviceType)
        return result;
    result.mimeEntry = mimeTypes->mimeEntryByName(name);
    if (!result.mimeEntry && name.startsWith(schemeHandlerPrefix()))
        result.mimeEntry = mimeTypes->schemeHandlerEntry(name);
    return result;
}

void VBuildServiceFactory::assignOfferPositions()
{
    // Positions count the 16-byte records written before a type's own, from the start of the
    // offer list; the writer visits the same table in the same order with the same lookups.
    int pos = 0;
    for (const int type : m_offerTable.typesByName()) {
        const QString &name = m_offerTable.type(type).name;
        const int size = 16 * int(m_offerTable.type(type).offers.size());
        const TypeEntryOf entry = typeEntryOf(name, m_serviceTypeFactory, m_mimeTypeFactory);
        // A type whose offers were all removed keeps "no list": readers take a position whose
        // run does not start with the type's own record for damage.
        const int position = size > 0 ? pos : -1;
        if (entry.serviceType) {
            entry.serviceType->setServiceOffersOffset(position);
        } else if (entry.mimeEntry) {
            entry.mimeEntry->setServiceOffersOffset(position);
        } else {
            if (name.isEmpty())
                qCDebug(lcCadra) << "Empty service type";
            else
                qCWarning(lcCadra) << "Service type not found:" << name;
            continue;
        }
        pos += size;
    }
}

namespace
{
// The numbers of one offer that its stored record and its place in the list depend on.
struct StoredOffer {
    qint32 serviceOffset;
    qint32 preference;
    qint32 level;
    bool allowAsDefault;
    // The service's place among all services (data directory, then storage id): it orders offers
    // that are otherwise equal.
    int rank;
};

// VServiceOffer's order (the type's own before inherited ones, possible defaults first, then by
// falling preference), then the services' rank.
bool storedBefore(const StoredOffer &a, const StoredOffer &b)
{
    if (a.level != b.level)
        return a.level < b.level;
    if (a.allowAsDefault != b.allowAsDefault)
        return a.allowAsDefault;
    if (a.preference != b.preference)
        return a.preference > b.preference;
    return a.rank < b.rank;
}
} // namespace

int VBuildServiceFactory::serviceRank(const VService::Ptr &service) const
{
    return m_serviceRanks.value(service.data(), m_rankedServices.size());
}

std::vector<int> VBuildServiceFactory::storedOrder(const QList<VServiceOffer> &offers) const
{
    std::vector<StoredOffer> keys;
    keys.reserve(size_t(offers.size()));
    for (const VServiceOffer &offer : offers)
        keys.push_back({0, qint32(offer.preference()), qint32(offer.mimeTypeInheritanceLevel()), offer.allowAsDefault(),
                        serviceRank(offer.service())});
    std::vector<int> order(size_t(offers.size()));
    for (int i = 0; i < offers.size(); ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&keys](int a, int b) { return storedBefore(keys[size_t(a)], keys[size_t(b)]); });
    return order;
}

void VBuildServiceFactory::setRecordingSteps(bool on)
{
    t_recordSteps = on;
}

void VBuildServiceFactory::writeOfferList(QDataStream &str)
{
    d->offerListOffset = int(str.device()->pos());
    const bool bigEndian = str.byteOrder() == QDataStream::BigEndian;
    QByteArray bytes;
    // Each service's rank and record offset, looked up once rather than once per offer.
    std::vector<int> ranks(size_t(m_offerTable.serviceCount()));
    std::vector<qint32> offsets(ranks.size());
    for (int n = 0; n < m_offerTable.serviceCount(); ++n) {
        const VService::Ptr &service = m_offerTable.service(n);
        ranks[size_t(n)] = serviceRank(service);
        offsets[size_t(n)] = service ? qint32(service->offset()) : 0;
    }
    std::vector<StoredOffer> sorted;
    for (const int type : m_offerTable.typesByName()) {
        const QString &name = m_offerTable.type(type).name;
        const TypeEntryOf entry = typeEntryOf(name, m_serviceTypeFactory, m_mimeTypeFactory);
        if (!entry.found()) {
            qCDebug(lcCadra) << "Didn't find servicetype or MIME type" << name;
            continue;
        }
        const qint32 typeOffset = entry.serviceType ? entry.serviceType->offset() : entry.mimeEntry->offset();
        // Sorted as plain numbers; the order is total, so the table's order of adding cannot show.
        sorted.clear();
        for (const OfferTable::Offer &offer : m_offerTable.type(type).offers) {
            const size_t service = size_t(offer.service);
            sorted.push_back({offsets[service], qint32(offer.preference), qint32(offer.level), offer.allowAsDefault, ranks[service]});
        }
        std::sort(sorted.begin(), sorted.end(), storedBefore);
        bytes.resize(int(sorted.size()) * 16);
        char *at = bytes.data();
        for (const StoredOffer &offer : sorted) {
            for (qint32 value : {typeOffset, offer.serviceOffset, offer.preference, offer.level}) {
                if (bigEndian)
                    qToBigEndian(value, at);
                else
                    qToLittleEndian(value, at);
                at += 4;
            }
        }
        str.writeRawData(bytes.constData(), bytes.size());
    }
    str << qint32(0);
}

QByteArray VBuildServiceFactory::offerList()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setVersion(VCadraFormat::StreamVersion);
    writeOfferList(out);
    return bytes;
}

void VBuildServiceFactory::save(QDataStream &str)
{
    VCadraFactory::save(str);
    d->nameDictOffset = int(str.device()->pos());
    d->nameDict->save(str);
    d->relNameDictOffset = int(str.device()->pos());
    d->relNameDict->save(str);
    writeOfferList(str);
    // Only an explanation, which records the steps, asks for the offers once their list is
    // written: the sections written after this one can use the room.
    if (!m_offerTable.isRecordingSteps())
        m_offerTable.clear();
    d->menuIdDictOffset = int(str.device()->pos());
    d->menuIdDict->save(str);
    const qint64 end = str.device()->pos();
    saveHeader(str);
    str.device()->seek(end);
}

void VBuildServiceFactory::virtual_hook(int id, void *data)
{
    // A service record's bytes come from its own fields; decoding a reused record's stored
    // parts touches that record alone.
    if (id == RecordsSaveAlone)
        *static_cast<bool *>(data) = true;
    else
        VServiceFactory::virtual_hook(id, data);
}

void VBuildServiceFactory::saveHeader(QDataStream &str)
{
    VCadraFactory::saveHeader(str);
    str << qint32(d->nameDictOffset) << qint32(d->relNameDictOffset) << qint32(d->offerListOffset)
        << qint32(d->menuIdDictOffset);
}
