// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Per-thread access to the service database: opening, validation, staleness and change notification.
#ifndef VCADRA_H
#define VCADRA_H

#include "vcadratype.h"
#include "vservice_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QDataStream;
class VCadraFactory;
class VCadraPrivate;

// Minimum time in milliseconds between two staleness checks of one thread (default 1500).
VSERVICE_EXPORT extern int vcadra_ms_between_checks;
// For client code; the library does not read it (default true).
VSERVICE_EXPORT extern bool vservice_require_vded;

// The access object of one thread. Every read of the database goes through it; it rebuilds the
// database in-process when it is missing, outdated or damaged.
class VSERVICE_EXPORT VCadra : public QObject
{
    Q_OBJECT
public:
    enum DatabaseType {
        VCadraDatabase,
    };

    // The access object of the calling thread, created on first use.
    static VCadra *self();
    // The format version written and the oldest one accepted.
    static int version();
    // The database file of this environment (the argument is ignored).
    static QString absoluteFilePath(DatabaseType type = VCadraDatabase);
    // True when a database of the right version can be opened, without building one.
    static bool isAvailable();
    // True when the last change notification named this resource.
    static bool isChanged(const char *resource);
    // Reports a damaged database: the first report of a thread for a file warns and rebuilds it.
    static void flagError();
    // Closes this thread's database, if open; it reopens on the next use.
    static void clearCaches();
    // Stops watching the database file in this thread (the staleness checks still run).
    static void disableAutoRebuild();

    ~VCadra() override;

    // Makes sure the database is open and, at most every vcadra_ms_between_checks ms, current.
    void ensureCacheValid();
    // The shared stream of the open database; null when there is none.
    QDataStream *stream();
    // Positions the stream on the record at offset, after its kind, which is stored in type.
    // An offset outside the database is reported as corruption and gives type TypeEntry, which
    // no factory accepts; null only when there is no database at all.
    QDataStream *findEntry(int offset, VCadraType &type);
    // Positions the stream on the header of the section; null when the section is missing.
    QDataStream *findFactory(VCadraFactoryId id);
    // Every factory registered with this object (owned by it).
    QList<VCadraFactory *> *factories();
    // Takes ownership of the factory.
    void addFactory(VCadraFactory *factory);
    // Header values of the open database; empty or 0 when there is none.
    QString language();
    quint32 timeStamp();
    quint32 updateSignature();
    QStringList allResourceDirs();

    // True for the object that writes a new database.
    virtual bool isBuilding() const;

Q_SIGNALS:
    // Another process replaced the database file.
    void databaseChanged();
    void databaseChanged(const QStringList &changedResources);

protected:
    void connectNotify(const QMetaMethod &signal) override;

    // For the builder: no change notification is connected.
    explicit VCadra(bool connectWatcher);

    std::unique_ptr<VCadraPrivate> const d;

private:
    VCadra();
    Q_DISABLE_COPY(VCadra)
    friend class VCadraPrivate;
    friend class VCadraSingleton;
};

#endif
