// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The access object: database path, storage strategy, staleness, rebuilds and replacement.
#include "vtestenvironment.h"

#include "cadratestutil.h"
#include "vcadrawatchlock_p.h"
#include "vconfig_p.h"
#include "vmemfile_p.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <sys/time.h>

using namespace CadraTest;

namespace
{
// The two lists share no name, so a single comparison of entry names tells which of two databases
// was read.
const QStringList s_first{QStringLiteral("vyedit"), QStringLiteral("vyread")};
const QStringList s_second{QStringLiteral("vyfiles"), QStringLiteral("vyview"), QStringLiteral("vyterm")};

// Sorts the names so that a comparison does not depend on the order in which the factory returns
// its entries. The expected side goes through sorted() for the same reason.
QStringList entryNames(const VCadraEntry::List &entries)
{
    QStringList list;
    for (const VCadraEntry::Ptr &e : entries)
        list << e->name();
    list.sort();
    return list;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList serviceNames()
{
    // A new factory for each call reads whatever database is in use at that moment. It is not
    // deleted here: clearCachesClosesAndReopens() shows that such a call leaves the private
    // object's factories list filled and that clearCaches() empties it.
    return entryNames((new NamedFactory(FactoryService, VCadra::self()))->allEntries());
}

// Sets the access and modification times of a file or directory from milliseconds since the epoch;
// false when the system refuses. The value is split into whole seconds and microseconds: 1234567
// ms becomes 1234 s and 567000 µs.
bool setMtime(const QString &path, qint64 ms)
{
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(ms / 1000);
    times[0].tv_usec = times[1].tv_usec = suseconds_t((ms % 1000) * 1000);
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// Identifies the file behind a path, or gives 0 when it can't be examined. A database that is
// replaced by a new file changes its inode even if its content is the same, which is how the tests
// tell a rebuild from a file left alone.
quint64 inode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Restores an environment variable when it goes out of scope.
class EnvGuard
{
public:
    // Remembers separately whether the variable was set, because a variable set to an empty value
    // must come back as empty and not vanish. The name is kept as a pointer, so the string behind
    // it has to outlive the guard.
    explicit EnvGuard(const char *name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~EnvGuard()
    {
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_value;
};

// Changes the process-wide interval between checks for one scope. The destructor writes the fixed
// value 1500 and not the earlier one, so scopes should follow one another instead of nesting;
// initTestCase() makes sure that 1500 is the default.
class ChecksInterval
{
public:
    explicit ChecksInterval(int ms) { vcadra_ms_between_checks = ms; }
    ~ChecksInterval() { vcadra_ms_between_checks = 1500; }
};
} // namespace

// Most tests write a small database by hand, point the access object at it, change the file or
// what its header refers to, and then look at the private object's status, the file's inode or the
// entry names. The access object belongs to the thread and outlives a single test, so its flags
// and strategy carry over unless they are reset. Tests that need an untouched access object start
// a thread of their own. One test binary also serves as the other process, through the helper mode
// in main().
class VCadraTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Counts up for databases and directory trees alike, so no test meets a file that an earlier
    // test or data row left behind.
    int m_serial = 0;

    QString newPath() { return m_dir.filePath(QStringLiteral("db%1").arg(++m_serial)); }

    // Writes and opens a database of s_first that depends on dir, then changes dir, so that the
    // next staleness check finds it stale. Its path, or empty when something failed; header is
    // what it was written with.
    QString useStaleDatabase(const QString &dir, VCadraGlobalHeader *header)
    {
        // The stamp lies 100 seconds back so that the later change to base + 5000 is newer than
        // the header's stamp and still in the past. A time in the future would make the database
        // stale for another reason.
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - 100000;
        *header = defaultHeader();
        header->dirStamps = {{dir, base}};
        const QString path = newPath();
        // The directory's time is set before the database is written, so header and disk agree at
        // first.
        if (!QDir().mkpath(dir) || !setMtime(dir, base) || !writeDatabase(path, {{FactoryService, s_first}}, *header))
            return QString();
        useDatabase(path);
        // Reading the names opens the database while it is still current. Only then is the
        // directory moved five seconds ahead of its stamp, so it is a later check that finds the
        // difference, not the opening.
        if (serviceNames() != sorted(s_first) || !setMtime(dir, base + 5000))
            return QString();
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // ChecksInterval restores this very number, so another default would make the tests after
        // its first use run with a different interval.
        QCOMPARE(vcadra_ms_between_checks, 1500);
        QVERIFY(vservice_require_vded);
        QCOMPARE(VCadra::version(), 305);
    }

    // Runs before each test function and each data row, so a flag set by a test that failed half
    // way does not reach the next one.
    void init()
    {
        // Rebuilds would replace the hand-written files; tests that want one clear this.
        cadraPrivate()->rebuildOnCorruption = false;
        // A test that stops early can leave this file behind, and an association file that a
        // header does not list is enough to make a database stale.
        QFile::remove(VTest::configHome() + QLatin1String("/mimeapps.list"));
    }

    void databasePath_data()
    {
        // A null value stands for an unset variable and an empty one for a variable set to
        // nothing. The rows need both, so databasePath() tells them apart with isNull().
        QTest::addColumn<QByteArray>("vyncadra");
        QTest::addColumn<QString>("expected"); // with @ for the cache directory and % for the language
        QTest::newRow("VYNCADRA is used verbatim") << QByteArray("/some/where/my db") << "/some/where/my db";
        QTest::newRow("an empty VYNCADRA is ignored") << QByteArray("") << "@/vcadra5_%_xb5jcN3LPu3q2qZYD+WKviXcXnE=";
        QTest::newRow("slashes of the digest become underscores") << QByteArray() << "@/vcadra5_%_au4yPh03FvjD_AeLS1SxdgyXWcA=";
    }
    void databasePath()
    {
        QFETCH(QByteArray, vyncadra);
        QFETCH(QString, expected);
        EnvGuard g1("VYNCADRA"), g2("XDG_DATA_HOME"), g3("XDG_DATA_DIRS");
        if (vyncadra.isNull())
            qunsetenv("VYNCADRA");
        else
            qputenv("VYNCADRA", vyncadra);
        qputenv("XDG_DATA_HOME", "/x/a");
        // The row about slashes needs a digest that contains one, so it runs with a different data
        // directory from the other rows.
        qputenv("XDG_DATA_DIRS", QTest::currentDataTag() == QByteArray("slashes of the digest become underscores") ? "/x/b6" : "/x/b");
        // The cache directory and the language depend on the machine, so they are filled in here.
        // The verbatim row contains neither placeholder and stays as it is.
        expected.replace(QLatin1Char('@'), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
        expected.replace(QLatin1Char('%'), processLocale());
        QCOMPARE(VCadra::absoluteFilePath(), expected);
    }

    // What a database's name is made of: whatever a build's answers depend on that a second
    // session of the same user may have otherwise.
    void databasePathFollowsEnvironment_data()
    {
        QTest::addColumn<QByteArray>("variable");
        // As the name must change in each row, a value has to differ from what the test
        // environment already has. Unsetting the desktop, for instance, shows something only if
        // one was set before.
        QTest::addColumn<QByteArray>("value"); // null: unset
        QTest::addColumn<QString>("language"); // expected in the name; empty when it stays
        QTest::newRow("the data directories") << QByteArray("XDG_DATA_DIRS") << QFile::encodeName(VTest::dataDir()) << QString();
        QTest::newRow("the session's desktop, which filters the offers") << QByteArray("XDG_CURRENT_DESKTOP") << QByteArray("GNOME") << QString();
        QTest::newRow("no desktop at all") << QByteArray("XDG_CURRENT_DESKTOP") << QByteArray() << QString();
        QTest::newRow("the menu prefix, which picks the menu") << QByteArray("XDG_MENU_PREFIX") << QByteArray("gnome-") << QString();
        QTest::newRow("a language without a territory") << QByteArray("LANG") << QByteArray("de.UTF-8") << "de";
        QTest::newRow("a territory and a modifier") << QByteArray("LC_ALL") << QByteArray("sr_RS.UTF-8@latin") << "sr_RS@latin";
        QTest::newRow("LANGUAGE's list, with its separator made plain")
            << QByteArray("LANGUAGE") << QByteArray("pt_BR:pt") << "pt_BR+pt";
    }

    void databasePathFollowsEnvironment()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, language);
        // In the LANG row two guards hold the same variable. Both record it before anything is
        // changed, so the order in which they restore it does not matter.
        EnvGuard g1("VYNCADRA"), g2(variable.constData()), g3("LANG");
        // A path given in VYNCADRA is used verbatim, and none of the other variables would then
        // show in the result.
        qunsetenv("VYNCADRA");
        // LANGUAGE counts only in a locale other than C.
        if (variable == "LANGUAGE")
            qputenv("LANG", "en_US.UTF-8");
        // Taken after LANG has been prepared for the LANGUAGE row, so that base and changed differ
        // by the tested variable alone.
        const QString base = VCadra::absoluteFilePath();
        QVERIFY(base.startsWith(VTest::cacheHome() + QLatin1String("/vcadra5_")));
        if (value.isNull())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), value);
        const QString changed = VCadra::absoluteFilePath();
        QVERIFY(changed != base);
        // Rows with a language also check its place, directly after the prefix. For the others a
        // different name is enough.
        if (!language.isEmpty())
            QVERIFY2(changed.startsWith(VTest::cacheHome() + QLatin1String("/vcadra5_") + language + QLatin1Char('_')), qPrintable(changed));
    }

    void databasePathFollowsTheApplicationsLocale()
    {
        const QString base = VCadra::absoluteFilePath();
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString german = VCadra::absoluteFilePath();
        // The default locale is restored before the checks, because a failing QVERIFY returns at
        // once and would leave the later tests with German.
        QLocale::setDefault(previous);
        QVERIFY(german.contains(QLatin1String("/vcadra5_de_DE_")));
        QVERIFY(german != base);
    }

    void strategy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("warns");
        QTest::newRow("mmap maps the file") << "mmap" << int(VCadraPrivate::UseMmap) << false;
        QTest::newRow("file reads the file") << "file" << int(VCadraPrivate::UseFile) << false;
        QTest::newRow("sharedmem uses shared memory") << "sharedmem" << int(VCadraPrivate::UseSharedMemory) << false;
        QTest::newRow("an empty value keeps mmap") << "" << int(VCadraPrivate::UseMmap) << false;
        // The capital letter is the point of this row: the names are compared with case, so "Mmap"
        // counts as unknown.
        QTest::newRow("an unknown value warns and keeps mmap") << "Mmap" << int(VCadraPrivate::UseMmap) << true;
    }
    void strategy()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(bool, warns);
        VCadraPrivate *d = cadraPrivate();
        d->strategy = VCadraPrivate::UseMmap;
        // An announced message that never comes fails the test, so this also checks that the
        // warning is given.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Unknown cadra strategy: \"%1\"").arg(text)));
        d->setStrategyFromString(text);
        QCOMPARE(int(d->strategy), expected);
        // The same private object serves the following tests of this thread, which would otherwise
        // open their databases with this row's strategy.
        d->strategy = VCadraPrivate::UseMmap;
    }

    void strategyComesFromTheConfiguration()
    {
        // The configuration file is looked up by the application's name with "rc" appended, so the
        // test writes exactly that file into the test's configuration directory.
        const QString rc = VTest::writeFile(VTest::configHome(), QCoreApplication::applicationName() + QLatin1String("rc"),
                                            "[VCadra]\nstrategy=file\n");
        // Stays at -1 if the thread stores nothing. The lambda writes to this local by reference,
        // which is why the thread is waited for before the value is read.
        int strategy = -1;
        // A new thread's access object reads the configuration afresh.
        QThread *thread = QThread::create([&strategy]() { strategy = VCadraPrivate::get(VCadra::self())->strategy; });
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        // Removed before the comparison, so that a wrong strategy does not leave the file to
        // threads started later.
        QFile::remove(rc);
        QCOMPARE(strategy, int(VCadraPrivate::UseFile));
    }

    void eachThreadHasItsOwnAccessObject()
    {
        VCadra *mine = VCadra::self();
        QCOMPARE(VCadra::self(), mine);
        VCadra *other = nullptr;
        QThread *thread = QThread::create([&other]() { other = VCadra::self(); });
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        QVERIFY(other);
        // The pointer is compared and not dereferenced, since its thread has ended by now. The
        // object of this thread still exists, so the two addresses can't be equal through reuse of
        // memory.
        QVERIFY(other != mine);
    }

    void missingDatabaseIsNotBuiltWhenOnlyChecking()
    {
        const QString path = newPath();
        useDatabase(path);
        // isAvailable() looks for a database without creating one, in contrast to
        // ensureCacheValid(), which builds a missing file in missingDatabaseIsBuilt().
        QVERIFY(!VCadra::isAvailable());
        QVERIFY(!QFile::exists(path));
    }

    void staleness_data()
    {
        QTest::addColumn<QString>("change");
        // False writes a header time of 0. The rows show that directories are then left out of the
        // decision, while the list of association files is still compared with the disk.
        QTest::addColumn<bool>("headerRead");
        // False leaves the association file on disk but out of the header, which looks like a file
        // added after the build.
        QTest::addColumn<bool>("listsAssociations");
        QTest::addColumn<bool>("stale");
        QTest::newRow("an untouched database is current") << "none" << true << true << false;
        QTest::newRow("a touched resource directory makes it stale") << "touchDir" << true << true << true;
        QTest::newRow("a touched subdirectory makes it stale") << "touchSubdir" << true << true << true;
        QTest::newRow("a touched directory below applications does not") << "touchApplicationsSubdir" << true << true << false;
        QTest::newRow("a touched applications directory does") << "touchApplicationsDir" << true << true << true;
        QTest::newRow("a modification time in the future makes it stale") << "futureDir" << true << true << true;
        QTest::newRow("a created data directory makes it stale") << "createMissingDir" << true << true << true;
        QTest::newRow("a deleted association file makes it stale") << "deleteAssociations" << true << true << true;
        QTest::newRow("a touched association file makes it stale") << "touchAssociations" << true << true << true;
        QTest::newRow("an association file the header does not list makes it stale") << "none" << true << false << true;
        QTest::newRow("without a header time only the file list decides") << "touchDir" << false << true << false;
        QTest::newRow("without a header time a new file still counts") << "none" << false << false << true;
    }
    void staleness()
    {
        QFETCH(QString, change);
        QFETCH(bool, headerRead);
        QFETCH(bool, listsAssociations);
        QFETCH(bool, stale);
        const QString root = m_dir.filePath(QStringLiteral("tree%1").arg(++m_serial));
        const QString mime = root + QLatin1String("/data/mime");
        const QString apps = root + QLatin1String("/data/applications");
        // Named but not created: the header lists it with the stamp 0, the mark of a directory
        // that did not exist at build time. Creating it later gives it a real time and so a
        // difference.
        const QString missing = root + QLatin1String("/data/vservices5");
        QVERIFY(QDir().mkpath(mime + QLatin1String("/text/deeper")));
        QVERIFY(QDir().mkpath(apps + QLatin1String("/sub")));
        const QString associations = VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), "[Default Applications]\n");
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - 100000;
        // The times are set once the whole tree exists, because creating an entry updates the time
        // of the directory that holds it. Setting them earlier would let a later mkpath() undo
        // them.
        for (const QString &p : {mime, mime + QLatin1String("/text"), mime + QLatin1String("/text/deeper"), apps, apps + QLatin1String("/sub"), associations})
            QVERIFY(setMtime(p, base));

        VCadraGlobalHeader header = defaultHeader();
        header.timestamp = headerRead ? base : 0;
        header.dirStamps = {{mime, base}, {apps, base}, {missing, 0}};
        if (listsAssociations)
            header.fileStamps = {{associations, base}};
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}, header));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        // Opens the file and reads its header without building anything. It has to come before the
        // change below, so that needsRebuild() judges an open database against a disk that has
        // moved on.
        QVERIFY(d->checkDatabase(VCadraPrivate::NotFoundIgnore));

        // Applies the one change that the row names; "none" matches no branch and leaves the tree
        // alone. Touches add 5000 ms to a base 100 seconds old and so stay in the past. The future
        // case adds 1,000,000,000 ms, about eleven and a half days, which is well ahead of the
        // clock even after those 100 seconds are taken off.
        if (change == QLatin1String("touchDir"))
            QVERIFY(setMtime(mime, base + 5000));
        else if (change == QLatin1String("touchSubdir"))
            QVERIFY(setMtime(mime + QLatin1String("/text/deeper"), base + 5000));
        else if (change == QLatin1String("touchApplicationsSubdir"))
            QVERIFY(setMtime(apps + QLatin1String("/sub"), base + 5000));
        else if (change == QLatin1String("touchApplicationsDir"))
            QVERIFY(setMtime(apps, base + 5000));
        else if (change == QLatin1String("futureDir"))
            QVERIFY(setMtime(mime + QLatin1String("/text"), base + 1000 * 1000 * 1000));
        else if (change == QLatin1String("createMissingDir"))
            QVERIFY(QDir().mkpath(missing));
        else if (change == QLatin1String("deleteAssociations"))
            QVERIFY(QFile::remove(associations));
        else if (change == QLatin1String("touchAssociations"))
            QVERIFY(setMtime(associations, base + 5000));

        QCOMPARE(d->needsRebuild(), stale);
        QFile::remove(associations);
    }

    void futureTimesAreLogged()
    {
        const QString dir = m_dir.filePath(QStringLiteral("future"));
        QVERIFY(QDir().mkpath(dir));
        const qint64 future = QDateTime::currentMSecsSinceEpoch() + 1000LL * 1000 * 1000;
        QVERIFY(setMtime(dir, future));
        VCadraGlobalHeader header = defaultHeader();
        // The stamp 1 differs from the directory's real time, so the check reports a changed stamp
        // in addition to the time in the future.
        header.dirStamps = {{dir, 1}};
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}, header));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        QVERIFY(d->checkDatabase(VCadraPrivate::NotFoundIgnore));
        // Debug output of this category is off by default, and the two expected messages would
        // never be written without the rule.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.cadra.debug=true"));
        // Both announced messages have to arrive, or the test fails.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("has a modification time in the future")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^dir timestamp changed:")));
        QVERIFY(d->needsRebuild());
        QLoggingCategory::setFilterRules(QString());
    }

    void damagedDirectoryNamesDoNotWalkTheDisk()
    {
        // More directories than one check may visit, below one that a damaged header could name.
        const QString root = m_dir.filePath(QStringLiteral("wide"));
        // Spreads 8300 directories over 83 parents, from 0/0 to 82/99. With the parents and the
        // root that makes 8384, which is more than the 8192 that one check may visit.
        for (int i = 0; i < 8300; ++i)
            QVERIFY(QDir().mkpath(root + QStringLiteral("/%1/%2").arg(i / 100).arg(i % 100)));
        VCadraGlobalHeader header = defaultHeader();
        // No directory can be newer than the largest possible stamp, so none of them ends the walk
        // early by being stale, and the limit is what stops it.
        header.dirStamps = {{root, std::numeric_limits<qint64>::max()}};
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}, header));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        QVERIFY(d->checkDatabase(VCadraPrivate::NotFoundIgnore));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Stopped checking the resource directories after 8192 directories")));
        // A check that gives up counts the database as current, so a damaged name costs one
        // bounded walk and does not lead to a rebuild.
        QVERIFY(!d->needsRebuild());
    }

    void checksAreRateLimited()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        {
            // One hour, far longer than the test runs, so the first check below is the last one
            // that looks at the disk while this scope lasts.
            ChecksInterval interval(3600 * 1000);
            VCadra::self()->ensureCacheValid();
            QCOMPARE(d->status, VCadraPrivate::StatusOk);
            QVERIFY(writeDatabase(path, {{FactoryService, s_second}}));
            // Within the interval the replacement goes unnoticed.
            VCadra::self()->ensureCacheValid();
            QCOMPARE(d->status, VCadraPrivate::StatusOk);
            // Even a new factory reads the old names here, because the database that is already
            // open stays in use until a check closes it.
            QCOMPARE(serviceNames(), sorted(s_first));
        }
        // With an interval of 0 the next call checks again at once.
        ChecksInterval interval(0);
        VCadra::self()->ensureCacheValid();
        // The check closes the replaced database and leaves it closed; the next query opens the
        // new file. The status must therefore be read before serviceNames() is called.
        QCOMPARE(d->status, VCadraPrivate::StatusNotOpen);
        QCOMPARE(serviceNames(), sorted(s_second));
    }

    void replacementUnderReaders_data()
    {
        QTest::addColumn<int>("strategy");
        QTest::newRow("a mapped reader keeps its old mapping") << int(VCadraPrivate::UseMmap);
        QTest::newRow("a file reader keeps its old file") << int(VCadraPrivate::UseFile);
        QTest::newRow("a shared-memory reader keeps its old copy") << int(VCadraPrivate::UseSharedMemory);
    }
    void replacementUnderReaders()
    {
        QFETCH(int, strategy);
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        d->strategy = VCadraPrivate::Strategy(strategy);
        // Created before the replacement, so that it is attached to the old file. A factory made
        // later would not show whether old readers are left undisturbed.
        NamedFactory *reader = new NamedFactory(FactoryService, VCadra::self());
        QCOMPARE(entryNames(reader->allEntries()), sorted(s_first));

        QVERIFY(writeDatabase(path, {{FactoryService, s_second}}));
        // Called in every row. The checks after it require that announcing a replacement takes
        // nothing away from a reader that is already attached.
        VMemFile::fileReplaced(path);
        // The old file is still what this reader sees, whole and unchanged.
        QCOMPARE(entryNames(reader->allEntries()), sorted(s_first));
        QVERIFY(reader->find(QStringLiteral("vyedit")));

        ChecksInterval interval(0);
        // This closes the old database, so reader is not used from here on.
        VCadra::self()->ensureCacheValid();
        QCOMPARE(d->status, VCadraPrivate::StatusNotOpen);
        QCOMPARE(serviceNames(), sorted(s_second));
        d->strategy = VCadraPrivate::UseMmap;
    }

    void clearCachesClosesAndReopens()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        QCOMPARE(serviceNames(), sorted(s_first));
        VCadraPrivate *d = cadraPrivate();
        // The factory made inside serviceNames() is still listed, so the empty list after
        // clearCaches() is a real change and not the starting state.
        QVERIFY(!d->factories.isEmpty());
        VCadra::clearCaches();
        QCOMPARE(d->status, VCadraPrivate::StatusNotOpen);
        QVERIFY(d->factories.isEmpty());
        // Clearing touches the memory and not the file, so the next query opens the same database
        // and finds the same names.
        QCOMPARE(serviceNames(), sorted(s_first));
    }

    void missingDatabaseIsBuilt()
    {
        const QString path = newPath();
        useDatabase(path);
        VCadra::self()->ensureCacheValid();
        QVERIFY(QFile::exists(path));
        QCOMPARE(cadraPrivate()->status, VCadraPrivate::StatusOk);
        // The builder's file, readable: a table of distinct sections, the stamps last.
        QDataStream in(readAll(path));
        qint32 version = 0;
        in >> version;
        QCOMPARE(version, 305);
        QList<qint32> ids;
        // The table is a run of pairs, a section id and its offset, ended by a single id of 0 that
        // has no offset. Starting at -1 gets the loop going. If the file ends too early,
        // QDataStream delivers 0, so the loop stops there as well.
        for (qint32 id = -1, offset = 0; id != 0;) {
            in >> id;
            if (id)
                in >> offset, ids << id;
        }
        QVERIFY(ids.size() >= 2);
        QCOMPARE(ids.first(), qint32(FactoryServiceType));
        QCOMPARE(ids.last(), qint32(FactoryCTime));
        // A set drops duplicates, so equal sizes mean that no section is listed twice.
        QCOMPARE(QSet<qint32>(ids.cbegin(), ids.cend()).size(), ids.size());
        QCOMPARE(VCadra::self()->language(), processLocale());
        QVERIFY(VCadra::self()->timeStamp() > 0);
    }

    void oldVersionIsRebuilt()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        QByteArray bytes = readAll(path);
        // The file starts with its version as a big-endian 32-bit number. 305 is 0x0131, stored as
        // 00 00 01 31, and 304 is 0x0130, so changing the fourth byte alone is enough.
        bytes[3] = char(304 & 0xff);
        QVERIFY(writeBytes(path, bytes));
        useDatabase(path);
        QVERIFY(!VCadra::isAvailable());
        // isAvailable() refuses the file but doesn't build, so the reason is still visible in the
        // status.
        QCOMPARE(cadraPrivate()->status, VCadraPrivate::StatusBadVersion);
        // This builds although init() has cleared rebuildOnCorruption: that flag governs reported
        // damage, not a version that does not match.
        VCadra::self()->ensureCacheValid();
        QCOMPARE(cadraPrivate()->status, VCadraPrivate::StatusOk);
        // The length is given because the literal begins with zero bytes, at which a plain C
        // string would end.
        QCOMPARE(readAll(path).left(4), QByteArray("\x00\x00\x01\x31", 4));
    }

    void staleDatabaseIsRebuilt()
    {
        const QString dir = m_dir.filePath(QStringLiteral("watched"));
        VCadraGlobalHeader header;
        const QString path = useStaleDatabase(dir, &header);
        QVERIFY(!path.isEmpty());
        const quint64 before = inode(path);
        ChecksInterval interval(0);
        VCadra::self()->ensureCacheValid();
        // Without a watcher holding the lock, the stale file is replaced by the time the call
        // returns.
        QVERIFY(inode(path) != before);
        // The builder's header now lists the real resource directories.
        QVERIFY(!VCadra::self()->allResourceDirs().contains(dir));
        // The new file describes the test's real directories, which offer no services, so the
        // hand-written names are gone.
        QVERIFY(serviceNames().isEmpty());
    }

    void staleDatabaseIsLeftToARunningWatcher()
    {
        VCadraGlobalHeader header;
        const QString path = useStaleDatabase(m_dir.filePath(QStringLiteral("watched-by-another")), &header);
        QVERIFY(!path.isEmpty());
        // The lock is taken through a file description of its own, as another process would.
        VCadraWatchLock watcher;
        qint64 holder = 0;
        QString error;
        QVERIFY2(watcher.acquire(path, &holder, &error), qPrintable(error));
        QVERIFY(VCadraWatchLock::isHeld(path));
        // A second lock object is refused even inside one process, and it learns the holder's
        // process id, here this process's own.
        VCadraWatchLock second;
        QVERIFY(!second.acquire(path, &holder, &error));
        QCOMPARE(holder, qint64(QCoreApplication::applicationPid()));
        QVERIFY2(error.contains(QLatin1String("another watcher (process ")), qPrintable(error));

        const quint64 before = inode(path);
        {
            ChecksInterval interval(0);
            VCadra::self()->ensureCacheValid();
            // The database is stale and a check is due, yet the file stays and goes on answering
            // queries, because building it is left to the holder of the lock.
            QCOMPARE(inode(path), before);
            QCOMPARE(serviceNames(), sorted(s_first));
        }
        // What the watcher writes is taken up at once, long before the next staleness check.
        const QString next = newPath();
        // Written under another name and then renamed over the path, so no reader can find a
        // half-written file there. It reuses the old header, whose stamp is still five seconds
        // behind the directory. The new database is therefore stale as well, and a rebuild is due
        // as soon as the lock is gone.
        QVERIFY(writeDatabase(next, {{FactoryService, s_second}}, header));
        QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0);
        // The interval is back at 1500 ms here, so 30 ms are far too short for an ordinary check
        // to explain that the new names appear. qWait() also lets the event loop run meanwhile.
        QTest::qWait(30);
        VCadra::self()->ensureCacheValid();
        QCOMPARE(serviceNames(), sorted(s_second));

        // Once the watcher has gone, the next check builds here again.
        watcher.release();
        // Releasing removes the lock file too, and isHeld() has to agree with that.
        QVERIFY(!QFileInfo::exists(VCadraWatchLock::fileFor(path)));
        QVERIFY(!VCadraWatchLock::isHeld(path));
        const quint64 replaced = inode(path);
        ChecksInterval interval(0);
        VCadra::self()->ensureCacheValid();
        // The lock was the one thing holding the rebuild back, so the same stale stamp now leads
        // to a new file.
        QVERIFY(inode(path) != replaced);
    }

    void missingDatabaseIsAwaitedFromARunningWatcher_data()
    {
        QTest::addColumn<bool>("watcherWrites");
        QTest::newRow("the watcher's database arrives and is read") << true;
        QTest::newRow("without it the query builds one after a short wait") << false;
    }

    void missingDatabaseIsAwaitedFromARunningWatcher()
    {
        QFETCH(bool, watcherWrites);
        const QString path = newPath();
        // Prepared in advance under its own name, so that the thread below needs one rename to
        // make a complete database appear.
        const QString written = newPath();
        QVERIFY(writeDatabase(written, {{FactoryService, s_second}}));
        VCadraWatchLock watcher;
        qint64 holder = 0;
        QString error;
        QVERIFY2(watcher.acquire(path, &holder, &error), qPrintable(error));
        useDatabase(path);
        // The delay gives the query time to find the file missing and start waiting. No check that
        // could return may stand between here and join(): destroying a std::thread that has not
        // been joined ends the program.
        std::thread later([&] {
            QThread::msleep(30);
            if (watcherWrites)
                ::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData());
        });
        // Blocks while the lock is held and the file is missing, until the file arrives or the
        // wait runs out.
        const QStringList names = serviceNames();
        later.join();
        if (watcherWrites) {
            QCOMPARE(names, sorted(s_second));
        } else {
            // No names, but an open database with a time: the query built one from the real
            // directories although the lock is still held.
            QVERIFY(names.isEmpty());
            QVERIFY(VCadra::isAvailable());
            QVERIFY(VCadra::self()->timeStamp() != 0);
        }
    }

    void secondCorruptionReportDoesNotRebuild()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        NamedFactory *reader = new NamedFactory(FactoryService, VCadra::self());
        VCadraPrivate *d = cadraPrivate();
        // The flag belongs to the thread's private object, so a report made by an earlier test
        // could otherwise silence this one.
        d->corruptionReported = false;
        d->rebuildOnCorruption = true;
        const quint64 original = inode(path);
        QTest::ignoreMessage(QtWarningMsg, "ERROR: VCadra database corruption!");
        VCadra::flagError();
        QVERIFY(d->corruptionReported);
        const quint64 rebuilt = inode(path);
        // The first report writes a new file at the path but does not switch to it, which is why
        // the reader below still has its entries.
        QVERIFY(rebuilt != original);
        // The damaged database stays in use until it is closed.
        QCOMPARE(entryNames(reader->allEntries()), sorted(s_first));
        // Later reports of the thread neither warn nor build.
        CorruptionCounter later(false);
        VCadra::flagError();
        QCOMPARE(later.count(), 0);
        // An unchanged inode shows that the second report did not write the file again.
        QCOMPARE(inode(path), rebuilt);
    }

    void damageInTheNextFileIsReportedAgain()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        VCadraPrivate *d = cadraPrivate();
        d->rebuildOnCorruption = true;
        {
            CorruptionCounter counter;
            VCadra::flagError();
            QCOMPARE(counter.count(), 1);
        }
        const quint64 rebuilt = inode(path);
        // A long-lived thread moves on to the rebuilt file, which is damaged in its turn.
        VCadra::clearCaches();
        // This opens the rebuilt file, and with it the thread may report once more. The limit of
        // one report thus holds for a database in use, not for the life of the thread.
        QVERIFY(VCadra::isAvailable());
        CorruptionCounter later(false);
        VCadra::flagError();
        QCOMPARE(later.count(), 1);
        // The second report has built again, so the path now leads to a third file.
        QVERIFY(inode(path) != rebuilt);
        d->rebuildOnCorruption = false;
    }

    void replacementByAnotherProcessIsSignalled()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        QCOMPARE(serviceNames(), sorted(s_first));
        // The string form of SIGNAL() names the exact signature, which keeps the two overloads of
        // databaseChanged apart. Connecting the spies is also what makes hasListeners true.
        QSignalSpy plain(VCadra::self(), SIGNAL(databaseChanged()));
        QSignalSpy withList(VCadra::self(), SIGNAL(databaseChanged(QStringList)));
        QVERIFY(cadraPrivate()->hasListeners);
        // Starts this same program in the helper mode of main(), which writes s_second to the path
        // and exits with 0. The call returns after the helper has ended, and the signal comes
        // later, when plain.wait() runs the event loop.
        QCOMPARE(QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-database"), path}), 0);
        QVERIFY(plain.wait(20000));
        // wait() looks for a further emission, so it may be called only if the second signal has
        // not arrived yet. Otherwise it would wait in vain and fail.
        if (withList.isEmpty())
            QVERIFY(withList.wait(1000));
        const QStringList resources = withList.first().first().toStringList();
        QCOMPARE(resources,
                 (QStringList{QStringLiteral("services"), QStringLiteral("servicetypes"), QStringLiteral("xdgdata-mime"), QStringLiteral("apps")}));
        QVERIFY(VCadra::isChanged("services"));
        QVERIFY(VCadra::isChanged("apps"));
        // isChanged() is true for resources in the signalled list, and "menu" is not among them.
        QVERIFY(!VCadra::isChanged("menu"));
        QCOMPARE(serviceNames(), sorted(s_second));
    }

    void creationByAnotherProcessIsSignalled()
    {
        // A thread of its own, so that no earlier connection or watch is in the way.
        const QString path = newPath();
        useDatabase(path);
        bool signalled = false;
        QStringList names;
        // Results leave the thread through captured variables and are checked after it has ended,
        // because a failing QVERIFY inside the lambda would return from the lambda and not from
        // the test.
        QThread *thread = QThread::create([&]() {
            // init() sets this flag on the main thread's private object, and the new thread has
            // one of its own.
            VCadraPrivate::get(VCadra::self())->rebuildOnCorruption = false;
            // The spy has to exist before the helper writes, or the creation could pass with
            // nobody listening.
            QSignalSpy spy(VCadra::self(), SIGNAL(databaseChanged()));
            if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-database"), path}) != 0)
                return;
            signalled = spy.wait(20000);
            names = serviceNames();
        });
        thread->start();
        // Longer than the 20 seconds the spy may wait, so a signal that never comes ends in a
        // failed check and not in a thread still using these locals.
        QVERIFY(thread->wait(60000));
        delete thread;
        QVERIFY(signalled);
        QCOMPARE(names, sorted(s_second));
    }

    void disabledWatcherStillNoticesReplacement()
    {
        const QString path = newPath();
        QVERIFY(writeDatabase(path, {{FactoryService, s_first}}));
        useDatabase(path);
        QStringList before, after;
        bool watcherGone = false;
        QThread *thread = QThread::create([&]() {
            VCadraPrivate::get(VCadra::self())->rebuildOnCorruption = false;
            // Removes the watcher of this thread's access object. On the main thread the later
            // tests would be left without one, hence the separate thread.
            VCadra::disableAutoRebuild();
            watcherGone = VCadraPrivate::get(VCadra::self())->watcher == nullptr;
            before = serviceNames();
            writeDatabase(path, {{FactoryService, s_second}});
            ChecksInterval interval(0);
            // With the watcher gone, the check at interval 0 is what notices the new file and
            // closes the old one, so that the query after it opens s_second.
            VCadra::self()->ensureCacheValid();
            after = serviceNames();
        });
        thread->start();
        QVERIFY(thread->wait(60000));
        delete thread;
        QVERIFY(watcherGone);
        QCOMPARE(before, sorted(s_first));
        QCOMPARE(after, sorted(s_second));
    }

private:
    static QByteArray g2Value() { return QFile::encodeName(VTest::dataDir()) + ':' + QFile::encodeName(VTest::path("sysmime")); }
};

// Written out instead of using a QtTest main macro, because the arguments have to be examined
// before the test library sees them.
int main(int argc, char **argv)
{
    // Helper mode: another process that replaces the database.
    if (argc >= 3 && qstrcmp(argv[1], "--write-database") == 0) {
        QCoreApplication app(argc, argv);
        // The exit code is the helper's whole answer: the tests that start it expect 0 and treat
        // anything else as a failed write.
        return writeDatabase(QFile::decodeName(argv[2]), {{FactoryService, s_second}}) ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    VCadraTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vcadra.moc"
