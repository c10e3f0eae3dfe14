// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The real menu files of the shared corpus, resolved over its desktop and directory files.
#include "vtestenvironment.h"

#include "vbuildcadrainterface.h"
#include "vfoldermenu_p.h"
#include "vmessagecapture.h"
#include "vservice.h"

#include <QDirIterator>
#include <QSet>
#include <QTest>

#include <memory>

// Gives each build a service per desktop file and keeps the set of paths asked for, which a test
// can compare with the files on disk. Being a set, it ignores order and repeats.
class CountingBuilder : public VBuildCadraInterface
{
public:
    VService::Ptr createService(const QString &path) override
    {
        // Recorded before the validity check, so a file that yields no service still counts as
        // read.
        paths.insert(path);
        VService::Ptr service(new VService(path));
        return service->isValid() ? service : VService::Ptr();
    }
    QSet<QString> paths;
};

// Walks the tree depth first. The root counts as a menu, so a result of 1 means no sub-menus, and
// an application placed in several menus adds one id. A failed QCOMPARE returns from this call
// alone; the callers go on, with the test marked as failed.
static void collect(const MenuNode *node, QSet<QString> &ids, int &menus)
{
    ++menus;
    for (auto it = node->applications.cbegin(); it != node->applications.cend(); ++it) {
        QCOMPARE(it.value()->menuId(), it.key());
        ids.insert(it.key());
    }
    for (const MenuNode *child : node->childMenus)
        collect(child, ids, menus);
}

class tst_RealMenus : public QObject
{
    Q_OBJECT

    QString m_tree;
    // The warnings and critical messages of the menu code.
    std::unique_ptr<VTest::MessageCapture> m_warnings;

private Q_SLOTS:
    void initTestCase()
    {
        m_tree = QStringLiteral(VSERVICE_CORPUS_DIR "/real");
        // A skip in initTestCase skips the test functions too, so none of them runs without the
        // corpus.
        if (!QFileInfo::exists(m_tree + QLatin1String("/etc/xdg/menus")))
            QSKIP("the shared corpus is not available");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_tree + QLatin1String("/etc/xdg")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_tree + QLatin1String("/share:") + VTest::path("sysmime")));
        m_warnings.reset(new VTest::MessageCapture(
            VTest::MessageCapture::of({QtWarningMsg, QtCriticalMsg}, {"vf.service.cadra", "default"})));
    }

    void cleanupTestCase() { m_warnings.reset(); }

    void init()
    {
        // Rows share one capture and one environment; without this a row would see the messages
        // and the prefix of the row before.
        m_warnings->clear();
        qunsetenv("XDG_MENU_PREFIX");
    }

    void resolvesWithoutWarnings_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QStringList>("warnings");

        const QStringList menus = QDir(m_tree + QLatin1String("/etc/xdg/menus")).entryList({QStringLiteral("*.menu")}, QDir::Files, QDir::Name);
        // A lower bound, so that a corpus that lost its files fails here instead of passing with
        // few rows.
        QVERIFY(menus.size() >= 13);
        for (const QString &menu : menus) {
            QStringList warnings;
            QTest::newRow(qPrintable(menu)) << menu << QByteArray() << warnings;
        }
        // The same file name again, this time looked up with XDG_MENU_PREFIX set.
        QTest::newRow("applications.menu with the prefix gnome-") << "applications.menu" << QByteArray("gnome-") << QStringList();
        QTest::newRow("applications.menu with the prefix xfce-") << "applications.menu" << QByteArray("xfce-") << QStringList();
    }

    void resolvesWithoutWarnings()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, prefix);
        QFETCH(QStringList, warnings);
        if (!prefix.isEmpty())
            qputenv("XDG_MENU_PREFIX", prefix);

        CountingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(fileName);
        QVERIFY(root);
        // Compared before the tree is walked, so an unexpected warning is reported ahead of its
        // consequences.
        QCOMPARE(m_warnings->messages(), warnings);

        QSet<QString> ids;
        int menus = 0;
        collect(root, ids, menus);
        QVERIFY2(menus > 1, "the menu has sub-menus");
        QVERIFY(!root->name.isEmpty());
        QVERIFY(!menu.menuDirectories().isEmpty());
        qDebug("%s: %d menus, %d applications placed, %d files read", qPrintable(fileName), menus, int(ids.size()), int(builder.paths.size()));
    }

    void everyApplicationIsReadWithoutAMenuFile()
    {
        // No menus directory at all: every desktop file is still read once.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(VTest::configDir()));
        CountingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Put back before the first check: a failing QVERIFY returns at once and would leave the
        // wrong directories set.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_tree + QLatin1String("/etc/xdg")));
        QVERIFY(root->childMenus.isEmpty());
        QVERIFY2(m_warnings->messages().isEmpty(), qPrintable(m_warnings->messages().join(QLatin1Char('\n'))));

        QSet<QString> expected;
        QDirIterator it(m_tree + QLatin1String("/share/applications"), {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            expected.insert(QFileInfo(it.next()).absoluteFilePath());
        // Equality works both ways: a corpus file left out fails, and so does a path from any
        // other directory.
        QCOMPARE(builder.paths, expected);
    }
};

// A QCoreApplication is enough here, so the test needs no display.
QTEST_GUILESS_MAIN(tst_RealMenus)
#include "tst_realmenus.moc"
