// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading of the mimeapps.list association files into the offers being built.

#include "vmimeassociations_p.h"

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vinputfiles_p.h"
#include "vlogging_p.h"
#include "vofferstable_p.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace
{
// Files of the highest precedence land this far above the preferences of desktop entries.
constexpr int FirstBasePreference = 1000;
// Each more important file starts this much higher, more than any one list can descend.
constexpr int BasePreferenceStep = 50;
// Defaults of a file rank above the added associations of the same file.
constexpr int DefaultApplicationBonus = 25;

const QString mainFileName()
{
    return QStringLiteral("mimeapps.list");
}

// Every group the reader may take something from, whatever the file.
const char *const ReadGroups[] = {"Added Associations", "Removed Associations", "Added VYN Service Associations",
                                  "Removed VYN Service Associations", "Default Applications"};

// FNV-1a over the UTF-16 code units, each string ended by a unit no key or value holds.
void addToDigest(quint64 &digest, const QString &text)
{
    constexpr quint64 Prime = 0x100000001b3ULL;
    for (const QChar c : text) {
        digest = (digest ^ c.unicode()) * Prime;
        digest = (digest ^ (c.unicode() >> 8)) * Prime;
    }
    digest = (digest ^ 0xFFFFu) * Prime;
}
} // namespace

quint64 MimeAssociationsReader::digestOf(const QString &path)
{
    return digestOf(VConfig(path, VConfig::SimpleConfig, QStandardPaths::GenericConfigLocation));
}

quint64 MimeAssociationsReader::digestOf(const VConfig &config)
{
    quint64 digest = 0xcbf29ce484222325ULL;
    for (const char *name : ReadGroups) {
        const VConfigGroup group = config.group(name);
        addToDigest(digest, QLatin1String(name));
        const QStringList keys = group.keyList();
        for (const QString &key : keys) {
            addToDigest(digest, key);
            const QStringList values = group.readXdgListEntry(key);
            for (const QString &value : values)
                addToDigest(digest, value);
            digest = (digest ^ 0xFFFEu) * 0x100000001b3ULL;
        }
    }
    return digest;
}

MimeAssociationsReader::MimeAssociationsReader(OfferTable &offerTable, VServiceFactory *serviceFactory)
    : m_offerTable(offerTable)
    , m_serviceFactory(serviceFactory)
    , m_dataDirs(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
{
}

int MimeAssociationsReader::dataDirectoryOf(const VService::Ptr &service, const QStringList &dataDirs)
{
    QString path = service->entryPath();
    if (QDir::isRelativePath(path))
        path = VInputFiles::locate(QStandardPaths::GenericDataLocation, QLatin1String("vservices5/") + path);
    int best = dataDirs.size();
    int bestLength = -1;
    // The longest directory holding the file: one data directory may lie inside another.
    for (int i = 0; i < dataDirs.size(); ++i) {
        const QString &dir = dataDirs.at(i);
        if (dir.size() > bestLength && path.size() > dir.size() && path.startsWith(dir) && path.at(dir.size()) == QLatin1Char('/')) {
            best = i;
            bestLength = dir.size();
        }
    }
    return best;
}

QStringList MimeAssociationsReader::associationFiles()
{
    QStringList fileNames;
    const QStringList desktops =
        QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops)
        fileNames.append(desktop.toLower() + QLatin1String("-mimeapps.list"));
    fileNames.append(mainFileName());

    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)
        + QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QStringList files;
    for (const QString &dir : dirs) {
        for (const QString &fileName : qAsConst(fileNames)) {
            const QString path = dir + QLatin1Char('/') + fileName;
            if (!files.contains(path) && VInputFiles::exists(path))
                files.append(path);
        }
    }
    return files;
}

void MimeAssociationsReader::readAll()
{
    const QStringList files = associationFiles();
    int basePreference = FirstBasePreference;
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        readFile(*it, basePreference);
        basePreference += BasePreferenceStep;
    }
}

void MimeAssociationsReader::readFile(const QString &path, int basePreference)
{
    const VConfig config(path, VConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
    // Of the very bytes read here, so that a later build can tell a change of the file that gives
    // other offers from one that gives the same.
    m_digests.emplace_back(path, digestOf(config));
    // Only the shared file may add or remove associations; desktop-specific ones just pick defaults.
    if (path.endsWith(QLatin1Char('/') + mainFileName())) {
        // A configuration directory's file speaks for every desktop file.
        const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
        int scope = 0;
        for (int i = 0; i < m_dataDirs.size(); ++i) {
            if (dir == m_dataDirs.at(i) + QLatin1String("/applications")) {
                scope = i;
                break;
            }
        }
        readAddedGroup(config.group("Added Associations"), path, basePreference, scope);
        readRemovedGroup(config.group("Removed Associations"), path, scope);
        readAddedGroup(config.group("Added VYN Service Associations"), path, basePreference, scope);
        readRemovedGroup(config.group("Removed VYN Service Associations"), path, scope);
    }
    readAddedGroup(config.group("Default Applications"), path, basePreference + DefaultApplicationBonus);
}

void MimeAssociationsReader::readAddedGroup(const VConfigGroup &group, const QString &path, int basePreference, int scope)
{
    const QMimeDatabase mimeDb;
    const OfferTable::Origin origin(group.name() == QLatin1String("Default Applications") ? OfferTable::Origin::DefaultApplication
                                                                                           : OfferTable::Origin::AddedAssociation,
                                    path);
    const QStringList keys = group.keyList();
    for (const QString &key : keys) {
        const QStringList services = group.readXdgListEntry(key);
        // Scheme handlers are not in the MIME database; other names are made canonical, which
        // also resolves aliases.
        const QString mimeName = key.startsWith(QLatin1String("x-scheme-handler/"))
            ? key
            : mimeDb.mimeTypeForName(key).name();
        if (mimeName.isEmpty()) {
            qCDebug(lcCadra) << path << "specifies unknown MIME type" << key << "in" << group.name();
            continue;
        }
        int preference = basePreference;
        for (const QString &service : services) {
            const VService::Ptr found = m_serviceFactory->findServiceByStorageId(service);
            if (!found) {
                // An unknown id uses up no rank: the next service takes its place.
                qCDebug(lcCadra) << path << "specifies unknown service" << service << "in" << group.name();
                m_offerTable.noteSkipped(mimeName, VService::Ptr(), service, origin, OfferTable::Effect::NotInstalled);
                continue;
            }
            if (scope > 0 && dataDirectoryOf(found, m_dataDirs) < scope) {
                qCDebug(lcCadra) << path << "does not apply to" << service << "of a more important data directory in"
                                 << group.name();
                m_offerTable.noteSkipped(mimeName, found, service, origin, OfferTable::Effect::OutOfScope);
                continue;
            }
            m_offerTable.addOffer(mimeName, VServiceOffer(found, preference, 0, found->allowAsDefault()), origin);
            --preference;
        }
    }
}

void MimeAssociationsReader::readRemovedGroup(const VConfigGroup &group, const QString &path, int scope)
{
    const OfferTable::Origin origin(OfferTable::Origin::RemovedAssociation, path);
    const QStringList keys = group.keyList();
    for (const QString &key : keys) {
        const QStringList services = group.readXdgListEntry(key);
        for (const QString &service : services) {
            const VService::Ptr found = m_serviceFactory->findServiceByStorageId(service);
            if (!found)
                continue;
            if (scope == 0 || dataDirectoryOf(found, m_dataDirs) >= scope)
                m_offerTable.removeOffer(key, found, origin);
            else
                m_offerTable.noteSkipped(key, found, service, origin, OfferTable::Effect::OutOfScope);
        }
    }
}
