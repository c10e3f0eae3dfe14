// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads the mimeapps.list files that apply and turns them into changes of the offers being built.
// Private: not installed, may change without notice.
#ifndef VMIMEASSOCIATIONS_P_H
#define VMIMEASSOCIATIONS_P_H

#include "vservice.h"
#include "vservice_export.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class OfferTable;
class VConfig;
class VConfigGroup;
class VServiceFactory;

// Lives for one offer collection. Services are looked up by storage id in the factory being
// built; the reader changes nothing but the offer table.
class MimeAssociationsReader
{
public:
    MimeAssociationsReader(OfferTable &offerTable, VServiceFactory *serviceFactory);

    // The existing association files, most important first: for each configuration directory
    // and then each applications directory (the user's first), the desktop-specific files of
    // XDG_CURRENT_DESKTOP in its order, then mimeapps.list. Each path appears once.
    static QStringList associationFiles();

    // Reads every association file, least important first, each with a base preference 50
    // above the one before (starting at 1000), so that a more important file's offers win.
    void readAll();
    // Reads the groups of one file; desktop-specific files contribute only their defaults. The
    // additions and removals of a data directory's file apply to the desktop files of that
    // directory and of less important ones only.
    void readFile(const QString &path, int basePreference);
    // Offers the listed services for each MIME type of the group, the first with basePreference
    // and each following found service one less. A service whose file lies in a data directory
    // more important than the one of index scope is passed over like an unknown one.
    void readAddedGroup(const VConfigGroup &group, const QString &path, int basePreference, int scope = 0);
    // Takes the listed services out of each MIME type of the group (names used as written), those
    // of data directories more important than the one of index scope excepted.
    void readRemovedGroup(const VConfigGroup &group, const QString &path, int scope = 0);

    // The index of the generic data directory holding the service's file, most important first;
    // the number of directories for a file in none of them.
    static int dataDirectoryOf(const VService::Ptr &service, const QStringList &dataDirs);

    // A number for what the reader takes from the association file at path: the keys of its
    // groups in their order, with their lists. Files that differ in nothing else (comments,
    // blank lines, the order of groups, the spelling of a list) give the same offers and the
    // same number.
    static quint64 digestOf(const QString &path);
    // The files readAll() read, each with the digest of what it took from it, in reading order.
    const std::vector<std::pair<QString, quint64>> &digests() const { return m_digests; }

private:
    static quint64 digestOf(const VConfig &config);

    OfferTable &m_offerTable;
    VServiceFactory *const m_serviceFactory;
    // The generic data directories, most important first.
    const QStringList m_dataDirs;
    std::vector<std::pair<QString, quint64>> m_digests;
};

#endif
