// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a real database for the service tests: service types, MIME entries, services and offers.
#ifndef VTESTCADRA_H
#define VTESTCADRA_H

#include "vbuildcadra.h"
#include "vbuildmimetypefactory_p.h"
#include "vbuildservicetypefactory_p.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vcadraformat_p.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicefactory_p.h"
#include "vservicetype.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

namespace VTestCadra
{
// A build-mode service section whose offers the test states record by record, in stored order,
// so that the read side is checked against exactly what was written.
class ServiceSection : public VServiceFactory
{
public:
    struct Offer {
        QString typeName;
        VService::Ptr service;
        int preference;
        int level;
    };

    explicit ServiceSection(VCadra *builder)
        : VServiceFactory(builder)
    {
        d->nameDict.reset(new VCadraDict);
        d->relNameDict.reset(new VCadraDict);
        d->menuIdDict.reset(new VCadraDict);
    }

    VService *createEntry(const QString &file) const override
    {
        VService *service = new VService(file);
        if (service->isValid())
            return service;
        delete service;
        return nullptr;
    }

    // Fills the dictionaries and gives every type the position of its first record; runs before
    // any section is written, so that the type entries store their positions.
    void finish(VBuildServiceTypeFactory *types, VBuildMimeTypeFactory *mimeTypes)
    {
        for (const VCadraEntry::Ptr &entry : qAsConst(services)) {
            const VService::Ptr service(static_cast<VService *>(entry.data()));
            d->nameDict->add(service->desktopEntryName(), entry);
            d->relNameDict->add(service->entryPath(), entry);
            if (!service->menuId().isEmpty())
                d->menuIdDict->add(service->menuId(), entry);
        }
        int pos = 0;
        for (const QString &name : qAsConst(typeOrder)) {
            const int size = 16 * int(std::count_if(offers.cbegin(), offers.cend(), [&name](const Offer &o) {
                                 return o.typeName == name;
                             }));
            if (const VServiceType::Ptr st = types->serviceTypeByName(name))
                st->setServiceOffersOffset(pos);
            else if (const VMimeTypeFactory::MimeTypeEntry::Ptr mime = mimeTypes->mimeEntryByName(name))
                mime->setServiceOffersOffset(pos);
            else
                qFatal("no type entry for the test offers of %s", qPrintable(name));
            pos += size;
        }
        m_types = types;
        m_mimeTypes = mimeTypes;
    }

    void save(QDataStream &str) override
    {
        VCadraFactory::save(str);
        d->nameDictOffset = int(str.device()->pos());
        d->nameDict->save(str);
        namePositions = d->nameDict->hashPositions();
        nameTableSize = d->nameDict->tableSize();
        d->relNameDictOffset = int(str.device()->pos());
        d->relNameDict->save(str);
        d->offerListOffset = int(str.device()->pos());
        for (const QString &name : qAsConst(typeOrder)) {
            int typeOffset = 0;
            if (const VServiceType::Ptr st = m_types->serviceTypeByName(name))
                typeOffset = st->offset();
            else
                typeOffset = m_mimeTypes->mimeEntryByName(name)->offset();
            for (const Offer &offer : qAsConst(offers)) {
                if (offer.typeName == name)
                    str << qint32(typeOffset) << qint32(offer.service->offset()) << qint32(offer.preference)
                        << qint32(offer.level);
            }
        }
        str << qint32(0);
        d->menuIdDictOffset = int(str.device()->pos());
        d->menuIdDict->save(str);
        const qint64 end = str.device()->pos();
        saveHeader(str);
        str.device()->seek(end);
    }

    void saveHeader(QDataStream &str) override
    {
        VCadraFactory::saveHeader(str);
        str << qint32(d->nameDictOffset) << qint32(d->relNameDictOffset) << qint32(d->offerListOffset)
            << qint32(d->menuIdDictOffset);
    }

    int offerListOffset() const { return d->offerListOffset; }

    VCadraEntry::List services;
    QStringList typeOrder;
    QList<Offer> offers;
    QList<qint32> namePositions;
    quint32 nameTableSize = 0;

private:
    VBuildServiceTypeFactory *m_types = nullptr;
    VBuildMimeTypeFactory *m_mimeTypes = nullptr;
};

// Collects the contents of one database and writes it where this process's access object
// looks for it. The header lists no directories and the current association files, so the
// access object takes the file as current and does not rebuild it.
class Writer
{
public:
    Writer()
        : m_builder(new VBuildCadra)
    {
        m_types = new VBuildServiceTypeFactory(m_builder.get());
        m_mimeTypes = new VBuildMimeTypeFactory(m_builder.get());
        m_services = new ServiceSection(m_builder.get());
    }

    // A service type file: the built-in "application.desktop", or one below the user's
    // vservicetypes5 directory.
    VServiceType::Ptr addServiceType(const QString &file)
    {
        VServiceType *type = m_types->createEntry(file);
        if (!type)
            qFatal("service type file %s gives no type", qPrintable(file));
        const VServiceType::Ptr ptr(type);
        m_types->addEntry(VCadraEntry::Ptr(ptr.data()));
        return ptr;
    }

    // name such as "text/plain", read from the system MIME database's XML file.
    void addMimeType(const QString &name)
    {
        VMimeTypeFactory::MimeTypeEntry *entry = m_mimeTypes->createEntry(name + QLatin1String(".xml"));
        if (!entry)
            qFatal("no MIME entry for %s", qPrintable(name));
        m_mimeTypes->addEntry(VCadraEntry::Ptr(entry));
    }

    VService::Ptr addService(const QString &absolutePath, const QString &menuId = QString())
    {
        VService *service = m_services->createEntry(absolutePath);
        if (!service)
            qFatal("%s gives no service", qPrintable(absolutePath));
        if (!menuId.isEmpty())
            service->setMenuId(menuId);
        const VService::Ptr ptr(service);
        addService(ptr);
        return ptr;
    }

    void addService(const VService::Ptr &service)
    {
        const VCadraEntry::Ptr entry(service.data());
        m_services->addEntry(entry);
        m_services->services.append(entry);
    }

    // Appends a record to the type's run; records of one type are stored in the order given.
    void addOffer(const QString &typeName, const VService::Ptr &service, int preference, int level = 0)
    {
        if (!m_services->typeOrder.contains(typeName))
            m_services->typeOrder.append(typeName);
        m_services->offers.append(ServiceSection::Offer{typeName, service, preference, level});
    }

    ServiceSection *serviceSection() const { return m_services; }

    // Writes the database and makes this thread's access object open it afresh.
    QString write()
    {
        const QString path = VCadra::absoluteFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        QDataStream out(&file);
        out.setVersion(VCadraFormat::StreamVersion);

        VCadraGlobalHeader header;
        header.prefixes = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':'));
        header.timestamp = QDateTime::currentMSecsSinceEpoch();
        header.language = VCadraPrivate::languageKey();
        const QStringList extraFiles = VBuildCadra::factoryExtraFiles();
        for (const QString &extra : extraFiles)
            header.fileStamps.insert(extra, QFileInfo(extra).lastModified().toMSecsSinceEpoch());

        const bool ok = VCadraPrivate::saveCadra(out, *m_builder->factories(), header, [this] {
            m_services->finish(m_types, m_mimeTypes);
        });
        if (!ok || !file.commit())
            qFatal("writing the test database failed");
        namePositions = m_services->namePositions;
        nameTableSize = m_services->nameTableSize;
        offerListOffset = m_services->offerListOffset();
        VCadra::clearCaches();
        return path;
    }

    QList<qint32> namePositions;
    quint32 nameTableSize = 0;
    int offerListOffset = 0;

private:
    std::unique_ptr<VBuildCadra> m_builder;
    VBuildServiceTypeFactory *m_types = nullptr;
    VBuildMimeTypeFactory *m_mimeTypes = nullptr;
    ServiceSection *m_services = nullptr;
};
} // namespace VTestCadra

#endif
