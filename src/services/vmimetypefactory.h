// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section of MIME type entries: where each MIME type's offer list starts.
#ifndef VMIMETYPEFACTORY_H
#define VMIMETYPEFACTORY_H

#include "vcadraentry.h"
#include "vcadrafactory.h"
#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QStringList>

class QDataStream;
class VCadra;

class VSERVICE_EXPORT VMimeTypeFactory : public VCadraFactory
{
public:
    class MimeTypeEntryPrivate;

    // One MIME type (or URL scheme handler) name and the position of its offer list.
    class VSERVICE_EXPORT MimeTypeEntry : public VCadraEntry
    {
    public:
        typedef QExplicitlySharedDataPointer<MimeTypeEntry> Ptr;

        // A new entry for the build; the name is stored in lower case.
        MimeTypeEntry(const QString &file, const QString &name);
        // Reads the stored record at the stream's position.
        MimeTypeEntry(QDataStream &stream, int offset);
        ~MimeTypeEntry() override;

        // Position of the first offer record in the offer list; -1 when there are no offers.
        int serviceOffersOffset() const;
        void setServiceOffersOffset(int off);

    private:
        Q_DISABLE_COPY(MimeTypeEntry)
        Q_DECLARE_PRIVATE(MimeTypeEntry)
    };

    explicit VMimeTypeFactory(VCadra *db);

    VCadraFactoryId sectionId() const override;
    ~VMimeTypeFactory() override;
    // The query side parses no files: always null.
    VCadraEntry *createEntry(const QString &file) const override;
    // The entry stored at offset; null (with a warning) for a damaged record or another kind.
    MimeTypeEntry *createEntry(int offset) const override;

    // The dictionary's answer for the lower-cased name, which may belong to another name;
    // 0 when absent, -1 when the section is missing.
    int entryOffset(const QString &mimeTypeName);
    // The offer-list position of the MIME type; -1 when it is unknown or has no offers.
    int serviceOffersOffset(const QString &mimeTypeName);
    // Build mode: the entry collected under the lower-cased name; always null at query time.
    MimeTypeEntry::Ptr mimeEntryByName(const QString &name);
    // The names of all entries, in the order of allEntries().
    QStringList mimeTypeNames();

    // Every mime directory, in Qt's order.
    static QStringList resourceDirs();

private:
    Q_DISABLE_COPY(VMimeTypeFactory)
};

#endif
