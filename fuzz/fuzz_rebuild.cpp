// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Damages a real database in place and runs an incremental build over it: the build reads the
// previous database to take over the entries of unchanged files and writes them into the new one,
// so whatever a damaged record holds must neither crash the build nor leave a database that
// cannot be read.
//
// The input is a list of patches, each a little-endian quint16 offset (taken modulo the file's
// size), a length byte and that many bytes, laid over a database built at start-up from a small
// tree of a service type, a plugin and an application. The patches keep the header mostly intact,
// which random whole files would not, so that the build goes on to reuse entries.
#include "vbuildcadra.h"
#include "vcadra.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"
#include "vcadra_p.h"
#include "vservicegroup.h"
#include "vservicegroupfactory_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
const char s_serviceType[] = "[Desktop Entry]\n"
                             "Type=ServiceType\n"
                             "X-VYN-ServiceType=Fuzz/Plugin\n"
                             "Comment=A plugin of the fuzz tree\n"
                             "[PropertyDef::X-Fuzz-Level]\n"
                             "Type=int\n"
                             "[PropertyDef::X-Fuzz-Tags]\n"
                             "Type=QStringList\n"
                             "[Property::X-Fuzz-Shipped]\n"
                             "Type=bool\n"
                             "Value=true\n";
const char s_plugin[] = "[Desktop Entry]\n"
                        "Type=Service\n"
                        "Name=Fuzz Plugin\n"
                        "X-VYN-ServiceTypes=Fuzz/Plugin\n"
                        "X-VYN-Library=fuzz_plugin\n"
                        "X-Fuzz-Level=3\n"
                        "X-Fuzz-Tags=a;b;\n";
const char s_application[] = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Fuzz Editor\n"
                             "Exec=fuzz-editor %U\n"
                             "MimeType=text/plain;\n"
                             "Categories=Utility;\n"
                             "Actions=new;\n"
                             "X-Fuzz-Any=value\n"
                             "[Desktop Action new]\n"
                             "Name=New\n"
                             "Exec=fuzz-editor --new\n";
const char s_menu[] = "<Menu>\n"
                      "  <Name>Applications</Name>\n"
                      "  <DefaultAppDirs/>\n"
                      "  <DefaultDirectoryDirs/>\n"
                      "  <Menu>\n"
                      "    <Name>Utilities</Name>\n"
                      "    <Directory>fuzz-utilities.directory</Directory>\n"
                      "    <Include><Category>Utility</Category></Include>\n"
                      "  </Menu>\n"
                      "</Menu>\n";
const char s_directory[] = "[Desktop Entry]\n"
                           "Type=Directory\n"
                           "Name=Utilities\n"
                           "Icon=folder-tools\n"
                           "X-VYN-BaseGroup=fuzz-utilities\n";

void writeFile(const QString &path, const char *contents)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(contents);
}

bool build(bool incremental)
{
    VCadra::clearCaches();
    bool ok = false;
    {
        VBuildCadra builder;
        ok = builder.recreate(incremental);
    }
    VCadra::clearCaches();
    return ok;
}

struct Environment {
    QTemporaryDir dir;
    QString path;
    QByteArray good;
    Environment()
    {
        // The build runs here, in-process, never in a helper program.
        QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
        // FUZZ_DEBUG=1 shows the build's trace, to see whether an input still lets it reuse entries.
        QLoggingCategory::setFilterRules(qEnvironmentVariableIsSet("FUZZ_DEBUG")
                                             ? QStringLiteral("vf.service.cadra.debug=true")
                                             : QStringLiteral("*.warning=false\n*.debug=false\n*.info=false"));
        const QString base = dir.path();
        qputenv("HOME", QFile::encodeName(base));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base + QStringLiteral("/cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(base + QStringLiteral("/configdirs")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(base + QStringLiteral("/datadirs")));
        qputenv("XDG_MENU_PREFIX", "");
        path = base + QStringLiteral("/vcadra5");
        qputenv("VYNCADRA", QFile::encodeName(path));
        const QString data = base + QStringLiteral("/datadirs/");
        writeFile(data + QStringLiteral("vservicetypes5/fuzz-plugin.desktop"), s_serviceType);
        writeFile(data + QStringLiteral("vservices5/fuzz-plugin-one.desktop"), s_plugin);
        writeFile(data + QStringLiteral("applications/fuzz-editor.desktop"), s_application);
        writeFile(data + QStringLiteral("desktop-directories/fuzz-utilities.directory"), s_directory);
        writeFile(base + QStringLiteral("/configdirs/menus/applications.menu"), s_menu);
        if (!build(false))
            std::abort();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        good = f.readAll();
        if (good.isEmpty())
            std::abort();
    }
};

// Whatever the build wrote must open and answer.
void readBack()
{
    VCadra *db = VCadra::self();
    VCadraPrivate::get(db)->corruptionReported = true;
    if (!VCadra::isAvailable())
        return;
    VCadraPrivate *d = VCadraPrivate::get(db);
    const VServiceType::List types = d->serviceTypeFactory()->allServiceTypes();
    for (const VServiceType::Ptr &type : types)
        type->propertyDefNames();
    d->serviceGroupFactory()->findGroupByPath(QStringLiteral("Utilities/"), true);
    const VService::List services = d->serviceFactory()->allServices();
    for (const VService::Ptr &service : services) {
        service->property(QStringLiteral("X-Fuzz-Level"));
        service->actions();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_rebuild";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    Q_UNUSED(app)
    static Environment env;
    QByteArray bytes = env.good;
    const int fileSize = bytes.size();
    size_t pos = 0;
    while (pos + 3 <= size) {
        const int offset = int(uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8) % fileSize;
        const size_t length = data[pos + 2];
        pos += 3;
        for (size_t i = 0; i < length && pos < size; ++i, ++pos) {
            if (offset + int(i) < fileSize)
                bytes[offset + int(i)] = char(data[pos]);
        }
    }
    // Closed before the file changes, so that no mapping sees it shrink.
    VCadra::clearCaches();
    {
        QFile f(env.path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(bytes);
    }
    build(true);
    readBack();
    VCadra::clearCaches();
    return 0;
}
