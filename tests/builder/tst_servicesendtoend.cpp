// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A catalogue of plugin services, their service types, a few applications and the association
// files of three directories, built into a real database and read back through the public API only.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vmimetypetrader.h"
#include "vservice.h"
#include "vservicetype.h"
#include "vservicetypetrader.h"

#include <QRegularExpression>
#include <QTest>

namespace
{
enum class Outcome {
    Stored, // becomes a service of the database
    Dropped, // yields no service
};

struct FixtureFile {
    const char *path; // below the directory of its kind
    Outcome outcome;
    const char *keys; // the [Desktop Entry] group
};

// The service types: a base type, a type derived from it and one derived from that, and an
// unrelated one; each declares the types of its own properties.
const FixtureFile serviceTypes[] = {
    {"e2e-viewer.desktop", Outcome::Stored,
     "Type=ServiceType\nX-VYN-ServiceType=E2E/Viewer\nName=Viewer\n"
     "[PropertyDef::X-E2E-Weight]\nType=int\n[PropertyDef::X-E2E-Fast]\nType=bool\n"
     "[PropertyDef::X-E2E-Formats]\nType=QStringList\n"},
    {"e2e-thumbnailer.desktop", Outcome::Stored,
     "Type=ServiceType\nX-VYN-ServiceType=E2E/Thumbnailer\nX-VYN-Derived=E2E/Viewer\nName=Thumbnailer\n"
     "[PropertyDef::X-E2E-MaxSize]\nType=int\n"},
    {"e2e-preview.desktop", Outcome::Stored, "Type=ServiceType\nX-VYN-ServiceType=E2E/Preview\nX-VYN-Derived=E2E/Thumbnailer\nName=Preview\n"},
    {"e2e-filter.desktop", Outcome::Stored,
     "Type=ServiceType\nX-VYN-ServiceType=E2E/Filter\nName=Filter\n[PropertyDef::X-E2E-Tags]\nType=QStringList\n"},
};

// Services in the system data directory's vservices5. Every preference within one type is
// distinct, so that the stored order owes nothing to the order files are read in.
const FixtureFile systemServices[] = {
    // Viewers. The unknown service type gives no offer and does not spoil the others.
    {"textview.desktop", Outcome::Stored,
     "Type=Service\nName=Text View\nX-VYN-ServiceTypes=E2E/Viewer,E2E/Unknown\nMimeType=text/plain;\nInitialPreference=40\n"
     "X-E2E-Weight=7\nX-E2E-Fast=true\nX-E2E-Formats=txt,log\nX-E2E-Undeclared=abc\n"},
    // Lists text/plain and a subtype of it: offered for the subtype only through inheritance.
    {"allview.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=text/plain;text/x-csrc;\nInitialPreference=60\nX-E2E-Weight=5\n"},
    {"codeview.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=text/x-csrc;text/x-chdr;\nInitialPreference=12\nX-E2E-Weight=3\n"
     "X-E2E-Fast=false\n"},
    // Names an alias of application/pdf.
    {"pdfview.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=application/x-pdf;\nInitialPreference=30\nX-E2E-Formats=pdf,ps\n"},
    {"docview.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=application/pdf;text/markdown;\nInitialPreference=45\n"
     "AllowDefault=false\nX-E2E-Formats=pdf,md\n"},
    {"imageview.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=image/png;\nInitialPreference=50\nX-E2E-Weight=10\n"},
    // The same desktop name in a vendor subdirectory: the top-level file keeps the name.
    {"vendor/imageview.desktop", Outcome::Stored, "Type=Service\nName=Vendor Image View\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=image/png;\nInitialPreference=5\n"},
    {"sub/deepview.desktop", Outcome::Stored, "Type=Service\nName=Deep View\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=text/csv;\nInitialPreference=8\n"},
    {"svgview.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=image/svg+xml;\nInitialPreference=15\n"},
    {"xmlview.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=application/xml;\nInitialPreference=35\n"},
    // Names an alias of text/markdown.
    {"mdview.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Viewer\nMimeType=text/x-markdown;\nInitialPreference=20\n"},
    // A filter that views too, with a preference of its own for the viewer type.
    {"multiview.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Filter,E2E/Viewer,2\nMimeType=text/plain;\nInitialPreference=14\n"},
    // Thumbnailers, and a preview twice derived from the viewer type.
    {"pngthumb.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Thumbnailer\nMimeType=image/png;\nInitialPreference=46\nX-E2E-MaxSize=256\n"
     "X-E2E-Weight=2\nX-E2E-Fast=true\n"},
    {"jpegthumb.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Thumbnailer\nMimeType=image/jpeg;\nInitialPreference=22\nX-E2E-MaxSize=1024\n"},
    {"pdfthumb.desktop", Outcome::Stored,
     "Type=Service\nX-VYN-ServiceTypes=E2E/Thumbnailer\nMimeType=application/pdf;\nInitialPreference=28\nX-E2E-MaxSize=512\nX-E2E-Formats=pdf\n"},
    {"quickpreview.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Preview\nMimeType=text/plain;\nInitialPreference=33\nX-E2E-MaxSize=128\n"},
    // Filters.
    {"upper.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=9\nX-E2E-Tags=case,text\n"},
    {"lower.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=11\nX-E2E-Tags=case\n"},
    {"rot13.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=3\nX-E2E-Tags=cipher,text\n"},
    {"reverse.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=13\nX-E2E-Tags=order\n"},
    {"trim.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=4\nX-E2E-Tags=space,text\n"},
    {"nodefaultfilter.desktop", Outcome::Stored, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=50\nAllowDefault=false\n"},
    // Services of no type, whose desktop names are taken by the top-level files above.
    {"vendor/upper.desktop", Outcome::Stored, "Type=Service\n"},
    {"vendor/lower.desktop", Outcome::Stored, "Type=Service\n"},
    {"vendor/rot13.desktop", Outcome::Stored, "Type=Service\n"},
    {"extra/vendor/rot13.desktop", Outcome::Stored, "Type=Service\n"},
    {"vendor/trim.desktop", Outcome::Stored, "Type=Service\n"},
    {"vendor/reverse.desktop", Outcome::Stored, "Type=Service\n"},
    {"vendor/codeview.desktop", Outcome::Stored, "Type=Service\n"},
    // Both have a more local copy below.
    {"shadowed.desktop", Outcome::Stored, "Type=Service\nName=Shadowed (system)\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=7\nX-E2E-Weight=1\n"},
    {"hiddenlocal.desktop", Outcome::Dropped, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=6\n"},
    // Files that must yield no service, each naming the filter type.
    {"notype.desktop", Outcome::Dropped, "Exec=true\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=70\n"},
    {"hidden.desktop", Outcome::Dropped, "Type=Service\nHidden=true\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=71\n"},
    {"link.desktop", Outcome::Dropped, "Type=Link\nURL=file:///\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=72\n"},
    {"wrongplace.desktop", Outcome::Dropped, "Type=Application\nExec=true\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=73\n"},
    {"notinstalled.desktop", Outcome::Dropped,
     "Type=Service\nTryExec=vservice-e2e-no-such-program\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=74\n"},
    {"readme.txt", Outcome::Dropped, "Type=Service\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=75\n"},
};

// The user's vservices5: a copy that replaces a system service and one that hides another.
const FixtureFile localServices[] = {
    {"shadowed.desktop", Outcome::Stored, "Type=Service\nName=Shadowed (local)\nX-VYN-ServiceTypes=E2E/Filter\nInitialPreference=7\nX-E2E-Weight=8\n"},
    {"hiddenlocal.desktop", Outcome::Dropped, "Type=Service\nHidden=true\n"},
};

// Applications in the system applications directory; their storage id is the menu id.
const FixtureFile applications[] = {
    {"e2e-editor.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=text/plain;text/x-csrc;\nInitialPreference=30\n"},
    {"e2e-notepad.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=text/plain;\nInitialPreference=20\n"},
    {"e2e-pager.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=text/plain;\nInitialPreference=50\n"},
    {"e2e-ide.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=text/x-csrc;text/x-c++src;\nInitialPreference=5\n"},
    {"e2e-lister.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=text/plain;image/gif;\nInitialPreference=90\nAllowDefault=false\n"},
    {"vendor/e2e-browser.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=text/html;image/png;\nInitialPreference=8\n"},
    {"e2e-paint.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=image/png;image/jpeg;\nInitialPreference=15\n"},
    {"e2e-gallery.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=image/png;\nInitialPreference=70\n"},
    {"e2e-photos.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=image/jpeg;\nInitialPreference=35\n"},
    {"e2e-camera.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=image/jpeg;\nInitialPreference=40\n"},
    {"e2e-reader.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=application/pdf;\nInitialPreference=10\n"},
    {"e2e-printer.desktop", Outcome::Stored, "Type=Application\nExec=true\nMimeType=application/x-pdf;\nInitialPreference=12\n"},
    // Shown in another desktop only: an application still, but offered for no MIME type.
    {"e2e-elsewhere.desktop", Outcome::Stored, "Type=Application\nExec=true\nOnlyShowIn=OTHER;\nMimeType=text/plain;\nInitialPreference=99\n"},
    {"e2e-gone.desktop", Outcome::Dropped, "Type=Application\nExec=true\nHidden=true\nMimeType=text/plain;\nInitialPreference=98\n"},
};

// The association files, least important first: the applications directory's (base preference
// 1000), the system configuration's (1050), the user's (1100) and the user's file for this
// desktop (1150), which only picks defaults.
const char applicationsAssociations[] =
    "[Default Applications]\nimage/png=e2e-paint.desktop;\n"
    "[Added Associations]\ntext/markdown=e2e-ide.desktop;\n";
const char systemAssociations[] =
    "[Added Associations]\napplication/x-pdf=e2e-reader.desktop;\n"
    "[Removed Associations]\nimage/jpeg=e2e-paint.desktop;\ntext/markdown=e2e-pager.desktop;\n";
const char userAssociations[] =
    "[Added Associations]\ntext/x-csrc=e2e-notepad.desktop;no-such-app.desktop;e2e-editor.desktop;\nimage/png=e2e-gallery.desktop;\n"
    "[Removed Associations]\ntext/html=vendor-e2e-browser.desktop;\n"
    "[Default Applications]\ntext/plain=e2e-notepad.desktop;\nimage/png=vendor-e2e-browser.desktop;e2e-paint.desktop;\n"
    "[Added VYN Service Associations]\nimage/png=vendor/imageview.desktop;\n"
    "[Removed VYN Service Associations]\ntext/plain=textview.desktop;\n";
const char userDesktopAssociations[] =
    "[Default Applications]\nimage/jpeg=e2e-photos.desktop;\n"
    "[Added Associations]\ntext/plain=e2e-ide.desktop;\n";

void writeAll(const QString &dir, const FixtureFile *begin, const FixtureFile *end)
{
    for (const FixtureFile *file = begin; file != end; ++file)
        VTest::writeFile(dir, QLatin1String(file->path), QByteArray("[Desktop Entry]\n") + file->keys);
}

// The storage ids of the files that become services.
QStringList storedIds(const FixtureFile *begin, const FixtureFile *end, bool isApplication)
{
    QStringList ids;
    for (const FixtureFile *file = begin; file != end; ++file) {
        if (file->outcome == Outcome::Stored) {
            QString id = QLatin1String(file->path);
            if (isApplication)
                id.replace(QLatin1Char('/'), QLatin1Char('-'));
            ids << id;
        }
    }
    return ids;
}

QStringList storageIds(const VService::List &services)
{
    QStringList ids;
    for (const VService::Ptr &service : services)
        ids << (service ? service->storageId() : QStringLiteral("(null)"));
    return ids;
}

QString storageId(const VService::Ptr &service)
{
    return service ? service->storageId() : QString();
}
} // namespace

class tst_ServicesEndToEnd : public QObject
{
    Q_OBJECT

    QStringList m_storedServices;
    QStringList m_storedApplications;

private Q_SLOTS:
    void initTestCase();

    void everyStoredServiceIsFindable();
    void lookups_data();
    void lookups();
    void serviceTypesKeepTheirParentsAndDefinitions();
    void serviceTypeQueries_data();
    void serviceTypeQueries();
    void mimeTypeQueries_data();
    void mimeTypeQueries();
    void propertiesHaveTheirDeclaredTypes_data();
    void propertiesHaveTheirDeclaredTypes();
};

void tst_ServicesEndToEnd::initTestCase()
{
    // The desktop decides which desktop-specific association file applies.
    QCOMPARE(qgetenv("XDG_CURRENT_DESKTOP"), QByteArray("TEST"));
    writeAll(VTest::dataDir() + QLatin1String("/vservicetypes5"), std::begin(serviceTypes), std::end(serviceTypes));
    writeAll(VTest::dataDir() + QLatin1String("/vservices5"), std::begin(systemServices), std::end(systemServices));
    writeAll(VTest::dataHome() + QLatin1String("/vservices5"), std::begin(localServices), std::end(localServices));
    writeAll(VTest::dataDir() + QLatin1String("/applications"), std::begin(applications), std::end(applications));
    VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/mimeapps.list"), applicationsAssociations);
    VTest::writeFile(VTest::configDir(), QStringLiteral("mimeapps.list"), systemAssociations);
    VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), userAssociations);
    VTest::writeFile(VTest::configHome(), QStringLiteral("test-mimeapps.list"), userDesktopAssociations);

    m_storedServices = storedIds(std::begin(systemServices), std::end(systemServices), false);
    m_storedApplications = storedIds(std::begin(applications), std::end(applications), true);
    qInfo("%d service files, %d applications, %d service types", int(std::size(systemServices) + std::size(localServices)),
          int(std::size(applications)), int(std::size(serviceTypes)));

    // A file of the wrong type or in the wrong place gets a line saying why and one naming it
    // invalid; hidden files and programs that are not installed go without a word.
    const QString wrongPlace = QStringLiteral("has Type= \"Application\" but is located under .*Shared Data.* instead of .*Applications");
    const QString wrongType = QStringLiteral("has Type= \"Link\" instead of \"Application\" or \"Service\"");
    for (const auto &[file, reason] : {std::pair{"notype", wrongPlace}, {"wrongplace", wrongPlace}, {"link", wrongType}}) {
        const QString name = QLatin1Char('"') + QLatin1String(file) + QLatin1String("\\.desktop\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String("^The desktop entry file ") + name + QLatin1Char(' ') + reason));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String("^Invalid Service :\\s+") + name + QLatin1Char('$')));
    }
    VBuildCadra builder;
    QVERIFY2(builder.recreate(false), qPrintable(builder.errorString()));
}

// Every file that should become a service is in the database, by all three ways of asking, and
// nothing else is.
void tst_ServicesEndToEnd::everyStoredServiceIsFindable()
{
    QStringList problems;
    const auto check = [&problems](const QString &id, const VService::Ptr &found, const char *how) {
        if (storageId(found) != id)
            problems << id + QLatin1String(" by ") + QLatin1String(how) + QLatin1String(" gave ") + storageId(found);
    };
    for (const QString &id : qAsConst(m_storedServices)) {
        check(id, VService::serviceByStorageId(id), "storage id");
        // A service's entry path is its path below vservices5.
        check(id, VService::serviceByDesktopPath(id), "path");
        // Where several files share a desktop name, the one at the top of the directory has it.
        const QString desktopName = QFileInfo(id).completeBaseName();
        const QString topLevel = desktopName + QLatin1String(".desktop");
        check(m_storedServices.contains(topLevel) ? topLevel : id, VService::serviceByDesktopName(desktopName), "desktop name");
    }
    for (const QString &id : qAsConst(m_storedApplications)) {
        const VService::Ptr service = VService::serviceByStorageId(id);
        check(id, service, "storage id");
        check(id, VService::serviceByMenuId(id), "menu id");
        if (service)
            check(id, VService::serviceByDesktopPath(service->entryPath()), "path");
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    QStringList all = storageIds(VService::allServices());
    all.sort();
    QStringList expected = m_storedServices + m_storedApplications;
    expected.sort();
    QCOMPARE(all, expected);
}

void tst_ServicesEndToEnd::lookups_data()
{
    QTest::addColumn<QString>("path"); // below vservices5; also the storage id of a stored service
    QTest::addColumn<QString>("desktopName");
    QTest::addColumn<QString>("byDesktopName"); // storage id the desktop name finds; empty for none
    QTest::addColumn<QString>("name"); // of the service at path; empty when there is none

    QTest::newRow("a service at the top of the directory") << "textview.desktop" << "textview" << "textview.desktop" << "Text View";
    QTest::newRow("a service in a subdirectory keeps it in its storage id")
        << "sub/deepview.desktop" << "deepview" << "sub/deepview.desktop" << "Deep View";
    QTest::newRow("a vendor subdirectory's file leaves the desktop name to the top-level one")
        << "vendor/imageview.desktop" << "imageview" << "imageview.desktop" << "Vendor Image View";
    QTest::newRow("a name without a Name key is the file's") << "imageview.desktop" << "imageview" << "imageview.desktop" << "imageview";
    QTest::newRow("the user's copy replaces the system one") << "shadowed.desktop" << "shadowed" << "shadowed.desktop" << "Shadowed (local)";
    QTest::newRow("a hidden user copy takes the system one away") << "hiddenlocal.desktop" << "hiddenlocal" << "" << "";
    QTest::newRow("no Type makes an application, which does not belong here") << "notype.desktop" << "notype" << "" << "";
    QTest::newRow("Hidden=true") << "hidden.desktop" << "hidden" << "" << "";
    QTest::newRow("a link is no service") << "link.desktop" << "link" << "" << "";
    QTest::newRow("an application does not belong here") << "wrongplace.desktop" << "wrongplace" << "" << "";
    QTest::newRow("a program that is not installed") << "notinstalled.desktop" << "notinstalled" << "" << "";
    QTest::newRow("a file without the .desktop suffix is not read") << "readme.txt" << "readme" << "" << "";
}

void tst_ServicesEndToEnd::lookups()
{
    QFETCH(QString, path);
    QFETCH(QString, desktopName);
    QFETCH(QString, byDesktopName);
    QFETCH(QString, name);

    const VService::Ptr byPath = VService::serviceByDesktopPath(path);
    const VService::Ptr byId = VService::serviceByStorageId(path);
    QCOMPARE(storageId(VService::serviceByDesktopName(desktopName)), byDesktopName);
    if (name.isEmpty()) {
        QVERIFY(!byPath);
        QVERIFY(!byId);
        return;
    }
    QVERIFY(byPath);
    QCOMPARE(byPath->storageId(), path);
    QCOMPARE(byPath->entryPath(), path);
    QCOMPARE(byPath->desktopEntryName(), desktopName);
    QCOMPARE(byPath->name(), name);
    QVERIFY(byId);
    QCOMPARE(byId->entryPath(), path);
    QCOMPARE(byId->name(), name);
}

void tst_ServicesEndToEnd::serviceTypesKeepTheirParentsAndDefinitions()
{
    const VServiceType::Ptr preview = VServiceType::serviceType(QStringLiteral("E2E/Preview"));
    QVERIFY(preview);
    QCOMPARE(preview->parentServiceType(), QStringLiteral("E2E/Thumbnailer"));
    QVERIFY(preview->inherits(QStringLiteral("E2E/Viewer")));
    QVERIFY(!preview->inherits(QStringLiteral("E2E/Filter")));

    const VServiceType::Ptr viewer = VServiceType::serviceType(QStringLiteral("E2E/Viewer"));
    QVERIFY(viewer);
    QVERIFY(!viewer->isDerived());
    QCOMPARE(viewer->propertyDefNames(), QStringList({"X-E2E-Fast", "X-E2E-Formats", "X-E2E-Weight"}));
    QCOMPARE(int(viewer->propertyDef(QStringLiteral("X-E2E-Weight"))), int(QMetaType::Int));
    QCOMPARE(int(viewer->propertyDef(QStringLiteral("X-E2E-Fast"))), int(QMetaType::Bool));
    QCOMPARE(int(viewer->propertyDef(QStringLiteral("X-E2E-Formats"))), int(QMetaType::QStringList));
    // A derived type declares only its own.
    QCOMPARE(VServiceType::serviceType(QStringLiteral("E2E/Thumbnailer"))->propertyDefNames(), QStringList({"X-E2E-MaxSize"}));

    QStringList names;
    for (const VServiceType::Ptr &type : VServiceType::allServiceTypes())
        names << type->name();
    names.sort();
    QCOMPARE(names, QStringList({"Application", "E2E/Filter", "E2E/Preview", "E2E/Thumbnailer", "E2E/Viewer"}));
}

void tst_ServicesEndToEnd::serviceTypeQueries_data()
{
    QTest::addColumn<QString>("serviceType");
    QTest::addColumn<QString>("constraint");
    QTest::addColumn<QStringList>("expected"); // storage ids in order

    // Services that may be the default come first, each group by preference; a service of a
    // derived type is offered for every type above it.
    QTest::newRow("the base type: its own, its derived and its twice-derived services, by preference")
        << "E2E/Viewer" << ""
        << QStringList{"allview.desktop",      "imageview.desktop", "pngthumb.desktop",  "textview.desktop",        "xmlview.desktop",
                       "quickpreview.desktop", "pdfview.desktop",   "pdfthumb.desktop",  "jpegthumb.desktop",       "mdview.desktop",
                       "svgview.desktop",      "codeview.desktop",  "sub/deepview.desktop", "vendor/imageview.desktop",
                       // the filter's own preference for this type
                       "multiview.desktop",
                       // may not be the default, whatever its preference
                       "docview.desktop"};
    QTest::newRow("a derived type: only services at or below it")
        << "E2E/Thumbnailer" << "" << QStringList{"pngthumb.desktop", "quickpreview.desktop", "pdfthumb.desktop", "jpegthumb.desktop"};
    QTest::newRow("the type at the bottom") << "E2E/Preview" << "" << QStringList{"quickpreview.desktop"};
    // None of the files that yield no service appears, though each of them names the type with
    // a higher preference than any stored service.
    QTest::newRow("an unrelated type, the user's copy in place of the system one")
        << "E2E/Filter" << ""
        << QStringList{"multiview.desktop", "reverse.desktop", "lower.desktop",          "upper.desktop",
                       "shadowed.desktop",  "trim.desktop",    "rot13.desktop", "nodefaultfilter.desktop"};

    // 10 >= 5 holds for numbers, not for strings.
    QTest::newRow("an int property compares as a number")
        << "E2E/Viewer" << "[X-E2E-Weight] >= 5" << QStringList{"allview.desktop", "imageview.desktop", "textview.desktop"};
    QTest::newRow("a bool property is a verdict") << "E2E/Viewer" << "[X-E2E-Fast]" << QStringList{"pngthumb.desktop", "textview.desktop"};
    QTest::newRow("a bool property compares with false")
        << "E2E/Viewer" << "[X-E2E-Fast] == false" << QStringList{"codeview.desktop"};
    QTest::newRow("a string list property holds its elements")
        << "E2E/Viewer" << "'pdf' in [X-E2E-Formats]" << QStringList{"pdfview.desktop", "pdfthumb.desktop", "docview.desktop"};
    QTest::newRow("a derived type's own int property")
        << "E2E/Thumbnailer" << "[X-E2E-MaxSize] > 300" << QStringList{"pdfthumb.desktop", "jpegthumb.desktop"};
    QTest::newRow("a string list property of an unrelated type")
        << "E2E/Filter" << "'text' in [X-E2E-Tags]" << QStringList{"upper.desktop", "trim.desktop", "rot13.desktop"};
    QTest::newRow("the user's copy decides the property")
        << "E2E/Filter" << "[X-E2E-Weight] == 8" << QStringList{"shadowed.desktop"};
}

void tst_ServicesEndToEnd::serviceTypeQueries()
{
    QFETCH(QString, serviceType);
    QFETCH(QString, constraint);
    QFETCH(QStringList, expected);

    QCOMPARE(storageIds(VServiceTypeTrader::self()->query(serviceType, constraint)), expected);
    if (constraint.isEmpty() && !expected.isEmpty())
        QCOMPARE(storageId(VServiceTypeTrader::self()->preferredService(serviceType)), expected.constFirst());
}

void tst_ServicesEndToEnd::mimeTypeQueries_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("genericType");
    QTest::addColumn<QStringList>("expected"); // storage ids in order
    QTest::addColumn<QString>("preferred"); // empty for none

    const QString app = QStringLiteral("Application");
    const QString viewer = QStringLiteral("E2E/Viewer");

    // Applications. The user's default (1125) leads; an application shown in another desktop
    // and the desktop-specific file's added association are left out; the one that may not be
    // default is last despite its preference.
    QTest::newRow("text/plain: the user's default, then by preference")
        << "text/plain" << app << QStringList{"e2e-notepad.desktop", "e2e-pager.desktop", "e2e-editor.desktop", "e2e-lister.desktop"}
        << "e2e-notepad.desktop";
    // The user adds notepad and editor (1100, 1099, the unknown id between them skipped) on top
    // of the subtype's own ide (5). Notepad gets its higher text/plain preference but stays an
    // offer of the subtype itself. Pager and lister arrive from text/plain, after ide.
    const QStringList csrc{"e2e-notepad.desktop", "e2e-editor.desktop", "e2e-ide.desktop", "e2e-pager.desktop", "e2e-lister.desktop"};
    QTest::newRow("text/x-csrc: its own handlers, then text/plain's") << "text/x-csrc" << app << csrc << "e2e-notepad.desktop";
    QTest::newRow("text/x-c: an alias asks for its canonical type") << "text/x-c" << app << csrc << "e2e-notepad.desktop";
    // Ide lists text/x-csrc too, so it reaches text/x-c++src only through it, and every offer
    // of the subtype is inherited: text/x-csrc's own first, then text/plain's, one step farther.
    QTest::newRow("text/x-c++src: everything inherited from text/x-csrc")
        << "text/x-c++src" << app
        << QStringList{"e2e-notepad.desktop", "e2e-editor.desktop", "e2e-ide.desktop", "e2e-pager.desktop", "e2e-lister.desktop"}
        << "e2e-notepad.desktop";
    QTest::newRow("text/html: the user removed its own handler, text/plain's remain")
        << "text/html" << app << QStringList{"e2e-notepad.desktop", "e2e-pager.desktop", "e2e-editor.desktop", "e2e-lister.desktop"}
        << "e2e-notepad.desktop";
    // The applications directory's file adds ide (1000); the system file removes pager, which
    // then is not inherited from text/plain either.
    QTest::newRow("text/markdown: an added handler first, a removed one not inherited")
        << "text/markdown" << app << QStringList{"e2e-ide.desktop", "e2e-notepad.desktop", "e2e-editor.desktop", "e2e-lister.desktop"}
        << "e2e-ide.desktop";
    // The user's two defaults (1125, 1124) rank above the user's added gallery (1100); paint's
    // default in the applications directory (1025) is outranked by the user's file.
    QTest::newRow("image/png: a file's defaults above its added associations")
        << "image/png" << app << QStringList{"vendor-e2e-browser.desktop", "e2e-paint.desktop", "e2e-gallery.desktop"}
        << "vendor-e2e-browser.desktop";
    QTest::newRow("image/jpeg: the desktop's default first, a removed handler gone")
        << "image/jpeg" << app << QStringList{"e2e-photos.desktop", "e2e-camera.desktop"} << "e2e-photos.desktop";
    QTest::newRow("application/pdf: added under an alias key") << "application/pdf" << app
                                                               << QStringList{"e2e-reader.desktop", "e2e-printer.desktop"}
                                                               << "e2e-reader.desktop";
    QTest::newRow("application/x-pdf: asked for by its alias") << "application/x-pdf" << app
                                                               << QStringList{"e2e-reader.desktop", "e2e-printer.desktop"}
                                                               << "e2e-reader.desktop";
    QTest::newRow("image/gif: the only handler may not be the default") << "image/gif" << app << QStringList{"e2e-lister.desktop"} << "";

    // Plugin services for the same MIME types: the generic type keeps them apart from the
    // applications. The user removed textview from text/plain by the service group.
    QTest::newRow("text/plain viewers: the twice-derived preview included, a removed one gone")
        << "text/plain" << viewer << QStringList{"allview.desktop", "quickpreview.desktop", "multiview.desktop"} << "allview.desktop";
    // Allview lists text/plain too and reaches the subtype through it, after codeview.
    QTest::newRow("text/x-csrc viewers: its own first")
        << "text/x-csrc" << viewer << QStringList{"codeview.desktop", "allview.desktop", "quickpreview.desktop", "multiview.desktop"}
        << "codeview.desktop";
    // Docview may not be the default but is offered for the type itself: it still precedes the
    // inherited ones.
    QTest::newRow("text/markdown viewers: a handler named by alias, then the inherited ones")
        << "text/markdown" << viewer
        << QStringList{"mdview.desktop", "docview.desktop", "allview.desktop", "quickpreview.desktop", "multiview.desktop"}
        << "mdview.desktop";
    // Two levels: svg from application/xml, which has text/plain's one step farther.
    QTest::newRow("image/svg+xml viewers: its own, then application/xml's and text/plain's")
        << "image/svg+xml" << viewer
        << QStringList{"svgview.desktop", "xmlview.desktop", "allview.desktop", "quickpreview.desktop", "multiview.desktop"}
        << "svgview.desktop";
    QTest::newRow("application/pdf viewers: one named by alias, a derived one, the non-default last")
        << "application/pdf" << viewer << QStringList{"pdfview.desktop", "pdfthumb.desktop", "docview.desktop"} << "pdfview.desktop";
    QTest::newRow("image/png viewers: the user's service association first")
        << "image/png" << viewer << QStringList{"vendor/imageview.desktop", "imageview.desktop", "pngthumb.desktop"}
        << "vendor/imageview.desktop";
    QTest::newRow("image/png thumbnailers only") << "image/png" << "E2E/Thumbnailer" << QStringList{"pngthumb.desktop"} << "pngthumb.desktop";
}

void tst_ServicesEndToEnd::mimeTypeQueries()
{
    QFETCH(QString, mimeType);
    QFETCH(QString, genericType);
    QFETCH(QStringList, expected);
    QFETCH(QString, preferred);

    QCOMPARE(storageIds(VMimeTypeTrader::self()->query(mimeType, genericType)), expected);
    QCOMPARE(storageId(VMimeTypeTrader::self()->preferredService(mimeType, genericType)), preferred);
}

void tst_ServicesEndToEnd::propertiesHaveTheirDeclaredTypes_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected"); // invalid: no value

    QTest::newRow("int") << "textview.desktop" << "X-E2E-Weight" << QVariant(7);
    QTest::newRow("bool true") << "textview.desktop" << "X-E2E-Fast" << QVariant(true);
    QTest::newRow("bool false") << "codeview.desktop" << "X-E2E-Fast" << QVariant(false);
    QTest::newRow("string list") << "textview.desktop" << "X-E2E-Formats" << QVariant(QStringList{"txt", "log"});
    QTest::newRow("int declared by a derived type") << "pngthumb.desktop" << "X-E2E-MaxSize" << QVariant(256);
    QTest::newRow("string list of a derived type's service")
        << "pdfthumb.desktop" << "X-E2E-Formats" << QVariant(QStringList{"pdf"});
    QTest::newRow("string list of an unrelated type") << "upper.desktop" << "X-E2E-Tags" << QVariant(QStringList{"case", "text"});
    QTest::newRow("from the user's copy") << "shadowed.desktop" << "X-E2E-Weight" << QVariant(8);
    QTest::newRow("a property no type declares has no value") << "textview.desktop" << "X-E2E-Undeclared" << QVariant();
    QTest::newRow("a declared property the service lacks") << "lower.desktop" << "X-E2E-Weight" << QVariant();
}

void tst_ServicesEndToEnd::propertiesHaveTheirDeclaredTypes()
{
    QFETCH(QString, service);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    const VService::Ptr found = VService::serviceByStorageId(service);
    QVERIFY(found);
    const QVariant value = found->property(property);
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(value.userType(), expected.userType());
        QCOMPARE(value, expected);
    }
}

QTEST_GUILESS_MAIN(tst_ServicesEndToEnd)
#include "tst_servicesendtoend.moc"
