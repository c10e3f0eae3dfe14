// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// vbuildcadra5 --watch as a real process: every kind of change reaches vservice-query and this
// long-lived process within a second, a burst costs one or two builds, queries leave building to
// the watcher while it runs, and it ends cleanly, leaving a whole database and no lock.
#include "vtestenvironment.h"

#include "vcadra.h"
#include "vcadrawatchlock_p.h"
#include "vmimetypetrader.h"
#include "vservice.h"
#include "vservicegroup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <functional>
#include <signal.h>
#include <sys/stat.h>

// Drives one watcher process from start to end and reads its standard error to learn when it
// builds and when it is ready. Each change made on disk is looked up both in this process and
// through a fresh vservice-query process, by polling, because the watcher works on its own time.
// Qt Test runs the slots in the order they are declared, and they share the watcher, its log and
// the files on disk. The slot that terminates the watcher must therefore follow those that need it
// running, and the last slot relies on it being gone.
Q_DECLARE_METATYPE(std::function<void()>)
Q_DECLARE_METATYPE(std::function<QString()>)

namespace
{
// These two texts must match what the watcher logs: builds are counted by the first, and
// startWatcher() takes the second as the sign that the watcher is ready.
const char RebuildLine[] = "Rebuilding the database";
const char WatchingLine[] = "Watching ";
// The bound a change must meet, from the moment it is written to the moment both readers see it.
// It only catches a change that is never seen: a machine of two cores building under the
// sanitizers takes seconds. How soon a change is seen is measured by bench_vcadrawatcher.
constexpr int VisibleWithinMs = 15000;

QString applications() { return VTest::dataDir() + QLatin1String("/applications"); }
// Nothing creates this directory before the row that tests a directory that did not exist, so
// earlier rows must not write here.
QString homeApplications() { return VTest::dataHome() + QLatin1String("/applications"); }

// A missing fixture ends the whole run through qFatal(), since a helper that returns a value
// cannot use QVERIFY, and an empty file would only show up later as a puzzling timeout.
QByteArray fixture(const char *name)
{
    QFile f(QFINDTESTDATA(QLatin1String("data/watch/") + QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// Only the name varies between files, so the name a reader reports tells which write it has seen.
QByteArray desktopFile(const QByteArray &name)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=watched\n";
}

// A file replaced by a rename gets another inode even when its bytes are the same, so comparing
// inodes before and after shows whether the database was replaced. The result is 0 when the file
// cannot be examined.
quint64 inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}
} // namespace

class TstVCadraWatcher : public QObject
{
    Q_OBJECT

private:
    QProcess m_watcher;
    // Everything the watcher has logged since startWatcher(). It only grows while the watcher
    // runs, so a test that counts builds takes the count first and looks at the difference.
    QByteArray m_log;

    static QString databasePath() { return VCadra::absoluteFilePath(); }

    // The test slots run no event loop, so output arrives only while a QProcess wait function
    // runs. Running into the 5 ms limit is normal and just means there was nothing to read.
    void pump()
    {
        m_watcher.waitForReadyRead(5);
        m_log += m_watcher.readAllStandardError();
    }

    int builds() const { return m_log.count(RebuildLine); }

    bool startWatcher()
    {
        // An old "Watching " line would otherwise make a new start look ready at once.
        m_log.clear();
        m_watcher.setProcessChannelMode(QProcess::SeparateChannels);
        // Its log is on standard error, where pump() waits for it.
        m_watcher.setReadChannel(QProcess::StandardError);
        m_watcher.start(QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--watch")});
        if (!m_watcher.waitForStarted())
            return false;
        QElapsedTimer patience;
        patience.start();
        // The loop ends on the ready line, on the death of the process or after a minute; the
        // check of the log afterwards tells the first case from the other two.
        while (!m_log.contains(WatchingLine) && m_watcher.state() == QProcess::Running && patience.elapsed() < 60000)
            pump();
        return m_log.contains(WatchingLine);
    }

    // Ends the watcher with SIGTERM; its exit code, or -1 when it did not end normally.
    int stopWatcher()
    {
        // Lets cleanupTestCase() call this after a test has already ended the watcher.
        if (m_watcher.state() == QProcess::NotRunning)
            return m_watcher.exitStatus() == QProcess::NormalExit ? m_watcher.exitCode() : -1;
        m_watcher.terminate();
        if (!m_watcher.waitForFinished(60000))
            return -1;
        // Collects what the watcher wrote while it was ending, so that callers can search the
        // complete log.
        m_log += m_watcher.readAllStandardError();
        return m_watcher.exitStatus() == QProcess::NormalExit ? m_watcher.exitCode() : -1;
    }

    // Runs vservice-query once and returns its exit code, or -1 when it did not start, crashed or
    // took more than 30 seconds. After a failed wait, out is left as it was.
    static int query(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(VSERVICE_QUERY_EXE), args);
        if (!p.waitForFinished(30000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Polls until holds() is true, reading the watcher's log meanwhile; true when it held in time.
    bool within(int ms, const std::function<bool()> &holds)
    {
        QElapsedTimer clock;
        clock.start();
        // The condition is tested at least once even when ms is zero or negative, which happens
        // when a caller has already used up its time.
        do {
            if (holds())
                return true;
            pump();
        } while (clock.elapsed() < ms);
        // One more look after the deadline, because a condition that starts a process may have
        // been evaluated well before the time ran out.
        return holds();
    }

    // Unlike within(), this always waits the full time, which is needed to catch a build that
    // might still follow.
    void pumpFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            pump();
    }

    // The name of a service as this process and as vservice-query see it; empty when there is none.
    static QString nameHere(const QString &id)
    {
        const VService::Ptr service = VService::serviceByStorageId(id);
        // No service gives an empty string, which equals the expected value of the rows that
        // remove something.
        return service ? service->name() : QString();
    }
    static QString nameThere(const QString &id)
    {
        QByteArray out;
        if (query({QStringLiteral("--service"), id, QStringLiteral("--json")}, &out) != 0)
            return QString();
        const int at = out.indexOf("\"Name\": \"");
        // The 9 is the length of the searched text up to and including the opening quote. With
        // "Name": "Fresh" found at 0, the value starts at 9, the closing quote is at 14, and 14 -
        // 0 - 9 gives the 5 letters. An answer without a name gives "?", so it cannot pass for a
        // missing service.
        return at < 0 ? QStringLiteral("?") : QString::fromUtf8(out.mid(at + 9, out.indexOf('"', at + 9) - at - 9));
    }
    static QString preferredHere()
    {
        const VService::Ptr service = VMimeTypeTrader::self()->preferredService(QStringLiteral("text/plain"));
        return service ? service->storageId() : QString();
    }
    // Returns the raw output and ignores the exit code; the row that uses it searches the text for
    // the ids it knows.
    static QString preferredThere()
    {
        QByteArray out;
        query({QStringLiteral("--preferred"), QStringLiteral("text/plain")}, &out);
        return QString::fromUtf8(out);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both files are written before the watcher starts, so its first build already contains
        // them.
        VTest::writeFile(applications(), QStringLiteral("watch-a.desktop"), fixture("watch-a.desktop"));
        VTest::writeFile(applications(), QStringLiteral("watch-b.desktop"), fixture("watch-b.desktop"));
        QVERIFY2(startWatcher(), m_log.constData());
        // By the time the watcher says it is watching, it must have built exactly once.
        QCOMPARE(builds(), 1);
        QVERIFY(VCadraWatchLock::isHeld(databasePath()));
        // This process opens the watcher's database and learns that a watcher runs.
        QCOMPARE(nameHere(QStringLiteral("watch-a.desktop")), QStringLiteral("Watch A"));
    }

    void cleanupTestCase() { stopWatcher(); }

    void everyChangeBecomesVisible_data()
    {
        // Each row starts from the state the one before it left.
        QTest::addColumn<std::function<void()>>("change");
        // The readers are functions and not values because they are called again and again until
        // the answer matches. An empty expected value means that the entry must be gone.
        QTest::addColumn<std::function<QString()>>("here");
        QTest::addColumn<std::function<QString()>>("there");
        QTest::addColumn<QString>("expected");

        // Makes the pair of readers for one service. The id is captured by value, since the rows
        // are used after this function has returned.
        const auto serviceName = [](const char *id) {
            const QString storageId = QLatin1String(id);
            return std::make_pair(std::function<QString()>([storageId] { return nameHere(storageId); }),
                                  std::function<QString()>([storageId] { return nameThere(storageId); }));
        };
        const auto added = serviceName("watch-new.desktop");
        QTest::newRow("a new desktop file")
            << std::function<void()>([] { VTest::writeFile(applications(), QStringLiteral("watch-new.desktop"), desktopFile("Fresh")); })
            << added.first << added.second << QStringLiteral("Fresh");
        // The hard case for change detection: "Fresh" and "Fixed" have five letters each, so the
        // size of the file stays the same, and a time in whole seconds may not differ either.
        // Equal length also means that writing over the old bytes leaves no remainder.
        QTest::newRow("a desktop file edited in place, within the second it was written")
            << std::function<void()>([] {
                   QFile f(applications() + QLatin1String("/watch-new.desktop"));
                   QVERIFY(f.open(QIODevice::ReadWrite));
                   const QByteArray edited = f.readAll().replace("Name=Fresh", "Name=Fixed");
                   QVERIFY(f.seek(0));
                   QCOMPARE(f.write(edited), qint64(edited.size()));
               })
            << added.first << added.second << QStringLiteral("Fixed");
        QTest::newRow("a desktop file renamed over")
            << std::function<void()>([] {
                   // The temporary file lies in the same directory, so rename() replaces the
                   // target in one step and the watcher sees a name arriving, not a file being
                   // written.
                   const QString temporary = VTest::writeFile(applications(), QStringLiteral(".watch-new.tmp"), desktopFile("Renamed"));
                   QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                                    QFile::encodeName(applications() + QLatin1String("/watch-new.desktop")).constData())
                           == 0);
               })
            << added.first << added.second << QStringLiteral("Renamed");
        QTest::newRow("a deleted desktop file")
            << std::function<void()>([] { QVERIFY(QFile::remove(applications() + QLatin1String("/watch-new.desktop"))); })
            << added.first << added.second << QString();

        const auto preferred = std::make_pair(std::function<QString()>(preferredHere), std::function<QString()>([] {
                                                  const QString out = preferredThere();
                                                  // Reduces the output of the tool to a bare id, so
                                                  // that both readers can be compared with the same
                                                  // expected value.
                                                  return out.contains(QLatin1String("watch-a.desktop")) ? QStringLiteral("watch-a.desktop")
                                                      : out.contains(QLatin1String("watch-b.desktop")) ? QStringLiteral("watch-b.desktop")
                                                                                                         : QString();
                                              }));
        QTest::newRow("a new mimeapps.list")
            << std::function<void()>([] { VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), fixture("mimeapps-b.list")); })
            << preferred.first << preferred.second << QStringLiteral("watch-b.desktop");
        // ReadWrite does not truncate, so the new text must be at least as long as the old one or
        // the end of mimeapps-b.list would remain. Keep this in mind when changing either fixture.
        QTest::newRow("a mimeapps.list edited in place")
            << std::function<void()>([] {
                   QFile f(VTest::configHome() + QLatin1String("/mimeapps.list"));
                   QVERIFY(f.open(QIODevice::ReadWrite));
                   QCOMPARE(f.write(fixture("mimeapps-a.list")), qint64(fixture("mimeapps-a.list").size()));
               })
            << preferred.first << preferred.second << QStringLiteral("watch-a.desktop");

        // The group counts as present here only when it is valid, and there when its path appears
        // in the printed menu; both give "Watched/" or nothing.
        const auto menu = std::make_pair(std::function<QString()>([] {
                                             const VServiceGroup::Ptr group = VServiceGroup::group(QStringLiteral("Watched/"));
                                             return group && group->isValid() ? group->relPath() : QString();
                                         }),
                                         std::function<QString()>([] {
                                             QByteArray out;
                                             query({QStringLiteral("--menu")}, &out);
                                             return out.contains("Watched/") ? QStringLiteral("Watched/") : QString();
                                         }));
        QTest::newRow("a new menu file")
            << std::function<void()>([] {
                   VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"), fixture("applications.menu"));
               })
            << menu.first << menu.second << QStringLiteral("Watched/");
        // The directory goes together with the file in it, so the watcher has to cope with losing
        // the place it was watching.
        QTest::newRow("a removed menu directory")
            << std::function<void()>([] { QVERIFY(QDir(VTest::configDir() + QLatin1String("/menus")).removeRecursively()); })
            << menu.first << menu.second << QString();

        const auto home = serviceName("watch-home.desktop");
        QTest::newRow("a desktop file in a directory that did not exist")
            << std::function<void()>([] { VTest::writeFile(homeApplications(), QStringLiteral("watch-home.desktop"), desktopFile("Home")); })
            << home.first << home.second << QStringLiteral("Home");
        // This and the next row belong together: after the directory is removed, a new one of the
        // same name must be noticed too.
        QTest::newRow("the whole directory removed")
            << std::function<void()>([] { QVERIFY(QDir(homeApplications()).removeRecursively()); })
            << home.first << home.second << QString();
        QTest::newRow("the directory created again, with another file")
            << std::function<void()>([] { VTest::writeFile(homeApplications(), QStringLiteral("watch-home.desktop"), desktopFile("Again")); })
            << home.first << home.second << QStringLiteral("Again");
        // A file in a subdirectory gets an id with the slash turned into a dash:
        // vendor/watch-deep.desktop becomes vendor-watch-deep.desktop.
        const auto nested = serviceName("vendor-watch-deep.desktop");
        QTest::newRow("a desktop file in a new subdirectory")
            << std::function<void()>([] { VTest::writeFile(homeApplications(), QStringLiteral("vendor/watch-deep.desktop"), desktopFile("Deep")); })
            << nested.first << nested.second << QStringLiteral("Deep");
    }

    void everyChangeBecomesVisible()
    {
        QFETCH(std::function<void()>, change);
        QFETCH(std::function<QString()>, here);
        QFETCH(std::function<QString()>, there);
        QFETCH(QString, expected);
        QVERIFY(m_watcher.state() == QProcess::Running);
        // Started before the change, so that both readers share one time limit. If the change and
        // the first reader take 4000 ms, the second has 11000 ms left.
        QElapsedTimer clock;
        clock.start();
        change();
        QVERIFY2(within(VisibleWithinMs - int(clock.elapsed()), [&] { return here() == expected; }),
                 qPrintable(QLatin1String("this process sees ") + here() + QLatin1Char('\n') + QString::fromLocal8Bit(m_log)));
        QVERIFY2(within(VisibleWithinMs - int(clock.elapsed()), [&] { return there() == expected; }),
                 qPrintable(QLatin1String("vservice-query sees ") + there() + QLatin1Char('\n') + QString::fromLocal8Bit(m_log)));
    }

    void aBurstOfWritesCostsOneOrTwoBuilds()
    {
        // Taken before the first write, since a build may begin while the files are still being
        // written.
        const int before = builds();
        for (int i = 0; i < 500; ++i)
            VTest::writeFile(applications(), QStringLiteral("burst-%1.desktop").arg(i), desktopFile("Burst " + QByteArray::number(i)));
        // The last file written being visible means that a build has read the directory after the
        // burst ended.
        QVERIFY2(within(5000, [] { return !nameHere(QStringLiteral("burst-499.desktop")).isEmpty(); }), m_log.constData());
        // A build that started while the burst went on is followed by one more, soon.
        pumpFor(500);
        const int burstBuilds = builds() - before;
        QVERIFY2(burstBuilds >= 1 && burstBuilds <= 2, m_log.constData());
        // The first file of the burst must be there as well, and for the other reader.
        QCOMPARE(nameThere(QStringLiteral("burst-0.desktop")), QStringLiteral("Burst 0"));
    }

    void queriesLeaveBuildingToTheWatcher()
    {
        // A stopped watcher still holds its lock: the change waits for it, and queries that find
        // the database stale answer from what they have instead of building.
        const QString db = databasePath();
        const quint64 inode = inodeOf(db);
        // SIGSTOP cannot be caught, so the watcher freezes without a chance to clean up.
        QVERIFY(::kill(pid_t(m_watcher.processId()), SIGSTOP) == 0);
        VTest::writeFile(applications(), QStringLiteral("watch-late.desktop"), desktopFile("Late"));
        const int interval = vcadra_ms_between_checks;
        // With no time between checks, the next lookup cannot skip its staleness check because of
        // a recent one.
        vcadra_ms_between_checks = 0;
        const QString meanwhile = nameHere(QStringLiteral("watch-late.desktop"));
        const int queried = query({QStringLiteral("--service"), QStringLiteral("watch-late.desktop")});
        vcadra_ms_between_checks = interval;
        const quint64 after = inodeOf(db);
        // The watcher is resumed and the interval restored before the results are checked. QVERIFY
        // and QCOMPARE return from the slot on failure, and would otherwise leave the watcher
        // frozen for the tests that follow.
        QVERIFY(::kill(pid_t(m_watcher.processId()), SIGCONT) == 0);
        QVERIFY(meanwhile.isEmpty());
        // Exit code 1 is the answer for a service that is not found; -1 would mean that the query
        // hung or crashed.
        QCOMPARE(queried, 1);
        // The same inode shows that neither this process nor the query put a new database in
        // place.
        QCOMPARE(after, inode);
        // Once resumed, the watcher must still pick up the change made while it was stopped.
        QVERIFY2(within(VisibleWithinMs, [] { return nameHere(QStringLiteral("watch-late.desktop")) == QLatin1String("Late"); }),
                 m_log.constData());
    }

    void aRemovedLockIsTakenAgain_data()
    {
        QTest::addColumn<bool>("wholeDirectory");
        QTest::newRow("the lock file") << false;
        QTest::newRow("the whole cache directory, database and all") << true;
    }

    void aRemovedLockIsTakenAgain()
    {
        QFETCH(bool, wholeDirectory);
        const QString db = databasePath();
        // Remembered before the removal, so that both readers can be held to the same answer
        // afterwards.
        const QString name = nameHere(QStringLiteral("watch-a.desktop"));
        if (wholeDirectory) {
            // Moved away in one step, then removed: the watcher may take its lock again at once.
            const QString cache = QFileInfo(db).absolutePath();
            QVERIFY(QDir().rename(cache, cache + QLatin1String(".gone")));
            QVERIFY(QDir(cache + QLatin1String(".gone")).removeRecursively());
        } else
            QVERIFY(QFile::remove(VCadraWatchLock::fileFor(db)));
        // Both conditions are needed: when the whole directory is gone, the lock may be back
        // before the database has been built again.
        QVERIFY2(within(VisibleWithinMs, [&db] { return VCadraWatchLock::isHeld(db) && QFileInfo::exists(db); }), m_log.constData());
        // The watcher must recover by itself, in the same process, and not by ending.
        QVERIFY(m_watcher.state() == QProcess::Running);
        QCOMPARE(nameThere(QStringLiteral("watch-a.desktop")), name);
        QCOMPARE(nameHere(QStringLiteral("watch-a.desktop")), name);
    }

    void aSecondWatcherRefusesToStart()
    {
        QProcess second;
        second.start(QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--watch")});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // Exit code 3 stands for the refusal, which sets it apart from a crash or a normal end.
        QCOMPARE(second.exitCode(), 3);
        const QByteArray err = second.readAllStandardError();
        // The message must name the process that holds the lock, which is the watcher started by
        // this test.
        QVERIFY2(err.contains("another watcher (process " + QByteArray::number(m_watcher.processId()) + ")"), err.constData());
        // The first one still holds the lock.
        QVERIFY(VCadraWatchLock::isHeld(databasePath()));
    }

    void terminatingDuringABuildLeavesAWholeDatabase()
    {
        // Enough files that the build is still running when the signal comes.
        for (int i = 0; i < 2000; ++i)
            VTest::writeFile(applications(), QStringLiteral("late-%1.desktop").arg(i), desktopFile("Late " + QByteArray::number(i)));
        // The log is not read during the loop above, so a build that began while the files were
        // being written still counts as new here.
        const int before = builds();
        QVERIFY2(within(5000, [this, before] { return builds() > before; }), m_log.constData());
        // Being interrupted in a build must still count as a clean end, with exit code 0. The call
        // also reads the rest of the log, which the next check needs.
        QCOMPARE(stopWatcher(), 0);
        QVERIFY2(!m_log.contains("Rebuilding the database failed"), m_log.constData());

        // No lock of either kind, and no temporary file, stays behind.
        const QString db = databasePath();
        QVERIFY(!VCadraWatchLock::isHeld(db));
        QVERIFY(!QFileInfo::exists(VCadraWatchLock::fileFor(db)));
        QVERIFY(!QFileInfo::exists(db + QLatin1String(".lock")));
        // Hidden files are listed too, or a leftover whose name starts with a dot would go
        // unnoticed.
        const QStringList left = QDir(QFileInfo(db).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        // Only the database and its ".inputs" companion may remain.
        for (const QString &name : left)
            QVERIFY2(name == QFileInfo(db).fileName() || name == QFileInfo(db).fileName() + QLatin1String(".inputs"), qPrintable(name));
        // The old database or the new one, whole: a fresh reader finds either answer.
        QByteArray out;
        const int code = query({QStringLiteral("--service"), QStringLiteral("late-0.desktop")}, &out);
        QVERIFY2(code == 0 || code == 1, out.constData());
    }

    void withoutAWatcherQueriesBuildAgain()
    {
        // Depends on the slot before this one having ended the watcher.
        QVERIFY(m_watcher.state() == QProcess::NotRunning);
        VTest::writeFile(applications(), QStringLiteral("watch-alone.desktop"), desktopFile("Alone"));
        const int interval = vcadra_ms_between_checks;
        vcadra_ms_between_checks = 0;
        // The staleness check of this thread notices the watcher has gone and builds here.
        VCadra::self()->ensureCacheValid();
        const QString name = nameHere(QStringLiteral("watch-alone.desktop"));
        // Restored before the comparison, which returns from the slot when it fails.
        vcadra_ms_between_checks = interval;
        QCOMPARE(name, QStringLiteral("Alone"));
    }
};

// The tests need no display, so they run with a core application only.
QTEST_GUILESS_MAIN(TstVCadraWatcher)
#include "tst_vcadrawatcher.moc"
