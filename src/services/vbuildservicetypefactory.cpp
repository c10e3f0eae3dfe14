// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the service type section: service type files, merged property types, header.

#include "vbuildservicetypefactory_p.h"

#include "vcadra.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"
#include "vinputfiles_p.h"
#include "vlogging_p.h"
#include "vservicetype.h"
#include "vservicetype_p.h"

#include <QDataStream>
#include <QStandardPaths>

#include <memory>

VBuildServiceTypeFactory::VBuildServiceTypeFactory(VCadra *db)
    : VServiceTypeFactory(db)
{
    m_resourceList.append(VCadraResourceSpec("servicetypes", QStringLiteral("vservicetypes5"), QStringLiteral("*.desktop")));
}

VBuildServiceTypeFactory::~VBuildServiceTypeFactory() = default;

VServiceType *VBuildServiceTypeFactory::createEntry(const QString &file) const
{
    const QString fileName = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    if (fileName.isEmpty())
        return nullptr;

    const QString path = QLatin1String("vservicetypes5/") + file;
    // Built-in types take precedence over installed files of the same name.
    const QString resourcePath = QLatin1String(":/") + path;
    const bool builtIn = VInputFiles::exists(resourcePath);
    const std::unique_ptr<VDesktopFile> desktopFile(builtIn ? new VDesktopFile(resourcePath)
                                                            : new VDesktopFile(QStandardPaths::GenericDataLocation, path));
    const VConfigGroup desktopGroup = desktopFile->desktopGroup();

    if (desktopGroup.readEntry("Hidden", false))
        return nullptr;

    const QString type = desktopGroup.readEntry("Type", QString());
    if (type != QLatin1String("ServiceType")) {
        qCWarning(lcCadra).nospace() << "The service type config file " << desktopFile->fileName() << " has Type=" << qUtf8Printable(type)
                                     << " instead of Type=ServiceType";
        return nullptr;
    }

    if (desktopGroup.readEntry("X-VYN-ServiceType", QString()).isEmpty()) {
        qCWarning(lcCadra).nospace() << "The service type config file " << desktopFile->fileName()
                                     << " does not contain a ServiceType=... entry";
        return nullptr;
    }

    VServiceType *newEntry = new VServiceType(desktopFile.get());
    if (newEntry->isDeleted()) {
        delete newEntry;
        return nullptr;
    }
    if (!newEntry->isValid()) {
        qCWarning(lcCadra) << "Invalid ServiceType :" << file;
        delete newEntry;
        return nullptr;
    }
    // Stored under the name the build found it by: an incremental build hands out a previous
    // entry only when its entry path equals that name, and the file's location may change
    // between builds (a more local copy, or the built-in resource) without changing the type.
    newEntry->d_func()->path = file;
    return newEntry;
}

VServiceType *VBuildServiceTypeFactory::createEntry(int offset) const
{
    Q_UNUSED(offset);
    return nullptr;
}

void VBuildServiceTypeFactory::addEntry(const VCadraEntry::Ptr &newEntry)
{
    if (!newEntry || !newEntry->isType(TypeServiceType))
        return;
    VServiceType *serviceType = static_cast<VServiceType *>(newEntry.data());
    // A type reused from the previous database still carries that database's offer position;
    // the offer collection assigns the new one.
    serviceType->setServiceOffersOffset(-1);
    VCadraFactory::addEntry(newEntry);

    QMap<QString, int> &table = propertyTypes();
    // The stored ids, not the running Qt's: the table is written as the records are.
    const QMap<QString, int> &definitions = serviceType->d_func()->propertyDefs;
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it) {
        const auto existing = table.constFind(it.key());
        if (existing == table.constEnd()) {
            table.insert(it.key(), it.value());
        } else if (existing.value() != it.value()) {
            qCWarning(lcCadra).nospace() << "Property '" << qUtf8Printable(it.key()) << "' is defined multiple times ("
                                         << qUtf8Printable(serviceType->name()) << ")";
        }
    }
}

void VBuildServiceTypeFactory::saveHeader(QDataStream &str)
{
    VCadraFactory::saveHeader(str);
    const QMap<QString, int> &table = propertyTypes();
    str << qint32(table.count());
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        str << it.key() << qint32(it.value());
}

VServiceType::Ptr VBuildServiceTypeFactory::serviceTypeByName(const QString &name)
{
    const QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    if (!table)
        return VServiceType::Ptr();
    const VCadraEntry::Ptr entry = table->value(name);
    if (!entry || !entry->isType(TypeServiceType))
        return VServiceType::Ptr();
    return VServiceType::Ptr(static_cast<VServiceType *>(entry.data()));
}

QMap<QString, int> VBuildServiceTypeFactory::propertyTypeTable() const
{
    return propertyTypes();
}
