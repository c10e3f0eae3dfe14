// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the application search index: tokens of the applications of one build.
// Private: not installed, may change without notice.
#ifndef VBUILDSEARCHINDEX_P_H
#define VBUILDSEARCHINDEX_P_H

#include "vsearchindex_p.h"
#include "vservice.h"

#include <functional>
#include <memory>

class VBuildServiceFactory;

// Saved after the service section, whose record offsets its posting lists point at.
class VBuildSearchIndexFactory : public VSearchIndexFactory
{
public:
    // db must be building; services is not owned and must outlive this factory.
    VBuildSearchIndexFactory(VCadra *db, VBuildServiceFactory *services);
    ~VBuildSearchIndexFactory() override;

    // Once the services are final: puts the tables together on a thread of their own while the
    // sections before this one are written; save() takes them. Nothing on one processor.
    void prepareAhead();
    void save(QDataStream &str) override;
    void saveHeader(QDataStream &str) override;

    // The section save() writes at newStart, made from the one stored in database at oldStart
    // (up to oldEnd) after one service's record changed its texts and nothing else: before is
    // that service as stored, its offset the same in both databases. positionOf maps a stored
    // record offset to the new database; serviceAt gives the service stored at a new offset.
    // False when the stored section is not laid out as save() writes it.
    static bool edit(const QByteArray &database, qint64 oldStart, qint64 oldEnd, qint64 newStart, const VService::Ptr &before,
                     const std::function<qint32(qint32)> &positionOf, const std::function<VService::Ptr(qint32)> &serviceAt,
                     QByteArray *section);

private:
    struct Tables;
    struct Ahead;
    static Tables tablesOf(const VService::List &services);

    VBuildServiceFactory *const m_services;
    std::unique_ptr<Ahead> m_ahead;
};

#endif
