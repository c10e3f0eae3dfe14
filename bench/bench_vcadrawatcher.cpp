// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// vbuildcadra5 --watch against its floor and its peer, side by side on one tree: how long a new
// desktop file takes to reach a long-lived reader and a fresh vservice-query with the watcher,
// against the incremental build it needs (the floor) and against a reader that builds on its own
// thread (no watcher, the peer); the longest query of the reader in both cases; how many builds a
// burst of writes costs; and what the watcher costs while nothing changes.
//
// Usage: bench_vcadrawatcher [real | synthetic N] [runs]. Without arguments it runs itself for
// the real corpus and for 10,000 synthetic files, one process per tree (the library keeps a
// process's directory lists for its lifetime).
#include "vtestenvironment.h"

#include "vcadra.h"
#include "vservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace
{
const char Corpus[] = VSERVICE_CORPUS_DIR;
// Changes within a second of a build count as part of a burst, which the watcher waits out longer.
constexpr int LoneChangeGapMs = 1100;

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

template<typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

template<typename T>
T maximum(const std::vector<T> &values)
{
    return values.empty() ? T() : *std::max_element(values.begin(), values.end());
}

// The CPU time (user + system, ms) of a process so far, from /proc.
qint64 cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15, counted from the state (field 3) on.
    return fields.size() > 12 ? (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK) : -1;
}

long statusKiB(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QByteArray desktopFile(int i)
{
    return "[Desktop Entry]\nType=Application\nName=Bench " + QByteArray::number(i) + "\nExec=true\n";
}

class Bench
{
public:
    QString tree;
    QString applications;
    int runs = 9;
    QProcess watcher;
    QByteArray log;
    int serial = 0;

    void pump()
    {
        watcher.waitForReadyRead(1);
        log += watcher.readAllStandardError();
    }
    void pumpFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            pump();
    }
    int builds() const { return log.count("Rebuilding the database"); }

    // A new desktop file, visible (or not) to this process's reader.
    QString writeNew()
    {
        const QString id = QStringLiteral("bench-watch-%1.desktop").arg(++serial);
        VTest::writeFile(applications, id, desktopFile(serial));
        return id;
    }

    // Polls the reader of this process until it has id; the time it took and the longest query.
    bool pollHere(const QString &id, qint64 *latencyNs, qint64 *longestNs, bool pumping)
    {
        QElapsedTimer clock;
        clock.start();
        *longestNs = 0;
        while (clock.elapsed() < 30000) {
            QElapsedTimer one;
            one.start();
            const bool found = bool(VService::serviceByStorageId(id));
            *longestNs = std::max(*longestNs, one.nsecsElapsed());
            if (found) {
                *latencyNs = clock.nsecsElapsed();
                return true;
            }
            if (pumping)
                pump();
            else
                QThread::usleep(500);
        }
        return false;
    }

    // runs lone changes, each polled for by this process's reader until it sees it; with the
    // watcher running, the next change waits until it no longer counts as part of a burst.
    bool readerRuns(bool watching, std::vector<qint64> *latencies, std::vector<qint64> *longests)
    {
        for (int i = 0; i < runs; ++i) {
            qint64 latency = 0;
            qint64 longest = 0;
            if (!pollHere(writeNew(), &latency, &longest, watching))
                return false;
            latencies->push_back(latency);
            longests->push_back(longest);
            if (watching)
                pumpFor(LoneChangeGapMs);
        }
        return true;
    }

    bool pollThere(const QString &id, qint64 *latencyNs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QProcess query;
            query.start(QStringLiteral(VSERVICE_QUERY_EXE), {QStringLiteral("--service"), id});
            query.waitForFinished();
            if (query.exitCode() == 0) {
                *latencyNs = clock.nsecsElapsed();
                return true;
            }
            pump();
        }
        return false;
    }

    qint64 oneShotBuild()
    {
        QElapsedTimer clock;
        clock.start();
        QProcess build;
        build.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        build.start(QStringLiteral(VBUILDCADRA5_EXE), QStringList());
        build.waitForFinished(-1);
        const qint64 took = clock.nsecsElapsed();
        build.readAllStandardError();
        return took;
    }

    int run()
    {
        // The floor: the incremental build one new file needs, as a process of its own.
        std::vector<qint64> floor;
        oneShotBuild();
        for (int i = 0; i < runs; ++i) {
            writeNew();
            floor.push_back(oneShotBuild());
        }

        // The peer: no watcher, the reader builds on its own thread at its first query after the
        // change (its check interval set to 0, which is the best it can do).
        std::vector<qint64> peerLatency;
        std::vector<qint64> peerLongest;
        vcadra_ms_between_checks = 0;
        VService::serviceByStorageId(QStringLiteral("none.desktop"));
        if (!readerRuns(false, &peerLatency, &peerLongest))
            return fail("the reader without a watcher never saw its change");
        vcadra_ms_between_checks = 1500;

        // The watcher.
        watcher.start(QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--watch")});
        watcher.waitForStarted();
        QElapsedTimer patience;
        patience.start();
        while (!log.contains("Watching ") && patience.elapsed() < 120000 && watcher.state() == QProcess::Running)
            pump();
        if (!log.contains("Watching ")) {
            log += watcher.readAllStandardError();
            return fail("the watcher did not start");
        }
        const qint64 pid = watcher.processId();
        const QByteArray watching = log.mid(log.indexOf("Watching ")).split('\n').value(0);
        const long rssStart = statusKiB(pid, "VmRSS:");
        // This reader learns that a watcher runs at its next check.
        VCadra::clearCaches();
        VService::serviceByStorageId(QStringLiteral("none.desktop"));

        std::vector<qint64> hereLatency;
        std::vector<qint64> hereLongest;
        std::vector<qint64> thereLatency;
        if (!readerRuns(true, &hereLatency, &hereLongest))
            return fail("the long-lived reader never saw the change");
        for (int i = 0; i < runs; ++i) {
            const QString id = writeNew();
            qint64 latency = 0;
            if (!pollThere(id, &latency))
                return fail("vservice-query never saw the change");
            thereLatency.push_back(latency);
            pumpFor(LoneChangeGapMs);
        }

        // A burst: 500 files as fast as they can be written.
        const int before = builds();
        QString last;
        for (int i = 0; i < 500; ++i)
            last = writeNew();
        qint64 burstLatency = 0;
        qint64 burstLongest = 0;
        if (!pollHere(last, &burstLatency, &burstLongest, true))
            return fail("the burst never became visible");
        pumpFor(1000);
        const int burstBuilds = builds() - before;
        const long rssAfter = statusKiB(pid, "VmRSS:");

        // Idle: nothing changes for five seconds.
        const qint64 cpuBefore = cpuMs(pid);
        QThread::sleep(5);
        const qint64 idleCpu = cpuMs(pid) - cpuBefore;
        const long rssIdle = statusKiB(pid, "VmRSS:");
        watcher.terminate();
        watcher.waitForFinished();

        const double floorMs = ms(median(floor));
        std::printf("tree: %s\n  watcher: %s\n", qPrintable(tree), watching.constData());
        std::printf("  %-58s %8.1f ms (median of %d)\n", "floor: incremental build after one new file", floorMs, runs);
        std::printf("  %-58s %8.1f ms median, %8.1f max  (%.1fx floor)\n", "change -> visible, long-lived reader, watcher",
                    ms(median(hereLatency)), ms(maximum(hereLatency)), ms(median(hereLatency)) / floorMs);
        std::printf("  %-58s %8.1f ms median, %8.1f max  (%.1fx floor)\n", "change -> visible, fresh vservice-query, watcher",
                    ms(median(thereLatency)), ms(maximum(thereLatency)), ms(median(thereLatency)) / floorMs);
        std::printf("  %-58s %8.1f ms median, %8.1f max  (%.1fx floor)\n", "change -> visible, reader building itself (peer)",
                    ms(median(peerLatency)), ms(maximum(peerLatency)), ms(median(peerLatency)) / floorMs);
        std::printf("  %-58s %8.3f ms, peer %8.1f ms  (peer %.0fx)\n", "longest query, watcher building (max over runs)",
                    ms(maximum(hereLongest)), ms(maximum(peerLongest)), double(maximum(peerLongest)) / double(std::max<qint64>(1, maximum(hereLongest))));
        std::printf("  %-58s %8d builds, visible after %.1f ms, longest query %.3f ms\n", "burst of 500 new files", burstBuilds,
                    ms(burstLatency), ms(burstLongest));
        std::printf("  %-58s %8lld ms CPU in 5 s\n", "watcher idle", static_cast<long long>(idleCpu));
        std::printf("  %-58s %8.1f MB at start, %.1f after %d builds, %.1f idle\n", "watcher resident memory", rssStart / 1024.0,
                    rssAfter / 1024.0, builds(), rssIdle / 1024.0);
        return 0;
    }

    int fail(const char *what)
    {
        std::fprintf(stderr, "%s\n%s\n", what, log.constData());
        watcher.kill();
        watcher.waitForFinished();
        return 1;
    }
};

// Points this process's XDG variables at a tree laid out as the corpus is.
void useTree(const QString &tree, const QByteArray &menuPrefix)
{
    const QByteArray t = QFile::encodeName(tree);
    qputenv("XDG_DATA_DIRS", t + "/share:" + QFile::encodeName(VTest::path("sysmime")));
    qputenv("XDG_CONFIG_DIRS", t + "/etc/xdg");
    qputenv("XDG_CONFIG_HOME", t + "/config");
    qputenv("XDG_MENU_PREFIX", menuPrefix);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
}
} // namespace

int main(int argc, char **argv)
{
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (kind.isEmpty()) {
        // One process per tree.
        int failed = 0;
        for (const QStringList &args : {QStringList{QStringLiteral("real")}, QStringList{QStringLiteral("synthetic"), QStringLiteral("10000")}}) {
            QProcess self;
            self.setProcessChannelMode(QProcess::ForwardedChannels);
            self.start(QString::fromLocal8Bit(argv[0]), args);
            self.waitForFinished(-1);
            failed += self.exitCode() != 0;
        }
        return failed ? 1 : 0;
    }

    // Warnings about the corpus's own files would drown the figures.
    qputenv("QT_LOGGING_RULES", "vf.service.services.warning=false;vf.service.cadra.warning=false");
    QCoreApplication app(argc, argv);
    Bench bench;
    const QString root = VTest::path("tree");
    if (kind == QLatin1String("real")) {
        VTest::copyTree(QLatin1String(Corpus) + QLatin1String("/real/share"), root + QLatin1String("/share"));
        VTest::copyTree(QLatin1String(Corpus) + QLatin1String("/real/etc"), root + QLatin1String("/etc"));
        VTest::copyTree(QLatin1String(Corpus) + QLatin1String("/real/config"), root + QLatin1String("/config"));
        useTree(root, "gnome-");
        bench.tree = QStringLiteral("real corpus");
        bench.runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    } else {
        const QString count = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("10000");
        const int rc = QProcess::execute(QStringLiteral("python3"), {QLatin1String(Corpus) + QLatin1String("/gen-synthetic"), QStringLiteral("--count"),
                                                                     count, QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--mime-dir"),
                                                                     QStringLiteral("/usr/share/mime"), root});
        if (rc != 0) {
            std::fprintf(stderr, "gen-synthetic failed (%d)\n", rc);
            return 1;
        }
        useTree(root, "synthetic-");
        bench.tree = count + QLatin1String(" synthetic files");
        bench.runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    }
    bench.applications = root + QLatin1String("/share/applications");
    return bench.run();
}
