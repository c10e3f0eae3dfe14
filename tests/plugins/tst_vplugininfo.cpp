// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Plugin information from metadata in both forms, desktop files, factory arguments and services.
#include "vtestenvironment.h"

#include "vtestcadra.h"

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vplugininfo.h"
#include "vplugininfo_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <cstdlib>

namespace
{
// Run as a child process by invalidObjectIsFatal(): uses an invalid object and must not return.
void probeInvalidAccess()
{
    // Only invalidObjectIsFatal() sets this variable, and only for its child process, so a normal
    // run passes by without touching an invalid object.
    if (qEnvironmentVariableIsSet("VPLUGININFO_INVALID_PROBE")) {
        const VPluginInfo invalid;
        (void)invalid.name();
        // This is reached only if name() returns. Exit code 0 then tells the parent that no fatal
        // error was raised, and leaving here keeps the child from going on to run the whole test
        // program.
        std::_Exit(0);
    }
}
// The probe runs during static initialization, before main(), so the child needs no command line
// argument and no test slot is started in it.
Q_CONSTRUCTOR_FUNCTION(probeInvalidAccess)

// JSON written with single quotes, which keeps the fixtures readable in C++ literals.
QJsonObject json(QByteArray text)
{
    // The text is taken by value, so the caller's bytes stay as they are. Each single quote is
    // replaced, so a fixture value cannot contain an apostrophe, and text that does not parse
    // gives an empty object without any message.
    return QJsonDocument::fromJson(text.replace('\'', '"')).object();
}

// The full text is built because ignoreMessage() with a string matches the whole message. It also
// fails the test if the message never arrives, so callers use it to assert the warning as well as
// to silence it.
QString oldStyleWarning(const QString &file)
{
    return QStringLiteral("Constructing a VPluginInfo object from old style JSON. Please use vcoreaddons_desktop_to_json() for \"")
        + file + QStringLiteral("\" instead of vservice_desktop_to_json() in your CMake code.");
}

VPluginInfo pluginForm(const QString &id = QStringLiteral("modern"))
{
    // The replacement is case-sensitive: the value ID becomes the given id while the key Id stays.
    // The id matters to enabledState(), whose configuration key is derived from it.
    const QJsonObject md = json(QByteArray("{'VPlugin': {'Id': 'ID', 'Name': 'Modern', 'Description': 'A modern plugin',"
            " 'Icon': 'modern-icon', 'Category': 'Tools', 'EnabledByDefault': true, 'License': 'MIT', 'Version': '2.0',"
            " 'Website': 'https://example.org/modern', 'Authors': [{'Name': 'Bo', 'Email': 'bo@example.org'}, {'Name': 'Cy'}],"
            " 'ServiceTypes': ['Foo/Plugin'], 'MimeTypes': ['text/plain'], 'FormFactors': ['desktop'], 'Dependencies': ['base']},"
            " 'X-Custom': 'custom value'}")
                                    .replace("ID", id.toUtf8()));
    // Each call builds a separate object from equal metadata, which identityComparisonAndHash()
    // needs for its twin.
    return VPluginInfo(VPluginMetaData(md, QStringLiteral("/usr/lib/plugins/modern.so")));
}
} // namespace

class PluginInfoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void metaDataInPluginFormIsUsedUnchanged();
    void flatMetaDataIsConverted_data();
    void flatMetaDataIsConverted();
    void deserializeList_data();
    void deserializeList();

    void fromDesktopFile();
    void hiddenDesktopFile();
    void desktopFileWithoutGroup();
    void fromVariantList_data();
    void fromVariantList();

    void fromService();
    void fromDeletedOrNullService();

    void deprecatedProperties_data();
    void deprecatedProperties();
    void rawProperties();
    void stringListProperties_data();
    void stringListProperties();
    void uninterpretableStringList();

    void enabledState();
    void enabledStateWithoutGroup();
    void identityComparisonAndHash();
    void listBuilders();
    void vcmServices();
    void invalidObjectIsFatal();

private:
    // Directory of the plugin desktop files that are read in place, unlike the service files,
    // which are copied to the data directory first.
    QString m_plugins;
    // Keyed by the base name of the desktop file, not by plugin id: the entry "quote" has the id
    // it's. It is filled once in initTestCase() and shared by the later slots, which should not
    // modify the services in it.
    QMap<QString, VService::Ptr> m_services;
};


// QtTest calls this once before the other slots and runs none of them if it fails. The tree has to
// be copied first, because the services are added from paths inside the copy.
void PluginInfoTest::initTestCase()
{
    VTest::copyTree(QFINDTESTDATA("data/xdg"), VTest::dataHome());
    m_plugins = QFINDTESTDATA("data/plugins");
    QVERIFY(!m_plugins.isEmpty());

    // A small real database: the property types of the service types, and the offers of the
    // control modules that vcmServices() asks for.
    VTestCadra::Writer w;
    w.addServiceType(QStringLiteral("application.desktop"));
    w.addServiceType(QStringLiteral("fooplugin.desktop"));
    w.addServiceType(QStringLiteral("vcmodule.desktop"));
    const QString dir = VTest::dataHome() + QLatin1String("/vservices5/");
    for (const char *name : {"demo", "demo_config", "other_config", "quote", "quote_config"})
        m_services.insert(QLatin1String(name), w.addService(dir + QLatin1String(name) + QLatin1String(".desktop")));
    // The VCModule type gets four offers, including demo itself and other_config. They give
    // vcmServices() candidates to reject: it must return exactly one module for demo and one for
    // quote.
    w.addOffer(QStringLiteral("Foo/Plugin"), m_services.value(QStringLiteral("demo")), 1);
    w.addOffer(QStringLiteral("Foo/Plugin"), m_services.value(QStringLiteral("quote")), 1);
    w.addOffer(QStringLiteral("VCModule"), m_services.value(QStringLiteral("demo")), 1);
    w.addOffer(QStringLiteral("VCModule"), m_services.value(QStringLiteral("other_config")), 1);
    w.addOffer(QStringLiteral("VCModule"), m_services.value(QStringLiteral("demo_config")), 1);
    w.addOffer(QStringLiteral("VCModule"), m_services.value(QStringLiteral("quote_config")), 1);
    // Writing comes last, after all the service types, services and offers have been handed to the
    // writer.
    w.write();
}

void PluginInfoTest::metaDataInPluginFormIsUsedUnchanged()
{
    const VPluginInfo info = pluginForm();
    QVERIFY(info.isValid());
    QVERIFY(!info.isHidden());
    QCOMPARE(info.name(), QStringLiteral("Modern"));
    QCOMPARE(info.comment(), QStringLiteral("A modern plugin"));
    QCOMPARE(info.icon(), QStringLiteral("modern-icon"));
    // The fixture lists two authors, and author() and email() both answer for the first one, so Cy
    // does not appear.
    QCOMPARE(info.author(), QStringLiteral("Bo"));
    QCOMPARE(info.email(), QStringLiteral("bo@example.org"));
    QCOMPARE(info.category(), QStringLiteral("Tools"));
    QCOMPARE(info.pluginName(), QStringLiteral("modern"));
    QCOMPARE(info.libraryPath(), QStringLiteral("/usr/lib/plugins/modern.so"));
    // No separate metadata file name was given, so the entry path equals the library path.
    // flatMetaDataIsConverted() covers the case where the two differ.
    QCOMPARE(info.entryPath(), QStringLiteral("/usr/lib/plugins/modern.so"));
    QCOMPARE(info.version(), QStringLiteral("2.0"));
    QCOMPARE(info.website(), QStringLiteral("https://example.org/modern"));
    QCOMPARE(info.license(), QStringLiteral("MIT"));
    QCOMPARE(info.dependencies(), QStringList{QStringLiteral("base")});
    QCOMPARE(info.formFactors(), QStringList{QStringLiteral("desktop")});
    // The result joins two lists of the fixture: the service types come first and the MIME types
    // follow.
    QCOMPARE(info.serviceTypes(), (QStringList{QStringLiteral("Foo/Plugin"), QStringLiteral("text/plain")}));
    QVERIFY(info.isPluginEnabledByDefault());
    QVERIFY(!info.isPluginEnabled()); // nothing loaded yet
    QVERIFY(!info.service());
    // The comparison with a freshly built fixture shows that reading the values above left the
    // JSON untouched, with no converted or added keys.
    QCOMPARE(info.toMetaData().rawData(), pluginForm().toMetaData().rawData());
    QCOMPARE(info.properties().value(QStringLiteral("X-Custom")).toString(), QStringLiteral("custom value"));
}

void PluginInfoTest::flatMetaDataIsConverted_data()
{
    QTest::addColumn<QByteArray>("flat");
    QTest::addColumn<QByteArray>("plugin"); // the expected "VPlugin" object

    // Three results differ from a plain renaming of keys: X-VYN-ServiceTypes wins, so Ignored/Type
    // is lost; the author and e-mail address merge into one object, not an array; and the MimeType
    // text is split at the semicolon into two items.
    QTest::newRow("every key of the flat form")
        << QByteArray("{'Name': 'Flat', 'Comment': 'Old style', 'Icon': 'flat-icon', 'X-VYN-PluginInfo-Author': 'Di',"
            " 'X-VYN-PluginInfo-Email': 'di@example.org', 'X-VYN-PluginInfo-Category': 'Games',"
            " 'X-VYN-PluginInfo-EnabledByDefault': true, 'X-VYN-PluginInfo-License': 'GPL', 'X-VYN-PluginInfo-Name': 'flat',"
            " 'X-VYN-PluginInfo-Version': '0.1', 'X-VYN-PluginInfo-Website': 'https://example.org/flat',"
            " 'FormFactors': ['tablet'], 'X-VYN-ServiceTypes': ['Foo/Plugin'], 'ServiceTypes': ['Ignored/Type'],"
            " 'X-VYN-PluginInfo-Depends': ['a', 'b'], 'MimeType': 'text/plain;image/png'}")
        << QByteArray("{'Name': 'Flat', 'Description': 'Old style', 'Icon': 'flat-icon',"
            " 'Authors': {'Name': 'Di', 'Email': 'di@example.org'}, 'Category': 'Games', 'EnabledByDefault': true,"
            " 'License': 'GPL', 'Id': 'flat', 'Version': '0.1', 'Website': 'https://example.org/flat',"
            " 'FormFactors': ['tablet'], 'ServiceTypes': ['Foo/Plugin'], 'Dependencies': ['a', 'b'],"
            " 'MimeTypes': ['text/plain', 'image/png']}");
    // Whole objects are compared, so this also fixes what must be absent: Icon, Category, License,
    // Id, Version, Website and MimeTypes may not appear even as empty values.
    QTest::newRow("missing keys stay out, the lists and name are always there")
        << QByteArray("{'X-Other': 1}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': false,"
            " 'FormFactors': [], 'ServiceTypes': [], 'Dependencies': []}");
    // The single text A/B also has to become an array with one element.
    QTest::newRow("ServiceTypes is read when X-VYN-ServiceTypes is empty")
        << QByteArray("{'ServiceTypes': 'A/B'}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': false,"
            " 'FormFactors': [], 'ServiceTypes': ['A/B'], 'Dependencies': []}");
    // Text is accepted as a boolean as well as a JSON true. TRUE in capitals counts as true, while
    // the next row shows that yes counts as false.
    QTest::newRow("EnabledByDefault given as the text TRUE")
        << QByteArray("{'X-VYN-PluginInfo-EnabledByDefault': 'TRUE'}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': true,"
            " 'FormFactors': [], 'ServiceTypes': [], 'Dependencies': []}");
    QTest::newRow("EnabledByDefault given as other text")
        << QByteArray("{'X-VYN-PluginInfo-EnabledByDefault': 'yes'}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': false,"
            " 'FormFactors': [], 'ServiceTypes': [], 'Dependencies': []}");
    // The key is still written here, with null as its value. That differs both from an absent
    // MimeType, which leaves the key out, and from an empty array.
    QTest::newRow("an empty MimeType text gives null")
        << QByteArray("{'MimeType': ''}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': false,"
            " 'FormFactors': [], 'ServiceTypes': [], 'Dependencies': [], 'MimeTypes': null}");
    // Two levels of escaping are undone before the split: C++ and then JSON reduce the text to
    // a\;b;c; with a single backslash. The escaped semicolon stays in the first item, giving a;b,
    // then c, then an empty item after the last separator.
    QTest::newRow("a MimeType text keeps its empty last item and escapes")
        << QByteArray("{'MimeType': 'a\\\\;b;c;'}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': false,"
            " 'FormFactors': [], 'ServiceTypes': [], 'Dependencies': [], 'MimeTypes': ['a;b', 'c', '']}");
    QTest::newRow("a MimeType array is taken unchanged")
        << QByteArray("{'MimeType': ['text/html']}")
        << QByteArray("{'Name': '', 'Description': '', 'Authors': {}, 'EnabledByDefault': false,"
            " 'FormFactors': [], 'ServiceTypes': [], 'Dependencies': [], 'MimeTypes': ['text/html']}");
}

void PluginInfoTest::flatMetaDataIsConverted()
{
    QFETCH(QByteArray, flat);
    QFETCH(QByteArray, plugin);
    const QString library = QStringLiteral("/usr/lib/plugins/flat.so");
    // The expectation has to be registered before the object is built from flat metadata. Each row
    // therefore also asserts that the warning names the library, not the JSON file.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(oldStyleWarning(library)));
    const QJsonObject raw = json(flat);
    const VPluginInfo info(VPluginMetaData(raw, library, QStringLiteral("/usr/share/flat.json")));
    QVERIFY(info.isValid());
    const QJsonObject converted = info.toMetaData().rawData();
    QCOMPARE(converted.value(QLatin1String("VPlugin")).toObject(), json(plugin));
    // The flat keys stay beside the new object, and the file names are kept.
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it)
        QCOMPARE(converted.value(it.key()), it.value());
    QCOMPARE(info.libraryPath(), library);
    QCOMPARE(info.entryPath(), QStringLiteral("/usr/share/flat.json"));
}

void PluginInfoTest::deserializeList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("the empty text is the empty list") << "" << QStringList();
    // The text is a backslash followed by the digit 0. It is needed because a list with one empty
    // item would otherwise be written as the empty text, which already means the empty list.
    QTest::newRow("backslash zero is one empty item") << "\\0" << QStringList{QString()};
    QTest::newRow("commas and semicolons both separate") << "a,b;c" << QStringList{"a", "b", "c"};
    QTest::newRow("a trailing separator leaves an empty item") << "a;b;" << QStringList{"a", "b", ""};
    // The text is a,b\,c; with one backslash. The first comma separates, the escaped one becomes
    // part of b,c and the final semicolon opens an empty third item.
    QTest::newRow("an escaped comma belongs to the item") << "a,b\\,c;" << QStringList{"a", "b,c", ""};
    QTest::newRow("an escaped backslash") << "a\\\\b" << QStringList{"a\\b"};
    // The number of items is one more than the number of unescaped separators, so two commas give
    // three empty items.
    QTest::newRow("empty items in the middle") << ",," << QStringList{"", "", ""};
    QTest::newRow("a trailing lone backslash is dropped") << "a\\" << QStringList{"a"};
}

void PluginInfoTest::deserializeList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(VPluginInfoUtils::deserializeList(text), items);
}

void PluginInfoTest::fromDesktopFile()
{
    // The path is kept in a variable because entryPath() must return the desktop file itself at
    // the end.
    const QString file = m_plugins + QLatin1String("/demo.desktop");
    const VPluginInfo info(file);
    QVERIFY(info.isValid());
    QVERIFY(!info.isHidden());
    QCOMPARE(info.name(), QStringLiteral("Demo Plugin"));
    QCOMPARE(info.comment(), QStringLiteral("Shows what a plugin file holds"));
    QCOMPARE(info.icon(), QStringLiteral("demo-icon"));
    QCOMPARE(info.pluginName(), QStringLiteral("demo"));
    QCOMPARE(info.author(), QStringLiteral("Ann Author"));
    QCOMPARE(info.email(), QStringLiteral("ann@example.org"));
    QCOMPARE(info.category(), QStringLiteral("Tools"));
    QCOMPARE(info.license(), QStringLiteral("LGPL"));
    QCOMPARE(info.version(), QStringLiteral("1.0"));
    QCOMPARE(info.website(), QStringLiteral("https://example.org/demo"));
    QCOMPARE(info.dependencies(), (QStringList{QStringLiteral("base"), QStringLiteral("extra")}));
    QCOMPARE(info.serviceTypes(), QStringList{QStringLiteral("Foo/Plugin")});
    QVERIFY(info.isPluginEnabledByDefault());
    QCOMPARE(info.entryPath(), file);
}

void PluginInfoTest::hiddenDesktopFile()
{
    // Hidden is not the same as invalid. The object is valid and name() returns an empty string,
    // whereas the same call on an invalid object is fatal; only the metadata inside is empty.
    const VPluginInfo info(m_plugins + QLatin1String("/hidden.desktop"));
    QVERIFY(info.isValid());
    QVERIFY(info.isHidden());
    QCOMPARE(info.name(), QString());
    QVERIFY(!info.toMetaData().isValid());
}

void PluginInfoTest::desktopFileWithoutGroup()
{
    const QString file = m_plugins + QLatin1String("/nogroup.desktop");
    // The message begins with the quoted file name, so the expected text is assembled from the
    // same path that is passed to the constructor.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QLatin1Char('"') + file + QStringLiteral("\" has no desktop group, cannot construct a VPluginInfo object from it.")));
    QVERIFY(!VPluginInfo(file).isValid());
}

void PluginInfoTest::fromVariantList_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    const QVariantMap plugin{{QStringLiteral("VPlugin"), QVariantMap{{QStringLiteral("Name"), QStringLiteral("From args")}}}};
    const QVariantMap other{{QStringLiteral("VPlugin"), QVariantMap{{QStringLiteral("Name"), QStringLiteral("Second")}}}};
    const QVariantMap hidden{{QStringLiteral("Hidden"), true}, {QStringLiteral("Name"), QStringLiteral("Hidden")}};
    // Wraps a map under the MetaData key, the shape in which the constructor looks for metadata
    // among the arguments. Returning a QVariant makes the result one element of the list.
    const auto meta = [](const QVariantMap &m) { return QVariant(QVariantMap{{QStringLiteral("MetaData"), m}}); };

    QTest::newRow("the metadata map of the first element") << QVariantList{meta(plugin)} << true << "From args";
    QTest::newRow("elements without metadata are skipped") << QVariantList{QStringLiteral("x"), QVariantMap{{QStringLiteral("Other"), 1}}, meta(plugin)} << true << "From args";
    QTest::newRow("the first metadata map ends the scan") << QVariantList{meta(plugin), meta(other)} << true << "From args";
    // The hidden map ends the scan although a usable map follows it, so the result is invalid
    // instead of being taken from the second element. This also differs from a hidden desktop
    // file, which gives a valid object.
    QTest::newRow("hidden metadata gives an invalid object") << QVariantList{meta(hidden), meta(plugin)} << false << "";
    QTest::newRow("no metadata at all gives an invalid object") << QVariantList{QStringLiteral("x"), 3} << false << "";
    QTest::newRow("metadata that is no map is skipped") << QVariantList{QVariantMap{{QStringLiteral("MetaData"), QStringLiteral("text")}}} << false << "";
}

void PluginInfoTest::fromVariantList()
{
    QFETCH(QVariantList, args);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    const VPluginInfo info(args, QStringLiteral("/usr/lib/plugins/args.so"));
    QCOMPARE(info.isValid(), valid);
    // The accessors may be called only on a valid object, since on an invalid one they would end
    // the whole test process. For the other rows the expected name is just a filler.
    if (valid) {
        QCOMPARE(info.name(), name);
        QCOMPARE(info.libraryPath(), QStringLiteral("/usr/lib/plugins/args.so"));
    }
}

void PluginInfoTest::fromService()
{
    const VService::Ptr service = m_services.value(QStringLiteral("demo"));
    QVERIFY(service);
    const VPluginInfo info(service);
    QVERIFY(info.isValid());
    // The same service pointer is kept, unlike in objects built from metadata, whose service() is
    // null.
    QCOMPARE(info.service(), service);
    const QJsonObject raw = info.toMetaData().rawData();
    const QJsonObject plugin = raw.value(QLatin1String("VPlugin")).toObject();
    QCOMPARE(plugin.value(QLatin1String("Name")).toString(), QStringLiteral("Demo"));
    QCOMPARE(plugin.value(QLatin1String("Id")).toString(), QStringLiteral("demo"));
    QCOMPARE(plugin.value(QLatin1String("Authors")).toObject(), json("{'Name': 'Ann Author'}"));
    // The service's own types and its MIME types go into separate arrays here. Only the accessor
    // serviceTypes() joins the two.
    QCOMPARE(plugin.value(QLatin1String("ServiceTypes")).toArray(), (QJsonArray{QStringLiteral("Foo/Plugin"), QStringLiteral("VCModule")}));
    QCOMPARE(plugin.value(QLatin1String("MimeTypes")).toArray(), (QJsonArray{QStringLiteral("text/plain"), QStringLiteral("image/*")}));
    // Lists the service does not provide are present as empty arrays, as they are after converting
    // flat metadata.
    QCOMPARE(plugin.value(QLatin1String("FormFactors")).toArray(), QJsonArray());
    QCOMPARE(plugin.value(QLatin1String("Dependencies")).toArray(), QJsonArray());
    QCOMPARE(plugin.value(QLatin1String("EnabledByDefault")), QJsonValue(false));
    // The flat keys stay beside it.
    QCOMPARE(raw.value(QLatin1String("X-VYN-PluginInfo-Name")).toString(), QStringLiteral("demo"));
    // The flat key is present with JSON null. A missing key would give an undefined value and fail
    // this comparison, so the usable list is the one inside the VPlugin object.
    QCOMPARE(raw.value(QLatin1String("ServiceTypes")), QJsonValue(QJsonValue::Null));
    QCOMPARE(info.libraryPath(), QStringLiteral("demoplugin"));
    QCOMPARE(info.pluginName(), QStringLiteral("demo"));
    // Properties come from the service itself, without deprecation warnings.
    QCOMPARE(info.property(QStringLiteral("X-VYN-PluginInfo-Name")), QVariant(QStringLiteral("demo")));
    QCOMPARE(info.property(QStringLiteral("Name")), QVariant(QStringLiteral("Demo")));
}

void PluginInfoTest::fromDeletedOrNullService()
{
    QVERIFY(!VPluginInfo(VService::Ptr()).isValid());
    // A new object is read from the file instead of taking the entry in m_services, because
    // setDeleted() changes the service and the mark would stay on the shared one for later slots.
    const VService::Ptr deleted(new VService(VTest::dataHome() + QLatin1String("/vservices5/demo_config.desktop")));
    deleted->setDeleted(true);
    const VPluginInfo info(deleted);
    // A deleted service is treated like a hidden desktop file: the object is valid and hidden and
    // remembers its service, but has no metadata.
    QVERIFY(info.isValid());
    QVERIFY(info.isHidden());
    QCOMPARE(info.service(), deleted);
    QVERIFY(!info.toMetaData().isValid());
}

void PluginInfoTest::deprecatedProperties_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("accessor");
    // The column is a QVariant because the accessors return texts, lists and a boolean. The
    // comparison covers the type too, so enabled by default must be a real boolean and not the
    // text true.
    QTest::addColumn<QVariant>("value");
    QTest::newRow("the author") << "X-VYN-PluginInfo-Author" << "author()" << QVariant(QStringLiteral("Bo"));
    QTest::newRow("the category") << "X-VYN-PluginInfo-Category" << "category()" << QVariant(QStringLiteral("Tools"));
    QTest::newRow("the comment") << "Comment" << "comment()" << QVariant(QStringLiteral("A modern plugin"));
    QTest::newRow("the dependencies") << "X-VYN-PluginInfo-Depends" << "dependencies()" << QVariant(QStringList{QStringLiteral("base")});
    QTest::newRow("the e-mail address") << "X-VYN-PluginInfo-Email" << "email()" << QVariant(QStringLiteral("bo@example.org"));
    QTest::newRow("enabled by default") << "X-VYN-PluginInfo-EnabledByDefault" << "isPluginEnabledByDefault()" << QVariant(true);
    // This key is not in the fixture's JSON at all. The value can only come from the library path
    // given to the metadata.
    QTest::newRow("the library") << "X-VYN-Library" << "libraryPath()" << QVariant(QStringLiteral("/usr/lib/plugins/modern.so"));
    QTest::newRow("the license") << "X-VYN-PluginInfo-License" << "license()" << QVariant(QStringLiteral("MIT"));
    QTest::newRow("the name") << "Name" << "name()" << QVariant(QStringLiteral("Modern"));
    QTest::newRow("the plugin id") << "X-VYN-PluginInfo-Name" << "pluginName()" << QVariant(QStringLiteral("modern"));
    // Both old service type keys answer with the joined list of serviceTypes(), including the MIME
    // type, and not with the plain ServiceTypes array.
    const QVariant types(QStringList{QStringLiteral("Foo/Plugin"), QStringLiteral("text/plain")});
    QTest::newRow("the service types") << "ServiceTypes" << "serviceTypes()" << types;
    QTest::newRow("the version") << "X-VYN-PluginInfo-Version" << "version()" << QVariant(QStringLiteral("2.0"));
    QTest::newRow("the website") << "X-VYN-PluginInfo-Website" << "website()" << QVariant(QStringLiteral("https://example.org/modern"));
    QTest::newRow("the old service types key") << "X-VYN-ServiceTypes" << "serviceTypes()" << types;
    QTest::newRow("the form factors") << "X-VYN-FormFactors" << "formFactors()" << QVariant(QStringList{QStringLiteral("desktop")});
}

void PluginInfoTest::deprecatedProperties()
{
    QFETCH(QString, key);
    QFETCH(QString, accessor);
    QFETCH(QVariant, value);
    const VPluginInfo info = pluginForm();
    // The warning names the accessor to use and the library concerned, so the row's key and
    // accessor are put into the full text. A key that answered silently would fail here.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Calling VPluginInfo::property(\"") + key + QStringLiteral("\") is deprecated, use VPluginInfo::")
                                                  + accessor + QStringLiteral(" in \"/usr/lib/plugins/modern.so\" instead.")));
    QCOMPARE(info.property(key), value);
}

void PluginInfoTest::rawProperties()
{
    const VPluginInfo modern = pluginForm();
    QCOMPARE(modern.property(QStringLiteral("X-Custom")), QVariant(QStringLiteral("custom value")));
    // An unknown key gives an invalid QVariant, which callers can tell apart from a property that
    // is present but empty.
    QVERIFY(!modern.property(QStringLiteral("X-Missing")).isValid());

    // Converted flat metadata still has its top-level "Name": read without a warning.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(oldStyleWarning(QStringLiteral("flat.so"))));
    const VPluginInfo flat(VPluginMetaData(json("{'Name': 'Top level'}"), QStringLiteral("flat.so")));
    QCOMPARE(flat.property(QStringLiteral("Name")), QVariant(QStringLiteral("Top level")));
}

void PluginInfoTest::stringListProperties_data()
{
    QTest::addColumn<QByteArray>("value"); // JSON of the property X-Foo-List, declared a string list
    QTest::addColumn<QVariant>("expected");
    // After C++ and JSON unescaping the stored text is a,b\,c; and it splits into a, then b,c,
    // then an empty item, by the same rules as in deserializeList_data().
    QTest::newRow("a stored text is split like a list")
        << QByteArray("'a,b\\\\,c;'") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QString()});
    QTest::newRow("an array gives the texts of its elements")
        << QByteArray("['x', 2, true]") << QVariant(QStringList{QStringLiteral("x"), QStringLiteral("2"), QStringLiteral("true")});
}

void PluginInfoTest::stringListProperties()
{
    QFETCH(QByteArray, value);
    QFETCH(QVariant, expected);
    // The outer text already has double quotes, while the row's value still has single ones.
    // json() turns these into double quotes after the parts are joined.
    const QJsonObject md = json("{\"VPlugin\": {\"Name\": \"L\"}, \"X-Foo-List\": " + value + "}");
    const VPluginInfo info(VPluginMetaData(md, QStringLiteral("list.so")));
    QCOMPARE(info.property(QStringLiteral("X-Foo-List")), expected);
}

void PluginInfoTest::uninterpretableStringList()
{
    const QJsonObject md = json("{'VPlugin': {'Name': 'L'}, 'X-Foo-List': {'not': 'a list'}}");
    const VPluginInfo info(VPluginMetaData(md, QStringLiteral("list.so")));
    // A pattern is used because the debug output of the map in the middle is a detail of Qt. The
    // anchors still fix how the message starts and ends.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot interpret QVariant\\(QVariantMap.* into a string list$")));
    // After the warning the value is returned as it was, still a map, instead of an empty list.
    QCOMPARE(info.property(QStringLiteral("X-Foo-List")).toMap().value(QStringLiteral("not")), QVariant(QStringLiteral("a list")));
}

void PluginInfoTest::enabledState()
{
    VConfig config(VTest::configHome() + QLatin1String("/pluginsrc"), VConfig::SimpleConfig);
    VConfigGroup group = config.group("Plugins");
    // The id decides the configuration key: "saver" followed by "Enabled" gives saverEnabled,
    // which is read directly below.
    VPluginInfo info = pluginForm(QStringLiteral("saver"));
    QVERIFY(info.isPluginEnabledByDefault());

    info.load(group); // no key yet: the default
    QVERIFY(info.isPluginEnabled());
    info.setPluginEnabled(false);
    info.save(group);
    // The fallback is the opposite of the expected value, so false can only come from a key that
    // was really written. The later check in the group Own uses false as its fallback for the same
    // reason.
    QCOMPARE(group.readEntry("saverEnabled", true), false);
    // defaults() changes only the state in memory. The stored false is untouched, so the following
    // load() switches the plugin off again.
    info.defaults();
    QVERIFY(info.isPluginEnabled());
    info.load(group);
    QVERIFY(!info.isPluginEnabled());

    // Without an argument the object's own group is used.
    info.setConfig(config.group("Own"));
    info.setPluginEnabled(true);
    info.save();
    QCOMPARE(config.group("Own").readEntry("saverEnabled", false), true);
    // The state in memory is turned against the stored one, so true after load() must come from
    // the object's own group. The group Plugins still holds false and would give the wrong answer.
    info.setPluginEnabled(false);
    info.load();
    QVERIFY(info.isPluginEnabled());
}

void PluginInfoTest::enabledStateWithoutGroup()
{
    VPluginInfo info = pluginForm();
    QTest::ignoreMessage(QtWarningMsg, "no VConfigGroup, cannot save");
    info.save();
    QTest::ignoreMessage(QtWarningMsg, "no VConfigGroup, cannot load");
    info.load();
    // The fixture is enabled by default, yet the state stays false: without a group, load() gives
    // up before it applies even the default.
    QVERIFY(!info.isPluginEnabled());
}

void PluginInfoTest::identityComparisonAndHash()
{
    const VPluginInfo a = pluginForm();
    VPluginInfo copy = a;
    const VPluginInfo twin = pluginForm();
    QVERIFY(a == copy);
    QVERIFY(a != twin); // same metadata, different objects
    QCOMPARE(qHash(a), qHash(copy));
    // The set merges a and its copy into one entry and keeps the twin, so equality and hash follow
    // the shared object and not its metadata.
    QCOMPARE(QSet<VPluginInfo>({a, copy, twin}).size(), 2);
    // Copies share their state.
    copy.setPluginEnabled(true);
    // Unlike many Qt value classes, a copy does not detach when it is changed, so the setter
    // called on the copy is visible through a.
    QVERIFY(a.isPluginEnabled());
    QVERIFY(!twin.isPluginEnabled());
    QVERIFY(VPluginInfo() == VPluginInfo());

    const auto make = [](const char *category, const char *name) {
        return VPluginInfo(VPluginMetaData(json(QByteArray("{\"VPlugin\": {\"Category\": \"") + category + "\", \"Name\": \"" + name + "\"}}"), QStringLiteral("x.so")));
    };
    // The category is compared first and the name only breaks ties: A with z comes before B with
    // a, although z sorts after a.
    QVERIFY(make("A", "z") < make("B", "a"));
    QVERIFY(make("A", "a") < make("A", "b"));
    // The order is strict, as sorting algorithms require: equal entries are neither less than nor,
    // as checked below, greater than each other.
    QVERIFY(!(make("A", "a") < make("A", "a")));
    QVERIFY(make("B", "a") > make("A", "z"));
    QVERIFY(make("A", "b") > make("A", "a"));
    QVERIFY(!(make("A", "a") > make("A", "a")));
}

void PluginInfoTest::listBuilders()
{
    VConfig config(VTest::configHome() + QLatin1String("/buildersrc"), VConfig::SimpleConfig);
    const VConfigGroup group = config.group("G");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("has no desktop group")));
    // Three files go in and two objects come out. The file without a group is dropped with its
    // warning, so the hidden one moves up to index 1.
    const VPluginInfo::List files = VPluginInfo::fromFiles({m_plugins + QLatin1String("/demo.desktop"), m_plugins + QLatin1String("/nogroup.desktop"),
                                                            m_plugins + QLatin1String("/hidden.desktop")},
                                                           group);
    QCOMPARE(files.size(), 2); // the hidden one is kept
    QCOMPARE(files.at(0).pluginName(), QStringLiteral("demo"));
    QVERIFY(files.at(1).isHidden());
    QCOMPARE(files.at(0).config().name(), QStringLiteral("G"));

    const VService::Ptr deleted(new VService(VTest::dataHome() + QLatin1String("/vservices5/other_config.desktop")));
    deleted->setDeleted(true);
    // The null pointer is skipped while the deleted service is kept as a hidden entry, which
    // matches how fromFiles() treats its input.
    const VPluginInfo::List services = VPluginInfo::fromServices({m_services.value(QStringLiteral("demo")), VService::Ptr(), deleted}, group);
    QCOMPARE(services.size(), 2);
    QCOMPARE(services.at(0).name(), QStringLiteral("Demo"));
    QVERIFY(services.at(1).isHidden());

    VTest::writeFile(VTest::dataHome(), QStringLiteral("demopart/vpartplugins/one.desktop"),
                     "[Desktop Entry]\nName=One\nX-VYN-PluginInfo-Name=one\n");
    // This second file in the same directory checks that only desktop files are picked up;
    // otherwise the list would have more than one entry.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("demopart/vpartplugins/readme.txt"), "not a plugin");
    const VPluginInfo::List parts = VPluginInfo::fromVPartsInstanceName(QStringLiteral("demopart"));
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.at(0).pluginName(), QStringLiteral("one"));

    const QVector<VPluginMetaData> mds{pluginForm().toMetaData(), VPluginMetaData()};
    const VPluginInfo::List fromMds = VPluginInfo::fromMetaData(mds);
    // Entries keep the positions of their input here, whereas fromFiles() and fromServices() leave
    // out what they cannot use. Callers must therefore check isValid() before they use an entry's
    // accessors.
    QCOMPARE(fromMds.size(), 2); // invalid ones included
    QVERIFY(fromMds.at(0).isValid());
    QVERIFY(!fromMds.at(1).isValid());
    QCOMPARE(VPluginInfo::toMetaData(VPluginInfo::List{fromMds.at(0)}).constFirst().rawData(), mds.at(0).rawData());
    QCOMPARE(VPluginInfo::toMetaData(fromMds.at(0)).rawData(), mds.at(0).rawData());
}

void PluginInfoTest::vcmServices()
{
    const VPluginInfo demo(m_services.value(QStringLiteral("demo")));
    QStringList names;
    const QList<VService::Ptr> modules = demo.vcmServices();
    for (const VService::Ptr &s : modules)
        names << s->name();
    // The names are compared as a whole list, so any of the other offered modules slipping through
    // would fail, not just a missing one.
    QCOMPARE(names, QStringList{QStringLiteral("Demo settings")});
    QCOMPARE(demo.vcmServices().size(), 1); // cached

    // An id with a quote is matched as it is, not pasted into the query text.
    const VPluginInfo quoted(m_services.value(QStringLiteral("quote")));
    QCOMPARE(quoted.pluginName(), QStringLiteral("it's"));
    // The size is checked first because constFirst() must not be called on an empty list; a failed
    // QCOMPARE leaves the slot before that.
    QCOMPARE(quoted.vcmServices().size(), 1);
    QCOMPARE(quoted.vcmServices().constFirst()->name(), QStringLiteral("Quoted settings"));
}

void PluginInfoTest::invalidObjectIsFatal()
{
    // The fatal error ends the process that raises it, so it has to happen in a child for the
    // remaining tests to go on.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is added to a copy of the current environment, so the child keeps the other
    // settings it needs to start, such as library paths, and this process never sees the variable.
    env.insert(QStringLiteral("VPLUGININFO_INVALID_PROBE"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The program starts itself again. The variable alone sends the child into
    // probeInvalidAccess().
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    // How a fatal message ends a process depends on the platform, so either a crash or a non-zero
    // exit code is accepted. Only a normal exit with 0, the path where name() returned, counts as
    // failure.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    // The message is checked too, because a crash for some other reason would also satisfy the
    // condition above.
    QVERIFY2(child.readAllStandardError().contains("Accessed invalid VPluginInfo object"), "the fatal message names the error");
}

QTEST_GUILESS_MAIN(PluginInfoTest)
#include "tst_vplugininfo.moc"
