// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Base of every database section: reads its header when opened, collects and writes entries when built.
#ifndef VCADRAFACTORY_H
#define VCADRAFACTORY_H

#include "vcadraentry.h"
#include "vservice_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDataStream;
class VCadra;
class VCadraDict;
class VCadraFactoryPrivate;

// One kind of resource file a factory reads at build time.
class VSERVICE_EXPORT VCadraResourceSpec
{
public:
    // filter has the form "*.desktop"; suffix is the filter without its first character.
    VCadraResourceSpec(const QByteArray &resource, const QString &subdir, const QString &filter);

    // Names the resource; also keys the file stamps of the build.
    QByteArray resourceName;
    // Subdirectory below each generic data directory, e.g. "vservicetypes5".
    QString subdirectory;
    // File name ending the factory accepts, e.g. ".desktop".
    QString suffix;
};

typedef QList<VCadraResourceSpec> VCadraResourceList;

// A typed section of the database. A factory lives either in read mode (it has a stream from
// an opened database) or in build mode (it has an entry table); never both. It registers with
// its access object, which owns and deletes it.
class VSERVICE_EXPORT VCadraFactory
{
public:
    // Reads the section header when the access object is not building and has the section;
    // otherwise starts an empty build-mode table. Registers with db.
    VCadraFactory(VCadraFactoryId factoryId, VCadra *db);

    // The section's id in the factory table.
    virtual VCadraFactoryId sectionId() const = 0;
    virtual ~VCadraFactory();
    // Build mode: parses one resource file (relative to its resource directory); null when not usable.
    virtual VCadraEntry *createEntry(const QString &file) const = 0;
    // Build mode: stores the entry under its storage id, replacing an earlier one with the same id.
    virtual void addEntry(const VCadraEntry::Ptr &newEntry);
    // Read mode: the entry stored at offset, or null.
    virtual VCadraEntry *createEntry(int offset) const = 0;
    // Read mode: every entry of the section in stored order; empty without a stream or when damaged.
    virtual VCadraEntry::List allEntries() const;
    // Build mode: appends the section at the stream's position; does nothing in read mode.
    virtual void save(QDataStream &str);
    // Writes the section header at offset(); concrete factories append their own fields.
    virtual void saveHeader(QDataStream &str);

    // Position of the section header; 0 before the section was read or saved.
    int offset() const;
    VCadraResourceList resourceList() const;
    // The main dictionary (keyed by storage id); never null.
    VCadraDict *cadraDict() const;
    // True when the section holds no entry records.
    bool isEmpty() const;
    // The database stream in read mode; null in build mode or when the section is missing.
    QDataStream *stream() const;
    // Build mode: forgets the entry stored under storageId.
    void removeEntry(const QString &storageId);
    // Every generic data directory, in Qt's order, with "/" and subdir appended, existing or not.
    static QStringList allDirectories(const QString &subdir);

protected:
    // Read mode: the record at offset, constructed by construct from the stream positioned
    // after its kind, when it lies among this section's records, is of kind type and reads
    // intact. Anything else is damage: it is reported and gives null. The one implementation
    // of createEntry(int).
    VCadraEntry *readEntry(int offset, VCadraType type, const std::function<VCadraEntry *(QDataStream &)> &construct) const;
    // The one door for damage found in this section: resets the stream and reports the
    // database as damaged, warning (once per thread) with what was found.
    void reportCorruption(const QString &what) const;

    // The positions of the current section, for factories that extend header and layout.
    int dictOffset() const;
    int entriesStart() const;
    int entriesEnd() const;
    // The build-mode table; null in read mode.
    QHash<QString, VCadraEntry::Ptr> *entryDict() const;
    VCadra *cadra() const;

    virtual void virtual_hook(int id, void *data);

    // Filled by the constructor of each build-side factory.
    VCadraResourceList m_resourceList;

private:
    Q_DISABLE_COPY(VCadraFactory)
    std::unique_ptr<VCadraFactoryPrivate> const d;
};

#endif
