// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The vbuildcadra5 program across processes: exit codes, messages, the lock and atomic replacement.
#include "vtestdatabase.h"
#include "vtestenvironment.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vfilelock_p.h"
#include "vmemfile_p.h"
#include "vconfig_p.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Starts the real vbuildcadra5 executable as a child process and judges it from outside: by exit
// code, by what it prints and by the database file it leaves. run() starts a child and blocks
// until it ends; tests that need a shell, a waiting builder or two builders at once drive QProcess
// themselves. The child inherits this process's environment, so both sides agree on where the
// database and the data and configuration directories are. Those directories outlive a single
// test, so a test that fills them has to empty them again, while init() removes the database. The
// exit codes expected here are 0 for success, 1 for an unknown menu id, 2 for wrong arguments and
// 3 for a failing environment.
class TstVBuildCadra5 : public QObject
{
    Q_OBJECT

private:
    static QString tool() { return QStringLiteral(VBUILDCADRA5_EXE); }
    static QString databasePath() { return VCadra::absoluteFilePath(); }

    // Runs the tool to its end in this process's environment, plus extra variables.
    static int run(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr,
                   const QStringList &extraEnv = QStringList())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=' only: section 0 to 0 is the name, and section 1 onwards is the
        // whole rest, so a value may itself contain '='. "QT_HASH_SEED=1" gives the name
        // QT_HASH_SEED and the value 1. An inherited variable of the same name is replaced, for
        // the child alone.
        for (const QString &kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        p.start(tool(), args);
        // False for a program that cannot be started as well as for one still running after two
        // minutes. The result -1 matches no exit code a test expects, and out and err keep what
        // they held before.
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        // After a crash exitCode() means nothing, so a crash is turned into -1 too and cannot pass
        // for a real exit code.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static QByteArray readDatabase()
    {
        QFile f(databasePath());
        // A missing or unreadable database gives an empty array, not a failure, so callers have to
        // check the content before they rely on it.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before each test function and again before each data row. The
        // checks that no database was written depend on this: without the removal they would find
        // the file of an earlier build.
        VCadra::clearCaches();
        QFile::remove(databasePath());
    }

    void optionsAnswerAndExit_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // expected in standard output or error
        QTest::newRow("help lists the options") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--noincremental");
        // The space at the end is part of the expected text: something has to separate the name
        // from what follows it.
        QTest::newRow("version names the program") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("vbuildcadra5 ");
        QTest::newRow("an unknown option is refused") << QStringList{QStringLiteral("--bogus")} << 2 << QStringLiteral("bogus");
        QTest::newRow("a missing value is refused") << QStringList{QStringLiteral("--track")} << 2 << QStringLiteral("track");
        QTest::newRow("a stray argument is refused") << QStringList{QStringLiteral("stray")} << 2 << QStringLiteral("stray");
        // Each option is accepted alone elsewhere or has its own meaning; it is the combination
        // that must end with 2, and the text looked for is the reason given.
        QTest::newRow("watching takes no other option")
            << QStringList{QStringLiteral("--watch"), QStringLiteral("--menutest")} << 2 << QStringLiteral("--watch builds incrementally");
    }

    void optionsAnswerAndExit()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QByteArray out;
        QByteArray err;
        QCOMPARE(run(args, &out, &err), exitCode);
        // The streams are joined because a row does not say which of them carries the text. The
        // joined output is also the failure message.
        QVERIFY2(QString::fromLocal8Bit(out + err).contains(output), (out + err).constData());
        // Neither an answered nor a refused command line may go on to build, and init() made sure
        // that no older file is there.
        QVERIFY(!QFileInfo::exists(databasePath()));
    }

    void buildsTheDatabaseOfThisEnvironment_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("incremental by default") << QStringList();
        QTest::newRow("full build on request") << QStringList{QStringLiteral("--noincremental")};
    }

    void buildsTheDatabaseOfThisEnvironment()
    {
        QFETCH(QStringList, args);
        QByteArray err;
        QCOMPARE(run(args, nullptr, &err), 0);
        // size() is 0 for a file that does not exist, so this one check covers both a missing and
        // an empty database. The child's standard error is shown as the explanation.
        QVERIFY2(QFileInfo(databasePath()).size() > 0, err.constData());
        // From here on this process reads, through its own access object, the file that the child
        // wrote. That shows both agree on the path and the format, which an exit code of 0 alone
        // would not.
        QVERIFY(VCadra::isAvailable());
        QVERIFY(VCadra::self()->timeStamp() != 0);
        QCOMPARE(VCadra::self()->language(), processLocale());
    }

    void menuTestPrintsTheMenuAndWritesNoDatabase()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        // QFile::copy() does not overwrite, so this fails if an earlier test left its menu file
        // behind. That is why the tests using this path remove the directory again.
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/all.menu"), menus + QLatin1String("/applications.menu")));
        const QString app = VTest::dataDir() + QLatin1String("/applications/fake-app.desktop");
        QDir().mkpath(QFileInfo(app).absolutePath());
        QVERIFY(QFile::copy(QFINDTESTDATA("data/services/fake-app.desktop"), app));
        // Differs from the visible application by NoDisplay=true. The exact comparison of the
        // output below would fail on an additional line for it.
        VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/hidden.desktop"),
                         "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden\nNoDisplay=true\n");

        QByteArray out;
        QByteArray err;
        const int code = run({QStringLiteral("--menutest")}, &out, &err);
        // Cleans up before the first check on the result, because a failing QCOMPARE returns from
        // the function at once and would leave the files to the following tests.
        QDir(menus).removeRecursively();
        QDir(VTest::dataDir() + QLatin1String("/applications")).removeRecursively();
        QCOMPARE(code, 0);
        // One line per visible application of each visible menu; hidden ones are left out.
        QCOMPARE(QString::fromLocal8Bit(out), QLatin1String("/\tfake-app.desktop\t") + app + QLatin1Char('\n'));
        QVERIFY(!QFileInfo::exists(databasePath()));
    }

    // Menus are named by the captions of their directory files; hidden and deleted menus and
    // hidden applications are left out; a menu's sub-menus come before its own applications.
    void menuTestPrintsNestedMenus()
    {
        VTest::copyTree(QFINDTESTDATA("data/menutest"), VTest::configDir());
        QByteArray out;
        const int code = run({QStringLiteral("--menutest")}, &out);
        // The fixture's applications lie in menus/apps, so removing menus takes them away too. It
        // happens before the checks, which may return early.
        QDir(VTest::configDir() + QLatin1String("/menus")).removeRecursively();
        QCOMPARE(code, 0);
        const QString apps = VTest::configDir() + QLatin1String("/menus/apps/");
        // The marker %1 stands in all three lines, and a single arg() call replaces every
        // occurrence of it. The order is part of the expectation: Inner comes before Nice Caption,
        // which contains it, and the applications of the root menu, shown as "/", come last.
        QCOMPARE(QString::fromLocal8Bit(out), QStringLiteral("Nice Caption/Inner/\tb.desktop\t%1b.desktop\n"
                                                             "Nice Caption/\ta.desktop\t%1a.desktop\n"
                                                             "/\ttop.desktop\t%1top.desktop\n")
                                                  .arg(apps));
        QVERIFY(!QFileInfo::exists(databasePath()));
    }

    void trackPrintsWhereAMenuIdGoes()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/all.menu"), menus + QLatin1String("/applications.menu")));
        const QString app = VTest::dataDir() + QLatin1String("/applications/fake-app.desktop");
        QDir().mkpath(QFileInfo(app).absolutePath());
        QVERIFY(QFile::copy(QFINDTESTDATA("data/services/fake-app.desktop"), app));

        QByteArray out;
        const int code = run({QStringLiteral("--menutest"), QStringLiteral("--track"), QStringLiteral("fake-app.desktop")}, &out);
        QDir(menus).removeRecursively();
        QDir(VTest::dataDir() + QLatin1String("/applications")).removeRecursively();
        QCOMPARE(code, 0);
        // Looks for one line within the output instead of comparing it all, since tracking reports
        // several stages. This line says that after the <Include> step of the menu Applications
        // the id is among the included and not among the excluded.
        QVERIFY2(out.contains("Applications: After <Include> INCL 1 EXCL 0\n"), out.constData());
    }

    void trackOfAnUnknownMenuIdSaysSo()
    {
        const QString menus = VTest::configDir() + QLatin1String("/menus");
        QDir().mkpath(menus);
        // The menu file is present, so the failure has to come from the id that no menu reaches
        // and not from a lack of menus.
        QVERIFY(QFile::copy(QFINDTESTDATA("data/menu/all.menu"), menus + QLatin1String("/applications.menu")));

        QByteArray out;
        QByteArray err;
        const int code = run({QStringLiteral("--menutest"), QStringLiteral("--track"), QStringLiteral("no-such-app.desktop")}, &out, &err);
        QDir(menus).removeRecursively();
        QCOMPARE(code, 1);
        QVERIFY2(err.contains("no menu file reaches an application with the menu id no-such-app.desktop"), err.constData());
    }

    void unwritableCacheDirectoryFailsWithAReason()
    {
        // A cache "directory" below a plain file cannot be created, even by root.
        const QString blocker = VTest::writeFile(VTest::path("blocked"), QStringLiteral("file"), "x");
        QByteArray err;
        // The changed XDG_CACHE_HOME reaches only the child. With the blocker at .../blocked/file
        // the cache would be .../blocked/file/cache, and the system answers "Not a directory" for
        // a path that leads through a plain file.
        const int code = run({}, nullptr, &err, {QLatin1String("XDG_CACHE_HOME=") + blocker + QLatin1String("/cache")});
        // An environment failure, not "nothing found"; the message names the path and the system's error.
        QCOMPARE(code, 3);
        const QString message = QString::fromLocal8Bit(err);
        QVERIFY2(message.contains(QLatin1String("vbuildcadra5: cannot create the cache directory ") + blocker
                                  + QLatin1String("/cache: Not a directory;")),
                 err.constData());
    }

    // A full cache disk: the message names the database and the system's reason, where Qt
    // alone says "Unknown error" for a write the disk cut short.
    void fullCacheDiskFailsWithTheReason()
    {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QProcess p;
        // unshare gives the shell a mount namespace of its own, so the small tmpfs is seen by
        // these processes only and goes away with them; nothing has to be unmounted. In the script
        // $1 is the mount point and $2 the tool. Exit code 125 is kept for a mount that failed,
        // cat writes until the space is used up with its complaint discarded, and exec puts the
        // tool in the shell's place, so its exit code is the one read here.
        p.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                            QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 125\n"
                                                           "{ cat /dev/zero > \"$1/fill\"; } 2>/dev/null\n"
                                                           "XDG_CACHE_HOME=\"$1/cache\" exec \"$2\" --noincremental\n"),
                                            QStringLiteral("sh"), mountPoint.path(), tool()});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        // Tells a machine that forbids the setup from a tool that fails: 125 comes from the
        // script's mount line, and "unshare: " begins that program's own errors. This has to be
        // asked before the exit code is compared with 3.
        if (p.exitCode() == 125 || err.contains("unshare: "))
            QSKIP("this machine does not let the test mount a small file system of its own");
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(err.contains("vbuildcadra5: cannot write the database " + QFile::encodeName(mountPoint.path()) + "/cache/"), err.constData());
        QVERIFY2(err.contains(": No space left on device"), err.constData());
        QVERIFY2(!err.contains("Unknown error"), err.constData());
    }

    // A file the build finds but cannot use gives no entry, and one warning with its path and
    // the reason, however many listings of the build meet it.
    void unusableFilesAreToldOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("where"); // below a temporary data directory
        QTest::addColumn<QString>("message"); // %1: the data directory
        // The doubled backslash makes the expected message contain the four characters \xe9, the
        // escaped form in which the tool prints the byte. The name on disk holds the single byte
        // 0xE9 instead.
        QTest::newRow("an application whose name is not UTF-8") << "name" << "applications"
                                                                << "Ignoring %1/applications/caf\\xe9.desktop: its name is not valid UTF-8";
        QTest::newRow("an application in a subdirectory, the same") << "name" << "applications/sub"
                                                                     << "Ignoring %1/applications/sub/caf\\xe9.desktop: its name is not valid UTF-8";
        QTest::newRow("a service whose name is not UTF-8") << "name" << "vservices5"
                                                           << "Ignoring %1/vservices5/caf\\xe9.desktop: its name is not valid UTF-8";
        QTest::newRow("an unreadable application") << "file" << "applications"
                                                   << "Cannot read %1/applications/locked.desktop: Permission denied; ignoring it";
        QTest::newRow("an unreadable service") << "file" << "vservices5"
                                               << "Cannot read %1/vservices5/locked.desktop: Permission denied; ignoring it";
        QTest::newRow("an unreadable directory of applications") << "directory" << "applications"
                                                                 << "Cannot read %1/applications/locked: Permission denied; ignoring it";
    }

    void unusableFilesAreToldOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, where);
        QFETCH(QString, message);
        // Permission bits do not stop root from reading, so the rows for locked files and
        // directories would find nothing to warn about. The rows about names do not depend on
        // permissions and run for root as well.
        if (kind != QLatin1String("name") && geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString dir = data.filePath(where);
        QVERIFY(QDir().mkpath(dir));
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Odd\nExec=odd\n";
        // Stays empty for the rows about names, which change no permissions; the restoring step
        // after the build uses that to tell them apart.
        QString made;
        // Qt cannot name this file, so neither can it remove it with the directory.
        const QByteArray undecodable = QFile::encodeName(dir) + "/caf\xe9.desktop";
        // Runs on every way out, also when a check fails. Being declared after data, it is
        // destroyed first, so the directory is free of this file when QTemporaryDir removes it.
        // For the other kinds the file does not exist and unlink() merely reports an error that
        // nobody reads.
        const auto removeUndecodable = qScopeGuard([&] { ::unlink(undecodable.constData()); });
        if (kind == QLatin1String("name")) {
            const int fd = ::open(undecodable.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QVERIFY(::write(fd, entry.constData(), size_t(entry.size())) == entry.size());
            ::close(fd);
        } else if (kind == QLatin1String("file")) {
            made = VTest::writeFile(dir, QStringLiteral("locked.desktop"), entry);
            QVERIFY(QFile::setPermissions(made, QFileDevice::WriteOwner));
        } else {
            made = dir + QLatin1String("/locked");
            VTest::writeFile(made, QStringLiteral("inside.desktop"), entry);
            // Without read permission the directory cannot be listed. inside.desktop therefore has
            // to be written first, while the directory is still open to us.
            QVERIFY(QFile::setPermissions(made, QFileDevice::WriteOwner));
        }
        QByteArray err;
        // The temporary directory comes first in the search list, and /usr/share stays on it as a
        // second data directory.
        const int code = run({QStringLiteral("--noincremental")}, nullptr, &err,
                             {QLatin1String("XDG_DATA_DIRS=") + data.path() + QLatin1String(":/usr/share")});
        // Gives the owner full access again before any check can return, otherwise QTemporaryDir
        // could not empty a locked directory.
        if (!made.isEmpty())
            QFile::setPermissions(made, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(code, 0);
        const QByteArray expected = message.arg(data.path()).toUtf8();
        // Exactly one: 0 would mean the file was dropped silently, 2 or more that several listings
        // each reported it.
        QVERIFY2(err.count(expected) == 1, err.constData());
    }

    void lockSerialisesBuilders_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("after a holder that wrote nothing the waiting builder builds") << false;
        QTest::newRow("after a holder that wrote a current database the waiting builder keeps it") << true;
    }

    void lockSerialisesBuilders()
    {
        QFETCH(bool, written);
        // Association files are among what a current database must have been built from.
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), "[Default Applications]\n");
        QFile::remove(databasePath());
        // Makes the database that the waiting builder should find current. In the other row init()
        // and the removal above leave none.
        if (written)
            QCOMPARE(run({}), 0);
        // Filled only if stat() succeeds, so its inode number may be used in the row with a
        // database only, as the last comparison does.
        struct stat before;
        const bool existed = ::stat(QFile::encodeName(databasePath()).constData(), &before) == 0;
        QCOMPARE(existed, written);
        // In the row without a first build nothing may have created the cache directory yet, and
        // the lock file needs it.
        QDir().mkpath(QFileInfo(databasePath()).absolutePath());
        VFileLock lock(databasePath() + QLatin1String(".lock"));
        QVERIFY(lock.lock());

        QProcess builder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Turns on the debug messages of this category in the child, as the checks below follow
        // its progress through standard error.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vf.service.cadra.debug=true"));
        builder.setProcessEnvironment(env);
        // Started directly because run() would block until the child ends, and the child cannot
        // end before this test gives up the lock.
        builder.start(tool(), QStringList());
        QVERIFY(builder.waitForStarted());
        QByteArray err;
        QElapsedTimer patience;
        patience.start();
        // The pieces are collected in err because the message may arrive in several reads. Each
        // round waits for up to a second, about a minute in all, and a builder that ends early
        // fails at once instead of using up that time.
        while (!err.contains("Waiting for already running vbuildcadra5 to finish.") && patience.elapsed() < 60000) {
            QVERIFY(builder.state() == QProcess::Running);
            builder.waitForReadyRead(1000);
            err += builder.readAllStandardError();
        }
        QVERIFY2(err.contains("Waiting for already running vbuildcadra5 to finish."), err.constData());
        // While we hold the lock nothing is written.
        struct stat during;
        // Only existence is compared: the row without a database must still have none, the other
        // must still have its file.
        QCOMPARE(::stat(QFile::encodeName(databasePath()).constData(), &during) == 0, written);

        lock.unlock();
        QVERIFY(builder.waitForFinished(120000));
        err += builder.readAllStandardError();
        QCOMPARE(builder.exitCode(), 0);
        // err holds the output from before and after the unlocking, so a rebuild at either point
        // would be seen. The builder has to look at the database after it gets the lock: it
        // rebuilds if there is none and keeps a current one.
        QCOMPARE(err.contains("Recreating vcadra file"), !written);
        struct stat after;
        QVERIFY(::stat(QFile::encodeName(databasePath()).constData(), &after) == 0);
        // A replacement is a new file with its own inode number, so an equal number shows that the
        // file was left in place. This is stricter than comparing the content.
        if (written)
            QCOMPARE(after.st_ino, before.st_ino);
        QFile::remove(VTest::configHome() + QLatin1String("/mimeapps.list"));
    }

    void concurrentBuildersBothSucceed()
    {
        QProcess first;
        QProcess second;
        // Both are started before either is waited for, so that their builds can overlap. Which
        // one gets the lock first does not matter to the checks.
        first.start(tool(), {QStringLiteral("--noincremental")});
        second.start(tool(), {QStringLiteral("--noincremental")});
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(VTest::buildTime(readDatabase()) != 0);
        // The lock file has to be gone after the last builder, whichever of the two that was.
        QVERIFY(!QFileInfo::exists(databasePath() + QLatin1String(".lock")));
    }

    void sharedMemoryReadersSeeTheNewGenerationAfterABuild()
    {
        // The builder reads the strategy from its own configuration, like any access object.
        const QString config =
            VTest::writeFile(VTest::configHome(), QStringLiteral("vbuildcadra5rc"), "[VCadra]\nstrategy=sharedmem\n");
        QCOMPARE(run({}), 0);
        QFile file(databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.readAll();
        file.close();

        // Stays open across the second build, to stand for a reader that attached to the shared
        // copy of the first database.
        VMemFile before(databasePath());
        QVERIFY2(before.open(QIODevice::ReadOnly), qPrintable(before.errorString()));
        QCOMPARE(before.readAll(), first);

        QCOMPARE(run({QStringLiteral("--noincremental")}), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray second = file.readAll();
        file.close();
        QVERIFY(second != first); // another build time at least
        // Both builds are done, so the setting is taken away to keep it from the builders of other
        // tests.
        QFile::remove(config);

        // A reader opening now loads the new file; the one attached before keeps the old copy.
        VMemFile after(databasePath());
        QVERIFY2(after.open(QIODevice::ReadOnly), qPrintable(after.errorString()));
        QCOMPARE(after.readAll(), second);
        // The first readAll() left the position at the end; without going back this read would be
        // empty.
        QVERIFY(before.seek(0));
        QCOMPARE(before.readAll(), first);
    }

    void sameInputsGiveTheSameBytesUnderAnyHashSeed()
    {
        // Equal offers, two data directories, plugins, a menu and associations: everything whose
        // order a hash could decide.
        const QString fixture = QFINDTESTDATA("data/determinism");
        QVERIFY(!fixture.isEmpty());
        const QStringList trees{QStringLiteral("data_home"), QStringLiteral("data_dirs"), QStringLiteral("config_home"),
                                QStringLiteral("config_dirs")};
        for (const QString &tree : trees)
            VTest::copyTree(fixture + QLatin1Char('/') + tree, VTest::path(tree.toLatin1().constData()));
        QByteArray first;
        // A process settles its hash seed when it first needs it, so another seed takes another
        // process. Three builds of the same input run one after the other, each replacing the
        // database of the one before.
        for (const char *seed : {"1", "2", "3"}) {
            QByteArray err;
            QCOMPARE(run({QStringLiteral("--noincremental")}, nullptr, &err, {QLatin1String("QT_HASH_SEED=") + QLatin1String(seed)}), 0);
            // The build time differs between runs by nature and is taken out, so that the
            // remaining bytes can be compared exactly.
            const QByteArray bytes = VTest::withoutBuildTime(readDatabase());
            // Guards the comparison: readDatabase() gives an empty array on failure, and empty
            // results would all be equal. It also ensures that first is set after the first round.
            QVERIFY2(bytes.size() > 1000, err.constData());
            if (first.isEmpty())
                first = bytes;
            else
                QVERIFY2(bytes == first, seed);
        }
        // These are the environment's own directories, so they are put back empty instead of
        // merely removed.
        for (const QString &tree : trees) {
            const QString path = VTest::path(tree.toLatin1().constData());
            QDir(path).removeRecursively();
            QDir().mkpath(path);
        }
    }

    void readerKeepsItsOldMappingAcrossReplacement()
    {
        QCOMPARE(run({}), 0);
        const qint64 firstTime = VTest::buildTime(readDatabase());
        QVERIFY(firstTime != 0);

        // Kept open to the end of the test. As long as the old file is open its inode number
        // cannot be given to another file, which makes the later comparison of the numbers
        // reliable.
        QFile old(databasePath());
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray oldBytes = old.readAll();
        uchar *mapping = old.map(0, old.size());
        QVERIFY(mapping);
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(databasePath()).constData(), &before), 0);

        // The access object of this thread opens the database too.
        VCadra::clearCaches();
        // The file keeps its build time in milliseconds, the access object reports whole seconds:
        // 1700000000123 would become 1700000000.
        QCOMPARE(VCadra::self()->timeStamp(), quint32(firstTime / 1000));

        QTest::qWait(5); // the replacement gets a later build time
        QCOMPARE(run({QStringLiteral("--noincremental")}), 0);

        // The file was replaced, not rewritten: the old mapping still shows the old bytes.
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(databasePath()).constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino);
        // oldBytes was copied out before the replacement, while mapping still refers to the file
        // itself. Writing into the old file would show up here as a difference.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(mapping), oldBytes.size()), oldBytes);
        QVERIFY(VTest::buildTime(readDatabase()) > firstTime);

        // The access object notices the new file on its next check.
        vcadra_ms_between_checks = 0;
        // With the interval set to 0 the check is not put off because another one took place a
        // moment ago. No clearCaches() is called this time: the object has to find the replacement
        // by itself.
        VCadra::self()->ensureCacheValid();
        QCOMPARE(VCadra::self()->timeStamp(), quint32(VTest::buildTime(readDatabase()) / 1000));
        old.unmap(mapping);
    }
};

QTEST_GUILESS_MAIN(TstVBuildCadra5)
#include "tst_vbuildcadra5.moc"
