// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the MIME type section: one entry per MIME type file and per URL scheme handler.
// Private: not installed, may change without notice.
#ifndef VBUILDMIMETYPEFACTORY_P_H
#define VBUILDMIMETYPEFACTORY_P_H

#include "vbuildmimecache_p.h"
#include "vmimetypefactory.h"

class VBuildMimeTypeFactory : public VMimeTypeFactory
{
public:
    // A build-mode factory registered with db, which must be building.
    explicit VBuildMimeTypeFactory(VCadra *db);
    ~VBuildMimeTypeFactory() override;

    // file is relative to a mime directory, such as "text/plain.xml"; null for files that are
    // not MIME type definitions.
    MimeTypeEntry *createEntry(const QString &file) const override;
    // The build side reads nothing: always null.
    MimeTypeEntry *createEntry(int offset) const override;
    // Stores the entry without an offer-list position; the offer collection assigns the new ones.
    void addEntry(const VCadraEntry::Ptr &newEntry) override;
    // Every entry collected so far, so that mimeTypeNames() works during the build.
    VCadraEntry::List allEntries() const override;
    // Appends a word after the base section data, which readers skip.
    void save(QDataStream &str) override;

    // The entry for a scheme handler name such as "x-scheme-handler/http", created when
    // missing, and (re)added to the section.
    MimeTypeEntry::Ptr schemeHandlerEntry(const QString &handler);

    // The MIME database's answers for this build, read while the build walks its files.
    VBuildMimeCache &mimeCache() { return *m_mimeCache; }

private:
    Q_DISABLE_COPY(VBuildMimeTypeFactory)
    const std::unique_ptr<VBuildMimeCache> m_mimeCache;
};

#endif
