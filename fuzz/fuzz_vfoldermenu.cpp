// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes menu file processing: any applications.menu merges and resolves without a crash, a
// hang or a broken tree.
#include "vbuildcadra.h"
#include "vfoldermenu_p.h"
#include "vservice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// Gives services without parsing desktop files: the input is the menu, not the entries.
class StubBuilder : public VBuildCadraInterface
{
public:
    VService::Ptr createService(const QString &path) override
    {
        return VService::Ptr(new VService(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), QStringLiteral("true"), QString()));
    }
};

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
}

// A small tree the menu can refer to: applications in subdirectories, a legacy directory,
// directory files, and menu files to merge (one of which merges the input back).
struct Tree {
    QTemporaryDir root;
    QString menuFile;
    Tree()
    {
        const QString base = root.path();
        for (const char *name : {"data/applications/a.desktop", "data/applications/sub/b.desktop", "config/menus/apps/c.desktop",
                                 "config/menus/legacy/d.desktop", "config/menus/legacy/sub/e.desktop"})
            writeFile(base + QLatin1Char('/') + QLatin1String(name), "[Desktop Entry]\nType=Application\nName=x\nExec=true\n");
        writeFile(base + QStringLiteral("/data/desktop-directories/Games.directory"), "[Desktop Entry]\nType=Directory\nName=Games\n");
        writeFile(base + QStringLiteral("/config/menus/extra.menu"), "<Menu><Menu><Name>Extra</Name></Menu><MergeFile>applications.menu</MergeFile></Menu>");
        writeFile(base + QStringLiteral("/config/menus/applications-merged/m.menu"), "<Menu><Menu><Name>Merged</Name></Menu><DefaultMergeDirs/></Menu>");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/home-config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(base + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/home-data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(base + QStringLiteral("/data")));
        qunsetenv("XDG_MENU_PREFIX");
        menuFile = base + QStringLiteral("/config/menus/applications.menu");
    }
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void check(const MenuNode *node, int depth)
{
    // The tree is walked recursively here, so it must stay shallow enough to allow that.
    if (!node || depth > 10000)
        std::abort();
    for (auto it = node->applications.cbegin(); it != node->applications.cend(); ++it) {
        if (!it.value() || it.value()->menuId() != it.key())
            std::abort();
    }
    for (const MenuNode *child : node->childMenus)
        check(child, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Tree tree;
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // A directory element naming "/" (or climbing there with "..") makes the build read the whole
    // file system, which is slow by nature and not what this target looks for.
    if (input.contains(">/") || input.contains(".."))
        return 0;
    writeFile(tree.menuFile, input);
    StubBuilder builder;
    VFolderMenu menu(nullptr, &builder);
    const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
    check(root, 0);
    const QStringList dirs = menu.menuDirectories();
    for (int i = 1; i < dirs.size(); ++i) {
        if (!(dirs.at(i - 1) < dirs.at(i)))
            std::abort();
    }
    return 0;
}
