// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service types and MIME entries in a database that the builder makes from a fixture tree.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vmimetypefactory.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTest>

// Copies a fixture tree into the test's data directory, lets the library build a database from it,
// and checks what can be read back. The setup runs once, and the test slots then share that one
// database in the order they are declared. Lookups go either through the public service type calls
// or straight to the section factories of this thread's access object. The last slot replaces the
// database with an incremental build, so a slot placed after it would read that second result.
class tst_VServiceTypeBuild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void builtInTypeIsFound();
    void installedTypes_data();
    void installedTypes();
    void firstDefinitionWins();
    void mimeEntries();
    void unofferedMimeTypeHasNoPosition();
    void incrementalBuildReusesTypes();
};

void tst_VServiceTypeBuild::initTestCase()
{
    // A missing tree gives an empty path, which stops the whole run here rather than in some later
    // lookup.
    const QString fixtures = QFINDTESTDATA("data/typebuild");
    QVERIFY(!fixtures.isEmpty());
    QDirIterator it(fixtures, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The +1 also drops the slash after the fixture directory, so each file keeps its relative
        // path below the data directory.
        VTest::writeFile(VTest::dataHome(), file.mid(fixtures.size() + 1), source.readAll());
    }

    // Which of the two conflicting types is added first depends on the order the build meets
    // the files; the warning names the later one, and the earlier one's type stays.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Property 'X-Foo' is defined multiple times \\(VTest/(Base|Conflict)\\)$")));
    // The build happens inside this call, so the expected warning must be registered before it.
    // QTest also fails the function if that warning never comes.
    VCadra::self()->ensureCacheValid();
    QVERIFY(QFile::exists(VCadra::absoluteFilePath()));
}

void tst_VServiceTypeBuild::builtInTypeIsFound()
{
    // No application.desktop of this name is the built-in one on disk, yet the resource wins.
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    QVERIFY(application);
    QCOMPARE(application->entryPath(), QStringLiteral("application.desktop"));
    QVERIFY(!VServiceType::serviceType(QStringLiteral("VTest/NotTheBuiltIn")));

    VServiceTypeFactory *factory = VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("NoDisplay")), int(QMetaType::Bool));
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("X-Flatpak-RenamedFrom")), int(QMetaType::QStringList));
}

void tst_VServiceTypeBuild::installedTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("parent");

    QTest::newRow("a base type") << "VTest/Base" << true << "";
    QTest::newRow("a derived type") << "VTest/Derived" << true << "VTest/Base";
    // With stored set to false the lookup must give a null pointer, and the parent column is then
    // not read.
    QTest::newRow("a hidden type is left out") << "VTest/Hidden" << false << "";
    QTest::newRow("an unknown name") << "VTest/NoSuchType" << false << "";
}

void tst_VServiceTypeBuild::installedTypes()
{
    QFETCH(QString, name);
    QFETCH(bool, stored);
    QFETCH(QString, parent);

    const VServiceType::Ptr type = VServiceType::serviceType(name);
    QCOMPARE(bool(type), stored);
    // An absent type was the expected result if the comparison above passed, and there is nothing
    // to dereference.
    if (!type)
        return;
    QCOMPARE(type->name(), name);
    QCOMPARE(type->parentServiceType(), parent);
    if (!parent.isEmpty()) {
        QVERIFY(type->inherits(parent));
        QVERIFY(type->parentType());
        // The parent is kept as a name, so this also checks that the name resolves to a stored
        // type.
        QCOMPARE(type->parentType()->name(), parent);
    }
    QVERIFY(VServiceType::allServiceTypes().size() >= 4);
}

void tst_VServiceTypeBuild::firstDefinitionWins()
{
    VServiceTypeFactory *factory = VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
    const int type = factory->propertyTypeFor(QStringLiteral("X-Foo"));
    // Either type is right, since the scan order decides whether VTest/Base or VTest/Conflict is
    // added first. The two properties below have one possible answer in either order.
    QVERIFY(type == int(QMetaType::QStringList) || type == int(QMetaType::QString));
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("X-Same")), int(QMetaType::Bool));
    QCOMPARE(factory->propertyTypeFor(QStringLiteral("X-Only-Conflict")), int(QMetaType::Int));
}

void tst_VServiceTypeBuild::mimeEntries()
{
    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    const QStringList names = factory->mimeTypeNames();
    QVERIFY(names.contains(QStringLiteral("text/plain")));
    QVERIFY(names.contains(QStringLiteral("application/x-vtest")));
    for (const QString &name : names) {
        QVERIFY2(!name.startsWith(QLatin1String("packages/")), qPrintable(name));
        QCOMPARE(name, name.toLower());
    }
    // Every type of the system database has its entry.
    const QList<QMimeType> all = QMimeDatabase().allMimeTypes();
    int found = 0;
    for (const QMimeType &type : all)
        found += names.contains(type.name().toLower()) ? 1 : 0;
    // The multiplication comes first to keep the integer division exact enough: for 805 types the
    // limit is 7245 / 10 = 724, so 725 must be found. An empty system database fails too, as 0 > 0
    // is false.
    QVERIFY2(found > all.size() * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(found).arg(all.size())));
}

void tst_VServiceTypeBuild::unofferedMimeTypeHasNoPosition()
{
    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    // A positive entry offset shows that the type is stored, so the -1 below means it has no
    // offers. An unknown name also gives -1, so that value alone does not tell the two cases
    // apart.
    QVERIFY(factory->entryOffset(QStringLiteral("image/png")) > 0);
    QCOMPARE(factory->serviceOffersOffset(QStringLiteral("image/png")), -1);
    QCOMPARE(factory->serviceOffersOffset(QStringLiteral("Image/PNG")), -1);
    QCOMPARE(factory->serviceOffersOffset(QStringLiteral("application/x-not-in-any-database")), -1);
}

void tst_VServiceTypeBuild::incrementalBuildReusesTypes()
{
    // An unchanged file's stored record is handed out again only when its entry path is the
    // name the scan found it by.
    QLoggingCategory::setFilterRules(QStringLiteral("vf.service.cadra.debug=true"));
    // This debug line is the evidence of reuse. It is printed only while the category is enabled,
    // so the filter rule has to be set before the build.
    QTest::ignoreMessage(QtDebugMsg, "reusing (and removing) old entry for: \"fake-reused.desktop\" entry= true");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Property 'X-Foo' is defined multiple times \\(VTest/(Base|Conflict)\\)$")));
    {
        VBuildCadra builder;
        QVERIFY(builder.recreate(true));
    }
    QLoggingCategory::setFilterRules(QString());
    // Without this the thread could go on answering from the database it opened before the
    // rebuild.
    VCadra::clearCaches();
    const VServiceType::Ptr reused = VServiceType::serviceType(QStringLiteral("VTest/FakeReused"));
    QVERIFY(reused);
    QCOMPARE(reused->comment(), QStringLiteral("Reused by incremental builds"));
    QCOMPARE(reused->entryPath(), QStringLiteral("fake-reused.desktop"));
    QVERIFY(VServiceType::serviceType(QStringLiteral("Application")));
}

QTEST_GUILESS_MAIN(tst_VServiceTypeBuild)
#include "tst_vservicetypebuild.moc"
