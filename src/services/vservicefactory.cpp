// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section of all services: lookups by name, path, menu id and storage id, and offer lists.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vservicefactory.h"
#include "vservicefactory_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vlogging_p.h"
#include "vcadradict.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vinputfiles_p.h"
#include "vservice_p.h"
#include "vmimetypefactory.h"
#include "vmimetypefactory_p.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QtEndian>
#include <QMimeDatabase>

#include <algorithm>
#include <vector>

namespace
{
// One offer record: type offset, service offset, preference, inheritance level.
constexpr qint64 OfferRecordSize = 16;
// How many records a long offer list builds between two releases of the mapped pages: few
// enough to bound what stays resident, many enough that the releases cost nothing to speak of.
constexpr int ReleasePagesEvery = 128;
}

// The first call makes the factory, which is also when the section header and the dictionaries are
// read; later calls return the same object.
VServiceFactory *VCadraPrivate::serviceFactory()
{
    if (!serviceFactoryPtr)
        serviceFactoryPtr = new VServiceFactory(q);
    return serviceFactoryPtr;
}

VServiceFactory::VServiceFactory(VCadra *db)
    : VCadraFactory(FactoryService, db)
    , d(new VServiceFactoryPrivate)
{
    if (db->isBuilding())
        return;
    QDataStream *str = stream();
    if (!str)
        return;
    qint32 nameDictOffset = 0;
    qint32 relNameDictOffset = 0;
    qint32 offerListOffset = 0;
    qint32 menuIdDictOffset = 0;
    *str >> nameDictOffset >> relNameDictOffset >> offerListOffset >> menuIdDictOffset;
    if (str->status() != QDataStream::Ok) {
        reportCorruption(QStringLiteral("unreadable service section header"));
        return;
    }
    // A build writes the main dictionary, the name and path dictionaries, the offer list and the
    // menu id dictionary in this order: a position out of order is damage, and would otherwise
    // make lookups find nothing without a word.
    if (!(dictOffset() < nameDictOffset && nameDictOffset < relNameDictOffset && relNameDictOffset < offerListOffset
          && offerListOffset < menuIdDictOffset && menuIdDictOffset < str->device()->size())) {
        reportCorruption(QStringLiteral("parts of the service section out of order"));
        return;
    }
    d->nameDictOffset = nameDictOffset;
    d->relNameDictOffset = relNameDictOffset;
    d->offerListOffset = offerListOffset;
    d->menuIdDictOffset = menuIdDictOffset;
    const qint64 savedPos = str->device()->pos();
    d->nameDict.reset(new VCadraDict(str, nameDictOffset));
    d->relNameDict.reset(new VCadraDict(str, relNameDictOffset));
    d->menuIdDict.reset(new VCadraDict(str, menuIdDictOffset));
    str->device()->seek(savedPos);
}

VServiceFactory::~VServiceFactory() = default;

VCadraFactoryId VServiceFactory::sectionId() const
{
    return FactoryService;
}

VCadraEntry *VServiceFactory::createEntry(const QString &) const
{
    return nullptr;
}

VService *VServiceFactory::createEntry(int offset) const
{
    return static_cast<VService *>(
        readEntry(offset, TypeService, [offset](QDataStream &str) -> VCadraEntry * { return new VService(str, offset); }));
}

namespace
{
// The service stored under key in dict, when its own field says key: a slot that holds one
// record stores no key, so a lookup of a key that is not there may meet another key's record.
VService::Ptr verifiedLookup(const VServiceFactory *factory, const VCadraDict *dict, const QString &key,
                             QString (VService::*field)() const)
{
    const int offset = dict ? dict->find_string(key) : 0;
    if (!offset)
        return VService::Ptr();
    VService::Ptr service(factory->createEntry(offset));
    if (service && (service.data()->*field)() != key)
        return VService::Ptr();
    return service;
}
} // namespace

VService::Ptr VServiceFactory::findServiceByName(const QString &name)
{
    return verifiedLookup(this, cadraDict(), name, &VService::name);
}

VService::Ptr VServiceFactory::findServiceByDesktopName(const QString &name)
{
    return verifiedLookup(this, d->nameDict.get(), name, &VService::desktopEntryName);
}

VService::Ptr VServiceFactory::findServiceByDesktopPath(const QString &path)
{
    return verifiedLookup(this, d->relNameDict.get(), path, &VService::entryPath);
}

VService::Ptr VServiceFactory::findServiceByMenuId(const QString &menuId)
{
    return verifiedLookup(this, d->menuIdDict.get(), menuId, &VService::menuId);
}

VService::Ptr VServiceFactory::findServiceByStorageId(const QString &storageId)
{
    VService::Ptr service = findServiceByMenuId(storageId);
    if (service)
        return service;
    service = findServiceByDesktopPath(storageId);
    if (service)
        return service;
    if (QDir::isRelativePath(storageId) || !VInputFiles::exists(storageId)) {
        QString name = storageId.mid(storageId.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.endsWith(QLatin1String(".desktop")))
            name.chop(8);
        if (name.endsWith(QLatin1String(".vynlnk")))
            name.chop(7);
        return findServiceByDesktopName(name);
    }
    // An existing file the database does not know: parse it, without storing it.
    return VService::Ptr(new VService(storageId));
}

VService::List VServiceFactory::allServices()
{
    VService::List result;
    const VCadraEntry::List list = allEntries();
    for (const VCadraEntry::Ptr &entry : list) {
        // The type test is what makes the static_cast valid. The reference count lives in the
        // object, so the new pointer shares ownership and the service outlives the local list.
        if (entry->isType(TypeService))
            result.append(VService::Ptr(static_cast<VService *>(entry.data())));
    }
    return result;
}

QStringList VServiceFactory::resourceDirs()
{
    return VCadraFactory::allDirectories(QStringLiteral("vservices5"))
        + VCadraFactory::allDirectories(QStringLiteral("applications"));
}

VServiceOffer::List VServiceFactory::mimeTypeOffers(const QString &mimeType)
{
    const VMimeOffersLocation where = vlocateMimeOffers(mimeType);
    VServiceFactory *services = VCadraPrivate::get(VCadra::self())->serviceFactory();
    return where.listOffset >= 0 && services ? services->offers(where.offset, where.listOffset) : VServiceOffer::List();
}

VServiceOffer::List VServiceFactory::serviceTypeOffers(const QString &serviceType)
{
    VCadra::self()->ensureCacheValid();
    VCadraPrivate *db = VCadraPrivate::get(VCadra::self());
    const VServiceType::Ptr type = db->serviceTypeFactory()->serviceTypeByName(serviceType);
    // A negative offset marks a type that has no offer run; 0 is a valid start, the first record
    // of the list.
    if (!type || type->serviceOffersOffset() < 0)
        return VServiceOffer::List();
    return db->serviceFactory()->offers(type->offset(), type->serviceOffersOffset());
}

struct VServiceFactoryPrivate::OfferRecord {
    qint32 serviceOffset = 0;
    qint32 preference = 0;
    qint32 level = 0;
};

namespace
{
using OfferRecord = VServiceFactoryPrivate::OfferRecord;

// Offer records are read a block at a time: a run can hold tens of thousands of them (every
// application is offered for Application), and a read through the device per record costs
// more than the record.
constexpr qint64 OfferBlockSize = 256 * OfferRecordSize;

// Walks the run of offer records of one type, handing each to visit(record) until it returns
// false. The records are read before any entry is created, because creating one moves the
// shared stream. The run is bounded by the bytes left, so a damaged list cannot make the walk
// endless. A type is given a position in the list only for a run of at least one record, so a
// run that does not start with the type's own record is damage too. False on damage; what was
// visited before it is not to be used then. str has a device.
template<typename Visit>
bool walkOfferRun(QDataStream *str, qint64 start, int serviceTypeOffset, Visit visit)
{
    if (serviceTypeOffset <= 0)
        return true;
    // A failure left behind by an earlier reader of the shared stream is not this list's damage.
    str->resetStatus();
    if (!VCadraStream::seek(*str, start)) {
        str->resetStatus();
        return false;
    }
    QIODevice *dev = str->device();
    const qint64 size = dev->size();
    qint64 pos = start;
    uchar block[OfferBlockSize];
    while (pos < size) {
        const int avail = int(qMin<qint64>(OfferBlockSize, size - pos));
        if (str->readRawData(reinterpret_cast<char *>(block), avail) != avail)
            break;
        const int whole = avail - avail % int(OfferRecordSize);
        int used = 0;
        for (; used < whole; used += int(OfferRecordSize)) {
            if (qFromBigEndian<qint32>(block + used) != serviceTypeOffset)
                break;
            OfferRecord record;
            record.serviceOffset = qFromBigEndian<qint32>(block + used + 4);
            record.preference = qFromBigEndian<qint32>(block + used + 8);
            record.level = qFromBigEndian<qint32>(block + used + 12);
            if (!visit(record))
                return true;
        }
        // The next type's run or the terminator ends this one; a record cut by the end of the
        // block goes on in the next.
        if (avail - used >= 4 && qFromBigEndian<qint32>(block + used) != serviceTypeOffset) {
            if (pos + used > start)
                return true;
            break;
        }
        // A record cut by the end of the file cannot be completed.
        if (used == 0)
            break;
        pos += used;
        if (!dev->seek(pos))
            break;
    }
    // Ran past the end without the terminator, or did not start with the type's own record.
    str->resetStatus();
    return false;
}

// What make gives for the service of each record that builds, in the records' order.
template<typename List, typename Make>
List servicesOf(const VServiceFactory *factory, VCadraPrivate *db, const QVector<OfferRecord> &records, Make make)
{
    List list;
    list.reserve(records.size());
    int read = 0;
    for (const OfferRecord &record : records) {
        const VService::Ptr service(factory->createEntry(record.serviceOffset));
        if (service)
            list.append(make(service, record));
        // Each record keeps its own copy of its bytes: the pages read for the last ones can
        // go, or a type with thousands of services keeps most of the database resident.
        if (++read % ReleasePagesEvery == 0)
            db->releaseMappedPages();
    }
    return list;
}
} // namespace

template<typename Visit>
bool VServiceFactoryPrivate::walkOffers(const VServiceFactory *q, int serviceTypeOffset, int serviceOffersOffset,
                                        Visit visit) const
{
    QDataStream *str = q->stream();
    if (!str || !str->device() || serviceOffersOffset < 0)
        return true;
    const qint64 savedPos = str->device()->pos();
    const bool intact = walkOfferRun(str, qint64(offerListOffset) + serviceOffersOffset, serviceTypeOffset, visit);
    str->device()->seek(savedPos);
    if (!intact)
        q->reportCorruption(QStringLiteral("damaged offer list"));
    return intact;
}

bool VServiceFactoryPrivate::readOffers(const VServiceFactory *q, int serviceTypeOffset, int serviceOffersOffset,
                                        QVector<OfferRecord> *records) const
{
    const bool intact = walkOffers(q, serviceTypeOffset, serviceOffersOffset, [records](const OfferRecord &record) {
        records->append(record);
        return true;
    });
    if (!intact)
        records->clear();
    return intact;
}

VServiceOffer::List VServiceFactory::offers(int serviceTypeOffset, int serviceOffersOffset)
{
    QVector<OfferRecord> records;
    if (!d->readOffers(this, serviceTypeOffset, serviceOffersOffset, &records))
        return VServiceOffer::List();
    return servicesOf<VServiceOffer::List>(this, VCadraPrivate::get(cadra()), records, [](const VService::Ptr &service, const OfferRecord &record) {
        return VServiceOffer(service, record.preference, record.level, service->allowAsDefault());
    });
}

VService::List VServiceFactory::serviceOffers(int serviceTypeOffset, int serviceOffersOffset)
{
    QVector<OfferRecord> records;
    if (!d->readOffers(this, serviceTypeOffset, serviceOffersOffset, &records))
        return VService::List();
    // By reference: a copy of each service would cost two more atomic count changes.
    return servicesOf<VService::List>(this, VCadraPrivate::get(cadra()), records,
                                      [](const VService::Ptr &service, const OfferRecord &) -> const VService::Ptr & { return service; });
}

VService::List VServiceFactory::serviceOffers(const VServiceType::Ptr &serviceType)
{
    if (!serviceType)
        return VService::List();
    // A negative offers offset needs no test here, because the overload answers it with an empty
    // list.
    return serviceOffers(serviceType->offset(), serviceType->serviceOffersOffset());
}

bool VServiceFactory::hasOffer(int serviceTypeOffset, int serviceOffersOffset, int testedServiceOffset)
{
    bool found = false;
    if (testedServiceOffset <= 0
        || !d->walkOffers(this, serviceTypeOffset, serviceOffersOffset, [&found, testedServiceOffset](const OfferRecord &record) {
               found = record.serviceOffset == testedServiceOffset;
               return !found;
           }))
        return false;
    return found;
}

QSet<int> VServiceFactory::offeredServiceOffsets(int serviceTypeOffset, int serviceOffersOffset)
{
    const QVector<int> inOrder = offeredServiceOffsetsInOrder(serviceTypeOffset, serviceOffersOffset);
    return QSet<int>(inOrder.cbegin(), inOrder.cend());
}

QVector<int> VServiceFactory::offeredServiceOffsetsInOrder(int serviceTypeOffset, int serviceOffersOffset)
{
    QVector<int> offsets;
    QVector<OfferRecord> records;
    if (!d->readOffers(this, serviceTypeOffset, serviceOffersOffset, &records))
        return offsets;
    offsets.reserve(records.size());
    for (const OfferRecord &record : qAsConst(records))
        offsets.append(record.serviceOffset);
    return offsets;
}

QVector<bool> VServiceFactory::offeredAmong(int serviceTypeOffset, int serviceOffersOffset, const QVector<int> &serviceOffsets)
{
    QVector<bool> offered(serviceOffsets.size(), false);
    if (serviceOffsets.isEmpty())
        return offered;
    // The offsets asked for, sorted with their places, and a bit per hash of an offset, which
    // rules out most of the list's records without a search.
    QVector<QPair<int, int>> wanted;
    wanted.reserve(serviceOffsets.size());
    for (int i = 0; i < serviceOffsets.size(); ++i)
        wanted.append(qMakePair(serviceOffsets.at(i), i));
    std::sort(wanted.begin(), wanted.end());
    constexpr quint32 FilterBits = 1 << 16;
    std::vector<bool> filter(FilterBits, false);
    const auto bit = [](int offset) { return (quint32(offset) * 2654435761u) >> 16; };
    for (const QPair<int, int> &w : qAsConst(wanted))
        filter[bit(w.first)] = true;
    int left = serviceOffsets.size();
    const bool intact = d->walkOffers(this, serviceTypeOffset, serviceOffersOffset, [&](const OfferRecord &record) {
        if (!filter[bit(record.serviceOffset)])
            return true;
        // The same offset asked for twice is offered twice.
        for (auto it = std::lower_bound(wanted.cbegin(), wanted.cend(), qMakePair(record.serviceOffset, -1));
             it != wanted.cend() && it->first == record.serviceOffset; ++it) {
            if (!offered.at(it->second)) {
                offered[it->second] = true;
                --left;
            }
        }
        return left > 0;
    });
    if (!intact)
        offered.fill(false);
    return offered;
}

bool VServiceFactory::hasOffer(const VServiceType::Ptr &serviceType, const VService::Ptr &testedService)
{
    if (!serviceType || !testedService)
        return false;
    return hasOffer(serviceType->offset(), serviceType->serviceOffersOffset(), testedService->offset());
}
