// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Queries of several processes that meet one stale database at once: one of them builds, the
// others wait for it and use what it wrote. And builds and queries of several processes sharing
// the database through shared memory, which must never block one another.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

class tst_BuildHerd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (int i = 0; i < 20; ++i)
            VTest::writeFile(VTest::dataHome(), QStringLiteral("applications/herd%1.desktop").arg(i),
                             "[Desktop Entry]\nType=Application\nName=Herd\nExec=herd\nMimeType=text/plain;\n");
        // A waiting builder must compare these with what the database was built from.
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"), "[Default Applications]\ntext/plain=herd1.desktop\n");
        VBuildCadra builder;
        QVERIFY(builder.recreate(true));
    }

    void staleDatabaseIsBuiltOnceForAllWaitingQueries_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("a directory changed since the build") << false;
        QTest::newRow("no database at all") << true;
    }
    void staleDatabaseIsBuiltOnceForAllWaitingQueries()
    {
        QFETCH(bool, missing);
        const QString dir = VTest::dataHome() + QLatin1String("/applications");
        VTest::writeFile(dir, QStringLiteral("late%1.desktop").arg(missing),
                         "[Desktop Entry]\nType=Application\nName=Late\nExec=late\nMimeType=text/plain;\n");
        // Later than the stamp the build kept, whatever the clock's resolution.
        struct timespec later[2];
        clock_gettime(CLOCK_REALTIME, &later[0]);
        later[0].tv_sec += 2;
        later[1] = later[0];
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), later, 0), 0);
        if (missing)
            QVERIFY(QFile::remove(VCadra::absoluteFilePath()));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each build says so.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vf.service.cadra.debug=true"));
        std::vector<std::unique_ptr<QProcess>> queries;
        for (int i = 0; i < 8; ++i) {
            queries.emplace_back(new QProcess);
            queries.back()->setProcessEnvironment(env);
            queries.back()->start(QStringLiteral(VSERVICE_QUERY_EXE), {QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
        }
        int builds = 0;
        for (const std::unique_ptr<QProcess> &query : queries) {
            QVERIFY(query->waitForFinished(60000));
            QCOMPARE(query->exitCode(), 0);
            QVERIFY(query->readAllStandardOutput().contains("late" + QByteArray::number(int(missing)) + ".desktop"));
            builds += query->readAllStandardError().count("Recreating vcadra file");
        }
        QCOMPARE(builds, 1);
    }

    void sharedMemoryBuildsAndQueriesNeverBlock()
    {
        // Both programs read the strategy from their own configuration.
        for (const char *program : {"vbuildcadra5rc", "vservice-queryrc"})
            VTest::writeFile(VTest::configHome(), QLatin1String(program), "[VCadra]\nstrategy=sharedmem\n");
        // One builder and four queries, each started again as soon as it ends, for two seconds.
        struct Runner {
            QString program;
            QStringList arguments;
            std::unique_ptr<QProcess> process;
            QElapsedTimer started;
            int runs = 0;
        };
        std::vector<Runner> runners;
        runners.push_back({QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--noincremental")}, nullptr, {}, 0});
        for (int i = 0; i < 4; ++i)
            runners.push_back({QStringLiteral(VSERVICE_QUERY_EXE), {QStringLiteral("--mimetype"), QStringLiteral("text/plain")}, nullptr, {}, 0});
        QElapsedTimer clock;
        clock.start();
        bool running = true;
        while (running) {
            running = false;
            for (Runner &runner : runners) {
                if (runner.process && runner.process->state() != QProcess::NotRunning) {
                    running = true;
                    // One run takes a fraction of a second; one this long is blocked.
                    if (runner.started.elapsed() > 30000) {
                        runner.process->kill();
                        runner.process->waitForFinished();
                        QFAIL(qPrintable(runner.program + QLatin1String(" hung with the shared-memory strategy")));
                    }
                    continue;
                }
                if (runner.process) {
                    QCOMPARE(runner.process->exitStatus(), QProcess::NormalExit);
                    QCOMPARE(runner.process->exitCode(), 0);
                    ++runner.runs;
                }
                if (clock.elapsed() > 2000)
                    continue;
                runner.process.reset(new QProcess);
                runner.process->setStandardOutputFile(QProcess::nullDevice());
                runner.process->setStandardErrorFile(QProcess::nullDevice());
                runner.process->start(runner.program, runner.arguments);
                runner.started.start();
                running = true;
            }
            QTest::qWait(5);
        }
        for (const Runner &runner : runners)
            QVERIFY(runner.runs > 0);
        for (const char *program : {"vbuildcadra5rc", "vservice-queryrc"})
            QFile::remove(VTest::configHome() + QLatin1Char('/') + QLatin1String(program));
    }
};

QTEST_GUILESS_MAIN(tst_BuildHerd)
#include "tst_buildherd.moc"
