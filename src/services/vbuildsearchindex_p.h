// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the application search index: tokens of the applications of one build.
// Private: not installed, may change without notice.
#ifndef VBUILDSEARCHINDEX_P_H
#define VBUILDSEARCHINDEX_P_H

#include "vsearchindex_p.h"
#include "vservice.h"

class VBuildServiceFactory;

// Saved after the service section, whose record offsets its posting lists point at.
class VBuildSearchIndexFactory : public VSearchIndexFactory
{
public:
    // db must be building; services is not owned and must outlive this factory.
    VBuildSearchIndexFactory(VCadra *db, VBuildServiceFactory *services);
    // The index of services read from a database: a build that edits one need not build them.
    VBuildSearchIndexFactory(VCadra *db, const VService::List &services);
    ~VBuildSearchIndexFactory() override;

    void save(QDataStream &str) override;
    void saveHeader(QDataStream &str) override;

private:
    VBuildServiceFactory *const m_services;
    const VService::List m_serviceList;
};

#endif
