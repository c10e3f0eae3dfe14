// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The questions callers ask of a service: typed properties, filters, membership, paths, names.
#include "vtestenvironment.h"

#include "vtestcadra.h"

#include "vdesktopfile.h"
#include "vpluginname.h"
#include "vservice.h"
#include "vserviceaction.h"
#include "vservicetype.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTest>

namespace
{
// Takes a name relative to the applications directory under the data home and returns the path
// from writeFile, which parse() hands to the VService constructor and initTestCase() hands to the
// database writer.
QString writeApp(const QString &name, const QByteArray &contents)
{
    return VTest::writeFile(VTest::dataHome(), QLatin1String("applications/") + name, contents);
}

// Builds a service straight from a file, without the database. The group header and Name=Q are put
// in front, so keys holds just the further lines, each ending in a newline, and may open more
// groups after them. Calls that leave out the name share query.desktop, so a test needing its own
// file has to pass one.
VService::Ptr parse(const QByteArray &keys, const QString &name = QStringLiteral("query.desktop"))
{
    return VService::Ptr(new VService(writeApp(name, "[Desktop Entry]\nName=Q\n" + keys)));
}

// Restores an environment variable when the test row ends.
class EnvGuard
{
public:
    // The initialisers read the old state before the body changes the variable, so the order
    // matters. With set false the value is ignored and the variable is removed, which lets one
    // data column switch between "set" and "unset".
    EnvGuard(const char *name, const QByteArray &value, bool set)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        // Whether the variable existed is remembered separately, because qgetenv() gives an empty
        // array both for an unset variable and for one set to nothing. Going by m_old alone would
        // mix up the two when restoring.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Holds the caller's pointer without copying the text, so the name must outlive the guard. The
    // tests here pass string literals.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};
} // namespace

// Qt Test calls the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot with the same name before the suffix, which then runs once per row, so
// both must be renamed together. The QFETCH names and types must match the columns added there.
class tst_VServiceQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test recognises this name and runs it before the other slots. If a check in it fails, the
    // test functions are not run, so they can rely on both members being set.
    void initTestCase();
    void property_data();
    void property();
    void unknownPropertyIsLoggedAtDebugLevel();
    void actionPropertyUsesTheDeclaredType();
    void propertyNamesEndWithTheFixedNames();
    void showInCurrentDesktop_data();
    void showInCurrentDesktop();
    void showOnCurrentPlatform_data();
    void showOnCurrentPlatform();
    void noDisplay_data();
    void noDisplay();
    void hasServiceType_data();
    void hasServiceType();
    void hasMimeType_data();
    void hasMimeType();
    void mimeTypes();
    void supportedProtocols();
    void username_data();
    void username();
    void docPath_data();
    void docPath();
    void runOnDiscreteGpu_data();
    void runOnDiscreteGpu();
    void allowMultipleFiles_data();
    void allowMultipleFiles();
    void namesFromProperties();
    void locateLocal_data();
    void locateLocal();
    void newServicePath();
    void pluginName();

private:
    // Both services are looked up once in initTestCase() and shared by the tests that need a
    // stored service rather than a parsed one. Tests should treat them as read-only, since a
    // change would carry over into later rows.
    VService::Ptr m_dbEditor;
    VService::Ptr m_dbPlugin;
};

// Sets up in three stages: desktop files on disk, then a database built from them, then lookups
// that read the entries back. The files come first because the services added to the writer are
// created from them.
void tst_VServiceQueries::initTestCase()
{
    // These two declarations are what lets property() and the action test get typed values for
    // X-Test-Flag and X-Test-Number without naming a type. X-Foo is deliberately absent, as the
    // tests use it as the undeclared key.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("vservicetypes5/testplugin.desktop"),
                     "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=Test/Plugin\n\n"
                     "[PropertyDef::X-Test-Flag]\nType=bool\n\n[PropertyDef::X-Test-Number]\nType=int\n");
    // Test/Child derives from Test/Plugin. The plugins below name only the child, so a positive
    // answer for Test/Plugin has to come from the parent link or from an offer.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("vservicetypes5/testchild.desktop"),
                     "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=Test/Child\nX-VYN-Derived=Test/Plugin\n");
    const QString editorPath = writeApp(QStringLiteral("dbeditor.desktop"),
                                        "[Desktop Entry]\nName=Editor\nExec=editor %F\nMimeType=text/plain;application/pdf;\n");
    VTest::writeFile(VTest::dataHome(), QStringLiteral("vservices5/dbplugin.desktop"),
                     "[Desktop Entry]\nType=Service\nName=Plugin\nX-VYN-ServiceTypes=Test/Child\nX-VYN-Library=dbplugin\n");
    // Where a new service of that name would go is taken already.
    writeApp(QStringLiteral("foo.desktop"), "[Desktop Entry]\nName=Foo\nExec=foo\n");

    VTestCadra::Writer writer;
    writer.addServiceType(QStringLiteral("application.desktop"));
    writer.addServiceType(QStringLiteral("testplugin.desktop"));
    writer.addServiceType(QStringLiteral("testchild.desktop"));
    writer.addMimeType(QStringLiteral("text/plain"));
    writer.addMimeType(QStringLiteral("text/x-csrc"));
    writer.addMimeType(QStringLiteral("application/pdf"));
    // The returned pointer is kept because the offers further down must refer to this same
    // service.
    const VService::Ptr editor = writer.addService(editorPath, QStringLiteral("dbeditor.desktop"));
    const VDesktopFile pluginFile(QStandardPaths::GenericDataLocation, QStringLiteral("vservices5/dbplugin.desktop"));
    // The relative entry path given here is the key under which serviceByDesktopPath() finds the
    // service again at the end of this function.
    const VService::Ptr plugin(new VService(&pluginFile, QStringLiteral("dbplugin.desktop")));
    QVERIFY(plugin->isValid());
    writer.addService(plugin);
    // A service known only by its menu id.
    const VService::Ptr bar(new VService(QStringLiteral("Bar"), QStringLiteral("bar"), QString()));
    // The menu id is set before the service is added, so that it is part of what gets stored.
    // newServicePath() later expects "bar" to be taken because of it, although no bar.desktop file
    // is written.
    bar->setMenuId(QStringLiteral("bar.desktop"));
    writer.addService(bar);
    writer.addOffer(QStringLiteral("text/plain"), editor, 1);
    // A build hands the offers of text/plain down to its subtypes.
    writer.addOffer(QStringLiteral("text/x-csrc"), editor, 1, 1);
    // The stored rows of hasMimeType() depend on these offers: a type without one, such as
    // image/png, must be answered with false.
    writer.addOffer(QStringLiteral("application/pdf"), editor, 1);
    writer.addOffer(QStringLiteral("Application"), editor, 1);
    writer.addOffer(QStringLiteral("Test/Child"), plugin, 1);
    // The parent type gets an offer of its own, which the "stored" row for Test/Plugin in
    // hasServiceType() counts on. The plugin is not offered for Application, which gives that
    // table its negative row.
    writer.addOffer(QStringLiteral("Test/Plugin"), plugin, 1);
    writer.write();

    m_dbEditor = VService::serviceByDesktopName(QStringLiteral("dbeditor"));
    m_dbPlugin = VService::serviceByDesktopPath(QStringLiteral("dbplugin.desktop"));
    // A positive offset marks a service that came from the database, while a parsed one has 0.
    // Without this check the "stored" rows could pass on a service parsed from its file and prove
    // nothing about the database.
    QVERIFY(m_dbEditor && m_dbEditor->offset() > 0);
    QVERIFY(m_dbPlugin && m_dbPlugin->offset() > 0);
}

// The type column is a plain int that property() casts back to QMetaType::Type. UnknownType means
// that no type is requested, so the declared type has to decide.
void tst_VServiceQueries::property_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("expected");

    // All rows query the same entry. Icon, Terminal, AllowAsDefault and X-Absent are left out on
    // purpose, because their rows test what an absent key returns; adding one here would change
    // the meaning of its row.
    const QByteArray app = "Exec=app %u\nNoDisplay=true\nX-Foo=bar\nX-Test-Flag=true\nX-Test-Number=12\n"
                           "X-VYN-Protocols=http,ftp\nX-Flatpak-RenamedFrom=a.desktop;b.desktop;\nInitialPreference=4\n";
    QTest::newRow("a key the Application type declares bool comes back as bool")
        << app << QStringLiteral("NoDisplay") << int(QMetaType::UnknownType) << QVariant(true);
    QTest::newRow("asked as a string it is the stored text")
        << app << QStringLiteral("NoDisplay") << int(QMetaType::QString) << QVariant(QStringLiteral("true"));
    QTest::newRow("asked as int the text is converted") << app << QStringLiteral("X-Test-Number") << int(QMetaType::Int) << QVariant(12);
    QTest::newRow("a type another service type declares is used")
        << app << QStringLiteral("X-Test-Flag") << int(QMetaType::UnknownType) << QVariant(true);
    // The file holds the single text "http,ftp", and the declared list type turns it into two
    // elements. The next row differs in that its value is separated by semicolons.
    QTest::newRow("a declared list type splits the comma list")
        << app << QStringLiteral("X-VYN-Protocols") << int(QMetaType::UnknownType)
        << QVariant(QStringList{QStringLiteral("http"), QStringLiteral("ftp")});
    QTest::newRow("a value stored as a list keeps every element")
        << app << QStringLiteral("X-Flatpak-RenamedFrom") << int(QMetaType::UnknownType)
        << QVariant(QStringList{QStringLiteral("a.desktop"), QStringLiteral("b.desktop")});
    QTest::newRow("an undeclared key asked as a string is its text")
        << app << QStringLiteral("X-Foo") << int(QMetaType::QString) << QVariant(QStringLiteral("bar"));
    QTest::newRow("an absent key is invalid") << app << QStringLiteral("X-Absent") << int(QMetaType::QString) << QVariant();
    // The request for a string is ignored here: the answer stays a bool, and false is the result
    // for a key the file lacks. The Exec row does the same the other way round, asking for an int
    // and getting the command text with %u still in it.
    QTest::newRow("Terminal is a bool whatever is asked") << app << QStringLiteral("Terminal") << int(QMetaType::QString) << QVariant(false);
    QTest::newRow("InitialPreference is an int") << app << QStringLiteral("InitialPreference") << int(QMetaType::UnknownType) << QVariant(4);
    // The file names no service types or MIME types, so Application is the only entry in the
    // merged list.
    QTest::newRow("ServiceTypes lists the merged names")
        << app << QStringLiteral("ServiceTypes") << int(QMetaType::UnknownType) << QVariant(QStringList{QStringLiteral("Application")});
    QTest::newRow("an absent Icon is invalid") << app << QStringLiteral("Icon") << int(QMetaType::UnknownType) << QVariant();
    QTest::newRow("Exec comes from the field") << app << QStringLiteral("Exec") << int(QMetaType::Int) << QVariant(QStringLiteral("app %u"));
    // The expected "query" comes from the default file name in parse(), query.desktop without its
    // suffix. Changing that default breaks this row.
    QTest::newRow("DesktopEntryName is always a string")
        << app << QStringLiteral("DesktopEntryName") << int(QMetaType::UnknownType) << QVariant(QStringLiteral("query"));
    // The key is missing from the file, so this row also fixes the default as true.
    QTest::newRow("AllowAsDefault is a bool") << app << QStringLiteral("AllowAsDefault") << int(QMetaType::UnknownType) << QVariant(true);
}

void tst_VServiceQueries::property()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QVariant, expected);

    const VService::Ptr service = parse(keys);
    QVERIFY(service->isValid());
    const QVariant value = service->property(name, QMetaType::Type(type));
    QCOMPARE(value, expected);
    // The type is compared as well because Qt 5 converts between types when it compares variants:
    // the string "false" could equal the bool false, and the rows about returned types would pass
    // wrongly.
    QCOMPARE(value.userType(), expected.userType());
    // Both overloads (Qt 6 has only the QMetaType one) and the entry's own lookup agree.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCOMPARE(service->property(name, QVariant::Type(type)), expected);
#endif
    if (type == QMetaType::UnknownType)
        QCOMPARE(service->property(name), expected);
}

void tst_VServiceQueries::unknownPropertyIsLoggedAtDebugLevel()
{
    const VService::Ptr service = parse("Exec=app\nX-Foo=bar\n");
    // The debug level of this category has to be on, or the message would be filtered out before
    // the test could see it.
    QLoggingCategory::setFilterRules(QStringLiteral("vf.service.services.debug=true"));
    // The expectation must be registered before the call that logs. Qt Test fails the function if
    // the message does not arrive, so this line is a check and not just a way to silence output.
    // The quotes around X-Foo come from QDebug printing a QString.
    QTest::ignoreMessage(QtDebugMsg, "Request for unknown property \"X-Foo\"");
    QVERIFY(!service->property(QStringLiteral("X-Foo"), QMetaType::UnknownType).isValid());
    // Drops the rule again, so that later tests do not run with the category's debug output turned
    // on.
    QLoggingCategory::setFilterRules(QString());
}

void tst_VServiceQueries::actionPropertyUsesTheDeclaredType()
{
    // The keys open a second group after the main one, so X-Test-Flag and X-Foo belong to action
    // "a" and not to the service.
    const VService::Ptr service = parse("Exec=app\nActions=a;\n\n[Desktop Action a]\nName=A\nExec=app -a\nX-Test-Flag=true\nX-Foo=bar\n");
    // value(0) gives a default-constructed action when the list is empty, so a parsing failure
    // shows up as a wrong name below instead of an out-of-range access.
    const VServiceAction action = service->actions().value(0);
    QCOMPARE(action.name(), QStringLiteral("a"));
    // Declared bool by a stored service type.
    QCOMPARE(action.property(QStringLiteral("X-Test-Flag"), QMetaType::UnknownType), QVariant(true));
    // Declared by nobody.
    QVERIFY(!action.property(QStringLiteral("X-Foo"), QMetaType::UnknownType).isValid());
    // The same key that was invalid without a type is readable once the caller names one, so the
    // missing declaration blocks only the guess and does not hide the value.
    QCOMPARE(action.property(QStringLiteral("X-Foo"), QMetaType::QString), QVariant(QStringLiteral("bar")));
}

// The file has X-B before X-A but the expected list starts with X-A, so the entry's own keys come
// sorted. Exec and Name are in the file too, yet appear once, among the fixed names. The order of
// those is compared as well, so a name added to the service must be added here in the same place.
void tst_VServiceQueries::propertyNamesEndWithTheFixedNames()
{
    const VService::Ptr service = parse("Exec=app\nX-B=1\nX-A=2\n");
    const QStringList fixed{QStringLiteral("Type"),        QStringLiteral("Name"),           QStringLiteral("Comment"),
                            QStringLiteral("GenericName"), QStringLiteral("Icon"),           QStringLiteral("Exec"),
                            QStringLiteral("Terminal"),    QStringLiteral("TerminalOptions"), QStringLiteral("Path"),
                            QStringLiteral("ServiceTypes"), QStringLiteral("AllowAsDefault"), QStringLiteral("InitialPreference"),
                            QStringLiteral("Library"),     QStringLiteral("DesktopEntryPath"), QStringLiteral("DesktopEntryName"),
                            QStringLiteral("Keywords"),    QStringLiteral("FormFactors"),    QStringLiteral("Categories")};
    QCOMPARE(service->propertyNames(), (QStringList{QStringLiteral("X-A"), QStringLiteral("X-B")} + fixed));
}

// envSet is separate from env because an unset variable and an empty one are different states. The
// rows show VYN acting as the current desktop when the variable is unset or holds only separators:
// "::" splits into nothing but empty parts.
void tst_VServiceQueries::showInCurrentDesktop_data()
{
    QTest::addColumn<bool>("envSet");
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("shown");

    QTest::newRow("unset: OnlyShowIn listing VYN shows") << false << QByteArray() << QByteArray("OnlyShowIn=GNOME;VYN;\n") << true;
    QTest::newRow("unset: NotShowIn listing VYN hides") << false << QByteArray() << QByteArray("NotShowIn=VYN;\n") << false;
    QTest::newRow("empty parts only count as unset") << true << QByteArray("::") << QByteArray("OnlyShowIn=VYN;\n") << true;
    // One match among the colon-separated names is enough. With A:B, OnlyShowIn=B shows the entry,
    // and in the rows below NotShowIn=C;A; hides it because A matches.
    QTest::newRow("A:B: OnlyShowIn listing B shows") << true << QByteArray("A:B") << QByteArray("OnlyShowIn=B;\n") << true;
    QTest::newRow("A:B: OnlyShowIn listing VYN hides") << true << QByteArray("A:B") << QByteArray("OnlyShowIn=VYN;\n") << false;
    QTest::newRow("A:B: NotShowIn listing A hides") << true << QByteArray("A:B") << QByteArray("NotShowIn=C;A;\n") << false;
    QTest::newRow("A:B: NotShowIn listing others shows") << true << QByteArray("A:B") << QByteArray("NotShowIn=C;\n") << true;
    QTest::newRow("desktop names are case-sensitive") << true << QByteArray("a") << QByteArray("OnlyShowIn=A;\n") << false;
    QTest::newRow("no filter keys show everywhere") << true << QByteArray("A:B") << QByteArray() << true;
    // A is the current desktop and is in both lists. NotShowIn alone would hide the entry, so the
    // expected true shows that it is not consulted once OnlyShowIn is present.
    QTest::newRow("with both keys only OnlyShowIn counts")
        << true << QByteArray("A") << QByteArray("OnlyShowIn=A;\nNotShowIn=A;\n") << true;
}

void tst_VServiceQueries::showInCurrentDesktop()
{
    QFETCH(bool, envSet);
    QFETCH(QByteArray, env);
    QFETCH(QByteArray, keys);
    QFETCH(bool, shown);
    const VService::Ptr service = parse("Exec=app\n" + keys);
    // The guard needs a name: an unnamed temporary would restore the variable before the query
    // runs. The service is parsed before the variable changes, so the rows also expect the query
    // to go by the environment at the time of the call.
    const EnvGuard guard("XDG_CURRENT_DESKTOP", env, envSet);
    QCOMPARE(service->showInCurrentDesktop(), shown);
}

void tst_VServiceQueries::showOnCurrentPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no platform shows") << QString() << QByteArray("X-VYN-OnlyShowOnQtPlatforms=wayland;\n") << true;
    QTest::newRow("listed in the only-list shows") << QStringLiteral("xcb") << QByteArray("X-VYN-OnlyShowOnQtPlatforms=wayland;xcb;\n") << true;
    QTest::newRow("missing from the only-list hides") << QStringLiteral("xcb") << QByteArray("X-VYN-OnlyShowOnQtPlatforms=wayland;\n") << false;
    QTest::newRow("listed in the not-list hides") << QStringLiteral("xcb") << QByteArray("X-VYN-NotShowOnQtPlatforms=xcb;\n") << false;
    // xcb passes the only-list but is in the not-list too, and the entry is hidden. This differs
    // from the desktop filters, where OnlyShowIn settles the matter alone.
    QTest::newRow("not-list is checked after the only-list")
        << QStringLiteral("xcb") << QByteArray("X-VYN-OnlyShowOnQtPlatforms=xcb;\nX-VYN-NotShowOnQtPlatforms=xcb;\n") << false;
    QTest::newRow("no keys show") << QStringLiteral("xcb") << QByteArray() << true;
}

void tst_VServiceQueries::showOnCurrentPlatform()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, keys);
    QFETCH(bool, shown);
    const VService::Ptr service = parse("Exec=app\n" + keys);
    // The test runs without a GUI application, so platformName is supplied as a dynamic property
    // on the core application. An invalid QVariant removes such a property, which makes the "no
    // platform" row.
    qApp->setProperty("platformName", platform.isEmpty() ? QVariant() : QVariant(platform));
    QCOMPARE(service->showOnCurrentPlatform(), shown);
    // Removes the property so that the platform of one row does not leak into the next row or into
    // later tests.
    qApp->setProperty("platformName", QVariant());
}

void tst_VServiceQueries::noDisplay_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("menuId");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("a plain application is shown") << QByteArray() << QString() << false;
    QTest::newRow("NoDisplay true hides") << QByteArray("NoDisplay=true\n") << QString() << true;
    QTest::newRow("NoDisplay false shows") << QByteArray("NoDisplay=false\n") << QString() << false;
    // The row depends on XDG_CURRENT_DESKTOP not listing "Elsewhere", since noDisplay() sets no
    // guard of its own.
    QTest::newRow("another desktop's entry is hidden") << QByteArray("OnlyShowIn=Elsewhere;\n") << QString() << true;
    QTest::newRow("a locked control module is hidden") << QByteArray() << QStringLiteral("locked-module.desktop") << true;
}

void tst_VServiceQueries::noDisplay()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, menuId);
    QFETCH(bool, hidden);
    // The restriction is written for every row, so only the menu id tells the locked row from the
    // plain one. The key is the menu id itself, and false means the module is not allowed.
    VTest::writeFile(VTest::configDir(), QStringLiteral("vdeglobals"),
                     "[VYN Control Module Restrictions]\nlocked-module.desktop=false\n");
    const VService::Ptr service = parse("Exec=app\n" + keys);
    if (!menuId.isEmpty())
        service->setMenuId(menuId);
    QCOMPARE(service->noDisplay(), hidden);
}

// A parsed service is judged by the types its file names and their parents, a stored one by its
// offers. The plugin file says Type=Service, so Application is a known type that does not apply in
// either case.
void tst_VServiceQueries::hasServiceType_data()
{
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("expected");
    QTest::newRow("parsed: its own type") << false << QStringLiteral("Test/Child") << true;
    QTest::newRow("parsed: the parent of its own type") << false << QStringLiteral("Test/Plugin") << true;
    QTest::newRow("parsed: an unrelated type") << false << QStringLiteral("Application") << false;
    QTest::newRow("parsed: an unknown type") << false << QStringLiteral("No/Such") << false;
    QTest::newRow("stored: a type it is offered for") << true << QStringLiteral("Test/Plugin") << true;
    QTest::newRow("stored: a type it is not offered for") << true << QStringLiteral("Application") << false;
    QTest::newRow("stored: an unknown type") << true << QStringLiteral("No/Such") << false;
}

void tst_VServiceQueries::hasServiceType()
{
    QFETCH(bool, fromDatabase);
    QFETCH(QString, type);
    QFETCH(bool, expected);
    // Only the local pointer is replaced for parsed rows; the shared m_dbPlugin stays as it was.
    VService::Ptr service = m_dbPlugin;
    if (!fromDatabase) {
        const QString path = VTest::writeFile(VTest::dataHome(), QStringLiteral("plugins/parsed.desktop"),
                                              "[Desktop Entry]\nType=Service\nX-VYN-ServiceTypes=Test/Child\n");
        service = VService::Ptr(new VService(path));
        // Makes sure the row really tests a service without a database entry, the opposite of the
        // offset check in initTestCase().
        QCOMPARE(service->offset(), 0);
    }
    QCOMPARE(service->hasServiceType(type), expected);
}

void tst_VServiceQueries::hasMimeType_data()
{
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("expected");
    QTest::newRow("parsed: a listed type") << false << QStringLiteral("text/plain") << true;
    QTest::newRow("parsed: an alias of a listed type") << false << QStringLiteral("application/x-pdf") << true;
    // The two sources differ here: text/x-csrc is a subtype of text/plain, which the parsed entry
    // lists, but parents are not followed for it. The stored service answers true for the same
    // name because initTestCase() added an offer for the subtype.
    QTest::newRow("parsed: a subtype does not count") << false << QStringLiteral("text/x-csrc") << false;
    QTest::newRow("parsed: an unknown name") << false << QStringLiteral("no/such-type") << false;
    QTest::newRow("stored: a listed type") << true << QStringLiteral("text/plain") << true;
    QTest::newRow("stored: an alias of a listed type") << true << QStringLiteral("application/x-pdf") << true;
    QTest::newRow("stored: a subtype with inherited offers") << true << QStringLiteral("text/x-csrc") << true;
    QTest::newRow("stored: an alias of that subtype") << true << QStringLiteral("text/x-c") << true;
    QTest::newRow("stored: a type without an entry") << true << QStringLiteral("image/png") << false;
}

void tst_VServiceQueries::hasMimeType()
{
    QFETCH(bool, fromDatabase);
    QFETCH(QString, mimeType);
    QFETCH(bool, expected);
    const VService::Ptr service =
        fromDatabase ? m_dbEditor : parse("Exec=editor\nMimeType=text/plain;application/pdf;\n", QStringLiteral("parsededitor.desktop"));
    QCOMPARE(service->hasMimeType(mimeType), expected);
}

// serviceTypes() keeps the declared order: service types first, then MIME types, then Application.
// mimeTypes() filters that list down to names known as MIME types, so VCModule, Application and
// no/such-type drop out and two of the five remain.
void tst_VServiceQueries::mimeTypes()
{
    const VService::Ptr service = parse("Exec=e\nMimeType=text/plain;no/such-type;image/png;\nX-VYN-ServiceTypes=VCModule\n");
    QCOMPARE(service->serviceTypes(),
             (QStringList{QStringLiteral("VCModule"), QStringLiteral("text/plain"), QStringLiteral("no/such-type"), QStringLiteral("image/png"),
                          QStringLiteral("Application")}));
    QCOMPARE(service->mimeTypes(), (QStringList{QStringLiteral("text/plain"), QStringLiteral("image/png")}));
}

void tst_VServiceQueries::supportedProtocols()
{
    // Scheme handlers from MimeType come first in file order, mailto and news. X-VYN-Protocols
    // then adds only what is new: mailto and news are skipped, ftp and irc appended. text/plain is
    // no scheme handler and adds nothing.
    const VService::Ptr service =
        parse("Exec=mail %u\nMimeType=x-scheme-handler/mailto;text/plain;x-scheme-handler/news;\nX-VYN-Protocols=mailto,ftp,news,irc\n");
    QCOMPARE(service->supportedProtocols(),
             (QStringList{QStringLiteral("mailto"), QStringLiteral("news"), QStringLiteral("ftp"), QStringLiteral("irc")}));
    const VService::Ptr simple = parse("Exec=mail %u\nMimeType=x-scheme-handler/mailto;\nX-VYN-Protocols=mailto,ftp\n");
    QCOMPARE(simple->supportedProtocols(), (QStringList{QStringLiteral("mailto"), QStringLiteral("ftp")}));
}

// The order of preference is the file's user, then ADMIN_ACCOUNT, then root. The first row sets
// both sources, so it would fail if the environment won.
void tst_VServiceQueries::username_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("adminSet");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the file's user wins") << QByteArray("X-VYN-Username=alice\n") << true << QStringLiteral("alice");
    QTest::newRow("else ADMIN_ACCOUNT") << QByteArray() << true << QStringLiteral("admin");
    QTest::newRow("else root") << QByteArray() << false << QStringLiteral("root");
    QTest::newRow("an empty user counts as none") << QByteArray("X-VYN-Username=\n") << false << QStringLiteral("root");
}

void tst_VServiceQueries::username()
{
    QFETCH(QByteArray, keys);
    QFETCH(bool, adminSet);
    QFETCH(QString, expected);
    const VService::Ptr service = parse("Exec=app\n" + keys);
    // The variable is set to "admin" or removed, never left as the machine running the test has
    // it, because a value from outside would break the rows expecting root.
    const EnvGuard guard("ADMIN_ACCOUNT", "admin", adminSet);
    QCOMPARE(service->username(), expected);
}

void tst_VServiceQueries::docPath_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("X-DocPath first") << QByteArray("X-DocPath=x/index.html\nDocPath=d/index.html\n") << QStringLiteral("x/index.html");
    QTest::newRow("an empty X-DocPath falls back to DocPath") << QByteArray("X-DocPath=\nDocPath=d/index.html\n") << QStringLiteral("d/index.html");
    QTest::newRow("neither gives null") << QByteArray() << QString();
}

void tst_VServiceQueries::docPath()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, expected);
    const QString path = parse("Exec=app\n" + keys)->docPath();
    QCOMPARE(path, expected);
    // QCOMPARE treats a null and an empty QString as equal, so the null result promised by the
    // "neither" row needs its own check.
    QCOMPARE(path.isNull(), expected.isNull());
}

void tst_VServiceQueries::runOnDiscreteGpu_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("expected");
    QTest::newRow("PrefersNonDefaultGPU") << QByteArray("PrefersNonDefaultGPU=true\n") << true;
    // The presence of the newer key decides, not its value: an explicit false is final and the old
    // key is not looked at.
    QTest::newRow("PrefersNonDefaultGPU false wins over the old key")
        << QByteArray("PrefersNonDefaultGPU=false\nX-VYN-RunOnDiscreteGpu=true\n") << false;
    QTest::newRow("the old key alone") << QByteArray("X-VYN-RunOnDiscreteGpu=true\n") << true;
    QTest::newRow("neither") << QByteArray() << false;
}

void tst_VServiceQueries::runOnDiscreteGpu()
{
    QFETCH(QByteArray, keys);
    QFETCH(bool, expected);
    QCOMPARE(parse("Exec=app\n" + keys)->runOnDiscreteGpu(), expected);
}

void tst_VServiceQueries::allowMultipleFiles_data()
{
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<bool>("expected");
    // addRow() takes a printf-style format, so the field code goes in through %s. The newRow()
    // calls below take their text literally, which is why a bare %f or %u is fine there.
    for (const char *multi : {"%F", "%U", "%N", "%D"})
        QTest::addRow("%s takes several files", multi) << QByteArray("app ") + multi << true;
    QTest::newRow("%f takes one file") << QByteArray("app %f") << false;
    QTest::newRow("%u takes one URL") << QByteArray("app %u") << false;
}

void tst_VServiceQueries::allowMultipleFiles()
{
    QFETCH(QByteArray, exec);
    QFETCH(bool, expected);
    QCOMPARE(parse("Exec=" + exec + "\n")->allowMultipleFiles(), expected);
}

void tst_VServiceQueries::namesFromProperties()
{
    const VService::Ptr service = parse("Exec=app\nX-VYN-AliasFor=/usr/share/applications/org.example.Real.desktop\n"
                                        "X-VYN-ParentApp=vcontrol\nX-VYN-PluginKeyword=kw\nX-VYN-SubstituteUID=true\n");
    // Both the directory and the .desktop suffix are cut off, while the other dots in the name
    // stay.
    QCOMPARE(service->aliasFor(), QStringLiteral("org.example.Real"));
    QCOMPARE(service->parentApp(), QStringLiteral("vcontrol"));
    QCOMPARE(service->pluginKeyword(), QStringLiteral("kw"));
    QVERIFY(service->substituteUid());
    QVERIFY(service->untranslatedGenericName().isNull());

    const VService::Ptr plain = parse("Exec=app\n");
    QVERIFY(plain->aliasFor().isEmpty());
    QVERIFY(plain->parentApp().isNull());
    QVERIFY(plain->pluginKeyword().isNull());
    QVERIFY(!plain->substituteUid());
}

// byMenuId chooses which of two results locateLocal() must give: applications/ plus the menu id in
// the user's writable data directory, or the local counterpart of the entry path. The rows show
// that a menu id alone is not enough: a relative path also needs categories, and a path starting
// with a dot is kept out even with them.
void tst_VServiceQueries::locateLocal_data()
{
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QString>("menuId");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("byMenuId");

    const QString abs = VTest::dataDir() + QLatin1String("/applications/sys.desktop");
    QTest::newRow("a menu id places the copy under applications") << abs << QStringLiteral("vendor-sys.desktop") << QByteArray() << true;
    QTest::newRow("without a menu id the file's own counterpart") << abs << QString() << QByteArray() << false;
    QTest::newRow("a hidden entry path keeps its own counterpart")
        << QStringLiteral(".hidden/sys.desktop") << QStringLiteral("sys.desktop") << QByteArray("Categories=Utility;\n") << false;
    QTest::newRow("a relative path without categories keeps its own counterpart")
        << QStringLiteral("sys.desktop") << QStringLiteral("sys.desktop") << QByteArray() << false;
    QTest::newRow("a relative path with categories goes by menu id")
        << QStringLiteral("sys.desktop") << QStringLiteral("sys.desktop") << QByteArray("Categories=Utility;\n") << true;
}

void tst_VServiceQueries::locateLocal()
{
    QFETCH(QString, entryPath);
    QFETCH(QString, menuId);
    QFETCH(QByteArray, keys);
    QFETCH(bool, byMenuId);

    const QString file = VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/sys.desktop"), "[Desktop Entry]\nExec=s\n" + keys);
    const VDesktopFile config(file);
    // For the rows with an absolute path the constructor gets an empty entry path and has to work
    // from the file itself. The absolute text in the table only selects this case.
    const VService service(&config, entryPath.startsWith(QLatin1Char('/')) ? QString() : entryPath);
    if (!entryPath.startsWith(QLatin1Char('/'))) {
        // Relative application paths are only accepted from the applications location.
        QVERIFY(service.isValid());
    }
    // The menu id is set on a copy because the original is const. Rows with an empty id skip the
    // setter, so they test a service on which none was set.
    VService copy(service);
    if (!menuId.isEmpty())
        copy.setMenuId(menuId);
    const QString expected = byMenuId ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/") + menuId
                                      : VDesktopFile::locateLocal(copy.entryPath());
    QCOMPARE(copy.locateLocal(), expected);
}

// The numbers depend on what initTestCase() left behind: foo.desktop exists as a file and
// bar.desktop as a stored menu id. Adding foo-2, bar-2 or fresh under applications in another test
// would shift the results here.
void tst_VServiceQueries::newServicePath()
{
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/");
    QString menuId;
    QCOMPARE(VService::newServicePath(true, QStringLiteral("foo"), &menuId), apps + QLatin1String("foo-2.desktop"));
    QCOMPARE(menuId, QStringLiteral("foo-2.desktop"));

    // foo is taken by its file and foo-2 by this list, so the search ends at foo-3. The earlier
    // call returned foo-2 without claiming it, which is why it has to be reserved explicitly.
    const QStringList reserved{QStringLiteral("foo-2.desktop")};
    QCOMPARE(VService::newServicePath(false, QStringLiteral("foo"), &menuId, &reserved), apps + QLatin1String("foo-3.desktop"));
    QCOMPARE(menuId, QStringLiteral("foo-3.desktop"));

    // A menu id the database knows is taken even without a file.
    QCOMPARE(VService::newServicePath(false, QStringLiteral("bar"), &menuId), apps + QLatin1String("bar-2.desktop"));
    // A free name is used as it is, without a number. Both the menu id output and the reserved
    // list may be left out.
    QCOMPARE(VService::newServicePath(false, QStringLiteral("fresh")), apps + QLatin1String("fresh.desktop"));
}

void tst_VServiceQueries::pluginName()
{
    // The service converts to a plugin name through its library key, dbplugin in the file written
    // by initTestCase(). The pointer can be dereferenced because that function has already checked
    // it.
    const VPluginName name = *m_dbPlugin;
    QVERIFY(name.isValid());
    QCOMPARE(name.name(), QStringLiteral("dbplugin"));

    // The service is valid but has no library, so the error has to name the missing key. The last
    // case below has no valid service at all and expects a different message.
    const VService::Ptr noLibrary = parse("Exec=app\n", QStringLiteral("nolib.desktop"));
    const VPluginName missing = *noLibrary;
    QVERIFY(missing.isError());
    QCOMPARE(missing.errorString(),
             QStringLiteral("The service '%1' provides no library or the Library key is missing").arg(noLibrary->entryPath()));

    // The braces matter: with QString() in their place the line would declare a function instead
    // of creating a service from an empty path.
    const VService invalid(QString{});
    const VPluginName notValid = invalid;
    QVERIFY(notValid.isError());
    QCOMPARE(notValid.errorString(), QStringLiteral("The provided service is not valid"));
}

// Creates only a QCoreApplication, so the test needs no display. That is also why
// showOnCurrentPlatform() has to provide the platform name itself.
QTEST_GUILESS_MAIN(tst_VServiceQueries)
#include "tst_vservicequeries.moc"
