// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service types: parsing, the stored form, inheritance, the built-in Application type and the type factories.
#include "vtestenvironment.h"

#include "vbuildmimetypefactory_p.h"
#include "vbuildservicetypefactory_p.h"
#include "vcadradict.h"
#include "vcorruptioncounter.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"
#include "vmessagecapture.h"
#include "vservicetype.h"
#include "vservicetype_p.h"
#include "vservicetypefactory.h"
#include "vtestbuilddb.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace
{
// Each file here must parse, since buildFixtureDatabase verifies the entry it gets from every one.
// conflict.desktop stays out: its X-Only-Conflict would add a name to the property table that
// propertyTableInHeader compares in full.
const char *const fixtureOrder[] = {"application.desktop", "base.desktop", "derived.desktop", "deep.desktop",
                                    "orphan.desktop", "cycle-a.desktop", "cycle-b.desktop"};

// The built-in type's property definitions, in the order of its file.
const QList<QPair<QString, int>> &applicationDefinitions()
{
    // 23 entries, and the tests lean on the order as well as the content: builtInApplicationType
    // turns the list into the expected group order. A property added to the resource file has to
    // be added here at the same position.
    static const QList<QPair<QString, int>> defs = {
        {QStringLiteral("NoDisplay"), QMetaType::Bool},
        {QStringLiteral("DocPath"), QMetaType::QString},
        {QStringLiteral("X-DocPath"), QMetaType::QString},
        {QStringLiteral("X-VYN-SubstituteUID"), QMetaType::Bool},
        {QStringLiteral("X-VYN-Username"), QMetaType::QString},
        {QStringLiteral("StartupWMClass"), QMetaType::QString},
        {QStringLiteral("StartupNotify"), QMetaType::Bool},
        {QStringLiteral("X-VYN-WMClass"), QMetaType::QString},
        {QStringLiteral("X-VYN-StartupNotify"), QMetaType::Bool},
        {QStringLiteral("X-DBUS-ServiceName"), QMetaType::QString},
        {QStringLiteral("X-DBUS-StartupType"), QMetaType::QString},
        {QStringLiteral("X-VYN-ParentApp"), QMetaType::QString},
        {QStringLiteral("X-VYN-HasTempFileOption"), QMetaType::Bool},
        {QStringLiteral("X-VYN-Protocols"), QMetaType::QStringList},
        {QStringLiteral("X-GNOME-UsesNotifications"), QMetaType::Bool},
        {QStringLiteral("X-Flatpak"), QMetaType::QString},
        {QStringLiteral("X-Flatpak-RenamedFrom"), QMetaType::QStringList},
        {QStringLiteral("X-VYN-Wayland-Interfaces"), QMetaType::QStringList},
        {QStringLiteral("X-VYN-Wayland-VirtualKeyboard"), QMetaType::Bool},
        {QStringLiteral("X-VYN-DBUS-Restricted-Interfaces"), QMetaType::QStringList},
        {QStringLiteral("X-VYN-AliasFor"), QMetaType::QString},
        {QStringLiteral("X-VYN-Shortcuts"), QMetaType::QStringList},
        {QStringLiteral("X-SnapInstanceName"), QMetaType::QString},
    };
    return defs;
}
} // namespace

// initTestCase builds one database and leaves it open, and the read-only tests share it. Tests
// that need another file open their own, and cleanup goes back to the shared one, so a test may
// rely on the intact database but not on which test ran before it.
class tst_VServiceType : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void parsedAndStoredFieldsAgree_data();
    void parsedAndStoredFieldsAgree();
    void propertyGroups();
    void rejectedFiles_data();
    void rejectedFiles();
    void inherits_data();
    void inherits();
    void parentType();
    void unknownParentWarnsOnce();
    void builtInApplicationType();
    void builtInApplicationTranslations_data();
    void builtInApplicationTranslations();
    void builtInShadowsInstalledFile();
    void conflictingPropertyDefinitions();
    void propertyTableInHeader();
    void propertyTypeFor_data();
    void propertyTypeFor();
    void allServiceTypes();
    void lookupRejectsForeignKey();
    void propertyTableBound_data();
    void propertyTableBound();
    void damagedRecords_data();
    void damagedRecords();
    void reusedTypeLosesOldPosition();
    void missingSectionAnswersEmpty();
    void closingTheDatabaseResetsProfiles();

private:
    // Parses one fixture through the build-side factory of a fresh builder.
    VServiceType::Ptr parse(const QString &file);
    // Builds the fixture database into path; typeOffsets receives each stored type's offset.
    void buildFixtureDatabase(const QString &path, int *mimeEntryOffset = nullptr);

    // Path of the intact database. cleanup compares VYNCADRA with it to tell whether a test has
    // left another file open.
    QString m_dbPath;
    // Types by name, as the last buildFixtureDatabase call parsed them. damagedRecords calls that
    // method again, so the objects and their offsets then belong to the damaged copy's build and
    // no longer to m_dbPath.
    QMap<QString, VServiceType::Ptr> m_parsed;
};

// The fixtures have to be in the data directory before the build, because the factories are given
// relative names such as "base.desktop" and search for the file themselves.
void tst_VServiceType::initTestCase()
{
    const QString fixtures = QFINDTESTDATA("data/servicetypes");
    QVERIFY(!fixtures.isEmpty());
    const QString target = VTest::dataHome() + QLatin1String("/vservicetypes5");
    QVERIFY(QDir().mkpath(target));
    const QStringList files = QDir(fixtures).entryList(QDir::Files);
    // QFile::copy refuses to overwrite, so the target directory must not hold files of the same
    // names from an earlier run.
    for (const QString &file : files)
        QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + file, target + QLatin1Char('/') + file));

    m_dbPath = VTest::cacheHome() + QLatin1String("/types.db");
    buildFixtureDatabase(m_dbPath);
    VTest::openDatabase(m_dbPath);
}

// Qt Test calls this after each test function and after each data row, so a row that opened its
// own database does not affect the next one. The comparison uses encoded bytes because qgetenv
// returns a QByteArray.
void tst_VServiceType::cleanup()
{
    // Tests that damage a copy reopen the intact database afterwards.
    if (qgetenv("VYNCADRA") != QFile::encodeName(m_dbPath))
        VTest::openDatabase(m_dbPath);
}

// Returns null for a file the factory rejects. The entry is not added to the factory, so it
// reaches neither the property table nor a database, and the returned pointer keeps it alive after
// the builder is gone.
VServiceType::Ptr tst_VServiceType::parse(const QString &file)
{
    VTest::BuildingCadra builder;
    VBuildServiceTypeFactory *factory = new VBuildServiceTypeFactory(&builder);
    return VServiceType::Ptr(factory->createEntry(file));
}

// Refills m_parsed with the entries of this build. When mimeEntryOffset is not null, it receives
// the position of the text/plain record in the written file.
void tst_VServiceType::buildFixtureDatabase(const QString &path, int *mimeEntryOffset)
{
    VTest::BuildingCadra builder;
    VBuildServiceTypeFactory *types = new VBuildServiceTypeFactory(&builder);
    VBuildMimeTypeFactory *mimeTypes = new VBuildMimeTypeFactory(&builder);
    m_parsed.clear();
    for (const char *file : fixtureOrder) {
        // m_parsed and the factory share one object instead of two copies. That is why the offers
        // offset set through m_parsed further down still reaches the stored record, and why
        // offset() can be read from m_parsed after the write.
        VServiceType::Ptr type(types->createEntry(QLatin1String(file)));
        QVERIFY2(type, file);
        m_parsed.insert(type->name(), type);
        types->addEntry(VCadraEntry::Ptr(type.data()));
    }
    // As the offer collection would: a position that must survive storage.
    m_parsed.value(QStringLiteral("VTest/Base"))->setServiceOffersOffset(16);
    // The MIME type gives the file a valid record of a different kind, which damagedRecords hands
    // to the service type factory.
    VCadraEntry::Ptr mimeEntry(mimeTypes->createEntry(QStringLiteral("text/plain.xml")));
    mimeTypes->addEntry(mimeEntry);
    // Positions are fixed by writing the file, so the offset may be read only after this step.
    QVERIFY(VTest::writeDatabase(&builder, path));
    if (mimeEntryOffset)
        *mimeEntryOffset = mimeEntry->offset();
}

// Each row is checked against the parsed and the stored type alike. An empty comment or parent in
// a row means that the accessor must return an empty string.
void tst_VServiceType::parsedAndStoredFieldsAgree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("derived");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("path");

    QTest::newRow("a base type has no parent") << "VTest/Base" << "Plugins of the test suite" << false << ""
                                               << "base.desktop";
    QTest::newRow("a derived type names its parent") << "VTest/Derived" << "" << true << "VTest/Base"
                                                     << "derived.desktop";
    QTest::newRow("a type two levels down names the middle one")
        << "VTest/Deep" << "Two steps below the base" << true << "VTest/Derived" << "deep.desktop";
    // The parent is kept as plain text, so parentServiceType() returns the name although no such
    // type exists. Looking it up is a separate step, covered by unknownParentWarnsOnce.
    QTest::newRow("a type may name a parent that does not exist") << "VTest/Orphan" << "" << true << "VTest/Missing"
                                                                  << "orphan.desktop";
}

void tst_VServiceType::parsedAndStoredFieldsAgree()
{
    QFETCH(QString, name);
    QFETCH(QString, comment);
    QFETCH(bool, derived);
    QFETCH(QString, parent);
    QFETCH(QString, path);

    // One object comes from the build and the other is read back from the open database, so a
    // field lost or reordered in storage shows up as a difference between them.
    const VServiceType::Ptr parsed = m_parsed.value(name);
    const VServiceType::Ptr stored = VServiceType::serviceType(name);
    QVERIFY(parsed);
    QVERIFY(stored);
    QVERIFY(stored->offset() > 0);
    // Checking both against the row, and not just against each other, catches a field that parsing
    // already got wrong and storage then kept faithfully.
    for (const VServiceType::Ptr &type : {parsed, stored}) {
        QCOMPARE(type->name(), name);
        QCOMPARE(type->comment(), comment);
        QCOMPARE(type->isDerived(), derived);
        QCOMPARE(type->parentServiceType(), parent);
        // The name the build found the file by, which an incremental build reuses it under.
        QCOMPARE(type->entryPath(), path);
        QVERIFY(type->isType(TypeServiceType));
        QVERIFY(type->isType(TypeEntry));
        QVERIFY(!type->isType(TypeService));
        QCOMPARE(type->cadraType(), TypeServiceType);
        QCOMPARE(type->storageId(), name);
    }
    QCOMPARE(stored->entryPath(), parsed->entryPath());
    QCOMPARE(stored->propertyDefs(), parsed->propertyDefs());
    // The names are compared as lists, so their order must survive storage too.
    QCOMPARE(stored->propertyNames(), parsed->propertyNames());
    for (const QString &property : parsed->propertyNames())
        QCOMPARE(stored->property(property), parsed->property(property));
}

void tst_VServiceType::propertyGroups()
{
    const VServiceType::Ptr stored = VServiceType::serviceType(QStringLiteral("VTest/Base"));
    QVERIFY(stored);
    QCOMPARE(int(stored->propertyDef(QStringLiteral("X-Foo"))), int(QMetaType::QStringList));
    // X-Broken and X-Undeclared both give UnknownType, so this answer alone can't tell a
    // declaration with an unusable type from a missing one. The list of definition names below
    // does: it contains X-Broken but not X-Undeclared.
    QCOMPARE(int(stored->propertyDef(QStringLiteral("X-Broken"))), int(QMetaType::UnknownType));
    QCOMPARE(int(stored->propertyDef(QStringLiteral("X-Undeclared"))), int(QMetaType::UnknownType));
    QCOMPARE(stored->propertyDefNames(), (QStringList{"X-Broken", "X-Foo", "X-Same"}));

    const QVariant bar = stored->property(QStringLiteral("X-Bar"));
    // The type is checked apart from the value because QVariant equality can convert between
    // numbers: a 64-bit 5 would compare equal to the int 5.
    QCOMPARE(bar.userType(), int(QMetaType::Int));
    QCOMPARE(bar, QVariant(5));
    QCOMPARE(stored->property(QStringLiteral("X-Flag")), QVariant(true));
    QCOMPARE(stored->property(QStringLiteral("Name")), QVariant(QStringLiteral("VTest/Base")));
    QCOMPARE(stored->property(QStringLiteral("Comment")), QVariant(QStringLiteral("Plugins of the test suite")));
    QVERIFY(!stored->property(QStringLiteral("X-Undeclared")).isValid());
    // Groups other than Property:: and PropertyDef:: contribute nothing.
    QCOMPARE(stored->propertyNames(), (QStringList{"X-Bar", "X-Flag", "Name", "Comment"}));

    const VServiceType::Ptr derived = VServiceType::serviceType(QStringLiteral("VTest/Derived"));
    QVERIFY(derived);
    // Name and Comment are listed after the file's own properties, and Comment appears even though
    // this type's comment is empty. The parent is also available as the ordinary property
    // X-VYN-Derived.
    QCOMPARE(derived->propertyNames(), (QStringList{"X-VYN-Derived", "Name", "Comment"}));
    QCOMPARE(derived->property(QStringLiteral("X-VYN-Derived")), QVariant(QStringLiteral("VTest/Base")));
}

// The warnings are written out in full, absolute path included, because rejectedFiles compares the
// whole text.
void tst_VServiceType::rejectedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("warning"); // empty: no message at all

    QTest::newRow("a hidden type is skipped silently") << "hidden.desktop" << QString();
    QTest::newRow("a file of another type is refused")
        << "wrongtype.desktop"
        << "The service type config file \"" + VTest::dataHome()
            + "/vservicetypes5/wrongtype.desktop\" has Type=Service instead of Type=ServiceType";
    QTest::newRow("a file without a service type name is refused")
        << "noname.desktop"
        << "The service type config file \"" + VTest::dataHome()
            + "/vservicetypes5/noname.desktop\" does not contain a ServiceType=... entry";
    // The trailing slash leaves nothing after the last separator, so the file name is empty. This
    // path is refused without a message, like the hidden type.
    QTest::newRow("a path without a file name is refused") << "subdir/" << QString();
}

void tst_VServiceType::rejectedFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, warning);

    // The recorder has to exist before parse() runs, and it takes warnings only. Comparing the
    // whole list afterwards also fails on a second, unexpected warning.
    const VTest::MessageCapture recorder(VTest::MessageCapture::of({QtWarningMsg}));
    const VServiceType::Ptr type = parse(file);
    QVERIFY(!type);
    if (warning.isEmpty())
        QCOMPARE(recorder.messages(), QStringList());
    else
        QCOMPARE(recorder.messages(), QStringList{warning});
}

// The ancestry the rows walk is Deep, Derived, Base. Orphan names a parent that isn't stored, and
// the two cycle types lead back to each other.
void tst_VServiceType::inherits_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("ancestor");
    QTest::addColumn<bool>("expected");

    QTest::newRow("a type inherits its own name") << "VTest/Base" << "VTest/Base" << true;
    QTest::newRow("a derived type inherits its parent") << "VTest/Derived" << "VTest/Base" << true;
    QTest::newRow("inheritance goes through two levels") << "VTest/Deep" << "VTest/Base" << true;
    QTest::newRow("a parent does not inherit its child") << "VTest/Base" << "VTest/Derived" << false;
    QTest::newRow("an unknown parent ends the walk") << "VTest/Orphan" << "VTest/Base" << false;
    // The walk compares the names of types it could load, not the parent names written in them.
    // Orphan's parent can't be loaded, so "VTest/Missing" is not matched even though Orphan names
    // it.
    QTest::newRow("the unknown parent's own name is not reached") << "VTest/Orphan" << "VTest/Missing" << false;
    QTest::newRow("a cycle still reaches its members") << "VTest/CycleA" << "VTest/CycleB" << true;
    // This row also guards termination: without a stop for types already visited, the walk would
    // go from CycleA to CycleB and back without end.
    QTest::newRow("a cycle ends with false for a type outside it") << "VTest/CycleA" << "VTest/Base" << false;
}

void tst_VServiceType::inherits()
{
    QFETCH(QString, type);
    QFETCH(QString, ancestor);
    QFETCH(bool, expected);

    const VServiceType::Ptr stored = VServiceType::serviceType(type);
    QVERIFY(stored);
    QCOMPARE(stored->inherits(ancestor), expected);
}

// Follows the chain one step at a time, Deep to Derived to Base, and expects null at the end,
// where a type has no parent.
void tst_VServiceType::parentType()
{
    const VServiceType::Ptr deep = VServiceType::serviceType(QStringLiteral("VTest/Deep"));
    QVERIFY(deep);
    const VServiceType::Ptr middle = deep->parentType();
    QVERIFY(middle);
    QCOMPARE(middle->name(), QStringLiteral("VTest/Derived"));
    QCOMPARE(deep->parentType(), middle); // remembered, not looked up again
    const VServiceType::Ptr base = middle->parentType();
    QVERIFY(base);
    QCOMPARE(base->name(), QStringLiteral("VTest/Base"));
    QVERIFY(!base->parentType());
}

void tst_VServiceType::unknownParentWarnsOnce()
{
    const VServiceType::Ptr orphan = VServiceType::serviceType(QStringLiteral("VTest/Orphan"));
    QVERIFY(orphan);
    // Created after the lookup, so that only messages caused by parentType() are counted.
    const VTest::MessageCapture recorder(VTest::MessageCapture::of({QtWarningMsg}));
    QVERIFY(!orphan->parentType());
    QVERIFY(!orphan->parentType());
    // Two calls, one message: the second call also returns null but must not repeat the warning.
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages().constFirst(),
             "\"" + orphan->entryPath() + "\" specifies undefined MIME type/servicetype \"VTest/Missing\"");
}

// Checks the built-in type at three stages: the raw resource file, the entry parsed from it and
// the record read back from the database. A failure therefore shows at which stage a definition
// was lost.
void tst_VServiceType::builtInApplicationType()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(":/vservicetypes5/application.desktop")));

    VDesktopFile file(QStringLiteral(":/vservicetypes5/application.desktop"));
    const VConfigGroup main = file.desktopGroup();
    QCOMPARE(main.readEntry("Type", QString()), QStringLiteral("ServiceType"));
    QCOMPARE(main.readEntry("X-VYN-ServiceType", QString()), QStringLiteral("Application"));
    // Read untranslated, so that the result does not depend on the locale the test runs under.
    QCOMPARE(main.readEntryUntranslated("Name"), QStringLiteral("Application"));
    QVERIFY(!main.hasKey("X-VYN-Derived"));

    // One PropertyDef group per property, in the listed order, and no other groups.
    QStringList expectedGroups{QStringLiteral("Desktop Entry")};
    for (const auto &def : applicationDefinitions())
        expectedGroups.append(QLatin1String("PropertyDef::") + def.first);
    // Comparing the complete list finds a missing, an extra and a misplaced group alike.
    QCOMPARE(file.groupList(), expectedGroups);
    for (const auto &def : applicationDefinitions()) {
        const VConfigGroup group = file.group(QLatin1String("PropertyDef::") + def.first);
        // Type must be the sole key of the group; a stray second key fails here.
        QCOMPARE(group.keyList(), QStringList{QStringLiteral("Type")});
    }

    int translations = 0;
    const QMap<QString, QString> entries = file.entryMap(QStringLiteral("Desktop Entry"));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // Only keys with a locale count, such as "Name[de]". The plain "Name" does not start with
        // "Name[" and is left out.
        if (it.key().startsWith(QLatin1String("Name["))) {
            ++translations;
            QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable(it.key()));
        }
    }
    // An exact number, so that a translation dropped by accident is noticed. It has to be changed
    // along with the resource file when a language is added or removed.
    QCOMPARE(translations, 99);

    const VServiceType::Ptr parsed = parse(QStringLiteral("application.desktop"));
    QVERIFY(parsed);
    QCOMPARE(parsed->name(), QStringLiteral("Application"));
    QVERIFY(!parsed->isDerived());
    // With equal sizes and every listed definition present, there is no room for an additional
    // one.
    QCOMPARE(parsed->propertyDefs().size(), applicationDefinitions().size());
    for (const auto &def : applicationDefinitions())
        QCOMPARE(int(parsed->propertyDef(def.first)), def.second);

    const VServiceType::Ptr stored = VServiceType::serviceType(QStringLiteral("Application"));
    QVERIFY(stored);
    QCOMPARE(stored->propertyDefs(), parsed->propertyDefs());
}

void tst_VServiceType::builtInApplicationTranslations_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");

    QTest::newRow("German") << "de" << QStringLiteral("Anwendung");
    // The French name equals the untranslated one, but the row still proves that the key exists:
    // for a missing key, value() would return an empty string.
    QTest::newRow("French") << "fr" << QStringLiteral("Application");
    QTest::newRow("Japanese") << "ja" << QStringLiteral("アプリケーション");
    QTest::newRow("Brazilian Portuguese") << "pt_BR" << QStringLiteral("Aplicativo");
    QTest::newRow("Russian") << "ru" << QStringLiteral("Приложение");
    QTest::newRow("Simplified Chinese") << "zh_CN" << QStringLiteral("应用程序");
    QTest::newRow("Serbian in Latin script") << "sr@latin" << QStringLiteral("Program");
}

void tst_VServiceType::builtInApplicationTranslations()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);

    VDesktopFile file(QStringLiteral(":/vservicetypes5/application.desktop"));
    // Builds the raw key, for example "Name[pt_BR]", and looks it up directly. No locale has to be
    // set, and no fallback from one language to another can hide a missing entry.
    const QString key = QLatin1String("Name[") + locale + QLatin1Char(']');
    QCOMPARE(file.entryMap(QStringLiteral("Desktop Entry")).value(key), name);
}

void tst_VServiceType::builtInShadowsInstalledFile()
{
    // The installed file of the same relative name exists, but the resource wins.
    QVERIFY(QFile::exists(VTest::dataHome() + QLatin1String("/vservicetypes5/application.desktop")));
    const VServiceType::Ptr type = parse(QStringLiteral("application.desktop"));
    QVERIFY(type);
    QCOMPARE(type->name(), QStringLiteral("Application"));
    // The entry keeps the relative name it was asked for, without the ":/vservicetypes5/" prefix,
    // although its content comes from the resource.
    QCOMPARE(type->entryPath(), QStringLiteral("application.desktop"));
    QCOMPARE(int(type->propertyDef(QStringLiteral("NoDisplay"))), int(QMetaType::Bool));
}

void tst_VServiceType::conflictingPropertyDefinitions()
{
    VTest::BuildingCadra builder;
    VBuildServiceTypeFactory *factory = new VBuildServiceTypeFactory(&builder);
    // base.desktop goes in first and outside the recorder's scope, so its definitions are the
    // established ones and the recorder sees just what the second type causes.
    factory->addEntry(VCadraEntry::Ptr(factory->createEntry(QStringLiteral("base.desktop"))));
    {
        const VTest::MessageCapture recorder(VTest::MessageCapture::of({QtWarningMsg}));
        factory->addEntry(VCadraEntry::Ptr(factory->createEntry(QStringLiteral("conflict.desktop"))));
        // X-Foo changes type and is reported once, naming the second type; X-Same agrees silently.
        QCOMPARE(recorder.messages(),
                 QStringList{QStringLiteral("Property 'X-Foo' is defined multiple times (VTest/Conflict)")});
    }
    const QMap<QString, int> table = factory->propertyTypeTable();
    // The first definition wins: X-Foo stays a string list after VTest/Conflict has declared it
    // differently. The conflict costs that type nothing else, since X-Only-Conflict is taken over
    // and the type itself is found below.
    QCOMPARE(table.value(QStringLiteral("X-Foo")), int(QMetaType::QStringList));
    QCOMPARE(table.value(QStringLiteral("X-Same")), int(QMetaType::Bool));
    QCOMPARE(table.value(QStringLiteral("X-Only-Conflict")), int(QMetaType::Int));
    // value() returns 0 for a missing key too, and UnknownType is 0, so this line doesn't prove
    // that X-Broken is in the table. propertyTableInHeader does, by comparing the whole map.
    QCOMPARE(table.value(QStringLiteral("X-Broken")), int(QMetaType::UnknownType));
    QVERIFY(factory->serviceTypeByName(QStringLiteral("VTest/Conflict")));
    QVERIFY(!factory->serviceTypeByName(QStringLiteral("VTest/Nothing")));
}

void tst_VServiceType::propertyTableInHeader()
{
    // The header after the three section offsets: count, then (name, type) in ascending order.
    const QByteArray bytes = VTest::readAll(m_dbPath);
    const int section = VTest::sectionOffset(bytes, FactoryServiceType);
    QVERIFY(section > 0);
    QDataStream in(bytes);
    // Strings are decoded by the stream's version, so it has to match the one the database was
    // written with.
    in.setVersion(QDataStream::Qt_5_2);
    // Skips the three section offsets of 4 bytes each: 3 * 4 = 12.
    in.device()->seek(section + 12);
    qint32 count = 0;
    in >> count;
    QStringList names;
    QMap<QString, int> expected;
    // Application brings 23 names and VTest/Base three more, so the header must hold 26. The other
    // fixtures add none.
    for (const auto &def : applicationDefinitions())
        expected.insert(def.first, def.second);
    expected.insert(QStringLiteral("X-Foo"), QMetaType::QStringList);
    expected.insert(QStringLiteral("X-Broken"), QMetaType::UnknownType);
    expected.insert(QStringLiteral("X-Same"), QMetaType::Bool);
    QCOMPARE(count, expected.size());
    QMap<QString, int> read;
    for (int i = 0; i < count; ++i) {
        QString name;
        qint32 type = 0;
        in >> name >> type;
        names.append(name);
        read.insert(name, type);
    }
    // A read past the end would set the status and leave default values behind, so it is checked
    // before the content.
    QCOMPARE(in.status(), QDataStream::Ok);
    // The map would swallow a repeated name, but not unnoticed: count equals expected.size(), so
    // one duplicate among the 26 pairs would leave 25 keys and the maps would differ.
    QCOMPARE(read, expected);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);
}

void tst_VServiceType::propertyTypeFor_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("type");

    QTest::newRow("a property only the Application type declares") << "NoDisplay" << int(QMetaType::Bool);
    QTest::newRow("a string list of Application") << "X-VYN-Protocols" << int(QMetaType::QStringList);
    QTest::newRow("a property of a fixture type") << "X-Foo" << int(QMetaType::QStringList);
    // 0 is QMetaType::UnknownType, the answer for a name that no type declares.
    QTest::newRow("an undeclared property") << "X-Nobody-Declares-This" << 0;
    // VTest/Base gives X-Bar a value in a Property:: group, but only PropertyDef:: groups feed the
    // table.
    QTest::newRow("a property value is not a declaration") << "X-Bar" << 0;
}

void tst_VServiceType::propertyTypeFor()
{
    QFETCH(QString, property);
    QFETCH(int, type);

    // Taken from the open database, so the answers come from the stored header and not from a
    // builder's table in memory.
    VServiceTypeFactory *factory = VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
    QVERIFY(factory);
    QCOMPARE(factory->propertyTypeFor(property), type);
}

void tst_VServiceType::allServiceTypes()
{
    const VServiceType::List all = VServiceType::allServiceTypes();
    QStringList names;
    for (const VServiceType::Ptr &type : all)
        names.append(type->name());
    // Sorted because the order of the stored entries is not part of what is tested. As lists are
    // compared, a type returned twice would still fail.
    std::sort(names.begin(), names.end());
    QStringList expected = m_parsed.keys();
    std::sort(expected.begin(), expected.end());
    QCOMPARE(names, expected);
}

// The dictionary can return an offset for a name it was not built with, so whoever uses that
// offset has to compare the name of the loaded entry. This test fails if that comparison is
// dropped.
void tst_VServiceType::lookupRejectsForeignKey()
{
    // Find a name that is not stored but lands in an occupied slot of the dictionary.
    VServiceTypeFactory *factory = VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
    const VCadraDict *dict = factory->cadraDict();
    QString foreign;
    // Tries VTest/Foreign0, VTest/Foreign1 and so on. None of these is a fixture name, so a
    // nonzero answer is a collision. The upper bound makes the search end with a failure instead
    // of running on forever.
    for (int i = 0; i < 100000 && foreign.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("VTest/Foreign%1").arg(i);
        if (dict->find_string(candidate) != 0)
            foreign = candidate;
    }
    QVERIFY2(!foreign.isEmpty(), "no colliding name found");
    QVERIFY(!VServiceType::serviceType(foreign));
    QVERIFY(!factory->serviceTypeByName(foreign));
}

// 1024 is the last accepted count, so the two rows sit directly on either side of the limit.
void tst_VServiceType::propertyTableBound_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("loads");

    QTest::newRow("1024 properties load") << 1024 << true;
    QTest::newRow("1025 properties are damage") << 1025 << false;
}

void tst_VServiceType::propertyTableBound()
{
    QFETCH(int, count);
    QFETCH(bool, loads);

    // One type declaring count properties, written by the real writer.
    QByteArray contents = "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=VTest/Many\n";
    // Numbering starts at 0, so 1024 properties end at X-P1023 and the larger file adds X-P1024.
    // Both names probed at the end of the test therefore exist in either file.
    for (int i = 0; i < count; ++i)
        contents += "[PropertyDef::X-P" + QByteArray::number(i) + "]\nType=int\n";
    VTest::writeFile(VTest::dataHome(), QStringLiteral("vservicetypes5/many%1.desktop").arg(count), contents);

    const QString path = VTest::cacheHome() + QStringLiteral("/many%1.db").arg(count);
    {
        VTest::BuildingCadra builder;
        VBuildServiceTypeFactory *factory = new VBuildServiceTypeFactory(&builder);
        factory->addEntry(VCadraEntry::Ptr(factory->createEntry(QStringLiteral("many%1.desktop").arg(count))));
        // The build side has no such limit: with 1025 properties the table is complete and the
        // file gets written. It is the reader that refuses it.
        QCOMPARE(factory->propertyTypeTable().size(), count);
        QVERIFY(VTest::writeDatabase(&builder, path));
    }
    // Has to exist before the factory is requested, as the header is read while the factory is set
    // up.
    VTest::CorruptionCounter counter;
    VCadraPrivate *db = VTest::openDatabase(path);
    VServiceTypeFactory *factory = db->serviceTypeFactory();
    QCOMPARE(counter.count(), loads ? 0 : 1);
    // An oversized table is dropped as a whole, not cut off at 1024. Even X-P0, the first
    // property, is unknown then.
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("X-P0")), loads ? int(QMetaType::Int) : 0);
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("X-P1023")), loads ? int(QMetaType::Int) : 0);
}

void tst_VServiceType::damagedRecords_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("a property count beyond the file is corruption") << "properties";
    QTest::newRow("a record of another kind is corruption") << "kind";
}

void tst_VServiceType::damagedRecords()
{
    QFETCH(QString, damage);

    const QString path = VTest::cacheHome() + QLatin1String("/damaged-") + damage + QLatin1String(".db");
    int mimeOffset = 0;
    // Each row damages a file of its own, so the intact database stays untouched. The call also
    // refills m_parsed, which makes base->offset() below a position in this copy.
    buildFixtureDatabase(path, &mimeOffset);
    QVERIFY(mimeOffset > 0);
    const VServiceType::Ptr base = m_parsed.value(QStringLiteral("VTest/Base"));
    const int baseOffset = base->offset();
    QVERIFY(baseOffset > 0);

    int probe = baseOffset;
    if (damage == QLatin1String("properties")) {
        // Record: kind, path, name, reserved string, comment, then the property count.
        QByteArray bytes = VTest::readAll(path);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_2);
        in.device()->seek(baseOffset);
        qint32 kind = 0;
        // One variable takes all four strings, because they are read merely to move the stream to
        // the property count behind them.
        QString text;
        in >> kind >> text >> text >> text >> text;
        // 0x7FFFFFF0 is 2147483632, 15 below the largest qint32. As a positive number it passes a
        // check for negative counts, so the reader has to hold it against what the file can
        // contain. The file keeps its size, and the other records keep their offsets.
        VTest::setInt32At(bytes, int(in.device()->pos()), 0x7FFFFFF0);
        VTest::writeAll(path, bytes);
    } else {
        // No byte is changed for this row. The record is intact, but it is a MIME type read
        // through the service type factory, so its kind doesn't match.
        probe = mimeOffset;
    }

    VCadraPrivate *db = VTest::openDatabase(path);
    VServiceTypeFactory *factory = db->serviceTypeFactory();
    {
        VTest::CorruptionCounter counter;
        QVERIFY(!factory->createEntry(probe));
        QCOMPARE(counter.count(), 1);
    }
    // The same record is reached again by name, through the dictionary. That path must return null
    // and report the damage as well.
    if (damage == QLatin1String("properties")) {
        VTest::CorruptionCounter counter;
        QVERIFY(!VServiceType::serviceType(QStringLiteral("VTest/Base")));
        QCOMPARE(counter.count(), 1);
    }
    // The rest of the section is still readable.
    QVERIFY(VServiceType::serviceType(QStringLiteral("VTest/Derived")));
}

void tst_VServiceType::reusedTypeLosesOldPosition()
{
    // An incremental build adds the stored record again; its old offer position must not stay.
    const VServiceType::Ptr stored = VServiceType::serviceType(QStringLiteral("VTest/Base"));
    QVERIFY(stored);
    // The value set in buildFixtureDatabase, which shows that the position is really stored.
    // Without this check, the -1 below could pass for a type that had no position to lose.
    QCOMPARE(stored->serviceOffersOffset(), 16);
    VTest::BuildingCadra builder;
    VBuildServiceTypeFactory *factory = new VBuildServiceTypeFactory(&builder);
    factory->addEntry(VCadraEntry::Ptr(stored.data()));
    QCOMPARE(stored->serviceOffersOffset(), -1);
    // Compares pointers: the factory keeps the object it was given. That object now belongs to a
    // record of the open database and to the builder at once.
    QCOMPARE(factory->serviceTypeByName(QStringLiteral("VTest/Base")), stored);
    // A type that was read back and not parsed still contributes its definitions to the new
    // build's property table.
    QCOMPARE(factory->propertyTypeTable().value(QStringLiteral("X-Foo")), int(QMetaType::QStringList));
}

void tst_VServiceType::missingSectionAnswersEmpty()
{
    // A database that has a MIME section but no service type section.
    const QString path = VTest::cacheHome() + QLatin1String("/no-types.db");
    {
        VTest::BuildingCadra builder;
        VBuildMimeTypeFactory *mimeTypes = new VBuildMimeTypeFactory(&builder);
        mimeTypes->addEntry(VCadraEntry::Ptr(mimeTypes->createEntry(QStringLiteral("text/plain.xml"))));
        QVERIFY(VTest::writeDatabase(&builder, path));
    }
    VCadraPrivate *db = VTest::openDatabase(path);
    // Every build writes the section: a file of this version without it is damaged.
    VTest::CorruptionCounter counter;
    // Must be announced before the factory is requested, because the message appears during that
    // call. Qt Test also fails the test if the announced message does not come.
    QTest::ignoreMessage(QtWarningMsg, "Could not open the database for the service types; vbuildcadra5 builds it");
    VServiceTypeFactory *factory = db->serviceTypeFactory();
    QCOMPARE(counter.count(), 1);
    // A factory is returned even without its section, so callers need no null check. It answers
    // each query as an empty one: no entry, an empty list, type 0.
    QVERIFY(factory);
    QVERIFY(factory->isEmpty());
    QVERIFY(!VServiceType::serviceType(QStringLiteral("Application")));
    QVERIFY(VServiceType::allServiceTypes().isEmpty());
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("NoDisplay")), 0);
}

namespace
{
// At file scope because the reset hook is a plain function pointer and has no way to carry the
// test object along.
int s_profileResets = 0;
void countProfileReset()
{
    ++s_profileResets;
}
} // namespace

void tst_VServiceType::closingTheDatabaseResetsProfiles()
{
    VServiceTypeFactory::setProfileCacheReset(&countProfileReset);
    // Makes sure that the open database has a service type factory, since closing that one is what
    // triggers the reset. The counter is cleared afterwards so that nothing earlier is counted.
    QVERIFY(VCadraPrivate::get(VCadra::self())->serviceTypeFactory());
    s_profileResets = 0;
    {
        // A builder's factories hold no entries that profiles could have cached.
        VTest::BuildingCadra builder;
        // Created merely to be torn down with the builder at the end of the block, which must not
        // call the hook.
        new VBuildServiceTypeFactory(&builder);
    }
    QCOMPARE(s_profileResets, 0);
    VCadra::clearCaches();
    QCOMPARE(s_profileResets, 1);
    // The hook is process-wide, so it is removed before another database closes.
    VServiceTypeFactory::setProfileCacheReset(nullptr);
    // Reopened here and not left to cleanup, which compares just the path in VYNCADRA and can't
    // tell that the database behind it was closed.
    VTest::openDatabase(m_dbPath);
    QVERIFY(VServiceType::serviceType(QStringLiteral("VTest/Base")));
}

// The tests need an event loop at most and no display, so a QCoreApplication is enough. The moc
// file is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_VServiceType)
#include "tst_vservicetype.moc"
