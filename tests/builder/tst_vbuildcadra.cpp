// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The build driver in-process: header stamps, factory table, incremental reuse, failures, ownership.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vbuildcadra_p.h"
#include "vbuildinputs_p.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcorruptioncounter.h"
#include "vmessagecapture.h"
#include "vcadraentry_p.h"
#include "vcadrafactory.h"
#include "vctimefactory_p.h"
#include "vservice.h"
#include "vservicegroup.h"
#include "vservicegroupfactory_p.h"
#include "vservicetype.h"
#include "vservicefactory.h"
#include "vservicetypefactory.h"
#include "vmimetypefactory.h"
#include "vconfig_p.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <functional>
#include <unistd.h>

// A section of our own, so that the walk over resource files, the stamps and the reuse of
// entries are exercised with real files whatever record types the library has.
static const VCadraFactoryId TestFactoryId = VCadraFactoryId(42);
// Filled by TestFactory::createEntry(const QString &) and cleared by rebuild(), so after a rebuild
// it holds what that one build parsed. Loading a stored entry by offset adds nothing, which is how
// the tests tell a reused entry from a parsed one. It is a static because the builder makes the
// factory itself and the tests never get hold of that object.
static QStringList s_parsed; // files the test factory parsed, in order

// An entry comes into being in two ways: from the lines of a parsed file, or from the database
// stream. What save() writes and what the stream constructor reads must stay in step, since the
// database keeps no field names that could show a mismatch.
class TestEntryPrivate : public VCadraEntryPrivate
{
public:
    TestEntryPrivate(const QString &file, const QString &entryName, const QString &tryExec)
        : VCadraEntryPrivate(file)
        , m_name(entryName)
        , m_tryExec(tryExec)
    {
    }
    // The base constructor takes its own fields off the stream first, which leaves it at m_name.
    // save() writes in the same order: base, name, TryExec. Changing one side alone shifts every
    // later field.
    TestEntryPrivate(QDataStream &in, int at)
        : VCadraEntryPrivate(in, at)
    {
        in >> m_name >> m_tryExec;
    }
    void save(QDataStream &out) override
    {
        VCadraEntryPrivate::save(out);
        out << m_name << m_tryExec;
    }
    QString name() const override { return m_name; }
    // Gives the builder the TryExec of an entry it is about to reuse, so it can see that the
    // program is gone without parsing the file. Any other key yields an invalid QVariant.
    // reusedEntryWhoseProgramVanishedIsParsedAgain depends on this.
    QVariant property(const QString &key) const override
    {
        return key == QLatin1String("TryExec") ? QVariant(m_tryExec) : QVariant();
    }

    QString m_name;
    QString m_tryExec;
};

class TestEntry : public VCadraEntry
{
public:
    explicit TestEntry(TestEntryPrivate *dd)
        : VCadraEntry(*dd)
    {
    }
};

// Reads "<name>\n[<tryexec>]" files named *.test below "vtest5" in the data directories.
class TestFactory : public VCadraFactory
{
public:
    explicit TestFactory(VCadra *db)
        : VCadraFactory(TestFactoryId, db)
    {
        // Files are found by the pattern *.test below vtest5, so other.txt is never visited. The
        // first argument is the resource name that becomes the front part of a stamp key, as in
        // "testres|a.test".
        m_resourceList.append(VCadraResourceSpec("testres", QStringLiteral("vtest5"), QStringLiteral("*.test")));
    }
    VCadraFactoryId sectionId() const override { return TestFactoryId; }
    // Parses one file, named relative to vtest5, such as "sub/b.test". The name is recorded before
    // the file is opened, so a file that cannot be read still counts as parsed. An empty file
    // gives an entry with an empty name, which the stamp table test expects not to end up in the
    // database.
    VCadraEntry *createEntry(const QString &file) const override
    {
        s_parsed.append(file);
        // locate() returns the first match, and the user's data directory comes before the system
        // ones. With a copy in both, the user's content is the one parsed.
        const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("vtest5/") + file);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // value() gives an empty string for a line that is not there, so "Alpha" alone makes an
        // entry named Alpha without a TryExec, while "Prog\n/path/prog" fills both fields.
        return new TestEntry(new TestEntryPrivate(file, lines.value(0), lines.value(1)));
    }
    // The way back from the database: the stream stands at the entry's data and the second
    // constructor of TestEntryPrivate reads it. s_parsed is left alone here on purpose of the
    // count, since nothing is parsed. A null stream means no entry rather than an empty one.
    VCadraEntry *createEntry(int offset) const override
    {
        VCadraType type = TypeEntry;
        QDataStream *str = cadra()->findEntry(offset, type);
        if (!str)
            return nullptr;
        return new TestEntry(new TestEntryPrivate(*str, offset));
    }
};

// The tests share one directory tree and one database path, so each starts from the state init()
// restores. The usual course is to write source files, call rebuild(), and then read through a
// newly fetched VCadra::self(), or look at s_parsed to see which files the build had to parse.
class TstVBuildCadra : public QObject
{
    Q_OBJECT

private:
    static QString databasePath() { return VCadra::absoluteFilePath(); }

    // The debug lines of "vf.service.cadra" that what() produces.
    static QStringList debugLinesOf(const std::function<void()> &what)
    {
        // Debug output has to be enabled before what() runs. The rules are set for the whole
        // process, so they are reset afterwards; otherwise later tests would go on printing these
        // lines.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.cadra.debug=true"));
        QStringList lines;
        {
            // The capture lives only in this inner block, so message handling is back to normal
            // before the function returns. The lines are copied out while it still exists.
            const VTest::MessageCapture debug(VTest::MessageCapture::of({QtDebugMsg}, {"vf.service.cadra"}));
            what();
            lines = debug.messages();
        }
        QLoggingCategory::setFilterRules(QString());
        return lines;
    }

    // Builds through a fresh builder, as the library's own callers do.
    static bool rebuild(bool incremental = true)
    {
        // The caches are cleared on both sides of the build: before it, so that nothing opened
        // earlier is carried into the new build, and after it, so that the next VCadra::self()
        // opens the file just written. Pointers fetched from VCadra::self() before a rebuild must
        // not be used after it.
        VCadra::clearCaches();
        s_parsed.clear();
        VBuildCadra builder;
        const bool ok = builder.recreate(incremental);
        VCadra::clearCaches();
        return ok;
    }

    // The name may hold subdirectories, as in "sub/b.test". The returned path is the full one,
    // ready for touch() or QFileInfo.
    static QString writeTest(const QString &dataDir, const QString &name, const QByteArray &contents)
    {
        return VTest::writeFile(dataDir, QLatin1String("vtest5/") + name, contents);
    }

    // Moves the modification time of a file or directory by seconds, as an edit would.
    static void touch(const QString &path, int seconds)
    {
        // The shift is relative to the file's present modification time, not to the clock. A file
        // modified at 1000.25 and moved by 3600 ends at 4600.25; a negative value makes it older.
        // The access time is passed back unchanged, because utimensat() sets both. A failing
        // QCOMPARE leaves only this helper, though the test is still marked as failed.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        struct timespec times[2];
        times[0] = st.st_atim;
        times[1] = st.st_mtim;
        times[1].tv_sec += seconds;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    // An unreadable file and an empty one both give an empty array, so callers that compare
    // contents first check that they got any bytes.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The factory table of a database file: (id, offset) pairs in file order.
    static QList<QPair<qint32, qint32>> factoryTable(const QByteArray &bytes)
    {
        // The file starts with a version number, followed by pairs of id and offset, and an id of
        // 0 ends the table. The numbers 305, 4, 200, 0 would give the single pair (4, 200).
        QList<QPair<qint32, qint32>> table;
        QDataStream in(bytes);
        in.setVersion(15);
        qint32 version = 0;
        in >> version;
        // The bound keeps a table that lacks its closing 0 from being read on through the rest of
        // the file; a stream that runs out stops the loop as well.
        for (int i = 0; i < 64; ++i) {
            qint32 id = 0;
            in >> id;
            if (id == 0 || in.status() != QDataStream::Ok)
                break;
            qint32 offset = 0;
            in >> offset;
            table.append(qMakePair(id, offset));
        }
        return table;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registers two functions: one makes our section for a build, the other hands over the
        // entries of the previous database so they can be reused. Registration is done once and
        // holds for every builder made afterwards, until cleanupTestCase() clears it.
        VBuildCadraPrivate::addSection({[](VCadra *builder) -> VCadraFactory * { return new TestFactory(builder); },
                                        [](VCadra *reader) { return VBuildCadraPrivate::previousEntriesOf(new TestFactory(reader)); }});
        // Without a pause between checks, a query made right after a change looks at the
        // directories again. queryRebuildsAStaleDatabaseInProcess would otherwise depend on
        // timing.
        vcadra_ms_between_checks = 0;
    }

    // Runs before each test and each data row. With the database gone, the first build of a test
    // has nothing to reuse, even when it is asked to be incremental. The menus,
    // desktop-directories and applications directories are not covered, so tests that create them
    // remove them themselves. The SUDO variables go because they would change the owner of later
    // databases.
    void init()
    {
        VCadra::clearCaches();
        QFile::remove(databasePath());
        QDir(VTest::dataHome() + QLatin1String("/vtest5")).removeRecursively();
        QDir(VTest::dataDir() + QLatin1String("/vtest5")).removeRecursively();
        QDir(VTest::dataHome() + QLatin1String("/vservices5")).removeRecursively();
        QFile::remove(VTest::configHome() + QLatin1String("/mimeapps.list"));
        qunsetenv("SUDO_UID");
        qunsetenv("SUDO_GID");
    }

    void headerHoldsTheStampsOfTheBuild()
    {
        const QString assoc = VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), "[Default Applications]\n");
        const QString watched = VTest::dataHome() + QLatin1String("/vservices5");
        QDir().mkpath(watched + QLatin1String("/deep/er"));
        // Only the innermost directory is moved an hour ahead. A stamp taken from the top
        // directory alone would be an hour too small, so the comparison further down can succeed
        // only if the whole subtree was walked.
        touch(watched + QLatin1String("/deep/er"), 3600); // a subdirectory newer than its parent

        // The build time is not known exactly, so it is bracketed by the clock readings on either
        // side of the build.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(rebuild());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const VCadraGlobalHeader header = VCadraPrivate::get(VCadra::self())->readCadraHeader();
        QVERIFY(header.timestamp >= before && header.timestamp <= after);
        QCOMPARE(header.language, processLocale());
        QCOMPARE(header.prefixes, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':')));
        QCOMPARE(header.updateSignature, quint32(0));

        QStringList dirs = VBuildCadra::factoryResourceDirs();
        // With the directories menu files would be read from, which do not exist here.
        const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        for (const QString &dir : configDirs)
            dirs << dir + QLatin1String("/menus");
        // The stamps come back in key order with each directory once, so the expected list is
        // brought into the same form before the two are compared.
        dirs.sort();
        dirs.removeDuplicates();
        QCOMPARE(header.dirStamps.keys(), dirs);
        // A directory that does not exist is still recorded, with the stamp 0. That makes its
        // later creation visible as a change, which the next test relies on.
        QCOMPARE(header.dirStamps.value(VTest::configHome() + QLatin1String("/menus")), qint64(0));
        // Missing directories count as 0; a directory's stamp is the newest of its subtree.
        QCOMPARE(header.dirStamps.value(VTest::dataDir() + QLatin1String("/vservices5")), qint64(0));
        QCOMPARE(header.dirStamps.value(watched),
                 QFileInfo(watched + QLatin1String("/deep/er")).lastModified().toMSecsSinceEpoch());

        // The key list must match exactly: the file written above is stamped, and no other
        // candidate file leaves an entry.
        QCOMPARE(header.fileStamps.keys(), QStringList{assoc});
        QCOMPARE(header.fileStamps.value(assoc), QFileInfo(assoc).lastModified().toMSecsSinceEpoch());
        QVERIFY(VBuildCadra::factoryExtraFiles().contains(assoc));
    }

    // The rows cover two kinds of change. Where the directory did not exist, its stamp goes from 0
    // to a real time; where it did, its modification time moves on. The last row does the first of
    // these in the system's configuration directory instead of the user's.
    void menuFileCreatedAfterTheBuildIsAChange_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("directoryExisted");
        QTest::newRow("the user's menu directory and file") << false << false;
        QTest::newRow("a file in the user's existing menu directory") << false << true;
        QTest::newRow("the system's menu directory and file") << true << false;
    }
    void menuFileCreatedAfterTheBuildIsAChange()
    {
        QFETCH(bool, system);
        QFETCH(bool, directoryExisted);
        const QString config = system ? VTest::configDir() : VTest::configHome();
        QDir(config + QLatin1String("/menus")).removeRecursively();
        if (directoryExisted)
            QVERIFY(QDir().mkpath(config + QLatin1String("/menus")));
        QVERIFY(rebuild());
        // The same reader is asked before and after the file is written, with no rebuild or cache
        // clearing in between. The first answer shows that the database was up to date, so the
        // second can only come from the new menu file.
        VCadraPrivate *reader = VCadraPrivate::get(VCadra::self());
        QVERIFY(reader->checkDatabase(VCadraPrivate::NotFoundIgnore));
        QVERIFY(!reader->needsRebuild());
        VTest::writeFile(config, QStringLiteral("menus/applications.menu"), "<Menu><Name>Applications</Name></Menu>\n");
        // Later than the build's stamps, whatever the clock's resolution.
        touch(config + QLatin1String("/menus"), 2);
        QVERIFY(reader->needsRebuild());
        QDir(config + QLatin1String("/menus")).removeRecursively();
        VCadra::clearCaches();
    }

    // An empty marker file is enough, because only its modification time in whole seconds goes
    // into the signature.
    void updateMarkerGivesTheSignature()
    {
        const QString marker = VTest::writeFile(VTest::dataHome(), QStringLiteral("vservices5/update_vcadra"), "");
        QVERIFY(rebuild());
        const VCadraGlobalHeader header = VCadraPrivate::get(VCadra::self())->readCadraHeader();
        QCOMPARE(header.updateSignature, quint32(QFileInfo(marker).lastModified().toSecsSinceEpoch()));
        // A signature of 0 stands for no marker at all, so this makes sure the comparison above
        // did not merely match two zeros.
        QVERIFY(header.updateSignature != 0);
    }

    void factoryTableListsSectionsInCreationOrder()
    {
        writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        QVERIFY(rebuild());
        const QByteArray bytes = readAll(databasePath());
        QVERIFY(bytes.size() > 8);
        {
            QDataStream in(bytes);
            qint32 version = 0;
            in >> version;
            QCOMPARE(version, qint32(305));
        }
        const QList<QPair<qint32, qint32>> table = factoryTable(bytes);
        QList<qint32> ids;
        for (const auto &pair : table)
            ids.append(pair.first);
        // The built-in sections in creation order, then ours, then the search index and the stamps.
        QCOMPARE(ids, (QList<qint32>{FactoryServiceType, FactoryMimeType, FactoryServiceGroup, FactoryService, TestFactoryId,
                                      FactorySearchIndex, FactoryCTime}));
        // Each offset is the start of its section; sections follow each other in table order.
        QVERIFY(table.first().second > 0);
        // Offsets must rise strictly: two equal ones would mean that a section is empty of even
        // its header, and a falling one that the table is not in file order.
        for (int i = 1; i < table.size(); ++i)
            QVERIFY(table.at(i).second > table.at(i - 1).second);
        QVERIFY(table.last().second < bytes.size());

        // Every section reads back through the access object at the offset of the table.
        QCOMPARE(VCadraPrivate::get(VCadra::self())->serviceTypeFactory()->offset(), table.at(0).second);
        QCOMPARE(VCadraPrivate::get(VCadra::self())->mimeTypeFactory()->offset(), table.at(1).second);
        QCOMPARE(VCadraPrivate::get(VCadra::self())->serviceGroupFactory()->offset(), table.at(2).second);
        QCOMPARE(VCadraPrivate::get(VCadra::self())->serviceFactory()->offset(), table.at(3).second);
        // A factory made on the reading side finds its section by id in the table, just as the
        // built-in ones do. Reading the entry back then shows that the offset really leads to our
        // data.
        TestFactory *reader = new TestFactory(VCadra::self());
        QCOMPARE(reader->offset(), table.at(4).second);
        const VCadraEntry::List entries = reader->allEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->name(), QStringLiteral("Alpha"));
        QCOMPARE(entries.first()->entryPath(), QStringLiteral("a.test"));
    }

    // No menu file exists here, yet the root group must be there, since lookups of other groups
    // start from a tree that has a root.
    void emptyTreeGivesTheRootGroupAndTheBuiltInType()
    {
        QVERIFY(rebuild());
        VCadraPrivate *reader = VCadraPrivate::get(VCadra::self());
        const VServiceGroup::Ptr root = reader->serviceGroupFactory()->findGroupByPath(QStringLiteral("/"), false);
        QVERIFY(root);
        QCOMPARE(root->relPath(), QStringLiteral("/"));
        // The embedded service type directory is part of every build.
        QVERIFY(reader->serviceTypeFactory()->serviceTypeByName(QStringLiteral("Application")));
    }

    void menuTreeBecomesGroups()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/applications.menu"), menus + QLatin1String("/applications.menu")));
        const QString directories = VTest::dataDir() + QLatin1String("/desktop-directories");
        QDir().mkpath(directories);
        const QString games = directories + QLatin1String("/games.directory");
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/games.directory"), games));

        QVERIFY(rebuild());
        // The sources are removed before anything is looked up, so the captions and paths checked
        // below can come only from the database. It also cleans up, as init() does not touch these
        // directories.
        QDir(menus).removeRecursively();
        QDir(directories).removeRecursively();

        VCadraPrivate *reader = VCadraPrivate::get(VCadra::self());
        const VServiceGroup::Ptr group = reader->serviceGroupFactory()->findGroupByPath(QStringLiteral("Games/"), false);
        QVERIFY(group);
        QCOMPARE(group->caption(), QStringLiteral("Fun and Games"));
        QCOMPARE(group->directoryEntryPath(), games);
        QCOMPARE(group->layoutInfo(), (QStringList{QStringLiteral(":M"), QStringLiteral(":F")}));
        QVERIFY(reader->serviceGroupFactory()->findGroupByPath(QStringLiteral("Games/Arcade/"), false));

        // The directory files the walk read are stamped, and the menu directories are watched.
        VCTimeFactory *stamps = new VCTimeFactory(VCadra::self());
        // A directory file is stamped under its full path and the resource "apps", unlike our own
        // files, whose keys are relative to their resource directory.
        QVERIFY(stamps->loadTable().stamp(games, "apps") != 0);
        const VCadraGlobalHeader header = reader->readCadraHeader();
        QVERIFY2(header.dirStamps.contains(menus), qPrintable(header.dirStamps.keys().join(QLatin1Char(' '))));
    }

    void unchangedDirectoryFileKeepsItsGroup()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/applications.menu"), menus + QLatin1String("/applications.menu")));
        const QString games = VTest::writeFile(VTest::dataDir(), QStringLiteral("desktop-directories/games.directory"),
                                               "[Desktop Entry]\nType=Directory\nName=First\n");
        // Fetches everything anew on each call, because each rebuild clears the caches. A missing
        // group gives an empty string, so the comparison fails with a readable message instead of
        // dereferencing null.
        const auto caption = [] {
            const VServiceGroup::Ptr group =
                VCadraPrivate::get(VCadra::self())->serviceGroupFactory()->findGroupByPath(QStringLiteral("Games/"), false);
            return group ? group->caption() : QString();
        };
        QVERIFY(rebuild());
        QCOMPARE(caption(), QStringLiteral("First"));

        // New content under the old time: the stamp says unchanged, so without the inputs kept
        // beside the database the stored group is taken over.
        const QDateTime time = QFileInfo(games).lastModified();
        // Writes new content and then puts the old modification time back. The file is opened for
        // reading and writing because setFileTime() needs an open file, and write-only mode would
        // truncate what was just written. The change time cannot be set back this way, so it still
        // gives the edit away.
        const auto rewriteUnderOldTime = [&](const QByteArray &name) {
            VTest::writeFile(VTest::dataDir(), QStringLiteral("desktop-directories/games.directory"),
                             "[Desktop Entry]\nType=Directory\nName=" + name + "\n");
            QFile f(games);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
        };
        QVERIFY(rewriteUnderOldTime("Second"));
        // Leaves the stamp as the only evidence. It matches, so the build keeps the group "First"
        // although the file now says "Second". That build also writes the inputs file again, which
        // the next step needs.
        QVERIFY(QFile::remove(VBuildInputs::fileFor(VCadra::absoluteFilePath())));
        QVERIFY(rebuild());
        QCOMPARE(caption(), QStringLiteral("First"));
        // The kept inputs know the file changed all the same (its change time moved), and it is
        // read again.
        QVERIFY(QFileInfo::exists(VBuildInputs::fileFor(VCadra::absoluteFilePath())));
        QVERIFY(rewriteUnderOldTime("Later"));
        QVERIFY(rebuild());
        QCOMPARE(caption(), QStringLiteral("Later"));
        QVERIFY(rewriteUnderOldTime("Second"));
        // A full build reads it again, and so does an incremental one once the time moves.
        QVERIFY(rebuild(false));
        QCOMPARE(caption(), QStringLiteral("Second"));
        VTest::writeFile(VTest::dataDir(), QStringLiteral("desktop-directories/games.directory"),
                         "[Desktop Entry]\nType=Directory\nName=Third\n");
        // Stamps count whole seconds, so a rewrite within the same second as the last build could
        // look unchanged. Ten seconds make the difference certain.
        touch(games, 10);
        QVERIFY(rebuild());
        QCOMPARE(caption(), QStringLiteral("Third"));

        QDir(menus).removeRecursively();
        QDir(VTest::dataDir() + QLatin1String("/desktop-directories")).removeRecursively();
    }

    // A stamp belongs to a file, not to an entry: the three .test files give three stamps but only
    // two entries, and other.txt gives neither. Keeping the stamp of the empty file lets the next
    // build know it has seen that file before.
    void stampTableListsEveryFileThatGaveAStamp()
    {
        writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        writeTest(VTest::dataHome(), QStringLiteral("sub/b.test"), "Beta");
        writeTest(VTest::dataHome(), QStringLiteral("empty.test"), ""); // no name: no entry, still a stamp
        writeTest(VTest::dataHome(), QStringLiteral("other.txt"), "not ours");
        QVERIFY(rebuild());

        VCTimeFactory *stamps = new VCTimeFactory(VCadra::self());
        const VCTimeTable table = stamps->loadTable();
        // Other sections read files of their own (the MIME definitions, for one).
        QStringList keys = table.keys().filter(QRegularExpression(QStringLiteral("^testres\\|")));
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("testres|a.test"), QStringLiteral("testres|empty.test"),
                                    QStringLiteral("testres|sub/b.test")}));
        const QString a = VTest::dataHome() + QLatin1String("/vtest5/a.test");
        QCOMPARE(table.stamp(QStringLiteral("a.test"), "testres"), quint32(QFileInfo(a).lastModified().toSecsSinceEpoch()));

        TestFactory *reader = new TestFactory(VCadra::self());
        QCOMPARE(reader->allEntries().size(), 2);
    }

    // Each row names a change, the files the second build must parse because of it, and a debug
    // line it must print; an empty line means that none is looked for.
    void incrementalBuildReusesUnchangedEntries_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("reparsed");
        QTest::addColumn<QString>("debugLine");

        QTest::newRow("nothing changed parses nothing") << "none" << QStringList() << QString();
        QTest::newRow("a touched file is parsed again") << "touch" << QStringList{QStringLiteral("a.test")}
                                                        << QStringLiteral("modified: \"a.test\"");
        // The stamp sums the times of all copies, so a second copy changes it although the user's
        // file is untouched. The file is parsed again, but the user's copy is still found first
        // and the entry stays "Alpha".
        QTest::newRow("a second copy in another data directory changes the stamp")
            << "copy" << QStringList{QStringLiteral("a.test")} << QStringLiteral("modified: \"a.test\"");
        QTest::newRow("a new file is parsed") << "add" << QStringList{QStringLiteral("c.test")} << QStringLiteral("new: \"c.test\"");
        QTest::newRow("a new update marker makes it a full build")
            << "marker" << QStringList{QStringLiteral("a.test"), QStringLiteral("b.test")} << QString();
    }

    void incrementalBuildReusesUnchangedEntries()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, reparsed);
        QFETCH(QString, debugLine);

        const QString a = writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        writeTest(VTest::dataHome(), QStringLiteral("b.test"), "Beta");
        QVERIFY(rebuild());
        // Fixes the starting point: the first build parsed both files. rebuild() clears the list,
        // so the later comparison sees the second build alone.
        QCOMPARE(s_parsed.size(), 2);

        if (change == QLatin1String("touch"))
            touch(a, 10);
        else if (change == QLatin1String("copy"))
            writeTest(VTest::dataDir(), QStringLiteral("a.test"), "Alpha, system copy");
        else if (change == QLatin1String("add"))
            writeTest(VTest::dataHome(), QStringLiteral("c.test"), "Gamma");
        else if (change == QLatin1String("marker"))
            VTest::writeFile(VTest::dataHome(), QStringLiteral("vservices5/update_vcadra"), "");

        bool ok = false;
        const QStringList debugLines = debugLinesOf([&ok] { ok = rebuild(); });
        QVERIFY(ok);
        // This line is printed only when the old database is taken as a basis. The marker changes
        // the signature in the header, so the old database no longer matches and nothing of it is
        // reused.
        QCOMPARE(debugLines.contains(QStringLiteral("Reusing existing vcadra")), change != QLatin1String("marker"));
        if (!debugLine.isEmpty())
            QVERIFY2(debugLines.contains(debugLine), qPrintable(debugLines.join(QLatin1Char('\n'))));
        // A full build compares no stamps.
        if (change == QLatin1String("marker"))
            QVERIFY(debugLines.filter(QRegularExpression(QStringLiteral("^(modified|new):"))).isEmpty());

        QStringList parsed = s_parsed;
        // The order in which files are visited is not part of what is tested, so both sides are
        // compared sorted.
        parsed.sort();
        QCOMPARE(parsed, reparsed);

        // Reused or not, every entry is in the new database, saved at its new position.
        TestFactory *reader = new TestFactory(VCadra::self());
        const VCadraEntry::List entries = reader->allEntries();
        QCOMPARE(entries.size(), change == QLatin1String("add") ? 3 : 2);
        for (const VCadraEntry::Ptr &entry : entries)
            QVERIFY(entry->name() == QLatin1String("Alpha") || entry->name() == QLatin1String("Beta")
                    || entry->name() == QLatin1String("Gamma"));
    }

    // Services and applications are reused under their full entry path, so an incremental build
    // with nothing changed parses no desktop file.
    void unchangedServicesAndApplicationsAreReused()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/all.menu"), menus + QLatin1String("/applications.menu")));
        const QString service = VTest::dataHome() + QLatin1String("/vservices5/fake-plugin.desktop");
        QDir().mkpath(QFileInfo(service).absolutePath());
        QVERIFY(QFile::copy(QFINDTESTDATA("data/services/fake-plugin.desktop"), service));
        const QString app = VTest::dataDir() + QLatin1String("/applications/fake-app.desktop");
        QDir().mkpath(QFileInfo(app).absolutePath());
        QVERIFY(QFile::copy(QFINDTESTDATA("data/services/fake-app.desktop"), app));

        QVERIFY(rebuild());
        // A QVERIFY inside a lambda returns from the lambda only. The failure is recorded all the
        // same, but the test goes on to the checks below.
        QStringList lines = debugLinesOf([] { QVERIFY(rebuild()); });
        // The two kinds of entry have different keys: the service goes by its name below
        // vservices5, the application by its full path.
        QVERIFY2(lines.contains(QStringLiteral("reusing (and removing) old entry for: \"fake-plugin.desktop\" entry= true")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines.contains(QStringLiteral("reusing (and removing) old entry for: \"%1\" entry= true").arg(app)),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^(modified|new):"))).isEmpty());

        // Both are still in the new database, the application under its menu id.
        QVERIFY(VService::serviceByDesktopPath(QStringLiteral("fake-plugin.desktop")));
        const VService::Ptr reusedApp = VService::serviceByMenuId(QStringLiteral("fake-app.desktop"));
        QVERIFY(reusedApp);
        QCOMPARE(reusedApp->name(), QStringLiteral("Fake App"));

        // A touched file is parsed again.
        touch(app, 10);
        lines = debugLinesOf([] { QVERIFY(rebuild()); });
        QVERIFY2(lines.contains(QStringLiteral("modified: \"%1\"").arg(app)), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(VService::serviceByMenuId(QStringLiteral("fake-app.desktop")));

        // Uninstalling the program a TryExec names leaves the desktop file alone; the reused
        // application must go all the same.
        const QString program = VTest::writeFile(VTest::dataHome(), QStringLiteral("bin/fake-tool"), "#!/bin/sh\n");
        // The program has to be executable to count as installed; without the execute bit the
        // application would be missing from the first build already and the test would prove
        // nothing.
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString tool = VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/fake-tool.desktop"),
                                              "[Desktop Entry]\nType=Application\nName=Fake Tool\nExec=fake-tool\nTryExec="
                                                  + QFile::encodeName(program) + "\n");
        QVERIFY(rebuild());
        QVERIFY(VService::serviceByMenuId(QStringLiteral("fake-tool.desktop")));
        QVERIFY(QFile::remove(program));
        // The desktop file and its stamp are unchanged here, so stamps alone would keep the
        // application. Only a check of TryExec at the time of reuse can drop it, and the other
        // application must not be affected.
        QVERIFY(rebuild());
        QVERIFY(!VService::serviceByMenuId(QStringLiteral("fake-tool.desktop")));
        QVERIFY(VService::serviceByMenuId(QStringLiteral("fake-app.desktop")));

        // Applications and menus lie outside the directories init() clears, so leaving them would
        // add entries to the builds of later tests.
        QDir(menus).removeRecursively();
        QFile::remove(app);
        QFile::remove(tool);
        QFile::remove(service);
    }

    // If the previous entries were fetched through the capped query, those beyond the cap would
    // look new, and the second build would parse them again. A count of exactly 0 rules that out.
    void moreEntriesThanAQueryListsAreStillReused()
    {
        const int count = 8200; // above the cap of allEntries(), which is for queries
        for (int i = 0; i < count; ++i)
            writeTest(VTest::dataHome(), QStringLiteral("many/e%1.test").arg(i), "E" + QByteArray::number(i));
        QVERIFY(rebuild());
        QCOMPARE(s_parsed.size(), count);
        QVERIFY(rebuild());
        QCOMPARE(s_parsed.size(), 0);
    }

    void queryRebuildsAStaleDatabaseInProcess()
    {
        const QString first = VTest::dataHome() + QLatin1String("/vservices5/fake-plugin.desktop");
        QDir().mkpath(QFileInfo(first).absolutePath());
        QVERIFY(QFile::copy(QFINDTESTDATA("data/services/fake-plugin.desktop"), first));
        QVERIFY(rebuild());
        QVERIFY(VService::serviceByDesktopPath(QStringLiteral("fake-plugin.desktop")));
        QVERIFY(!VService::serviceByDesktopPath(QStringLiteral("fake-other.desktop")));

        // A new file changes its directory's time; the next query notices and rebuilds, reusing
        // the untouched service.
        const QString second = VTest::dataHome() + QLatin1String("/vservices5/fake-other.desktop");
        // The content is the same as that of the first file; the two services differ only in their
        // file name, which is what the lookup goes by.
        QVERIFY(QFile::copy(QFINDTESTDATA("data/services/fake-plugin.desktop"), second));
        touch(QFileInfo(second).absolutePath(), 10);
        const QStringList lines = debugLinesOf([] {
            // No rebuild() is called here: the lookup itself has to notice the newer directory,
            // build, and then answer from the new database.
            QVERIFY(VService::serviceByDesktopPath(QStringLiteral("fake-other.desktop")));
        });
        QVERIFY2(lines.contains(QStringLiteral("reusing (and removing) old entry for: \"fake-plugin.desktop\" entry= true")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("new: \"fake-other.desktop\"")));
        QVERIFY(VService::serviceByDesktopPath(QStringLiteral("fake-plugin.desktop")));
        QFile::remove(first);
        QFile::remove(second);
    }

    void damagedStampTableMakesItAFullBuild()
    {
        writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        QVERIFY(rebuild());
        QByteArray bytes = readAll(databasePath());
        const QList<QPair<qint32, qint32>> table = factoryTable(bytes);
        QCOMPARE(table.last().first, qint32(FactoryCTime));
        // The table offset follows the three common header fields; point it past the end.
        const int field = table.last().second + 12;
        QVERIFY(field + 4 <= bytes.size());
        // Integers are stored with the highest byte first, so this changes the top byte of the
        // offset. An offset of 0x00001234 becomes 0x7F001234, far beyond the end of the file,
        // while the header fields before it stay intact.
        bytes[field] = char(0x7F);
        {
            // The inner block closes the file, so the damaged bytes are on disk before the build
            // opens it.
            QFile f(databasePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        {
            VTest::CorruptionCounter counter;
            QVERIFY(rebuild());
            // The damage must be reported once, and the build must still succeed. Without stamps
            // no file can be shown to be unchanged, so a.test is parsed again even though nobody
            // touched it.
            QCOMPARE(counter.count(), 1);
        }
        QCOMPARE(s_parsed, QStringList{QStringLiteral("a.test")});
        // The new database is whole again.
        VCTimeFactory *stamps = new VCTimeFactory(VCadra::self());
        QVERIFY(stamps->loadTable().stamp(QStringLiteral("a.test"), "testres") != 0);
    }

    void fullBuildParsesEverything()
    {
        writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        writeTest(VTest::dataHome(), QStringLiteral("b.test"), "Beta");
        QVERIFY(rebuild());
        // Nothing changed between the two builds, so an incremental one would parse nothing. The
        // list is cleared in between, which is why 2 is expected and not 4.
        QVERIFY(rebuild(false));
        QCOMPARE(s_parsed.size(), 2);
    }

    // The builder program parses the application files and puts the records in bytes on all
    // cores; the database and the warnings must come out exactly as a build on one processor
    // makes them, also when the records go in several batches (two processors).
    void parallelParsingGivesTheSameDatabaseAndWarnings()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/all.menu"), menus + QLatin1String("/applications.menu")));
        // Of the 600 files, 60 have the wrong type (3, 13, 23 and so on) and 60 have an empty MIME
        // type between two semicolons (7, 17, 27 and so on); the rest give no such warning. They
        // are spread over four subdirectories, so file 13 is sub1/app13.desktop.
        for (int i = 0; i < 600; ++i) {
            const QByteArray n = QByteArray::number(i);
            QByteArray body = "[Desktop Entry]\nType=Application\nName=App " + n + "\nName[de]=Anwendung " + n
                + "\nExec=app" + n + " %U\nMimeType=text/plain;image/png;\nCategories=Utility;\n";
            if (i % 10 == 3)
                body = "[Desktop Entry]\nType=Link\nName=Link " + n + "\nURL=https://example.org/\n";
            else if (i % 10 == 7)
                body.replace("text/plain;", "text/plain;;");
            VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/sub%1/app%2.desktop").arg(i % 4).arg(i), body);
        }
        cpu_set_t all;
        CPU_ZERO(&all);
        // The processors allowed at the start are remembered, both to choose from and to restore
        // afterwards, because the process may not be allowed to use all those of the machine.
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        // The first count processors this thread may run on, for the build and its threads.
        const auto useProcessors = [&all](int count) {
            // Threads inherit the mask of the thread that starts them, so limiting this one limits
            // the build's threads too. With processors 2 and 5 allowed, a count of 1 picks 2. If
            // fewer are allowed than asked for, all of them are taken.
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &some);
                    ++taken;
                }
            }
            return sched_setaffinity(0, sizeof some, &some) == 0;
        };
        // Makes one full build and returns the database with its build time blanked, ready to be
        // compared byte by byte; an empty array means failure. A processors value of 0 leaves the
        // mask as it is, so all allowed processors are used.
        const auto build = [&](bool parallel, int processors, QStringList *warnings) {
            VCadra::clearCaches();
            QFile::remove(databasePath());
            bool ok = false;
            if (processors > 0 && !useProcessors(processors))
                return QByteArray();
            {
                // Warnings of any category, in order.
                const VTest::MessageCapture captured;
                {
                    // The builder is destroyed while the capture is still active, so warnings from
                    // its destruction or from threads ending with it are counted too.
                    VBuildCadra builder;
                    builder.setParallelParsing(parallel);
                    ok = builder.recreate(false);
                }
                *warnings = captured.messagesWithCategory();
            }
            // Must come right after the build, or the following builds and tests would stay
            // limited to the chosen processors.
            sched_setaffinity(0, sizeof all, &all);
            VCadra::clearCaches();
            QByteArray bytes = ok ? readAll(databasePath()) : QByteArray();
            // The build time is the one field that may differ between two builds.
            QDataStream in(bytes);
            in.setVersion(15);
            qint32 version = 0;
            in >> version;
            // Walks over the table to its closing 0, since its length depends on the number of
            // sections. The id starts at -1 only to enter the loop. The prefixes string comes
            // next, and the eight bytes after it are the build time.
            for (qint32 id = -1, offset = 0; id != 0 && in.status() == QDataStream::Ok;) {
                in >> id;
                if (id != 0)
                    in >> offset;
            }
            QString prefixes;
            in >> prefixes;
            const qint64 timestamp = in.device()->pos();
            if (in.status() == QDataStream::Ok && timestamp + 8 <= bytes.size())
                std::fill(bytes.begin() + timestamp, bytes.begin() + timestamp + 8, '\0');
            return bytes;
        };
        QStringList alone;
        const QByteArray one = build(false, 1, &alone);
        // Two failed builds would both give empty arrays and compare equal, so the reference has
        // to hold something.
        QVERIFY(!one.isEmpty());
        QCOMPARE(alone.filter(QStringLiteral("Type= \"Link\"")).size(), 60);
        QCOMPARE(alone.filter(QStringLiteral("empty MimeType")).size(), 60);
        // Two processors make the work go in several batches, and 0 uses all there are. The
        // warnings must match in order as well as in content, so they may not simply be printed as
        // the threads come across them.
        for (const int processors : {2, 0}) {
            QStringList parallel;
            const QByteArray bytes = build(true, processors, &parallel);
            QCOMPARE(parallel, alone);
            QVERIFY(bytes == one);
        }
        QDir(menus).removeRecursively();
        QDir(VTest::dataDir() + QLatin1String("/applications")).removeRecursively();
    }

    void reusedEntryWhoseProgramVanishedIsParsedAgain()
    {
        const QString program = VTest::writeFile(VTest::dataHome(), QStringLiteral("bin/prog"), "#!/bin/sh\n");
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeTest(VTest::dataHome(), QStringLiteral("p.test"), "Prog\n" + QFile::encodeName(program));
        writeTest(VTest::dataHome(), QStringLiteral("q.test"), "Plain");
        QVERIFY(rebuild());

        // A build with the program still in place parses nothing. This shows that a TryExec alone
        // does not prevent reuse, and that the parse after the removal is due to the missing
        // program.
        QVERIFY(rebuild());
        QVERIFY(s_parsed.isEmpty());

        QVERIFY(QFile::remove(program));
        QVERIFY(rebuild());
        // The stamp of p.test did not change, only its program went. q.test names no program and
        // is reused.
        QCOMPARE(s_parsed, QStringList{QStringLiteral("p.test")});
    }

    void calcResourceHashSumsEveryCopy()
    {
        QCOMPARE(VBuildCadra::calcResourceHash(QStringLiteral("vtest5"), QStringLiteral("missing.test")), quint32(0));
        QCOMPARE(VBuildCadra::calcResourceHash(QStringLiteral("vservices5"), QStringLiteral("update_vcadra")), quint32(0));

        const QString local = writeTest(VTest::dataHome(), QStringLiteral("x.test"), "X");
        const quint32 localStamp = quint32(QFileInfo(local).lastModified().toSecsSinceEpoch());
        QCOMPARE(VBuildCadra::calcResourceHash(QStringLiteral("vtest5"), QStringLiteral("x.test")), localStamp);
        QCOMPARE(VBuildCadra::calcResourceHash(QString(), local), localStamp);

        const QString system = writeTest(VTest::dataDir(), QStringLiteral("x.test"), "X too");
        // Two hours apart, the two stamps cannot be equal, so the sum can be confused neither with
        // one of them nor with one counted twice. With 1000000 and 992800 the result is 1992800.
        touch(system, -7200);
        const quint32 systemStamp = quint32(QFileInfo(system).lastModified().toSecsSinceEpoch());
        QCOMPARE(VBuildCadra::calcResourceHash(QStringLiteral("vtest5"), QStringLiteral("x.test")), localStamp + systemStamp);

        // A directory of that name is no file.
        QDir().mkpath(VTest::dataHome() + QLatin1String("/vtest5/dir.test"));
        QCOMPARE(VBuildCadra::calcResourceHash(QStringLiteral("vtest5"), QStringLiteral("dir.test")), quint32(0));
    }

    // The header check decides whether a database can serve as a basis at all. It fails when there
    // is no file, and also when the update signature found now differs from the stored one.
    void incrementalBuildUsesOnlyAMatchingDatabase()
    {
        writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        QVERIFY(!VBuildCadra::checkGlobalHeader()); // no database yet
        QVERIFY(rebuild());
        QVERIFY(VBuildCadra::checkGlobalHeader());
        VTest::writeFile(VTest::dataHome(), QStringLiteral("vservices5/update_vcadra"), "");
        QVERIFY(!VBuildCadra::checkGlobalHeader());
    }

    void oversizedDatabaseFailsAndKeepsTheOldOne()
    {
        writeTest(VTest::dataHome(), QStringLiteral("a.test"), "Alpha");
        QVERIFY(rebuild());
        const QByteArray before = readAll(databasePath());
        QVERIFY(!before.isEmpty());

        writeTest(VTest::dataHome(), QStringLiteral("b.test"), "Beta");
        // 64 bytes are fewer than any build needs, so the size check fails without a huge database
        // having to be made. The limit is static and applies to every builder until it is set
        // back.
        VBuildCadraPrivate::setMaxDatabaseSize(64);
        // ignoreMessage() does more than hide the warning: the test fails if it never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("more than the format can address")));
        VCadra::clearCaches();
        // Starts as true, so that the failure checked below can only come from recreate().
        bool ok = true;
        QString reason;
        {
            VBuildCadra builder;
            ok = builder.recreate(true);
            reason = builder.errorString();
        }
        // The limit is set back before the first check. A failing QVERIFY leaves the function at
        // once and would let every later build fail as well.
        VBuildCadraPrivate::setMaxDatabaseSize(qint64(0x7FFFFFFF));
        QVERIFY(!ok);
        QVERIFY(reason.contains(QLatin1String("previous database is kept")));
        // The old database must be unchanged byte for byte, and no lock file may stay behind to
        // hinder the next build.
        QCOMPARE(readAll(databasePath()), before);
        QVERIFY(!QFileInfo::exists(databasePath() + QLatin1String(".lock")));
    }

    // A builder killed while saving its inputs leaves a temporary file of megabytes; the next
    // build, holding the lock, removes it, and nothing of another database or of the user's.
    void temporariesOfKilledBuildersAreRemoved()
    {
        QVERIFY(rebuild());
        const QString inputs = databasePath() + QLatin1String(".inputs");
        const QString dir = QFileInfo(inputs).absolutePath();
        const QString left = VTest::writeFile(dir, QFileInfo(inputs).fileName() + QLatin1String(".aB3xY9"), "left");
        // Each of these differs from a real leftover in one point: the first belongs to another
        // database, the second has an ending of five characters instead of six, and the third has
        // six but not only letters and digits.
        const QStringList kept{VTest::writeFile(dir, QStringLiteral("vcadra5_xx_other.inputs.aB3xY9"), "another database's"),
                               VTest::writeFile(dir, QFileInfo(inputs).fileName() + QLatin1String(".notes"), "the user's"),
                               VTest::writeFile(dir, QFileInfo(inputs).fileName() + QLatin1String(".a-b_c!"), "not of ours")};
        QVERIFY(rebuild());
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo::exists(inputs));
        for (const QString &file : kept) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QFile::remove(file);
        }
    }

    void unusableLockFailsAndKeepsTheOldDatabase()
    {
        QVERIFY(rebuild());
        const QByteArray before = readAll(databasePath());
        const QString lockPath = databasePath() + QLatin1String(".lock");
        // A directory in place of the lock file makes locking fail for root too, which taking away
        // write permission would not.
        QVERIFY(QDir().mkpath(lockPath));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot create the lock file .*: it is not a file$")));
        VCadra::clearCaches();
        bool ok = true;
        QString reason;
        {
            VBuildCadra builder;
            ok = builder.recreate(true);
            reason = builder.errorString();
        }
        // Removed before the checks, so that a failing one does not leave the directory in the way
        // of all later builds.
        QVERIFY(QDir().rmdir(lockPath));
        QVERIFY(!ok);
        QVERIFY(reason.contains(lockPath));
        QCOMPARE(readAll(databasePath()), before);
    }

    void unsuffixedNameBecomesAHardLink()
    {
        const QString plain = VTest::cacheHome() + QLatin1String("/vcadra5");
        // A file already under the plain name must be replaced, not kept, so the test starts with
        // one of other content.
        VTest::writeFile(VTest::cacheHome(), QStringLiteral("vcadra5"), "stale");
        QVERIFY(rebuild());
        struct stat a;
        struct stat b;
        QCOMPARE(::stat(QFile::encodeName(plain).constData(), &a), 0);
        QCOMPARE(::stat(QFile::encodeName(databasePath()).constData(), &b), 0);
        // Equal inode numbers show that both names lead to one file. A copy would pass the
        // comparison of contents but not this one.
        QCOMPARE(a.st_ino, b.st_ino);
        QCOMPARE(readAll(plain), readAll(databasePath()));
        QFile::remove(plain);
    }

    // The owner changes only when both ids are valid and not 0. Each of the other rows spoils that
    // in a different way, and then neither the user nor the group may change.
    void sudoUserOwnsTheDatabase_data()
    {
        QTest::addColumn<QByteArray>("uid");
        QTest::addColumn<QByteArray>("gid");
        QTest::addColumn<bool>("changed");
        QTest::newRow("both ids set give the file away") << QByteArray("4711") << QByteArray("4712") << true;
        QTest::newRow("user 0 leaves it alone") << QByteArray("0") << QByteArray("4712") << false;
        QTest::newRow("group 0 leaves it alone") << QByteArray("4711") << QByteArray("0") << false;
        QTest::newRow("garbage leaves it alone") << QByteArray("-1") << QByteArray("x") << false;
    }

    void sudoUserOwnsTheDatabase()
    {
        // Only root can give files away, so without it the first row could not succeed. The check
        // comes before the environment is changed.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QFETCH(QByteArray, uid);
        QFETCH(QByteArray, gid);
        QFETCH(bool, changed);
        qputenv("SUDO_UID", uid);
        qputenv("SUDO_GID", gid);
        QVERIFY(rebuild());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(databasePath()).constData(), &st), 0);
        if (changed) {
            QCOMPARE(st.st_uid, uid_t(uid.toInt()));
            QCOMPARE(st.st_gid, gid_t(gid.toInt()));
        } else {
            // An untouched file belongs to the user and group the test runs as.
            QCOMPARE(st.st_uid, ::geteuid());
            QCOMPARE(st.st_gid, ::getegid());
        }
    }

    // The build reports success, yet leaves no file. init() removed any earlier database, so the
    // absence shows that this run wrote none.
    void menuTestModeWritesNothing()
    {
        VCadra::clearCaches();
        VBuildCadra builder;
        builder.setMenuTestMode(true);
        QVERIFY(builder.recreate(true));
        QVERIFY(!QFileInfo::exists(databasePath()));
    }

    // The registered functions are static state of the builder and refer to our test factory, so
    // they are taken out once no further build will use them.
    void cleanupTestCase()
    {
        VCadra::clearCaches();
        VBuildCadraPrivate::clearSections();
    }
};

// Supplies a main() with a core application only, so the tests run without a display. The moc file
// is included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstVBuildCadra)
#include "tst_vbuildcadra.moc"
