// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Menu resolution over the real corpus (two desktops' menus) and a generated corpus of 10,000 files.
//
// The desktop files are parsed once up front and handed out again by path, so the figures show
// what menu processing adds to a build that parses them anyway; "with parsing" rows include it.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vfoldermenu_p.h"
#include "vservice.h"

#include <QDirIterator>
#include <QHash>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cstdio>

namespace
{
class CachedBuilder : public VBuildCadraInterface
{
public:
    VService::Ptr createService(const QString &path) override
    {
        if (!parseEveryTime) {
            const auto it = cache.constFind(path);
            if (it != cache.constEnd())
                return it.value();
        }
        VService::Ptr service(new VService(path));
        if (!service->isValid())
            service.reset();
        cache.insert(path, service);
        return service;
    }
    QHash<QString, VService::Ptr> cache;
    bool parseEveryTime = false;
};

long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLong();
    }
    return -1;
}

int countApplications(const MenuNode *node)
{
    int n = node->applications.size();
    for (const MenuNode *child : node->childMenus)
        n += countApplications(child);
    return n;
}
} // namespace

class bench_VFolderMenu : public QObject
{
    Q_OBJECT

    QTemporaryDir m_synthetic;
    QString m_syntheticTree;
    QSet<QString> m_reported;

    // Points the configuration at a directory holding the tree's menus, with menuFile as applications.menu.
    static QString installMenus(const QString &tree, const QString &menuFile, const QString &name)
    {
        const QString config = VTest::path("configs") + QLatin1Char('/') + name;
        QDir(config).removeRecursively();
        QDir().mkpath(config + QLatin1String("/menus"));
        const QString menus = tree + QLatin1String("/etc/xdg/menus/");
        for (const QString &file : QDir(menus).entryList(QDir::Files))
            QFile::copy(menus + file, config + QLatin1String("/menus/") + file);
        QFile::remove(config + QLatin1String("/menus/applications.menu"));
        QFile::copy(menus + menuFile, config + QLatin1String("/menus/applications.menu"));
        return config;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral(VSERVICE_CORPUS_DIR "/real/etc/xdg/menus")))
            QSKIP("the shared corpus is not available");
        // The generated corpus holds deliberately bad files; their warnings are not what is measured.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.services.warning=false"));
        // An already generated tree may be named to save the generation time between runs.
        m_syntheticTree = qEnvironmentVariable("VSERVICE_SYNTHETIC_TREE");
        if (!m_syntheticTree.isEmpty())
            return;
        m_syntheticTree = m_synthetic.path() + QLatin1String("/tree");
        QProcess gen;
        gen.start(QStringLiteral("python3"),
                  {QStringLiteral(VSERVICE_CORPUS_DIR "/gen-synthetic"), QStringLiteral("--count"), QStringLiteral("10000"), QStringLiteral("--seed"),
                   QStringLiteral("1"), QStringLiteral("--mime-dir"), QStringLiteral("/usr/share/mime"), m_syntheticTree});
        QVERIFY(gen.waitForFinished(600000));
        QCOMPARE(gen.exitCode(), 0);
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("menuFile");
        QTest::addColumn<bool>("parse");
        const QString real = QStringLiteral(VSERVICE_CORPUS_DIR "/real");
        QTest::newRow("real, gnome-applications.menu") << real << "gnome-applications.menu" << false;
        QTest::newRow("real, xfce-applications.menu") << real << "xfce-applications.menu" << false;
        QTest::newRow("real, gnome-applications.menu, with parsing") << real << "gnome-applications.menu" << true;
        QTest::newRow("synthetic 10000, its menu") << m_syntheticTree << "synthetic-applications.menu" << false;
        QTest::newRow("synthetic 10000, its menu, with parsing") << m_syntheticTree << "synthetic-applications.menu" << true;
    }

    void resolve()
    {
        QFETCH(QString, tree);
        QFETCH(QString, menuFile);
        QFETCH(bool, parse);

        const QString config = installMenus(tree, menuFile, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(tree + QLatin1String("/share:") + VTest::path("sysmime")));

        CachedBuilder builder;
        builder.parseEveryTime = parse;
        int files = 0;
        int placed = 0;
        {
            // A first run fills the cache and gives the sizes.
            VFolderMenu menu(nullptr, &builder);
            placed = countApplications(menu.buildMenuTree(QStringLiteral("applications.menu")));
            files = builder.cache.size();
        }
        // The function runs again while the timer calibrates; the sizes are printed once.
        if (!m_reported.contains(QString::fromLatin1(QTest::currentDataTag()))) {
            m_reported.insert(QString::fromLatin1(QTest::currentDataTag()));
            std::printf("    %s: %d desktop files, %d placements, peak RSS so far %ld KiB\n", QTest::currentDataTag(), files, placed,
                        peakResidentKiB());
        }
        QBENCHMARK {
            VFolderMenu menu(nullptr, &builder);
            menu.buildMenuTree(QStringLiteral("applications.menu"));
        }
    }
};

QTEST_GUILESS_MAIN(bench_VFolderMenu)
#include "bench_vfoldermenu.moc"
