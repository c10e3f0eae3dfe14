// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Opens arbitrary bytes as the service database and runs every lookup of the access object and
// the section readers over them; nothing may crash, hang or allocate beyond the input's size.
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vcadraentry_p.h"
#include "vcadrafactory.h"
#include "vcadraformat_p.h"
#include "vctimefactory_p.h"
#include "vapplicationtrader.h"
#include "vsearchindex_p.h"
#include "vmimetypefactory.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicegroup.h"
#include "vservicegroupfactory_p.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{
// Reads any section with the common record framing only.
class PlainEntryPrivate : public VCadraEntryPrivate
{
public:
    PlainEntryPrivate(QDataStream &in, int entryOffset)
        : VCadraEntryPrivate(in, entryOffset)
    {
    }
    QString name() const override { return path; }
};

class PlainEntry : public VCadraEntry
{
public:
    PlainEntry(QDataStream &in, int offset)
        : VCadraEntry(*new PlainEntryPrivate(in, offset))
    {
    }
};

class PlainFactory : public VCadraFactory
{
public:
    PlainFactory(VCadraFactoryId id, VCadra *db)
        : VCadraFactory(id, db)
        , m_id(id)
    {
    }
    VCadraFactoryId sectionId() const override { return m_id; }
    VCadraEntry *createEntry(const QString &) const override { return nullptr; }
    VCadraEntry *createEntry(int offset) const override
    {
        VCadraType type = TypeEntry;
        QDataStream *str = cadra()->findEntry(offset, type);
        if (!str || type == TypeEntry)
            return nullptr;
        auto *entry = new PlainEntry(*str, offset);
        if (str->status() != QDataStream::Ok) {
            delete entry;
            return nullptr;
        }
        return entry;
    }

private:
    VCadraFactoryId m_id;
};

struct Environment {
    QTemporaryDir dir;
    QString path;
    Environment()
    {
        // Corruption reports and staleness never start a build in the builder's own process,
        // so every input is read as it is.
        QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
        QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false\n*.info=false"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("datadirs"))));
        path = dir.filePath(QStringLiteral("vcadra5"));
        qputenv("VYNCADRA", QFile::encodeName(path));
    }
};

const QStringList s_keys{QStringLiteral("vyedit"), QStringLiteral("org.vyn.vyedit.desktop"), QStringLiteral("Application"),
                         QStringLiteral("text/plain"), QStringLiteral("/"), QStringLiteral("Games/"), QStringLiteral("a"),
                         QStringLiteral("services|vyedit.desktop")};

void runLookups(size_t size)
{
    VCadra *db = VCadra::self();
    VCadraPrivate *d = VCadraPrivate::get(db);
    d->corruptionReported = true;
    // Every storage device gets its share of the inputs.
    d->strategy = VCadraPrivate::Strategy(size % 3);
    if (!VCadra::isAvailable())
        return;
    db->language();
    db->timeStamp();
    db->updateSignature();
    db->allResourceDirs();
    d->readCadraHeader();
    d->needsRebuild();

    for (VCadraFactoryId id : {FactoryService, FactoryServiceType, FactoryServiceGroup, FactoryMimeType, FactorySearchIndex, FactoryCTime}) {
        auto *plain = new PlainFactory(id, db);
        plain->allEntries();
        plain->isEmpty();
        for (const QString &key : s_keys) {
            plain->cadraDict()->find_string(key);
            plain->cadraDict()->findMultiString(key);
        }
    }
    // Registered with the access object, which deletes it on close.
    (new VCTimeFactory(db))->loadTable();

    VServiceTypeFactory *types = d->serviceTypeFactory();
    const VServiceType::List allTypes = types->allServiceTypes();
    types->propertyTypeFor(QStringLiteral("X-Property"));
    VServiceFactory *services = d->serviceFactory();
    for (const VServiceType::Ptr &type : allTypes) {
        services->serviceOffers(type);
        services->offers(type->offset(), type->serviceOffersOffset());
    }
    const VService::List all = services->allServices();
    for (const VService::Ptr &service : all) {
        service->property(QStringLiteral("Name"));
        service->actions();
    }
    for (const QString &key : s_keys) {
        types->serviceTypeByName(key);
        services->findServiceByDesktopName(key);
        services->findServiceByDesktopPath(key);
        services->findServiceByMenuId(key);
        services->findServiceByName(key);
        VMimeTypeFactory *mimes = d->mimeTypeFactory();
        mimes->mimeEntryByName(key);
        const int offset = mimes->entryOffset(key);
        const int list = offset ? mimes->serviceOffersOffset(key) : -1;
        if (offset && list >= 0)
            services->serviceOffers(offset, list);
        d->serviceGroupFactory()->findGroupByPath(key, true);
        d->serviceGroupFactory()->findGroupByBaseName(key, true);
    }
    d->mimeTypeFactory()->mimeTypeNames();
    d->serviceGroupFactory()->allEntries();

    // Prefixes, substrings and several words walk every table of the search index.
    const VSearchIndexFactory *index = VSearchIndexFactory::of(db);
    for (const char *text : {"a", "vy", "edit", "text view", "yed web files", "\xc3\xa9"}) {
        const QString query = QString::fromUtf8(text);
        for (const VSearchIndexFactory::Hit &hit : index->search(query)) {
            qint32 offset = 0;
            qint32 flags = 0;
            if (index->application(hit.application, &offset, &flags))
                VService::Ptr(services->createEntry(offset));
        }
        VApplicationTrader::search(query, 3);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Environment env;
    // Files too short or too old for the version check are rebuilt, not read.
    if (size < 4 || (data[0] & 0x80) || (qint32(data[0]) << 24 | qint32(data[1]) << 16 | qint32(data[2]) << 8 | qint32(data[3])) < VCadraFormat::MinimumVersion)
        return 0;
    // Closed before the file changes, so that no mapping sees it shrink.
    VCadra::clearCaches();
    QFile f(env.path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    runLookups(size);
    VCadra::clearCaches();
    return 0;
}
