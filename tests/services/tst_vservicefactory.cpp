// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The service section read back from a real database: lookups, storage ids, offer walks, damage.
#include "vtestenvironment.h"

#include "vtestcadra.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradevices_p.h"
#include "vcadradict.h"
#include "vcorruptioncounter.h"
#include "vdesktopfile.h"
#include "vmimetypefactory.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicetype.h"

#include <QCoreApplication>
#include <QTest>

namespace
{
// Offers of one type in the long run: more than the walk reads in one block.
constexpr int LongRun = 600;

// Tests ask for the factory each time they need it instead of keeping it in a member. The last
// test clears the caches halfway through, and the following calls must work on the newly opened
// database.
VServiceFactory *serviceFactory()
{
    VCadra::self()->ensureCacheValid();
    return VCadraPrivate::get(VCadra::self())->serviceFactory();
}

VMimeTypeFactory *mimeTypeFactory()
{
    VCadra::self()->ensureCacheValid();
    return VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
}

// Dereferences each entry without a check, so the list must not contain null pointers. The order
// is kept, which the offer tests rely on.
QStringList namesOf(const VService::List &services)
{
    QStringList names;
    for (const VService::Ptr &service : services)
        names << service->name();
    return names;
}
} // namespace

class tst_VServiceFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lookups_data();
    void lookups();
    void foreignKeyIsRejected();
    void storageId_data();
    void storageId();
    void existingFileOutsideTheDatabaseIsParsed();
    void recordsReadBackEqual();
    void allServices();
    void offersComeBackInStoredOrder();
    void serviceOffersOfAServiceType();
    void hasOfferKeepsTheStreamPosition();
    void offeredAmong();
    void typeWithoutRecordsHasNoOffers();
    void longRunIsReadToItsEnd();
    void otherKindOfEntryIsRejected();
    void resourceDirs();
    void damagedRecordIsCorrupt(); // last: it leaves a damaged database behind

private:
    // Ends with a slash, so file names are appended directly.
    QString m_apps;
    // Maps the display name to the service as it was written. The tests compare what they read
    // back against these objects, so display names must be unique among the fixtures.
    QMap<QString, VService::Ptr> m_written;
    // Outlives the writing because foreignKeyIsRejected() needs the hash positions and the table
    // size of the name dictionary.
    std::unique_ptr<VTestCadra::Writer> m_writer;
    // Database offset of the "Application" service type, a real record of another kind than a
    // service. It is known only after the database has been written.
    int m_applicationTypeOffset = 0;
    QString m_databasePath;
};

void tst_VServiceFactory::initTestCase()
{
    VTest::copyTree(QFINDTESTDATA("data/factory"), VTest::dataHome());
    m_apps = VTest::dataHome() + QLatin1String("/applications/");

    m_writer.reset(new VTestCadra::Writer);
    VTestCadra::Writer &w = *m_writer;
    const VServiceType::Ptr application = w.addServiceType(QStringLiteral("application.desktop"));
    w.addServiceType(QStringLiteral("testplugin.desktop"));
    w.addMimeType(QStringLiteral("text/plain"));
    w.addMimeType(QStringLiteral("text/x-csrc"));
    w.addMimeType(QStringLiteral("text/html"));
    w.addMimeType(QStringLiteral("image/png"));

    const VService::Ptr alpha = w.addService(m_apps + QLatin1String("alpha.desktop"));
    const VService::Ptr beta = w.addService(m_apps + QLatin1String("beta.desktop"), QStringLiteral("beta.desktop"));
    const VService::Ptr gamma = w.addService(m_apps + QLatin1String("vendor/gamma.desktop"), QStringLiteral("vendor-gamma.desktop"));
    // Services from a vservices5 directory are stored under their relative path.
    const VDesktopFile deltaFile(QStandardPaths::GenericDataLocation, QStringLiteral("vservices5/delta.desktop"));
    const VService::Ptr delta(new VService(&deltaFile, QStringLiteral("delta.desktop")));
    QVERIFY(delta->isValid());
    w.addService(delta);
    // Storage id and display name agree only for this one.
    const VService::Ptr zeta(new VService(QStringLiteral("Zeta"), QStringLiteral("zeta"), QString()));
    zeta->setMenuId(QStringLiteral("Zeta"));
    w.addService(zeta);

    // The order in which a build ranks them: default-capable first.
    w.addOffer(QStringLiteral("text/plain"), alpha, 5);
    w.addOffer(QStringLiteral("text/plain"), beta, 10);
    w.addOffer(QStringLiteral("Application"), beta, 10);
    w.addOffer(QStringLiteral("Application"), alpha, 5);
    w.addOffer(QStringLiteral("Application"), gamma, 1);
    w.addOffer(QStringLiteral("text/x-csrc"), alpha, 5, 1);
    w.addOffer(QStringLiteral("text/x-csrc"), beta, 10, 1);
    w.addOffer(QStringLiteral("Test/Plugin"), delta, 1);
    // A run longer than one read of the walk, with its only gamma record last.
    for (int i = 0; i < LongRun; ++i)
        w.addOffer(QStringLiteral("image/png"), beta, i);
    w.addOffer(QStringLiteral("image/png"), gamma, 1000);
    m_databasePath = w.write();

    for (const VService::Ptr &s : {alpha, beta, gamma, delta, zeta}) {
        QVERIFY(s->offset() > 0);
        m_written.insert(s->name(), s);
    }
    m_applicationTypeOffset = application->offset();
    QVERIFY(m_applicationTypeOffset > 0);
    // The damage the tests make is reported, but must not replace the written database.
    VCadraPrivate::get(VCadra::self())->rebuildOnCorruption = false;
    // A run per storage strategy must read through that strategy, not fall back to another.
    const QString strategy = qEnvironmentVariable("VSERVICE_TEST_STRATEGY", QStringLiteral("mmap"));
    VCadra::self()->ensureCacheValid();
    VCadraAbstractDevice *device = VCadraPrivate::get(VCadra::self())->dev;
    QVERIFY(device);
    const QString used = dynamic_cast<VCadraFileDevice *>(device) ? QStringLiteral("file")
        : dynamic_cast<VCadraMemFileDevice *>(device)             ? QStringLiteral("sharedmem")
                                                                  : QStringLiteral("mmap");
    QCOMPARE(used, strategy);
}

void tst_VServiceFactory::lookups_data()
{
    QTest::addColumn<int>("kind"); // 0 desktop name, 1 entry path, 2 menu id, 3 display name
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // display name, empty for "not found"

    const QString apps = VTest::dataHome() + QLatin1String("/applications/");
    QTest::newRow("desktop name") << 0 << QStringLiteral("alpha") << QStringLiteral("Alpha");
    // The file is vendor/gamma.desktop, but the directory is not part of the desktop name.
    QTest::newRow("desktop name of a file in a subdirectory") << 0 << QStringLiteral("gamma") << QStringLiteral("Gamma");
    QTest::newRow("desktop names are case-sensitive") << 0 << QStringLiteral("Alpha") << QString();
    QTest::newRow("unknown desktop name") << 0 << QStringLiteral("nothing") << QString();
    QTest::newRow("absolute entry path") << 1 << apps + QLatin1String("beta.desktop") << QStringLiteral("Beta");
    // Works because delta was written with a relative path. Alpha and beta were written with
    // absolute ones.
    QTest::newRow("relative entry path") << 1 << QStringLiteral("delta.desktop") << QStringLiteral("Delta");
    QTest::newRow("unknown entry path") << 1 << apps + QLatin1String("none.desktop") << QString();
    QTest::newRow("menu id") << 2 << QStringLiteral("vendor-gamma.desktop") << QStringLiteral("Gamma");
    // Gamma's menu id carries the vendor prefix, so the bare file name must not match.
    QTest::newRow("unknown menu id") << 2 << QStringLiteral("gamma.desktop") << QString();
    QTest::newRow("display name equal to the storage id") << 3 << QStringLiteral("Zeta") << QStringLiteral("Zeta");
    // The dictionary key is the storage id. "Alpha" is a real display name, but alpha is stored
    // under its path, so the search by name misses it.
    QTest::newRow("display name of a service stored under its path") << 3 << QStringLiteral("Alpha") << QString();
}

void tst_VServiceFactory::lookups()
{
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    VService::Ptr found;
    switch (kind) {
    case 0:
        found = VService::serviceByDesktopName(key);
        break;
    case 1:
        found = VService::serviceByDesktopPath(key);
        break;
    case 2:
        found = VService::serviceByMenuId(key);
        break;
    default:
        // The other three cases go through the static functions of VService, this one asks the
        // factory directly.
        found = serviceFactory()->findServiceByName(key);
        break;
    }
    // A null result becomes an empty string, which is how the rows express "not found".
    QCOMPARE(found ? found->name() : QString(), expected);
    if (found) {
        QVERIFY(found->isValid());
        // Equal offsets prove that the very record written for this service was read, and not that
        // its file was parsed again, which would give 0.
        QCOMPARE(found->offset(), m_written.value(expected)->offset());
    }
}

// The dictionary maps a hash slot to an offset, so an unknown key can land on somebody else's
// record. The lookup has to compare the name in the record with the key, and this test forces such
// a collision.
void tst_VServiceFactory::foreignKeyIsRejected()
{
    // A key that falls into the slot of "alpha" gets alpha's offset from the dictionary.
    const QList<qint32> positions = m_writer->namePositions;
    const quint32 size = m_writer->nameTableSize;
    // The size is used as a modulus below, so an empty table would mean a division by zero.
    QVERIFY(size > 0);
    const quint32 slot = VCadraDict::keyHash(QStringLiteral("alpha"), positions) % size;
    QString foreign;
    // Tries "x0", "x1" and so on until one hashes to alpha's slot. The upper bound keeps the test
    // from looping forever, and the check after the loop reports a search without result.
    for (int i = 0; i < 100000 && foreign.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("x%1").arg(i);
        if (VCadraDict::keyHash(candidate, positions) % size == slot)
            foreign = candidate;
    }
    QVERIFY(!foreign.isEmpty());
    // Shows that the slot does lead to alpha for the right key, so the rejection in the next line
    // is down to the name and not to an empty slot.
    QVERIFY(VService::serviceByDesktopName(QStringLiteral("alpha")));
    QVERIFY(!VService::serviceByDesktopName(foreign));
}

void tst_VServiceFactory::storageId_data()
{
    QTest::addColumn<QString>("storageId");
    QTest::addColumn<QString>("expected");

    const QString apps = VTest::dataHome() + QLatin1String("/applications/");
    QTest::newRow("a menu id finds the service by menu id") << QStringLiteral("vendor-gamma.desktop") << QStringLiteral("Gamma");
    QTest::newRow("a relative entry path finds the service by path") << QStringLiteral("delta.desktop") << QStringLiteral("Delta");
    QTest::newRow("an absolute entry path finds the service by path") << apps + QLatin1String("alpha.desktop") << QStringLiteral("Alpha");
    // Neither a menu id nor an entry path matches this text, so the directory and the suffix are
    // dropped and "alpha" is looked up as a desktop name.
    QTest::newRow("another directory falls back to the desktop name") << QStringLiteral("kde4/alpha.desktop") << QStringLiteral("Alpha");
    // The path is absolute but there is no such file to parse, so the search goes on to the
    // desktop name "beta".
    QTest::newRow("a missing absolute file falls back to the desktop name")
        << QStringLiteral("/nowhere/applications/beta.desktop") << QStringLiteral("Beta");
    QTest::newRow("a link suffix is dropped too") << QStringLiteral("alpha.vynlnk") << QStringLiteral("Alpha");
    QTest::newRow("an unknown id finds nothing") << QStringLiteral("omega.desktop") << QString();
}

void tst_VServiceFactory::storageId()
{
    QFETCH(QString, storageId);
    QFETCH(QString, expected);
    const VService::Ptr found = VService::serviceByStorageId(storageId);
    QCOMPARE(found ? found->name() : QString(), expected);
    // Whatever route was taken, the service must come from the database and not from a parsed
    // file.
    if (found)
        QVERIFY(found->offset() > 0);
}

void tst_VServiceFactory::existingFileOutsideTheDatabaseIsParsed()
{
    // Written after the database was built and outside the applications directory, so no record
    // exists for it.
    const QString path = VTest::writeFile(VTest::dataHome(), QStringLiteral("elsewhere/omega.desktop"),
                                          "[Desktop Entry]\nName=Omega\nExec=omega\n");
    const VService::Ptr found = VService::serviceByStorageId(path);
    QVERIFY(found);
    QCOMPARE(found->name(), QStringLiteral("Omega"));
    QCOMPARE(found->entryPath(), path);
    // Zero is the mark of a service that was parsed from its file and has no database record.
    QCOMPARE(found->offset(), 0);
    // Parsing a file on demand must not make its service known to the database lookups.
    QVERIFY(!VService::serviceByDesktopName(QStringLiteral("omega")));
}

// Compares field by field the objects kept by initTestCase() with those read from the database. A
// field that is saved and loaded in a different order would disturb the ones after it.
void tst_VServiceFactory::recordsReadBackEqual()
{
    for (const VService::Ptr &written : qAsConst(m_written)) {
        // Uses each service's own storage id, so the loop also shows that a service can be found
        // again by the id it reports.
        const VService::Ptr read = VService::serviceByStorageId(written->storageId());
        QVERIFY2(read, qPrintable(written->storageId()));
        // Checked before the fields: with equal offsets the object is known to come from the
        // database, so the comparisons below do test the stored form.
        QCOMPARE(read->offset(), written->offset());
        QCOMPARE(read->entryPath(), written->entryPath());
        QCOMPARE(read->type(), written->type());
        QCOMPARE(read->exec(), written->exec());
        QCOMPARE(read->menuId(), written->menuId());
        QCOMPARE(read->library(), written->library());
        QCOMPARE(read->categories(), written->categories());
        QCOMPARE(read->keywords(), written->keywords());
        QCOMPARE(read->initialPreference(), written->initialPreference());
        QCOMPARE(read->allowAsDefault(), written->allowAsDefault());
        QCOMPARE(read->serviceTypes(), written->serviceTypes());
        QCOMPARE(read->propertyNames(), written->propertyNames());
    }
}

void tst_VServiceFactory::allServices()
{
    const VService::List all = VService::allServices();
    QStringList names = namesOf(all);
    // Sorted because the order in which allServices() walks the database is not what is being
    // tested.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Delta"), QStringLiteral("Gamma"),
                                 QStringLiteral("Zeta")}));
}

void tst_VServiceFactory::offersComeBackInStoredOrder()
{
    VMimeTypeFactory *mime = mimeTypeFactory();
    const int entry = mime->entryOffset(QStringLiteral("text/plain"));
    const int run = mime->serviceOffersOffset(QStringLiteral("text/plain"));
    QVERIFY(entry > 0);
    // Offer list positions start at 0, and text/plain has the first run. So 0 is a valid position,
    // and the mark for "no offers" is -1, as typeWithoutRecordsHasNoOffers() shows.
    QCOMPARE(run, 0);
    // The walk needs both numbers: the run says where to start, and the entry offset says which
    // records belong to the type.
    const VServiceOffer::List offers = serviceFactory()->offers(entry, run);
    QCOMPARE(offers.size(), 2);
    QCOMPARE(offers.at(0).service()->name(), QStringLiteral("Alpha"));
    QCOMPARE(offers.at(0).preference(), 5);
    QVERIFY(offers.at(0).allowAsDefault());
    QCOMPARE(offers.at(1).service()->name(), QStringLiteral("Beta"));
    QCOMPARE(offers.at(1).preference(), 10);
    // Not stored in the list: taken from the service.
    QVERIFY(!offers.at(1).allowAsDefault());

    const int csrc = mime->entryOffset(QStringLiteral("text/x-csrc"));
    const VServiceOffer::List inherited = serviceFactory()->offers(csrc, mime->serviceOffersOffset(QStringLiteral("text/x-csrc")));
    QCOMPARE(inherited.size(), 2);
    QCOMPARE(inherited.at(0).mimeTypeInheritanceLevel(), 1);
    QCOMPARE(inherited.at(1).mimeTypeInheritanceLevel(), 1);
    // serviceOffers() returns the bare services but must keep the same order as offers().
    QCOMPARE(namesOf(serviceFactory()->serviceOffers(csrc, mime->serviceOffersOffset(QStringLiteral("text/x-csrc")))),
             (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

void tst_VServiceFactory::serviceOffersOfAServiceType()
{
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    QVERIFY(application);
    // Makes sure that the type found by name is the record to which the offers were attached.
    QCOMPARE(application->offset(), m_applicationTypeOffset);
    // Beta, alpha, gamma is the order in which the offers were added, which is neither
    // alphabetical nor the order in which the services were added.
    QCOMPARE(namesOf(serviceFactory()->serviceOffers(application)),
             (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    const VServiceType::Ptr plugin = VServiceType::serviceType(QStringLiteral("Test/Plugin"));
    QVERIFY(plugin);
    QCOMPARE(namesOf(serviceFactory()->serviceOffers(plugin)), QStringList{QStringLiteral("Delta")});
}

// The factory's stream is shared with other reading code, so hasOffer() has to put the position
// back whether it finds the offer or not. Otherwise a caller in the middle of a record would go on
// reading at the wrong place.
void tst_VServiceFactory::hasOfferKeepsTheStreamPosition()
{
    VServiceFactory *factory = serviceFactory();
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    const VService::Ptr gamma = VService::serviceByDesktopName(QStringLiteral("gamma"));
    const VService::Ptr delta = VService::serviceByDesktopName(QStringLiteral("delta"));
    QVERIFY(application && gamma && delta);

    QIODevice *device = factory->stream()->device();
    // An arbitrary position. It only has to be recognisable afterwards.
    device->seek(123);
    QVERIFY(factory->hasOffer(application, gamma));
    QCOMPARE(device->pos(), qint64(123));
    QVERIFY(!factory->hasOffer(application, delta));
    QCOMPARE(device->pos(), qint64(123));
    // The overload that takes plain offsets must give the same answer as the one that takes
    // objects.
    QVERIFY(factory->hasOffer(application->offset(), application->serviceOffersOffset(), gamma->offset()));
    // A null type is answered with false and not dereferenced.
    QVERIFY(!factory->hasOffer(VServiceType::Ptr(), gamma));
}

void tst_VServiceFactory::offeredAmong()
{
    VServiceFactory *factory = serviceFactory();
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    const int alpha = VService::serviceByDesktopName(QStringLiteral("alpha"))->offset();
    const int gamma = VService::serviceByDesktopName(QStringLiteral("gamma"))->offset();
    const int delta = VService::serviceByDesktopName(QStringLiteral("delta"))->offset();
    QIODevice *device = factory->stream()->device();
    device->seek(123);
    // Flags in the order asked, whatever the list's order; the same service asked twice, and an
    // offset of no service, are answered too.
    QCOMPARE(factory->offeredAmong(application->offset(), application->serviceOffersOffset(), {gamma, delta, alpha, 0, gamma}),
             (QVector<bool>{true, false, true, false, true}));
    QCOMPARE(device->pos(), qint64(123));
    QVERIFY(factory->offeredAmong(application->offset(), application->serviceOffersOffset(), {}).isEmpty());
    // The last record of a run longer than a block of the walk.
    VMimeTypeFactory *mime = mimeTypeFactory();
    const int png = mime->entryOffset(QStringLiteral("image/png"));
    const int run = mime->serviceOffersOffset(QStringLiteral("image/png"));
    QCOMPARE(factory->offeredAmong(png, run, {delta, gamma}), (QVector<bool>{false, true}));
    // A damaged list answers nothing, once.
    const int html = mime->entryOffset(QStringLiteral("text/html"));
    device->seek(123);
    VTest::CorruptionCounter counter;
    QCOMPARE(factory->offeredAmong(html, 0, {alpha, gamma}), (QVector<bool>{false, false}));
    QCOMPARE(counter.count(), 1);
    QCOMPARE(device->pos(), qint64(123));
}

void tst_VServiceFactory::typeWithoutRecordsHasNoOffers()
{
    VServiceFactory *factory = serviceFactory();
    VMimeTypeFactory *mime = mimeTypeFactory();
    const int html = mime->entryOffset(QStringLiteral("text/html"));
    QVERIFY(html > 0);
    QCOMPARE(mime->serviceOffersOffset(QStringLiteral("text/html")), -1);
    QVERIFY(factory->offers(html, -1).isEmpty());
    QVERIFY(factory->serviceOffers(html, -1).isEmpty());
    // A type is only given a position for a run of its own: one that holds another type's run is damage.
    VTest::CorruptionCounter counter;
    QVERIFY(factory->offers(html, 0).isEmpty());
    QCOMPARE(counter.count(), 1);
    const VService::Ptr alpha = VService::serviceByDesktopName(QStringLiteral("alpha"));
    QIODevice *device = factory->stream()->device();
    device->seek(77);
    VTest::CorruptionCounter again;
    QVERIFY(!factory->hasOffer(html, 0, alpha->offset()));
    QCOMPARE(again.count(), 1);
    QCOMPARE(device->pos(), qint64(77));
}

void tst_VServiceFactory::longRunIsReadToItsEnd()
{
    VServiceFactory *factory = serviceFactory();
    VMimeTypeFactory *mime = mimeTypeFactory();
    const int png = mime->entryOffset(QStringLiteral("image/png"));
    const int run = mime->serviceOffersOffset(QStringLiteral("image/png"));
    QVERIFY(png > 0 && run > 0);
    const VServiceOffer::List offers = factory->offers(png, run);
    QCOMPARE(offers.size(), LongRun + 1);
    for (int i = 0; i < LongRun; ++i)
        QCOMPARE(offers.at(i).preference(), i);
    QCOMPARE(offers.last().service()->name(), QStringLiteral("Gamma"));
    const VService::Ptr gamma = VService::serviceByDesktopName(QStringLiteral("gamma"));
    const VService::Ptr delta = VService::serviceByDesktopName(QStringLiteral("delta"));
    QVERIFY(factory->hasOffer(png, run, gamma->offset()));
    QVERIFY(!factory->hasOffer(png, run, delta->offset()));
}

void tst_VServiceFactory::otherKindOfEntryIsRejected()
{
    VTest::CorruptionCounter counter;
    QVERIFY(!serviceFactory()->createEntry(m_applicationTypeOffset));
    QCOMPARE(counter.count(), 1);
    // The stream stays usable for the next lookup.
    QVERIFY(VService::serviceByDesktopName(QStringLiteral("alpha")));
    // The query side parses no files.
    QVERIFY(!serviceFactory()->createEntry(m_apps + QLatin1String("alpha.desktop")));
}

void tst_VServiceFactory::resourceDirs()
{
    const QStringList dirs = VServiceFactory::resourceDirs();
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Each data directory contributes two entries. The list holds the vservices5 directories of
    // all of them first and the applications directories after that. With three data directories
    // there are six entries, and the first applications one is at index 3.
    QCOMPARE(dirs.size(), 2 * data.size());
    QCOMPARE(dirs.first(), data.first() + QLatin1String("/vservices5"));
    QCOMPARE(dirs.at(data.size()), data.first() + QLatin1String("/applications"));
}

void tst_VServiceFactory::damagedRecordIsCorrupt()
{
    // Raise the count of alpha's keyword list far beyond what the file holds.
    QFile file(m_databasePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    QByteArray marker;
    for (const QChar c : QStringLiteral("alphakeyword"))
        marker.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    const int at = bytes.indexOf(marker);
    QVERIFY(at > 8);
    const int countAt = at - 8; // list count, then the string's byte count
    QCOMPARE(bytes.mid(countAt, 4), QByteArray("\x00\x00\x00\x01", 4));
    bytes[countAt] = char(0x7F);
    VTest::writeFile(QFileInfo(m_databasePath).absolutePath(), QFileInfo(m_databasePath).fileName(), bytes);
    VCadra::clearCaches();

    // Reporting corruption rebuilds the database, which is not what this test is about.
    const QString appName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
    {
        VTest::CorruptionCounter counter;
        QVERIFY(!VService::serviceByDesktopName(QStringLiteral("alpha")));
        QCOMPARE(counter.count(), 1);
    }
    // Other records, read through the same stream, are intact.
    QVERIFY(VService::serviceByDesktopName(QStringLiteral("beta")));
    {
        VTest::CorruptionCounter counter;
        QCOMPARE(namesOf(serviceFactory()->serviceOffers(mimeTypeFactory()->entryOffset(QStringLiteral("text/plain")), 0)),
                 QStringList{QStringLiteral("Beta")});
        QCOMPARE(counter.count(), 1);
    }
    // An offer list position beyond the end of the file.
    VTest::CorruptionCounter counter;
    const int size = int(QFileInfo(m_databasePath).size());
    QVERIFY(serviceFactory()->offers(mimeTypeFactory()->entryOffset(QStringLiteral("text/plain")), size).isEmpty());
    QCOMPARE(counter.count(), 1);
    QCoreApplication::setApplicationName(appName);
}

QTEST_GUILESS_MAIN(tst_VServiceFactory)
#include "tst_vservicefactory.moc"
