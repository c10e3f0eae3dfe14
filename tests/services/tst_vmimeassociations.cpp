// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME association files: which files apply, in which order, and the offers they add and remove.
#include "vtestenvironment.h"

#include "vmimeassociations_p.h"
#include "vofferstable_p.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"
#include "vtestbuilddb.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

namespace
{
// The lookups a build-side service factory offers once its tables are filled: here the
// tables hold services parsed from the test's own desktop files.
class FixtureServiceFactory : public VServiceFactory
{
public:
    explicit FixtureServiceFactory(VCadra *db)
        : VServiceFactory(db)
    {
    }

    // Writes a desktop file, parses it and files the one record under three keys, so whichever
    // lookup the reader tries hands back the same object. Ids must differ between calls: a
    // repeated id would overwrite the file and replace the hash entries.
    VService::Ptr addService(const QString &id)
    {
        const QString path = VTest::writeFile(VTest::dataHome(), QLatin1String("applications/") + id,
                                              "[Desktop Entry]\nType=Application\nName=" + id.toUtf8()
                                                  + "\nExec=true %f\nMimeType=text/plain;\n");
        VService::Ptr service(new VService(path));
        service->setMenuId(id);
        m_byMenuId.insert(id, service);
        m_byName.insert(service->desktopEntryName(), service);
        m_byPath.insert(service->entryPath(), service);
        return service;
    }

    VService::Ptr findServiceByDesktopName(const QString &name) override
    {
        // QHash::value gives a null pointer for a name that was not added, here and in the two
        // lookups below. The tests with nosuch.desktop rely on this to stand for an unknown
        // service.
        return m_byName.value(name);
    }
    VService::Ptr findServiceByDesktopPath(const QString &path) override
    {
        return m_byPath.value(path);
    }
    VService::Ptr findServiceByMenuId(const QString &menuId) override
    {
        return m_byMenuId.value(menuId);
    }

private:
    QHash<QString, VService::Ptr> m_byName;
    QHash<QString, VService::Ptr> m_byPath;
    QHash<QString, VService::Ptr> m_byMenuId;
};

// "storage id=preference" for each offer, in table order; with the level when it is not 0.
QStringList describe(const QList<VServiceOffer> &offers)
{
    // Table order is kept, so a comparison with the result also checks positions. Preference 5 at
    // level 1 becomes b.desktop=5@1, while level 0 gives plain b.desktop=9.
    QStringList result;
    for (const VServiceOffer &offer : offers) {
        QString text = offer.service()->storageId() + QLatin1Char('=') + QString::number(offer.preference());
        if (offer.mimeTypeInheritanceLevel() != 0)
            text += QLatin1Char('@') + QString::number(offer.mimeTypeInheritanceLevel());
        result.append(text);
    }
    return result;
}

// Every place an association file can be in this test's tree.
QStringList associationDirs()
{
    return {VTest::configHome(), VTest::configDir(), VTest::dataHome() + QLatin1String("/applications"),
            VTest::dataDir() + QLatin1String("/applications")};
}
} // namespace

// Checks which association files MimeAssociationsReader picks and what it does to the OfferTable
// it is given. The services and their factory are made once in initTestCase() and shared by the
// tests. Files, environment variables and logging rules belong to a single test or data row, and
// cleanup() puts them back afterwards.
class tst_VMimeAssociations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void associationFiles_data();
    void associationFiles();
    void addedOffers_data();
    void addedOffers();
    void removedAssociations();
    void aliasKeysInRemovedGroupsStayAsWritten();
    void groupsReadInOrder();
    void unknownNamesAreTraced();
    void offerTable();

private:
    // Runs the reader over the current files into a fresh table.
    OfferTable readAll();

    std::unique_ptr<VTest::BuildingCadra> m_builder;
    FixtureServiceFactory *m_factory = nullptr;
    // The same pointers the factory holds, by id, so a test can add an offer for the very record
    // the reader will look up.
    QHash<QString, VService::Ptr> m_services;
};

void tst_VMimeAssociations::initTestCase()
{
    // The builder comes first because the factory's constructor takes it.
    m_builder.reset(new VTest::BuildingCadra);
    m_factory = new FixtureServiceFactory(m_builder.get());
    for (const char *id : {"a.desktop", "b.desktop", "c.desktop", "vendor-d.desktop"})
        m_services.insert(QLatin1String(id), m_factory->addService(QLatin1String(id)));
}

// QtTest calls this after each test function and each data row, also when a failed check left the
// function early. Restoring the state here and not in the tests is what keeps one row's files and
// variables out of the next.
void tst_VMimeAssociations::cleanup()
{
    for (const QString &dir : associationDirs()) {
        // The wildcard matches mimeapps.list as well as desktop-specific names such as
        // a-mimeapps.list.
        const QStringList files = QDir(dir).entryList({QStringLiteral("*mimeapps.list")}, QDir::Files);
        for (const QString &file : files)
            QFile::remove(dir + QLatin1Char('/') + file);
    }
    // associationFiles() changes or unsets these two. TEST makes test-mimeapps.list the
    // desktop-specific file that addedOffers() depends on.
    qputenv("XDG_CURRENT_DESKTOP", "TEST");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(VTest::configDir()));
    // Takes back the debug rule that unknownNamesAreTraced() sets.
    QLoggingCategory::setFilterRules(QString());
}

// The reader writes into the table it was constructed with, so the table can be returned once
// reading is done. Tests that need offers in place beforehand build their own table and reader.
OfferTable tst_VMimeAssociations::readAll()
{
    OfferTable table;
    MimeAssociationsReader reader(table, m_factory);
    reader.readAll();
    return table;
}

// The expected lists run from the highest priority to the lowest. Reading goes the other way, as
// the preferences in addedOffers_data() show.
void tst_VMimeAssociations::associationFiles_data()
{
    QTest::addColumn<QByteArray>("desktops");
    QTest::addColumn<QByteArray>("configDirs"); // empty: the test tree's one system directory
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    const QString home = VTest::configHome() + QLatin1Char('/');
    const QString sys = VTest::configDir() + QLatin1Char('/');
    const QString apps = VTest::dataHome() + QLatin1String("/applications/");
    const QString sysApps = VTest::dataDir() + QLatin1String("/applications/");

    // With A:B the home directory gives a-, b-, then mimeapps.list, although the files are written
    // in the opposite order. c-mimeapps.list is left out because C is not a current desktop. The
    // user's directory comes before the system's, for configuration and applications alike.
    QTest::newRow("desktop files come first in each directory, configuration before applications")
        << QByteArray("A:B") << QByteArray()
        << QStringList{home + "mimeapps.list", home + "b-mimeapps.list", home + "a-mimeapps.list",
                       sys + "mimeapps.list", sys + "c-mimeapps.list", apps + "mimeapps.list",
                       sysApps + "b-mimeapps.list"}
        << QStringList{home + "a-mimeapps.list", home + "b-mimeapps.list", home + "mimeapps.list",
                       sys + "mimeapps.list", apps + "mimeapps.list", sysApps + "b-mimeapps.list"};
    QTest::newRow("desktop names are lower-cased and empty parts dropped")
        << QByteArray(":VTest::") << QByteArray() << QStringList{home + "vtest-mimeapps.list", home + "mimeapps.list"}
        << QStringList{home + "vtest-mimeapps.list", home + "mimeapps.list"};
    // test-mimeapps.list exists here but is left out, since no desktop of that name is current.
    QTest::newRow("without a current desktop only mimeapps.list counts")
        << QByteArray() << QByteArray() << QStringList{home + "test-mimeapps.list", sys + "mimeapps.list"}
        << QStringList{sys + "mimeapps.list"};
    QTest::newRow("a directory listed twice is read once")
        << QByteArray("TEST") << QFile::encodeName(VTest::configDir() + ":" + VTest::configDir())
        << QStringList{sys + "mimeapps.list"} << QStringList{sys + "mimeapps.list"};
    // Paths are returned for files that exist, not for candidates, so an empty tree gives an empty
    // list.
    QTest::newRow("no files at all") << QByteArray("TEST") << QByteArray() << QStringList() << QStringList();
}

void tst_VMimeAssociations::associationFiles()
{
    QFETCH(QByteArray, desktops);
    QFETCH(QByteArray, configDirs);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    // An absent variable is not the same as one set to an empty value, so an empty column unsets
    // it.
    if (desktops.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktops);
    if (!configDirs.isEmpty())
        qputenv("XDG_CONFIG_DIRS", configDirs);
    // writeFile() takes directory and name apart, hence the split at the last slash. The content
    // plays no part, since the test compares paths.
    for (const QString &file : files)
        VTest::writeFile(file.left(file.lastIndexOf(QLatin1Char('/'))), file.mid(file.lastIndexOf(QLatin1Char('/')) + 1),
                         "[Default Applications]\n");

    QCOMPARE(MimeAssociationsReader::associationFiles(), expected);
}

// The lowest-priority file has base 1000 and each file above it 50 more. An added id gets the base
// minus the number of known ids before it in the list, and a default gets the base plus 25. With a
// user file and a desktop-specific one, the latter's base is 1050 and its default gets 1075.
void tst_VMimeAssociations::addedOffers_data()
{
    QTest::addColumn<QString>("userList");
    QTest::addColumn<QString>("systemList");
    QTest::addColumn<QString>("desktopList"); // the user's test-mimeapps.list
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a user list A;B;C descends from 1000")
        << "[Added Associations]\ntext/plain=a.desktop;b.desktop;c.desktop;\n" << "" << "" << "text/plain"
        << QStringList{"a.desktop=1000", "b.desktop=999", "c.desktop=998"};
    QTest::newRow("an unknown id uses up no preference step")
        << "[Added Associations]\ntext/plain=a.desktop;nosuch.desktop;b.desktop\n" << "" << "" << "text/plain"
        << QStringList{"a.desktop=1000", "b.desktop=999"};
    // elsewhere/b.desktop is no menu id, but its last part names b. vendor/d.desktop finds nothing
    // although vendor-d.desktop exists, so the slash is not turned into a hyphen.
    QTest::newRow("an id is also found by its desktop entry name")
        << "[Added Associations]\ntext/plain=elsewhere/b.desktop;vendor/d.desktop\n" << "" << "" << "text/plain"
        << QStringList{"b.desktop=1000"};
    // The system file gives a 1000 and b 999. The user file has base 1050 and offers b again at
    // the same level, which raises the entry to 1050. It stays in second place, because the table
    // keeps the order of first addition and does not sort.
    QTest::newRow("the system file is read first and the user file wins")
        << "[Added Associations]\ntext/plain=b.desktop\n"
        << "[Added Associations]\ntext/plain=a.desktop;b.desktop\n" << "" << "text/plain"
        << QStringList{"a.desktop=1000", "b.desktop=1050"};
    QTest::newRow("a default application gets 25 more than the file's base")
        << "[Added Associations]\ntext/plain=a.desktop\n[Default Applications]\ntext/plain=b.desktop\n" << "" << ""
        << "text/plain" << QStringList{"a.desktop=1000", "b.desktop=1025"};
    // a first gets 1000 from the list, then 1025 from the default line, and the higher number
    // stays.
    QTest::newRow("a service both added and default keeps the default's preference")
        << "[Added Associations]\ntext/plain=a.desktop;b.desktop\n[Default Applications]\ntext/plain=a.desktop\n"
        << "" << "" << "text/plain" << QStringList{"a.desktop=1025", "b.desktop=999"};
    // Read after mimeapps.list, the desktop file has base 1050, so its default b gets 1075. If its
    // other groups counted, c would appear and a would be gone.
    QTest::newRow("a desktop-specific file contributes only its defaults")
        << "[Added Associations]\ntext/plain=a.desktop\n" << ""
        << "[Added Associations]\ntext/plain=c.desktop\n[Removed Associations]\ntext/plain=a.desktop\n"
           "[Default Applications]\ntext/plain=b.desktop\n"
        << "text/plain" << QStringList{"a.desktop=1000", "b.desktop=1075"};
    QTest::newRow("the service groups of this library add like the standard ones")
        << "[Added VYN Service Associations]\ntext/plain=c.desktop;a.desktop\n" << "" << "" << "text/plain"
        << QStringList{"c.desktop=1000", "a.desktop=999"};
    // text/x-c is an alias of text/x-csrc. This row finds the offer under the canonical name, and
    // the next makes sure there is no second copy under the alias.
    QTest::newRow("an alias key is filed under the canonical name")
        << "[Added Associations]\ntext/x-c=a.desktop\n" << "" << "" << "text/x-csrc" << QStringList{"a.desktop=1000"};
    QTest::newRow("nothing is filed under the alias itself")
        << "[Added Associations]\ntext/x-c=a.desktop\n" << "" << "" << "text/x-c" << QStringList{};
    // A scheme handler has to bypass the check for known MIME types that drops the type in the
    // next row.
    QTest::newRow("a scheme handler is kept as written")
        << "[Added Associations]\nx-scheme-handler/vtest=b.desktop\n" << "" << "" << "x-scheme-handler/vtest"
        << QStringList{"b.desktop=1000"};
    QTest::newRow("an unknown MIME type gets nothing")
        << "[Added Associations]\napplication/x-vtest-unknown=a.desktop\n" << "" << ""
        << "application/x-vtest-unknown" << QStringList{};
}

void tst_VMimeAssociations::addedOffers()
{
    QFETCH(QString, userList);
    QFETCH(QString, systemList);
    QFETCH(QString, desktopList);
    QFETCH(QString, type);
    QFETCH(QStringList, expected);

    // An empty column means no file at all, not an empty file.
    if (!userList.isEmpty())
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), userList.toUtf8());
    if (!systemList.isEmpty())
        VTest::writeFile(VTest::configDir(), QStringLiteral("mimeapps.list"), systemList.toUtf8());
    if (!desktopList.isEmpty())
        VTest::writeFile(VTest::configHome(), QStringLiteral("test-mimeapps.list"), desktopList.toUtf8());

    const OfferTable table = readAll();
    QCOMPARE(describe(table.offersOf(type)), expected);
    // An offer made by an association file takes this flag from its service, even when the file
    // names the service as a default application.
    for (const VServiceOffer &offer : table.offersOf(type))
        QCOMPARE(offer.allowAsDefault(), offer.service()->allowAsDefault());
}

void tst_VMimeAssociations::removedAssociations()
{
    // Offers from the desktop entries come first; the user's file then removes one of them.
    VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                     "[Removed Associations]\ntext/plain=a.desktop;nosuch.desktop\n"
                     "[Removed VYN Service Associations]\ntext/html=c.desktop\n");
    OfferTable table;
    const VService::Ptr a = m_services.value(QStringLiteral("a.desktop"));
    const VService::Ptr b = m_services.value(QStringLiteral("b.desktop"));
    const VService::Ptr c = m_services.value(QStringLiteral("c.desktop"));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 5, 0, true));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(b, 3, 0, true));
    table.addOffer(QStringLiteral("text/html"), VServiceOffer(c, 3, 0, true));
    MimeAssociationsReader reader(table, m_factory);
    reader.readAll();

    // b keeps its 3: removing a does not renumber what remains, and the unknown nosuch.desktop has
    // no effect.
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/plain"))), QStringList{"b.desktop=3"});
    QVERIFY(table.isRemoved(QStringLiteral("text/plain"), a));
    QVERIFY(!table.isRemoved(QStringLiteral("text/plain"), b));
    QVERIFY(table.offersOf(QStringLiteral("text/html")).isEmpty());
    QVERIFY(table.isRemoved(QStringLiteral("text/html"), c));
    // A removal is about that type only.
    QVERIFY(!table.isRemoved(QStringLiteral("text/x-csrc"), a));

    // The offers behind a removed one moved up: a second offer of b raises b's own, and the
    // removed service may be offered again.
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(b, 9, 0, true));
    // With no entry left for a, this creates one at the end with 2, and the next call raises it to
    // 4. The 5 it had before the removal plays no part any more.
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 2, 0, true));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 4, 0, true));
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/plain"))), (QStringList{"b.desktop=9", "a.desktop=4"}));
}

// Keys in the added groups are filed under the canonical name, but a key in a removed group is not
// resolved. Removing a from text/x-c therefore leaves its offer for text/x-csrc at 5.
void tst_VMimeAssociations::aliasKeysInRemovedGroupsStayAsWritten()
{
    VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                     "[Removed Associations]\ntext/x-c=a.desktop\n");
    OfferTable table;
    const VService::Ptr a = m_services.value(QStringLiteral("a.desktop"));
    table.addOffer(QStringLiteral("text/x-csrc"), VServiceOffer(a, 5, 0, true));
    MimeAssociationsReader reader(table, m_factory);
    reader.readAll();

    QVERIFY(table.isRemoved(QStringLiteral("text/x-c"), a));
    QVERIFY(!table.isRemoved(QStringLiteral("text/x-csrc"), a));
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/x-csrc"))), QStringList{"a.desktop=5"});
}

// The groups stand in the file in the reverse of the reading order, so a reader that simply
// followed the file would end with c, a and b in the table.
void tst_VMimeAssociations::groupsReadInOrder()
{
    // Added, Removed, service Added, service Removed, then the defaults: a service the file
    // removes is back only through a later group of the same file.
    VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                     "[Default Applications]\ntext/plain=b.desktop\n"
                     "[Removed VYN Service Associations]\ntext/plain=c.desktop\n"
                     "[Added VYN Service Associations]\ntext/plain=c.desktop\n"
                     "[Removed Associations]\ntext/plain=a.desktop;b.desktop\n"
                     "[Added Associations]\ntext/plain=a.desktop;b.desktop\n");
    const OfferTable table = readAll();
    // a 1000 and b 999 are added and both removed, then c is added with 1000 and removed, and last
    // the default line brings b back with 1000 + 25.
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/plain"))), QStringList{"b.desktop=1025"});
}

void tst_VMimeAssociations::unknownNamesAreTraced()
{
    const QString path = VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                                          "[Added Associations]\napplication/x-vtest-unknown=a.desktop\n"
                                          "text/plain=nosuch.desktop\n");
    // The messages are debug output of this category, so it must be enabled before the reader
    // runs.
    QLoggingCategory::setFilterRules(QStringLiteral("vf.service.cadra.debug=true"));
    // ignoreMessage() also acts as a check: the test fails if the announced text does not arrive.
    // The inner quotes are those QDebug puts around a QString.
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable("\"" + path
                                    + "\" specifies unknown MIME type \"application/x-vtest-unknown\" in \"Added Associations\""));
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable("\"" + path + "\" specifies unknown service \"nosuch.desktop\" in \"Added Associations\""));
    const OfferTable table = readAll();
    QVERIFY(table.offersOf(QStringLiteral("text/plain")).isEmpty());
}

void tst_VMimeAssociations::offerTable()
{
    const VService::Ptr a = m_services.value(QStringLiteral("a.desktop"));
    const VService::Ptr b = m_services.value(QStringLiteral("b.desktop"));
    OfferTable table;
    QVERIFY(table.offersOf(QStringLiteral("text/plain")).isEmpty());
    QVERIFY(!table.isRemoved(QStringLiteral("text/plain"), a));

    // One entry per service: an offer of a higher level changes nothing, one of the same level
    // merges into the higher preference, one of a lower level takes the place of the other.
    table.setRecordingSteps(true);
    // Step by step: a 10 and b 20 are added. a 30 at level 1 is ignored, since a already has level
    // 0. b 25 raises b's 20 at level 2. b 5 at level 1 then replaces it, because the level counts
    // before the preference. a 5 at level 0 is ignored, since 10 is higher.
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 10, 0, true));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(b, 20, 2, true));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 30, 1, true));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(b, 25, 2, true));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(b, 5, 1, true), OfferTable::Origin(OfferTable::Origin::Inherited, QStringLiteral("text/x")));
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 5, 0, true));
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/plain"))), (QStringList{"a.desktop=10", "b.desktop=5@1"}));
    // Each change is noted with its effect, for explaining the answer.
    const QVector<OfferTable::Step> steps = table.steps();
    QStringList effects;
    for (const OfferTable::Step &step : steps)
        effects << step.service->storageId() + QLatin1Char(' ') + QString::number(int(step.effect));
    // Both sides take their numbers from the enum, so the comparison does not depend on how it is
    // numbered.
    QCOMPARE(effects, (QStringList{"a.desktop " + QString::number(int(OfferTable::Effect::Added)),
                                   "b.desktop " + QString::number(int(OfferTable::Effect::Added)),
                                   "a.desktop " + QString::number(int(OfferTable::Effect::Ignored)),
                                   "b.desktop " + QString::number(int(OfferTable::Effect::Raised)),
                                   "b.desktop " + QString::number(int(OfferTable::Effect::Replaced)),
                                   "a.desktop " + QString::number(int(OfferTable::Effect::Ignored))}));
    // Index 4 is the fifth addOffer() call, the one that passes an origin.
    QCOMPARE(steps.at(4).origin.kind, OfferTable::Origin::Inherited);
    QCOMPARE(steps.at(4).origin.source, QStringLiteral("text/x"));
    table.setRecordingSteps(false);

    // Another record of the same file counts as the same service when removing.
    const VService::Ptr aAgain(new VService(a->entryPath()));
    // The copy gets its menu id by hand, as in addService(), so both records have the same storage
    // id. A table that compared pointers would not find a here.
    aAgain->setMenuId(a->storageId());
    table.removeOffer(QStringLiteral("text/plain"), aAgain);
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/plain"))), QStringList{"b.desktop=5@1"});
    QVERIFY(table.isRemoved(QStringLiteral("text/plain"), aAgain));
    QVERIFY(!table.isRemoved(QStringLiteral("text/plain"), b));

    // The removed record's twin may be offered again explicitly.
    table.addOffer(QStringLiteral("text/plain"), VServiceOffer(a, 1, 0, true));
    // a comes back as a new entry behind b with preference 1; nothing of its former 10 survives.
    QCOMPARE(describe(table.offersOf(QStringLiteral("text/plain"))), (QStringList{"b.desktop=5@1", "a.desktop=1"}));

    // Removing from a type without offers still remembers the removal.
    table.removeOffer(QStringLiteral("image/png"), b);
    // Removals are remembered apart from the offers, so one holds even for a type whose list is
    // empty.
    QVERIFY(table.isRemoved(QStringLiteral("image/png"), b));
    QVERIFY(table.offersOf(QStringLiteral("image/png")).isEmpty());
}

QTEST_GUILESS_MAIN(tst_VMimeAssociations)
#include "tst_vmimeassociations.moc"
