// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Plugin metadata read from real plugins, JSON files and desktop files, and the plugin search.
#include "vtestenvironment.h"

#include "vpluginloader.h"
#include "vpluginmetadata.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace
{
// Built by this test suite: root1 and root2 each hold a "vservicetest" plugin directory.
const QString PluginRoot = QStringLiteral(VSERVICE_TEST_PLUGIN_ROOT);

// Gives the path under which the suite's build puts a plugin: "root1" and "alpha" become
// PluginRoot followed by /root1/vservicetest/alpha.so. The file need not exist.
QString plugin(const char *root, const char *name)
{
    return PluginRoot + QLatin1Char('/') + QLatin1String(root) + QStringLiteral("/vservicetest/") + QLatin1String(name) + QStringLiteral(".so");
}

// Keeps the order of the list, so that the tests can check the search order along with the ids.
QStringList ids(const QVector<VPluginMetaData> &list)
{
    QStringList result;
    for (const VPluginMetaData &md : list)
        result.append(md.pluginId());
    return result;
}

// Every search of root1 meets one plugin without metadata and one library that is no plugin.
void expectRoot1Warnings()
{
    // Each call covers one search: QTest uses an expected message up when it appears and fails the
    // test if it does not. Call this again before every search that reaches root1.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("The plugin .*nometa\\.so\" carries no metadata")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot read plugin metadata from .*notaplugin\\.so\" : not a Qt plugin")));
}

// Types may be listed in the plugin's own block or, as in converted desktop files, under a
// top-level key, so both are looked at. The comparison is case-sensitive.
bool implementsServiceType(const VPluginMetaData &md, const QString &type)
{
    return md.serviceTypes().contains(type) || VPluginMetaData::readStringList(md.rawData(), QStringLiteral("X-VYN-ServiceTypes")).contains(type);
}
} // namespace

// The tests of single files pass paths straight to VPluginMetaData, while the findPlugins tests go
// through the library paths that initTestCase() sets. Both use the plugins built for the suite.
class tst_VPluginMetaData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void readsMetaDataEmbeddedInPlugin();
    void translatedFieldsFollowTheLocale_data();
    void translatedFieldsFollowTheLocale();
    void readStringList_data();
    void readStringList();
    void badSourcesGiveInvalidMetaData_data();
    void badSourcesGiveInvalidMetaData();
    void readsJsonFile();
    void wrapsJsonObject();

    void fromDesktopFileConvertsPluginKeys();
    void fromDesktopFileTypesKeysByServiceType();
    void fromDesktopFileTranslations();
    void fromDesktopFileWithoutLibraryStandsForItself();
    void fromDesktopFileRejectsBadFiles_data();
    void fromDesktopFileRejectsBadFiles();

    void findPluginsVisitsEachIdOnce();
    void findPluginsAppliesTheFilter();
    void findPluginsInAbsoluteDirectory();
    void findPluginsInMissingDirectoryFindsNothing();
    void findPluginsById();
};

void tst_VPluginMetaData::initTestCase()
{
    // A directory and a FIFO whose names look like plugin files, for the rows that expect "not a
    // regular file". Opening a FIFO to read normally blocks until someone writes to it, so a
    // reader that did not check the file type first could hang the test.
    QVERIFY(QDir().mkpath(VTest::dataHome() + QStringLiteral("/dir.so")));
    QCOMPARE(mkfifo(QFile::encodeName(VTest::dataHome() + QStringLiteral("/fifo.json")).constData(), 0600), 0);
    // Stops here with the full path if the plugins were not built, rather than in some later test.
    QVERIFY2(QFileInfo::exists(plugin("root1", "alpha")), qPrintable(plugin("root1", "alpha")));
    // Replaces the library paths for the whole process. The order matters: root1 comes first, so
    // its alpha hides the one in root2.
    QCoreApplication::setLibraryPaths({PluginRoot + QStringLiteral("/root1"), PluginRoot + QStringLiteral("/root2")});
}

void tst_VPluginMetaData::cleanup()
{
    // Undoes the locale of the translation tests, because the other tests compare with the plain,
    // untranslated names.
    QLocale::setDefault(QLocale::c());
}

void tst_VPluginMetaData::readsMetaDataEmbeddedInPlugin()
{
    const QString path = plugin("root1", "alpha");
    const VPluginMetaData md(path);
    QVERIFY(md.isValid());
    QCOMPARE(md.fileName(), path);
    // For an embedded plugin the metadata comes from the library itself, so both names are the
    // same path.
    QCOMPARE(md.metaDataFileName(), path);
    QCOMPARE(md.pluginId(), QStringLiteral("alpha"));
    QCOMPARE(md.name(), QStringLiteral("Alpha"));
    QCOMPARE(md.description(), QStringLiteral("The first test plugin"));
    QCOMPARE(md.iconName(), QStringLiteral("alpha-icon"));
    QCOMPARE(md.category(), QStringLiteral("Tools"));
    QCOMPARE(md.dependencies(), QStringList{"beta"});
    QCOMPARE(md.formFactors(), (QStringList{"desktop", "tablet"}));
    QVERIFY(md.isEnabledByDefault());
    QCOMPARE(md.license(), QStringLiteral("LGPL-2.1-or-later"));
    QCOMPARE(md.version(), QStringLiteral("1.2"));
    QCOMPARE(md.website(), QStringLiteral("https://example.org/alpha"));
    QCOMPARE(md.mimeTypes(), QStringList{"text/plain"});
    QVERIFY(md.supportsMimeType(QStringLiteral("text/plain")));
    QCOMPARE(md.serviceTypes(), QStringList{"Test/Plugin"});
    // A key that has no accessor of its own can be read from the raw object or through value().
    QCOMPARE(md.rawData().value(QStringLiteral("X-Custom")).toString(), QStringLiteral("custom value"));
    QCOMPARE(md.value(QStringLiteral("X-Custom")), QStringLiteral("custom value"));

    const QList<VAboutPerson> authors = md.authors();
    QCOMPARE(authors.size(), 2);
    QCOMPARE(authors.at(0).name(), QStringLiteral("Ann Author"));
    QCOMPARE(authors.at(0).emailAddress(), QStringLiteral("ann@example.org"));
    QCOMPARE(authors.at(1).name(), QStringLiteral("Bob Builder"));
    // An author entry without an address gives an empty string.
    QVERIFY(authors.at(1).emailAddress().isEmpty());

    // Copies share the data and compare equal; a different file does not.
    const VPluginMetaData copy = md;
    QVERIFY(copy == md);
    QVERIFY(VPluginMetaData(plugin("root1", "beta")) != md);
}

void tst_VPluginMetaData::translatedFieldsFollowTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("the C locale reads the plain keys") << "C" << "Alpha" << "The first test plugin";
    // The name has a key for "de", but the description has one for "de_AT" only, so for Germany it
    // stays in the plain form.
    QTest::newRow("a country falls back to its language") << "de_DE" << "Alpha auf Deutsch" << "The first test plugin";
    // Each field falls back on its own: the description has an Austrian key, while the name uses
    // the German one.
    QTest::newRow("a country-specific key wins for its country") << "de_AT" << "Alpha auf Deutsch" << "Das erste Testmodul";
    QTest::newRow("another language reads the plain keys") << "fr_FR" << "Alpha" << "The first test plugin";
}

void tst_VPluginMetaData::translatedFieldsFollowTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);
    QFETCH(QString, description);
    // Set before the metadata is made and read, so the result is the same whether names are chosen
    // early or late.
    QLocale::setDefault(QLocale(locale));
    const VPluginMetaData md(plugin("root1", "alpha"));
    QCOMPARE(md.name(), name);
    QCOMPARE(md.description(), description);

    // The same fallback through the static reader, for an object that comes from no plugin. For
    // de_AT the keys are tried as "Key[de_AT]", "Key[de]" and then "Key".
    const QJsonObject object{{"Key", "plain"}, {"Key[de]", "deutsch"}, {"Key[de_AT]", "österreichisch"}, {"Other", 5}};
    const QString expectedKey = locale == "de_AT" ? QString::fromUtf8("österreichisch") : locale == "de_DE" ? QString("deutsch") : QString("plain");
    QCOMPARE(VPluginMetaData::readTranslatedString(object, QStringLiteral("Key"), QStringLiteral("default")), expectedKey);
    QCOMPARE(VPluginMetaData::readTranslatedString(object, QStringLiteral("Missing"), QStringLiteral("default")), QStringLiteral("default"));
    // A value that is not text gives the default rather than a number turned into text.
    QCOMPARE(VPluginMetaData::readTranslatedString(object, QStringLiteral("Other"), QStringLiteral("default")), QStringLiteral("default"));
}

void tst_VPluginMetaData::readStringList_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("an array gives its strings") << QJsonValue(QJsonArray{"a", "b"}) << QStringList{"a", "b"};
    // A comma in a JSON string does not separate items, unlike in the lists of a desktop file.
    QTest::newRow("a string gives a one-element list") << QJsonValue("a,b") << QStringList{"a,b"};
    QTest::newRow("an empty string gives an empty list") << QJsonValue("") << QStringList();
    // Undefined is this table's mark for a key that is left out; the test does not insert it.
    QTest::newRow("a missing key gives an empty list") << QJsonValue(QJsonValue::Undefined) << QStringList();
    QTest::newRow("null gives an empty list") << QJsonValue(QJsonValue::Null) << QStringList();
    QTest::newRow("array elements that are not strings are converted") << QJsonValue(QJsonArray{"a", 2, true}) << QStringList{"a", "2", "true"};
}

void tst_VPluginMetaData::readStringList()
{
    QFETCH(QJsonValue, value);
    QFETCH(QStringList, expected);
    QJsonObject object;
    // Leaves the object empty for the undefined row, so that the reader meets a key that is really
    // missing.
    if (!value.isUndefined())
        object.insert(QStringLiteral("Key"), value);
    QCOMPARE(VPluginMetaData::readStringList(object, QStringLiteral("Key")), expected);
}

// The second column is a regular expression that must match the warning for the file. Different
// faults give different warnings, so a file turned down for the wrong reason fails its row.
void tst_VPluginMetaData::badSourcesGiveInvalidMetaData_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");
    QTest::newRow("a plugin without metadata") << plugin("root1", "nometa") << "The plugin .* carries no metadata";
    QTest::newRow("a library that is no plugin") << plugin("root1", "notaplugin") << "not a Qt plugin";
    QTest::newRow("a file that does not exist") << VTest::dataHome() + "/none.so" << "not a Qt plugin";
    // The constructor does not convert desktop files; that takes fromDesktopFile(). Given one
    // directly, it treats it as a library.
    QTest::newRow("a text file") << QFINDTESTDATA("data/pluginmetadata/oldstyle.desktop") << "not a Qt plugin";
    QTest::newRow("malformed JSON") << QFINDTESTDATA("data/pluginmetadata/malformed.json") << "Invalid JSON in plugin metadata file .* at offset";
    QTest::newRow("JSON that is no object") << QFINDTESTDATA("data/pluginmetadata/array.json") << "does not hold a JSON object";
    QTest::newRow("a JSON file that does not exist") << VTest::dataHome() + "/none.json" << "Cannot read plugin metadata from";
    // This directory and the FIFO below are made by initTestCase().
    QTest::newRow("a directory named like a plugin") << QDir(VTest::dataHome()).filePath("dir.so") << "not a regular file";
    QTest::newRow("a FIFO named like a JSON file") << QDir(VTest::dataHome()).filePath("fifo.json") << "not a regular file";
}

void tst_VPluginMetaData::badSourcesGiveInvalidMetaData()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    // Has to come before the constructor, which is what gives the warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    const VPluginMetaData md(path);
    QVERIFY(!md.isValid());
    // The accessors may also be called on invalid metadata, and they return empty values.
    QVERIFY(md.rawData().isEmpty());
    QVERIFY(md.name().isEmpty());
    QVERIFY(md.authors().isEmpty());
}

void tst_VPluginMetaData::readsJsonFile()
{
    const QString path = QFINDTESTDATA("data/pluginmetadata/flat.json");
    const VPluginMetaData md(path);
    QVERIFY(md.isValid());
    QCOMPARE(md.fileName(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(md.metaDataFileName(), QFileInfo(path).absoluteFilePath());
    // Without a "VPlugin" id the file name gives the id.
    QCOMPARE(md.pluginId(), QStringLiteral("flat"));
    // name() reads the "VPlugin" block only. The file's top-level "Name" is not taken for it, but
    // the static readers can still get at it, as the next lines show.
    QVERIFY(md.name().isEmpty());
    QCOMPARE(VPluginMetaData::readTranslatedString(md.rawData(), QStringLiteral("Name")), QStringLiteral("Flat"));
    QCOMPARE(VPluginMetaData::readStringList(md.rawData(), QStringLiteral("ServiceTypes")), QStringList{"Single/Type"});

    // A number is neither a string nor a list, so it gives a warning and an empty list rather than
    // "converted" text.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Expected a string or an array of strings for \"Number\"")));
    QVERIFY(VPluginMetaData::readStringList(md.rawData(), QStringLiteral("Number")).isEmpty());
}

void tst_VPluginMetaData::wrapsJsonObject()
{
    QVERIFY(!VPluginMetaData().isValid());
    // A file name alone is not enough; the object must have contents.
    QVERIFY(!VPluginMetaData(QJsonObject(), QStringLiteral("lib.so")).isValid());

    // This block has no id, so the id comes from the file name without directory and suffix:
    // "/p/lib.so" gives "lib".
    const QJsonObject object{{"VPlugin", QJsonObject{{"Name", "N"}, {"Authors", QJsonObject{{"Name", "Single"}}}}}};
    const VPluginMetaData two(object, QStringLiteral("/p/lib.so"));
    QVERIFY(two.isValid());
    QCOMPARE(two.fileName(), QStringLiteral("/p/lib.so"));
    QCOMPARE(two.metaDataFileName(), QStringLiteral("/p/lib.so"));
    QCOMPARE(two.pluginId(), QStringLiteral("lib"));
    QCOMPARE(two.rawData(), object);
    // "Authors" may be a single object instead of an array.
    QCOMPARE(two.authors().size(), 1);
    QCOMPARE(two.authors().at(0).name(), QStringLiteral("Single"));

    // With a third argument the metadata names a separate file as its source, while the library
    // stays "/p/lib.so".
    const VPluginMetaData three(object, QStringLiteral("/p/lib.so"), QStringLiteral("/p/lib.desktop"));
    QCOMPARE(three.metaDataFileName(), QStringLiteral("/p/lib.desktop"));
    // The object and the library are the same, so the metadata file name alone makes the two
    // differ.
    QVERIFY(three != two);

    // A missing or odd "EnabledByDefault" is false; the text true counts in any case.
    auto enabled = [](const QJsonValue &v) {
        // Wraps the value in the smallest metadata that can hold it, so that one setting is tested
        // at a time.
        return VPluginMetaData(QJsonObject{{"VPlugin", QJsonObject{{"EnabledByDefault", v}}}}, QString()).isEnabledByDefault();
    };
    QVERIFY(enabled(true));
    QVERIFY(enabled(QStringLiteral("TRUE")));
    QVERIFY(!enabled(QStringLiteral("yes please")));
    // A number is not taken for a boolean, not even 1.
    QVERIFY(!enabled(1));
    QVERIFY(!VPluginMetaData(object, QString()).isEnabledByDefault());
}

void tst_VPluginMetaData::fromDesktopFileConvertsPluginKeys()
{
    const QString path = QFINDTESTDATA("data/pluginmetadata/oldstyle.desktop");
    const VPluginMetaData md = VPluginMetaData::fromDesktopFile(path);
    QVERIFY(md.isValid());
    // The library name is passed on as the desktop file has it, with neither directory nor suffix
    // added. The desktop file itself is the metadata file.
    QCOMPARE(md.fileName(), QStringLiteral("oldstyle_plugin"));
    QCOMPARE(md.metaDataFileName(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(md.pluginId(), QStringLiteral("oldstyle"));
    QCOMPARE(md.name(), QStringLiteral("Old Style"));
    QCOMPARE(md.description(), QStringLiteral("Described by a desktop file"));
    QCOMPARE(md.iconName(), QStringLiteral("old-icon"));
    QCOMPARE(md.category(), QStringLiteral("Utilities"));
    QCOMPARE(md.version(), QStringLiteral("2.0"));
    QCOMPARE(md.website(), QStringLiteral("https://example.org/old"));
    QCOMPARE(md.license(), QStringLiteral("GPL"));
    // The lists in the desktop file arrive as separate items in the plugin block.
    QCOMPARE(md.dependencies(), (QStringList{"alpha", "beta"}));
    QCOMPARE(md.formFactors(), QStringList{"handset"});
    QVERIFY(md.isEnabledByDefault());
    QCOMPARE(md.serviceTypes(), (QStringList{"Test/Plugin", "Other/Plugin"}));
    QCOMPARE(md.mimeTypes(), (QStringList{"text/plain", "image/png"}));
    QCOMPARE(md.authors().size(), 1);
    QCOMPARE(md.authors().at(0).name(), QStringLiteral("Carla Coder"));
    QCOMPARE(md.authors().at(0).emailAddress(), QStringLiteral("carla@example.org"));

    // Every desktop key also stays at the top level, where property lookups read it.
    const QJsonObject raw = md.rawData();
    QCOMPARE(raw.value(QStringLiteral("X-VYN-PluginInfo-Name")).toString(), QStringLiteral("oldstyle"));
    QCOMPARE(raw.value(QStringLiteral("X-VYN-Library")).toString(), QStringLiteral("oldstyle_plugin"));
    QCOMPARE(raw.value(QStringLiteral("Name[de]")).toString(), QStringLiteral("Alter Stil"));
    QCOMPARE(VPluginMetaData::readStringList(raw, QStringLiteral("X-VYN-ServiceTypes")), (QStringList{"Test/Plugin", "Other/Plugin"}));
    // The escapes of the desktop format are resolved here: the value holds a real line break and a
    // real tab.
    QCOMPARE(raw.value(QStringLiteral("X-Test-Text")).toString(), QStringLiteral("line\none and\ttab"));
    // Without a service type, undeclared keys stay text.
    QCOMPARE(raw.value(QStringLiteral("X-Test-Count")).toString(), QStringLiteral("7"));
    // The text is a,b\,c,d with the backslash still in it. While the key is not known to be a
    // list, the escaped comma must stay marked, or splitting the text later would give four items
    // instead of three.
    QCOMPARE(raw.value(QStringLiteral("X-Test-Items")).toString(), QStringLiteral("a,b\\,c,d"));
}

void tst_VPluginMetaData::fromDesktopFileTypesKeysByServiceType()
{
    // The same desktop file as in the test before, now with a service type file that declares the
    // types of the X-Test keys.
    const VPluginMetaData md = VPluginMetaData::fromDesktopFile(QFINDTESTDATA("data/pluginmetadata/oldstyle.desktop"),
                                                                {QFINDTESTDATA("data/pluginmetadata/testplugin.servicetype")});
    const QJsonObject raw = md.rawData();
    // The value is now a JSON number; without the declaration it was the text "7".
    QCOMPARE(raw.value(QStringLiteral("X-Test-Count")), QJsonValue(7));
    QCOMPARE(raw.value(QStringLiteral("X-Test-Flag")), QJsonValue(true));
    // Declared as a list, the text is split at plain commas only, and the escaped one becomes part
    // of its item: "a", "b,c" and "d".
    QCOMPARE(VPluginMetaData::readStringList(raw, QStringLiteral("X-Test-Items")), (QStringList{"a", "b,c", "d"}));

    // A service type file that cannot be read costs only the typing of its keys. There is a
    // warning, but the metadata remains valid.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot read the service type file \"no-such.servicetype\"")));
    const VPluginMetaData missingType = VPluginMetaData::fromDesktopFile(QFINDTESTDATA("data/pluginmetadata/oldstyle.desktop"),
                                                                         {QStringLiteral("no-such.servicetype")});
    QVERIFY(missingType.isValid());
}

void tst_VPluginMetaData::fromDesktopFileTranslations()
{
    // The file has German keys but is read for Germany, so this also covers the fallback from
    // de_DE to de.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const VPluginMetaData md = VPluginMetaData::fromDesktopFile(QFINDTESTDATA("data/pluginmetadata/oldstyle.desktop"));
    QCOMPARE(md.name(), QStringLiteral("Alter Stil"));
    QCOMPARE(md.description(), QStringLiteral("Von einer Desktop-Datei beschrieben"));
    // value(0) gives an empty person if there are no authors, so the comparison fails cleanly
    // where at(0) would stop the program.
    QCOMPARE(md.authors().value(0).name(), QStringLiteral("Carla Programmiererin"));
    // The translated keys stay in the raw data under their bracketed names, so the static reader
    // finds them as well.
    QCOMPARE(VPluginMetaData::readTranslatedString(md.rawData(), QStringLiteral("Name")), QStringLiteral("Alter Stil"));
}

void tst_VPluginMetaData::fromDesktopFileWithoutLibraryStandsForItself()
{
    const QString path = QFileInfo(QFINDTESTDATA("data/pluginmetadata/nolibrary.desktop")).absoluteFilePath();
    const VPluginMetaData md = VPluginMetaData::fromDesktopFile(path);
    QVERIFY(md.isValid());
    // With no library to name, the desktop file's own path serves as the file name, and its base
    // name as the id.
    QCOMPARE(md.fileName(), path);
    QCOMPARE(md.pluginId(), QStringLiteral("nolibrary"));
    QCOMPARE(md.name(), QStringLiteral("Without Library"));
    QVERIFY(md.serviceTypes().isEmpty());
    // A setting missing from the desktop file counts as false.
    QVERIFY(!md.isEnabledByDefault());
}

void tst_VPluginMetaData::fromDesktopFileRejectsBadFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");
    // The file can be read but lacks the group that holds the plugin's keys; the next row fails
    // already at reading.
    QTest::newRow("a file without desktop group") << QFINDTESTDATA("data/pluginmetadata/nogroup.desktop") << "has no \"Desktop Entry\" group";
    QTest::newRow("a file that does not exist") << VTest::dataHome() + "/none.desktop" << "Cannot read the plugin desktop file";
}

void tst_VPluginMetaData::fromDesktopFileRejectsBadFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    // The message is expected before the conversion that produces it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    QVERIFY(!VPluginMetaData::fromDesktopFile(path).isValid());
}

void tst_VPluginMetaData::findPluginsVisitsEachIdOnce()
{
    expectRoot1Warnings();
    // A relative name is looked up below each library path in turn, here root1/vservicetest and
    // then root2/vservicetest.
    const QVector<VPluginMetaData> all = VPluginLoader::findPlugins(QStringLiteral("vservicetest"));
    // root1 first, in name order; root2's alpha is hidden by root1's.
    QCOMPARE(ids(all), (QStringList{"alpha", "beta", "gamma"}));
    // Comparing file names shows which copy was kept, since both alphas have the same id.
    QCOMPARE(all.at(0).fileName(), plugin("root1", "alpha"));
    QCOMPARE(all.at(2).fileName(), plugin("root2", "gamma"));

    // The hidden plugin is not offered even to a filter that would take only it.
    expectRoot1Warnings();
    // This is the name of root2's alpha. The result is empty because an id is taken by the first
    // plugin that has it, even when the filter then refuses that plugin.
    const auto later = VPluginLoader::findPlugins(QStringLiteral("vservicetest"), [](const VPluginMetaData &md) {
        return md.name() == QLatin1String("Alpha found later");
    });
    QVERIFY(later.isEmpty());
}

void tst_VPluginMetaData::findPluginsAppliesTheFilter()
{
    expectRoot1Warnings();
    const auto found = VPluginLoader::findPlugins(QStringLiteral("vservicetest"), [](const VPluginMetaData &md) {
        return implementsServiceType(md, QStringLiteral("Test/Plugin"));
    });
    // beta is left out by the filter. The order is otherwise that of the unfiltered search.
    QCOMPARE(ids(found), (QStringList{"alpha", "gamma"}));

    expectRoot1Warnings();
    const auto caseDiffers = VPluginLoader::findPlugins(QStringLiteral("vservicetest"), [](const VPluginMetaData &md) {
        // Differs from the type above only in case, and must match nothing.
        return implementsServiceType(md, QStringLiteral("test/plugin"));
    });
    QVERIFY(caseDiffers.isEmpty());
}

void tst_VPluginMetaData::findPluginsInAbsoluteDirectory()
{
    // An absolute directory is searched by itself and the library paths play no part. So nothing
    // hides root2's alpha, and root1 is not read.
    const auto found = VPluginLoader::findPlugins(PluginRoot + QStringLiteral("/root2/vservicetest"));
    QCOMPARE(ids(found), (QStringList{"alpha", "gamma"}));
    QCOMPARE(found.at(0).name(), QStringLiteral("Alpha found later"));
}

void tst_VPluginMetaData::findPluginsInMissingDirectoryFindsNothing()
{
    // A directory that does not exist gives an empty list, for a name relative to the library
    // paths as well as for an absolute one.
    QVERIFY(VPluginLoader::findPlugins(QStringLiteral("no-such-plugin-dir")).isEmpty());
    QVERIFY(VPluginLoader::findPlugins(VTest::dataHome() + QStringLiteral("/missing")).isEmpty());
}

void tst_VPluginMetaData::findPluginsById()
{
    // Looking for one id still reads the other files in root1, so both warnings appear here too.
    expectRoot1Warnings();
    const auto found = VPluginLoader::findPluginsById(QStringLiteral("vservicetest"), QStringLiteral("beta"));
    // Checked before at(0), which must not be called on an empty list; QCOMPARE leaves the test if
    // the size is wrong.
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).name(), QStringLiteral("Beta"));
}

QTEST_GUILESS_MAIN(tst_VPluginMetaData)
#include "tst_vpluginmetadata.moc"
