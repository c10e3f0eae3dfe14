// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Menu file merging and resolution over fixture trees copied into this process's XDG directories.
#include "vtestenvironment.h"

#include "vbuildcadrainterface.h"
#include "vcadrafactory.h"
#include "vfoldermenu_p.h"
#include "vmessagecapture.h"
#include "vservice.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

// Stands in for the build driver: creates services straight from the files and records the paths.
static QString relative(const QString &path);

// Unlike a plain count, the recorded list keeps repeats and files that gave no service. Tests use
// it to tell which files a build opened and whether one was opened twice.
class RecordingBuilder : public VBuildCadraInterface
{
public:
    VService::Ptr createService(const QString &path) override
    {
        // Comes before the checks below, so hidden and invalid files are listed as well.
        paths.append(path);
        VService::Ptr service(new VService(path));
        // As the build driver does: hidden entries yield no service.
        return service->isValid() && !service->isDeleted() ? service : VService::Ptr();
    }
    QStringList paths;
};

// A build-mode section of its own, to see what menu processing hands to the service factory.
class CollectingFactory : public VCadraFactory
{
public:
    // Neither createEntry() overload makes an entry, so what entries() returns was put in by the
    // menu code during the build.
    CollectingFactory()
        : VCadraFactory(FactoryService, nullptr)
    {
    }
    VCadraFactoryId sectionId() const override
    {
        return FactoryService;
    }
    VCadraEntry *createEntry(const QString &) const override
    {
        return nullptr;
    }
    VCadraEntry *createEntry(int) const override
    {
        return nullptr;
    }
    // Gives one line per entry, the id and the path below the test root, as in "chess.desktop
    // data_dirs/applications/chess.desktop". The lines are sorted so that the dictionary's own
    // order does not matter, which means expected lists must be written in sorted order too.
    QStringList entries() const
    {
        QStringList list;
        for (auto it = entryDict()->cbegin(); it != entryDict()->cend(); ++it)
            list << it.key() + QLatin1Char(' ') + relative(it.value()->entryPath());
        list.sort();
        return list;
    }
};

// Whether a message comes from the menu code.
static bool fromMenuCode(const QMessageLogContext &context)
{
    // The category pointer can be null, and a QByteArray compares by content where the bare
    // pointers would not. "default" is the category of plain qWarning() and qDebug() calls.
    const QByteArray category(context.category ? context.category : "");
    return category == "vf.service.cadra" || category == "default";
}

// Cuts the test root out of a path, so expected texts hold wherever the root lies. A path outside
// the root comes back unchanged.
static QString relative(const QString &path)
{
    QString result = path;
    result.replace(VTest::root().path() + QLatin1Char('/'), QString());
    return result;
}

// A readable picture of the tree: one block per menu, applications sorted by menu id.
static void dump(const MenuNode *node, const QString &path, QStringList &out)
{
    // The path ends in a slash at each level: the root is "/", and its child Games is "/Games/". A
    // menu is printed before its children, and the children keep their order in the tree, so a
    // changed menu order changes the dump.
    out << path + (node->deleted ? QStringLiteral(" [deleted]") : QString());
    if (!node->directoryPath.isEmpty())
        out << QStringLiteral("  directory ") + relative(node->directoryPath);
    // Sorted because the order of the keys carries no meaning, unlike that of the layout and the
    // child menus.
    QStringList ids = node->applications.keys();
    ids.sort();
    for (const QString &id : qAsConst(ids)) {
        const VService::Ptr service = node->applications.value(id);
        out << QStringLiteral("  app %1 %2").arg(id, relative(service->entryPath()));
        // The key and the service's own menu id should agree. A mismatch adds a line that the
        // expected text does not have, so the fixture fails visibly.
        if (service->menuId() != id)
            out << QStringLiteral("  !! menu id %1").arg(service->menuId());
    }
    QStringList layout;
    // Kept in order, and bracketed because entries can end in a space: ":OME " shows as "[:OME ]".
    for (const QString &entry : node->layoutInfo)
        layout << QLatin1Char('[') + entry + QLatin1Char(']');
    out << QStringLiteral("  layout ") + layout.join(QLatin1Char(' '));
    for (const MenuNode *child : node->childMenus)
        dump(child, path + child->name + QLatin1Char('/'), out);
}

class tst_VFolderMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<VTest::MessageCapture> m_messages;
    // Kept apart from m_messages so that an information line does not count as an unexpected
    // message in compareMessages().
    std::unique_ptr<VTest::MessageCapture> m_infos;
    // Read by the filter in initTestCase() for each message, so switching it takes effect at once,
    // without a new capture.
    bool m_captureDebug = false;

private:
    // Copies a fixture into the test root. The first directory of each relative path, such as
    // config_dirs or data_home, picks the XDG directory it lands in. A failed check returns from
    // this helper alone, and the calling test continues.
    void installFixture(const QString &name)
    {
        const QString source = QFINDTESTDATA(QStringLiteral("data/") + name);
        QVERIFY2(!source.isEmpty(), qPrintable(name));
        // Hidden files are asked for explicitly, since QDir leaves them out by default.
        QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The extra 1 drops the slash after the source directory, leaving for example
            // "config_dirs/menus/apps/a.desktop".
            const QString rel = file.mid(source.length() + 1);
            if (!rel.contains(QLatin1Char('/')))
                continue; // expected.txt and friends stay out of the tree
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadOnly));
            VTest::writeFile(VTest::root().path(), rel, in.readAll());
        }
    }

    // Returns a sentence instead of failing when the file cannot be read, so the comparison in the
    // caller shows the reason. Trimming removes the newline that writeExpectedOnRequest() puts at
    // the end.
    static QString expectedDump(const QString &name)
    {
        QFile file(QFINDTESTDATA(QStringLiteral("data/%1/expected.txt").arg(name)));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read expected.txt of ") + name;
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    static QString dumpTree(const MenuNode *root)
    {
        QStringList out;
        // The root appears as "/" in the dump, so its name gets a line of its own.
        out << QStringLiteral("named ") + root->name;
        dump(root, QStringLiteral("/"), out);
        return out.join(QLatin1Char('\n'));
    }

    static void writeExpectedOnRequest(const QString &name, const QString &actual)
    {
        // Regenerating a fixture's expectation is a deliberate act: set the variable, then review the diff.
        if (!qEnvironmentVariableIsSet("VSERVICE_WRITE_EXPECTED"))
            return;
        // Writes into the fixture's source directory, not into the copy under the test root.
        // resolvesFixture() calls this before it compares, so in such a run the comparison reads
        // the file just written.
        const QString source = QFINDTESTDATA(QStringLiteral("data/") + name);
        QFile out(source + QLatin1String("/expected.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8() + '\n');
    }

    // Checks that each expected fragment occurs in exactly one message and that nothing else was logged.
    void compareMessages(const QStringList &expected)
    {
        // A copy, because matched messages are taken out below while the failure text still needs
        // the full list.
        QStringList messages = m_messages->messages();
        for (const QString &fragment : expected) {
            int i = 0;
            while (i < messages.size() && !messages.at(i).contains(fragment))
                ++i;
            if (i == messages.size())
                QFAIL(qPrintable(QStringLiteral("missing message: %1\nlogged: %2").arg(fragment, m_messages->messages().join(QLatin1Char('\n')))));
            // A message can satisfy one fragment only, so a fragment listed twice needs two
            // messages, as the merge cycle row does. The order of the messages does not matter.
            messages.removeAt(i);
        }
        // Whatever no fragment claimed is a failure; an empty expected list therefore means that
        // nothing may be logged.
        if (!messages.isEmpty())
            QFAIL(qPrintable(QStringLiteral("unexpected messages:\n") + messages.join(QLatin1Char('\n'))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The warnings and critical messages of the menu code (and its debug lines while asked
        // for), and apart from them its information lines; everything else passes through.
        m_messages.reset(new VTest::MessageCapture([this](QtMsgType type, const QMessageLogContext &context, const QString &) {
            // Debug lines pass the filter only while a test has set m_captureDebug, so the other
            // tests need not list them.
            return fromMenuCode(context)
                && (type == QtWarningMsg || type == QtCriticalMsg || (m_captureDebug && type == QtDebugMsg));
        }));
        m_infos.reset(new VTest::MessageCapture(VTest::MessageCapture::of({QtInfoMsg}, {"vf.service.cadra", "default"})));
    }

    void cleanupTestCase()
    {
        // Removed in the reverse order of their installation.
        m_infos.reset();
        m_messages.reset();
    }

    // Gives each test and each data row four empty XDG directories. They are created again after
    // the removal, so tests can rely on their existence even when a fixture has no files for one
    // of them.
    void init()
    {
        for (const QString &dir : {VTest::dataHome(), VTest::dataDir(), VTest::configHome(), VTest::configDir()}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        qunsetenv("XDG_MENU_PREFIX");
        m_messages->clear();
        m_infos->clear();
        // Cleared here as well, in case a test ended before it could do so itself.
        m_captureDebug = false;
    }

    // Runs after a failed test too, so neither the prefix nor the debug rule set by
    // layoutOptionDebugMessages() reaches the next one.
    void cleanup()
    {
        qunsetenv("XDG_MENU_PREFIX");
        QLoggingCategory::setFilterRules(QString());
    }

    // Each row names a directory under data, the value of XDG_MENU_PREFIX (empty leaves it unset)
    // and fragments of the messages expected. The tree itself is described by the fixture's
    // expected.txt.
    void resolvesFixture_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("Games takes category Game, Lost the rest, local files win") << "games-lost" << QByteArray() << QStringList();
        QTest::newRow("conditions: Filename allocates, And/Not, comments skipped, Or, Not, unknown tags")
            << "conditions" << QByteArray() << QStringList();
        QTest::newRow("Exclude then Include keeps, Include then Exclude drops, flags toggle")
            << "include-exclude" << QByteArray() << QStringList();
        // G/H/I lies below G, so carrying out this move would cut G off from the root.
        QTest::newRow("moves into existing and new paths, never into themselves")
            << "moves" << QByteArray() << QStringList{QStringLiteral("Cannot move menu G into itself (G/H/I); leaving it in place")};
        QTest::newRow("a move into an existing menu keeps its directory file and flags; unallocated menus share")
            << "move-target" << QByteArray() << QStringList();
        QTest::newRow("legacy directories give prefixed ids and menus of their own")
            << "legacy" << QByteArray() << QStringList();
        QTest::newRow("duplicate directories and moves fold, same-named menus merge")
            << "folding" << QByteArray() << QStringList();
        QTest::newRow("merged files lose their names; missing and empty ones add nothing")
            << "merge-file" << QByteArray() << QStringList();
        // This row and the next use the same prefix; what differs is whether the fixture has a
        // file with that prefix.
        QTest::newRow("the menu prefix picks the prefixed files") << "prefix-selected" << QByteArray("foo-") << QStringList();
        QTest::newRow("the menu prefix falls back to the plain file") << "prefix-fallback" << QByteArray("foo-") << QStringList();
        QTest::newRow("later files of a merge directory come first") << "merge-dir" << QByteArray() << QStringList();
        QTest::newRow("a merge directory file of the user replaces the system file of that name")
            << "merge-dir-override" << QByteArray() << QStringList();
        QTest::newRow("a parent merge reads the less important file of the same name")
            << "merge-parent" << QByteArray() << QStringList();
        // Two of the fragments are identical on purpose: the same file is met twice while it is
        // being merged, and each time must be reported.
        QTest::newRow("merge cycles are cut, also through relative paths and directories")
            << "merge-cycle" << QByteArray()
            << QStringList{QStringLiteral("/menus/applications.menu is already being merged; not merging it again"),
                           QStringLiteral("/menus/applications.menu is already being merged; not merging it again"),
                           QStringLiteral("/menus/merged is already being merged; not merging it again")};
        QTest::newRow("the first sub-menu's directories go into its parent's pool, later ones get their own")
            << "pools" << QByteArray() << QStringList();
        QTest::newRow("a hidden local file masks the less important file of the same id")
            << "hidden-override" << QByteArray() << QStringList();
        QTest::newRow("layout lists and their options") << "layout" << QByteArray()
            << QStringList{QStringLiteral("The menu spec file () contains a Layout or DefaultLayout tag without the mandatory Merge tag inside. Please fix it.")};
    }

    void resolvesFixture()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, prefix);
        QFETCH(QStringList, messages);

        installFixture(fixture);
        // Set before the VFolderMenu exists, so it is in place whenever the lookup reads it.
        if (!prefix.isEmpty())
            qputenv("XDG_MENU_PREFIX", prefix);

        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        QVERIFY(root);
        const QString actual = dumpTree(root);
        writeExpectedOnRequest(fixture, actual);
        // The tree is compared before the messages, so when both are wrong the tree difference is
        // the one reported.
        QCOMPARE(actual, expectedDump(fixture));
        compareMessages(messages);
    }

    void eachDirectoryIsReadOnce()
    {
        installFixture(QStringLiteral("folding"));
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        menu.buildMenuTree(QStringLiteral("applications.menu"));
        // "apps" appears twice and is read once; "moved" folded with the Move and is not read.
        QStringList read;
        for (const QString &path : qAsConst(builder.paths))
            read << relative(path);
        // Sorted because the order of reading is not under test. The list keeps repeats, so a
        // second reading of "apps" would show up as extra entries.
        read.sort();
        QCOMPARE(read, (QStringList{QStringLiteral("config_dirs/menus/apps/a.desktop"), QStringLiteral("config_dirs/menus/apps/b.desktop")}));
    }

    // The expected lines have the form that CollectingFactory::entries() produces: the id, a space
    // and the path below the test root.
    void applicationsReachTheServiceFactory_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("the most important file of an id replaces the others")
            << "games-lost"
            << QStringList{QStringLiteral("chess.desktop data_dirs/applications/chess.desktop"), QStringLiteral("dup.desktop data_home/applications/dup.desktop"),
                           QStringLiteral("editor.desktop data_dirs/applications/editor.desktop")};
        // The less important file of the hidden id must not turn up in its place, so b.desktop is
        // the one entry left.
        QTest::newRow("a hidden file takes the less important one out")
            << "hidden-override" << QStringList{QStringLiteral("b.desktop data_dirs/applications/b.desktop")};
    }

    void applicationsReachTheServiceFactory()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, entries);
        installFixture(fixture);
        CollectingFactory factory;
        RecordingBuilder builder;
        // The one test here that passes a factory. The others pass null and look at the tree or at
        // the builder's paths.
        VFolderMenu menu(&factory, &builder);
        menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Looks at the state after the build, so an entry added first and replaced or removed
        // later counts with its final state only.
        QCOMPARE(factory.entries(), entries);
    }

    // Separates a missing file, which gives one information line, from an empty one, which gives a
    // warning. In each case the applications are still read.
    void missingTopFileReadsEveryApplication_data()
    {
        QTest::addColumn<bool>("zeroBytes");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no menu file at all") << false << QString();
        QTest::newRow("no menu file for the session's prefix") << false << QStringLiteral("vyn-");
        QTest::newRow("a zero-byte menu file") << true << QString();
    }

    void missingTopFileReadsEveryApplication()
    {
        QFETCH(bool, zeroBytes);
        QFETCH(QString, prefix);
        installFixture(QStringLiteral("games-lost"));
        // Removes the fixture's menu file but leaves its desktop files, so whatever is read
        // afterwards was found without a menu.
        QFile::remove(VTest::configDir() + QLatin1String("/menus/applications.menu"));
        if (zeroBytes)
            VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"), QByteArray());
        if (!prefix.isEmpty())
            qputenv("XDG_MENU_PREFIX", prefix.toUtf8());

        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        QVERIFY(root);
        QVERIFY(root->childMenus.isEmpty());
        QVERIFY(root->applications.isEmpty());
        // The builder counts files, not ids: four are read, while
        // applicationsReachTheServiceFactory() ends with three entries for the same fixture.
        QCOMPARE(builder.paths.size(), 4);
        if (zeroBytes) {
            compareMessages({QStringLiteral("/menus/applications.menu is empty")});
            QVERIFY(m_infos->messages().isEmpty());
            return;
        }
        // No file is not a fault: information, naming the files, the directories and the variable.
        compareMessages({});
        QCOMPARE(m_infos->count(), 1);
        const QString info = m_infos->messages().constFirst();
        // With the prefix "vyn-" this is "vyn-applications.menu and applications.menu", the
        // prefixed name first; without one it is the plain name alone.
        const QString names = prefix.isEmpty() ? QStringLiteral("applications.menu") : prefix + QLatin1String("applications.menu and applications.menu");
        QVERIFY2(info.contains(QLatin1String("looked for ") + names + QLatin1String(" in ")), qPrintable(info));
        QVERIFY2(info.contains(VTest::configDir() + QLatin1String("/menus")), qPrintable(info));
        QVERIFY2(info.contains(QLatin1String("XDG_MENU_PREFIX")), qPrintable(info));
    }

    // A name without the .menu ending differs from a missing file: no desktop file is read, the
    // root has no name, and nothing is logged.
    void fileNameWithoutSuffixGivesEmptyRoot()
    {
        installFixture(QStringLiteral("games-lost"));
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications"));
        QVERIFY(root);
        QVERIFY(root->name.isEmpty());
        QVERIFY(root->childMenus.isEmpty());
        QVERIFY(root->applications.isEmpty());
        QVERIFY(builder.paths.isEmpty());
        compareMessages({});
    }

    void absoluteMergeFileFindsItsNeighbours()
    {
        // A file outside the configuration directories merges its relative neighbours from where it is.
        const QString elsewhere = VTest::path("elsewhere");
        // The chain has two steps: applications.menu names this file by its absolute path, and
        // this file names neighbour.menu by a relative one. The second step works only if relative
        // names are resolved against the directory of the file that contains them.
        VTest::writeFile(elsewhere, QStringLiteral("outside.menu"),
                         "<Menu><Name>Outside</Name><Menu><Name>FromOutside</Name></Menu><MergeFile>neighbour.menu</MergeFile></Menu>");
        VTest::writeFile(elsewhere, QStringLiteral("neighbour.menu"), "<Menu><Menu><Name>FromNeighbour</Name></Menu></Menu>");
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         QStringLiteral("<Menu><Name>Applications</Name><MergeFile>%1/outside.menu</MergeFile></Menu>").arg(elsewhere).toUtf8());
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // The root keeps its own name; "Outside", the name in the merged file, is dropped while
        // its sub-menus are taken over.
        QCOMPARE(root->name, QStringLiteral("Applications"));
        QVERIFY(root->childNamed(QStringLiteral("FromOutside")));
        QVERIFY(root->childNamed(QStringLiteral("FromNeighbour")));
        // The directory lies outside the XDG directories, so it can only have entered the list
        // through the merge.
        QVERIFY(menu.menuDirectories().contains(elsewhere + QLatin1Char('/')));
        compareMessages({});
    }

    void parseErrorIsReported()
    {
        installFixture(QStringLiteral("merge-file"));
        // Replaces the fixture's nested.menu with one whose Name element is never closed.
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/extra/nested.menu"), "<Menu><Name>Broken</Menu>");
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        QCOMPARE(root->name, QStringLiteral("Applications"));
        // The error costs only the broken file: the menu from the file around it is still there.
        QVERIFY(root->childNamed(QStringLiteral("FromExtra")));
        QVERIFY(!root->childNamed(QStringLiteral("FromNested")));
        // The fragment stops before the column, so the test does not depend on the position the
        // parser reports.
        compareMessages({QStringLiteral("Parse error in %1/menus/extra/nested.menu, line 1, col ").arg(VTest::configDir())});
    }

    // The nested part is built by repeating the two strings, so 5000 levels of "<Not>" are 5000
    // opening tags followed by as many closing ones. The last column but one decides whether the
    // top file or a file merged into it is the deep one.
    void deepNestingIsRefused_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("topFile");
        QTest::addColumn<int>("levels");

        QTest::newRow("nested menus in the top file") << "<Menu><Name>n</Name>" << "</Menu>" << true << 5000;
        QTest::newRow("nested conditions in a merged file") << "<Not>" << "</Not>" << false << 5000;
        QTest::newRow("nested menus in a merged file") << "<Menu><Name>n</Name>" << "</Menu>" << false << 5000;
        // Deep enough to overflow the stack of a parser that takes some for each level.
        QTest::newRow("menus nested 30000 deep") << "<Menu>" << "</Menu>" << true << 30000;
        // The closing string is empty, so the document is also malformed. The test still expects
        // the nesting message alone, which means the limit has to act before the missing end is
        // noticed.
        QTest::newRow("menus nested 30000 deep, never closed") << "<Menu>" << "" << false << 30000;
    }

    void deepNestingIsRefused()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(bool, topFile);
        QFETCH(int, levels);
        installFixture(QStringLiteral("games-lost"));

        QString deep = QStringLiteral("<Menu><Name>Deep</Name><Include>");
        deep += open.repeated(levels) + close.repeated(levels);
        deep += QStringLiteral("</Include></Menu>");
        // Written in both cases, but when the top file is the deep one nothing merges this copy,
        // so just one file is reported.
        const QString deepPath = VTest::writeFile(VTest::configDir(), QStringLiteral("menus/deep.menu"), deep.toUtf8());
        if (topFile) {
            VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"), deep.toUtf8());
        } else {
            // The surrounding menu is in order and includes the applications itself, so the count
            // below shows that refusing the merged file leaves the rest working.
            VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                             "<Menu><Name>Applications</Name><DefaultAppDirs/><MergeFile>deep.menu</MergeFile>"
                             "<Menu><Name>Lost</Name><Include><All/></Include></Menu></Menu>");
        }

        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Holds even when the top file, which calls itself Deep, is the one refused: nothing of a
        // refused file is used, its name included.
        QCOMPARE(root->name, QStringLiteral("Applications"));
        // The refused file adds nothing, and the applications are still read.
        QVERIFY(!root->childNamed(QStringLiteral("n")));
        QVERIFY(!root->childNamed(QStringLiteral("Deep")));
        // Four files are read either way, through DefaultAppDirs when a merged file is refused,
        // and without any usable menu when the top file is.
        QCOMPARE(builder.paths.size(), 4);
        compareMessages({QStringLiteral("Menu file %1 nests elements deeper than 100 levels; ignoring it").arg(topFile ? VTest::configDir() + QLatin1String("/menus/applications.menu") : deepPath)});
    }

    void oversizedFileIsRefused()
    {
        QByteArray big = "<Menu><Menu><Name>Big</Name></Menu><!--";
        // 17 MiB is 17825792 bytes, just over the limit of 16777216. The padding sits in a
        // comment, so the size alone is the reason for the refusal and not the number of elements.
        big += QByteArray(17 * 1024 * 1024, 'x');
        big += "--></Menu>";
        const QString bigPath = VTest::writeFile(VTest::configDir(), QStringLiteral("menus/big.menu"), big);
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         "<Menu><Name>Applications</Name><MergeFile>big.menu</MergeFile><Menu><Name>Small</Name></Menu></Menu>");
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Small stands after the MergeFile element, so this also shows that reading goes on past
        // the refused file.
        QVERIFY(root->childNamed(QStringLiteral("Small")));
        QVERIFY(!root->childNamed(QStringLiteral("Big")));
        compareMessages({QStringLiteral("Menu file %1 is larger than 16777216 bytes; ignoring it").arg(bigPath)});
    }

    void mergingTheSameFileOftenIsBounded()
    {
        // Each merge is small enough on its own; together they pass the limit of the whole document.
        QByteArray padded = "<Menu><Menu><Name>Padded</Name></Menu><!--";
        // 9 MiB is below the limit for a single file. Seven merges come to 63 MiB and stay under
        // the 64 MiB (67108864 bytes) for the whole document; the eighth would reach 72 MiB.
        padded += QByteArray(9 * 1024 * 1024, 'x');
        padded += "--></Menu>";
        const QString paddedPath = VTest::writeFile(VTest::configDir(), QStringLiteral("menus/padded.menu"), padded);
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         "<Menu><Name>Applications</Name>" + QByteArray("<MergeFile>padded.menu</MergeFile>").repeated(8) + "</Menu>");
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // The earlier merges stay in the tree, and their equally named menus fold into one. Since
        // just the eighth goes too far, one message is expected.
        QVERIFY(root->childNamed(QStringLiteral("Padded")));
        compareMessages({QStringLiteral("Menu files merged so far exceed 67108864 bytes; ignoring %1").arg(paddedPath)});
    }

    void directoryLoopsAndDepthAreBounded()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        VTest::writeFile(menus, QStringLiteral("legacy/x.desktop"), "[Desktop Entry]\nType=Application\nName=x\nExec=x\n");
        // The link makes legacy contain itself, so a reader that followed it would descend through
        // loop/loop/loop without end.
        QVERIFY(QFile::link(menus + QLatin1String("/legacy"), menus + QLatin1String("/legacy/loop")));
        QString deep = QStringLiteral("apps");
        // Runs 101 times, from 0 to 100, which puts bottom.desktop one directory below the deepest
        // that may be read.
        for (int i = 0; i <= 100; ++i)
            deep += QStringLiteral("/d");
        VTest::writeFile(menus, deep + QLatin1String("/bottom.desktop"), "[Desktop Entry]\nType=Application\nName=b\nExec=b\n");
        VTest::writeFile(menus, QStringLiteral("apps/top.desktop"), "[Desktop Entry]\nType=Application\nName=t\nExec=t\n");
        VTest::writeFile(menus, QStringLiteral("applications.menu"),
                         "<Menu><Name>Applications</Name><LegacyDir>legacy</LegacyDir><AppDir>apps</AppDir>"
                         "<Menu><Name>All</Name><Include><All/></Include></Menu></Menu>");
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Files of the legacy directory are placed in the menu that names it. top.desktop comes
        // from an AppDir, so it is merely available and shows up where an Include picks it, in All
        // below.
        QCOMPARE(root->applications.keys(), QStringList{QStringLiteral("x.desktop")});
        // The link back up is not followed, so it makes no sub-menu either.
        QVERIFY(!root->childNamed(QStringLiteral("loop")));
        QStringList ids = root->childNamed(QStringLiteral("All"))->applications.keys();
        ids.sort();
        // The deepest file is not read.
        QCOMPARE(ids, (QStringList{QStringLiteral("top.desktop"), QStringLiteral("x.desktop")}));
        QString deepest = menus + QLatin1String("/apps");
        // 100 times here, one less than above: this is the last directory read, and the message
        // names the "/d" below it.
        for (int i = 0; i < 100; ++i)
            deepest += QStringLiteral("/d");
        compareMessages({QStringLiteral("Legacy menu directory %1/legacy/loop leads back to %1/legacy; not reading it again").arg(menus),
                         QStringLiteral("Application directory %1/d nests deeper than 100 levels; not reading below it").arg(deepest)});
    }

    void deepNestingAcrossMergedFilesIsCut()
    {
        // Every file stays within the limit; merging them into each other goes past it.
        const int files = 5;
        // A file has 41 nested menus, the outer one and 40 inside, which is well under 100. Joined
        // end to end, the five files would reach 5 * 40 = 200 levels below the root.
        const int levels = 40;
        for (int i = 0; i < files; ++i) {
            QString text = QStringLiteral("<Menu><Name>Applications</Name>");
            // The names carry the file and the level, as in f2l19, so no two menus share a name
            // and fold together.
            for (int l = 0; l < levels; ++l)
                text += QStringLiteral("<Menu><Name>f%1l%2</Name>").arg(i).arg(l);
            // Placed inside the innermost menu, so the next file continues from the deepest point.
            // Its own outer menu melts into that one and adds no level.
            if (i + 1 < files)
                text += QStringLiteral("<MergeFile>m%1.menu</MergeFile>").arg(i + 1);
            // One closing tag more than the loop opened, for the outer menu.
            text += QStringLiteral("</Menu>").repeated(levels + 1);
            VTest::writeFile(VTest::configDir(), i == 0 ? QStringLiteral("menus/applications.menu") : QStringLiteral("menus/m%1.menu").arg(i), text.toUtf8());
        }
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        int depth = 0;
        // Each menu has a single child, so following the first one measures the full depth.
        for (const MenuNode *node = root; !node->childMenus.isEmpty(); node = node->childMenus.constFirst())
            ++depth;
        // The files give 40 levels each, so the cut falls in the third: 40 + 40 + 20, with f2l19
        // as the last menu kept.
        QCOMPARE(depth, 100);
        compareMessages({QStringLiteral("Menus nested deeper than 100 levels; ignoring the deeper ones")});
    }

    // The layout column lists the entries of the root in order. ":A" comes from the Merge element
    // and is there in each row; an option entry stands before it when an attribute gives one.
    void layoutOptionDebugMessages_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("an unknown inline value is reported and gives no option")
            << "inline=\"maybe\"" << QStringList{QStringLiteral(":A")} << QStringList{QStringLiteral(" Error in parsing inline attribute : \"maybe\"")};
        // The attributes are judged one by one: the bad inline_header is reported, while
        // show_empty still gives its ":OME " entry.
        QTest::newRow("an unknown inline_header value is reported")
            << "inline_header=\"1\" show_empty=\"true\"" << QStringList{QStringLiteral(":OME "), QStringLiteral(":A")}
            << QStringList{QStringLiteral(" Error in parsing of inline_header attribute : \"1\"")};
        // Of the three attributes just inline="false" leaves an entry, ":ONI ". The other two are
        // dropped without a message.
        QTest::newRow("a non-numeric inline_limit and a false inline_alias give nothing")
            << "inline_limit=\"many\" inline_alias=\"false\" inline=\"false\"" << QStringList{QStringLiteral(":ONI "), QStringLiteral(":A")} << QStringList();
    }

    void layoutOptionDebugMessages()
    {
        QFETCH(QString, attributes);
        QFETCH(QStringList, layout);
        QFETCH(QStringList, messages);
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         QStringLiteral("<Menu><Name>Applications</Name><DefaultLayout %1><Merge type=\"all\"/></DefaultLayout></Menu>").arg(attributes).toUtf8());
        // The rule and the flag are both needed: the rule makes the category emit debug messages
        // at all, and the flag makes the capture keep them. cleanup() takes the rule back.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.cadra.debug=true"));
        m_captureDebug = true;
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        const MenuNode *root = menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Switched off before the first comparison, since a failing one returns at once.
        m_captureDebug = false;
        QCOMPARE(root->layoutInfo, layout);
        QStringList logged;
        const QStringList kept = m_messages->messages();
        // Other debug lines of the menu code are captured too, so the list is narrowed to the
        // parsing errors before it is compared.
        for (const QString &message : kept) {
            if (message.contains(QLatin1String("Error in parsing")))
                logged << message;
        }
        QCOMPARE(logged, messages);
    }

    // INCL and EXCL show whether the tracked id is among a menu's included or excluded ones,
    // before and after each step that touches it. The text is compared whole, so the order of the
    // steps and the line ends count.
    void trackingPrintsTheMovesOfOneId_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<QString>("printed");

        QTest::newRow("an Include of its category, then nothing for the unallocated menu")
            << "games-lost" << "chess.desktop" << "Games: Before <Include> INCL 0 EXCL 0\nGames: After <Include> INCL 1 EXCL 0\n";
        QTest::newRow("a legacy menu merged into the menu that names it")
            << "legacy" << "p-x.desktop"
            << "Applications: Before MenuMerge w.  (incl) INCL 0 EXCL 0\nApplications: After MenuMerge w.  (incl) INCL 1 EXCL 0\n";
        // The later rule wins, and the id moves from one side to the other: KeepIt ends with INCL
        // 1 EXCL 0 and DropIt with INCL 0 EXCL 1. It is never on both sides.
        QTest::newRow("an Exclude after an Include") << "include-exclude" << "x.desktop"
            << "KeepIt: Before <Exclude> INCL 0 EXCL 0\nKeepIt: After <Exclude> INCL 0 EXCL 1\n"
               "KeepIt: Before <Include> INCL 0 EXCL 1\nKeepIt: After <Include> INCL 1 EXCL 0\n"
               "DropIt: Before <Include> INCL 0 EXCL 0\nDropIt: After <Include> INCL 1 EXCL 0\n"
               "DropIt: Before <Exclude> INCL 1 EXCL 0\nDropIt: After <Exclude> INCL 0 EXCL 1\n";
        QTest::newRow("an empty id traces nothing") << "games-lost" << "" << "";
    }

    void trackingPrintsTheMovesOfOneId()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, menuId);
        QFETCH(QString, printed);
        installFixture(fixture);
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        // Has to come before the build, since the lines are printed while the menus are being
        // resolved.
        menu.setTrackedMenuId(menuId);

        // Standard output goes to a file for the duration of the build.
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Empties the buffer first; otherwise test output still waiting in it would end up in the
        // file.
        std::fflush(stdout);
        // Keeps a second descriptor for the real standard output, without which it could not be
        // restored after dup2() replaces it.
        const int saved = dup(STDOUT_FILENO);
        QVERIFY(saved >= 0);
        QVERIFY(dup2(capture.handle(), STDOUT_FILENO) >= 0);
        menu.buildMenuTree(QStringLiteral("applications.menu"));
        // Flushed before the switch back, or the last lines of the build would go to the real
        // output and be absent from the file. No check stands between redirecting and restoring,
        // so a failure there cannot leave the output diverted.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        // Only the spare descriptor is closed; standard output is its own copy again by now.
        close(saved);

        // The duplicated descriptor shares its file position with the temporary file, so after the
        // build the position is at the end and reading would give nothing.
        capture.seek(0);
        QCOMPARE(QString::fromLocal8Bit(capture.readAll()), printed);
    }

    void menuDirectoriesAreReduced()
    {
        installFixture(QStringLiteral("legacy"));
        // Creates the directory menus-extra, a sibling of menus whose name starts the same way.
        // The second half of the test needs it.
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus-extra/unrelated.menu"), QByteArray());
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        menu.buildMenuTree(QStringLiteral("applications.menu"));
        // The AppDir and LegacyDir lie below the menus directory, so only that one remains, with
        // the user's, where a menu file would be read once it exists.
        QCOMPARE(menu.menuDirectories(),
                 (QStringList{VTest::configDir() + QLatin1String("/menus"), VTest::configHome() + QLatin1String("/menus")}));

        // Replaces the fixture's menu file. The AppDir is given as an absolute path because it
        // lies outside the menus directory.
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         QStringLiteral("<Menu><Name>A</Name><AppDir>%1/menus-extra</AppDir><DefaultAppDirs/></Menu>").arg(VTest::configDir()).toUtf8());
        VFolderMenu second(nullptr, &builder);
        second.buildMenuTree(QStringLiteral("applications.menu"));
        // A sibling whose name merely begins like a listed directory stays.
        QStringList expected{VTest::configDir() + QLatin1String("/menus"), VTest::configDir() + QLatin1String("/menus-extra/"),
                             VTest::configHome() + QLatin1String("/menus")};
        // DefaultAppDirs stands for these locations, so the expected list follows the environment
        // of the run instead of fixed paths.
        for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
            expected << dir + QLatin1Char('/');
        // The list is compared in order and menuDirectories() gives it sorted, so the appended
        // locations have to be sorted in.
        expected.sort();
        QCOMPARE(second.menuDirectories(), expected);
    }

    // Builds twice with the same object, so directories, applications or menus left over from the
    // first run would change the second tree.
    void rebuildingGivesTheSameTree()
    {
        installFixture(QStringLiteral("legacy"));
        RecordingBuilder builder;
        VFolderMenu menu(nullptr, &builder);
        // Turned into text before the second build starts, so the comparison does not depend on
        // what that build does to the first tree's nodes.
        const QString first = dumpTree(menu.buildMenuTree(QStringLiteral("applications.menu")));
        const QString second = dumpTree(menu.buildMenuTree(QStringLiteral("applications.menu")));
        QCOMPARE(second, first);
    }
};

// A QCoreApplication is enough, and the moc file is included below because the class with Q_OBJECT
// is declared in a source file.
QTEST_GUILESS_MAIN(tst_VFolderMenu)
#include "tst_vfoldermenu.moc"
