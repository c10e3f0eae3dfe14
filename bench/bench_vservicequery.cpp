// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Whole processes over the installed real corpus: vservice-query --preferred and vbuildcadra5 builds.
//
// The corpus is copied with stand-ins for its programs, so that every entry a user would see is
// installed. Each run is a fresh child process: the figures include process start, opening the
// database and Qt's own start-up. Wall time comes from QElapsedTimer around spawn and wait4(),
// peak memory from the child's rusage. Usage: bench_vservicequery [query-runs [build-runs]].
#include "vtestenvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace
{
struct Run {
    qint64 wallNs = 0;
    long peakKiB = 0;
    bool ok = false;
};

struct Tree {
    QString root;
    std::vector<QByteArray> env;
};

// Spawns program with args in the tree's environment, output discarded.
Run runOnce(const Tree &tree, const QString &program, const QStringList &args)
{
    std::vector<QByteArray> argStore{QFile::encodeName(program)};
    for (const QString &arg : args)
        argStore.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = tree.env;
    std::vector<char *> envp;
    for (QByteArray &kv : envStore)
        envp.push_back(kv.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallNs = timer.nsecsElapsed();
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Sorted copy's element at fraction q (nearest rank).
template<typename T>
T quantile(std::vector<T> values, double q)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(q * double(values.size() - 1) + 0.5);
    return values.at(std::min(rank, values.size() - 1));
}

bool measure(const char *label, const Tree &tree, const QString &program, const QStringList &args, int runs,
             const std::function<void()> &before = {})
{
    std::vector<double> ms;
    std::vector<long> peaks;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        const Run run = runOnce(tree, program, args);
        if (!run.ok) {
            std::fprintf(stderr, "%s: run %d failed\n", label, i + 1);
            return false;
        }
        ms.push_back(double(run.wallNs) / 1e6);
        peaks.push_back(run.peakKiB);
    }
    std::printf("%-36s runs %3d  median %8.2f ms  p90 %8.2f ms  min %8.2f ms  peak RSS median %6ld KiB  max %6ld KiB\n", label,
                runs, quantile(ms, 0.5), quantile(ms, 0.9), quantile(ms, 0.0), quantile(peaks, 0.5), quantile(peaks, 1.0));
    std::fflush(stdout);
    return true;
}

// The real corpus copied below root with stand-ins; the children's environment points at it.
bool prepare(Tree *tree, const QString &root)
{
    const QString corpus = QStringLiteral(VSERVICE_CORPUS_DIR);
    const QString copy = root + QLatin1String("/corpus");
    const QString bin = root + QLatin1String("/bin");
    const int rc = QProcess::execute(QStringLiteral("python3"), {corpus + QLatin1String("/stub-programs"), QStringLiteral("--rewrite-absolute"),
                                                                 copy, bin, corpus + QLatin1String("/real")});
    if (rc != 0) {
        std::fprintf(stderr, "stub-programs failed (%d)\n", rc);
        return false;
    }
    for (const char *d : {"home", "data", "cache", "config", "sysmime", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
    QFile::link(QStringLiteral("/usr/share/mime"), root + QLatin1String("/sysmime/mime"));
    QFile::copy(corpus + QLatin1String("/real/config/mimeapps.list"), root + QLatin1String("/config/mimeapps.list"));
    QFile::setPermissions(root + QLatin1String("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QByteArray r = QFile::encodeName(root);
    tree->root = root;
    tree->env = {
        "HOME=" + r + "/home",
        "XDG_DATA_HOME=" + r + "/data",
        "XDG_DATA_DIRS=" + r + "/corpus/share:" + r + "/sysmime",
        "XDG_CONFIG_HOME=" + r + "/config",
        "XDG_CONFIG_DIRS=" + r + "/corpus/etc/xdg",
        "XDG_CACHE_HOME=" + r + "/cache",
        "XDG_RUNTIME_DIR=" + r + "/runtime",
        "XDG_CURRENT_DESKTOP=GNOME",
        "XDG_MENU_PREFIX=gnome-",
        "LANG=C",
        "QT_QPA_PLATFORM=offscreen",
        "PATH=" + QFile::encodeName(bin) + ':' + qgetenv("PATH"),
    };
    int files = 0;
    QDirIterator it(copy + QLatin1String("/share/applications"), {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    std::printf("real corpus: %d desktop files, copied with stand-ins to %s\n", files, qPrintable(copy));
    return true;
}

// The database files the builder wrote, so that a full build can start from none.
void removeDatabases(const Tree &tree)
{
    QDirIterator it(tree.root + QLatin1String("/cache"), {QStringLiteral("vcadra5*")}, QDir::Files);
    while (it.hasNext())
        QFile::remove(it.next());
}
// The database the first build wrote; empty when there is none.
QString databaseFile(const Tree &tree)
{
    QDirIterator it(tree.root + QLatin1String("/cache"), {QStringLiteral("vcadra5*")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".lock")))
            return path;
    }
    return QString();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int queryRuns = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 101;
    const int buildRuns = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 21;
    const QString query = QStringLiteral(VSERVICE_QUERY_TOOL);
    const QString builder = QStringLiteral(VBUILDCADRA5_EXE);

    Tree tree;
    if (!prepare(&tree, VTest::path("bench")))
        return 1;

    // A current database first; the query runs must find nothing to rebuild.
    if (!runOnce(tree, builder, {QStringLiteral("--noincremental")}).ok) {
        std::fprintf(stderr, "the first build failed\n");
        return 1;
    }
    QProcess probe;
    QProcessEnvironment env;
    for (const QByteArray &kv : tree.env)
        env.insert(QString::fromLocal8Bit(kv.left(kv.indexOf('='))), QString::fromLocal8Bit(kv.mid(kv.indexOf('=') + 1)));
    probe.setProcessEnvironment(env);
    probe.start(query, {QStringLiteral("--preferred"), QStringLiteral("text/plain")});
    probe.waitForFinished();
    std::printf("vservice-query --preferred text/plain answers (exit %d):\n%s", probe.exitCode(), probe.readAllStandardOutput().constData());

    const QString database = databaseFile(tree);
    const QDateTime built = QFileInfo(database).lastModified();
    bool ok = measure("vservice-query --preferred", tree, query, {QStringLiteral("--preferred"), QStringLiteral("text/plain")}, queryRuns);
    // A query that found the database stale would have rebuilt it, and the figure would time a build.
    if (database.isEmpty() || QFileInfo(database).lastModified() != built) {
        std::fprintf(stderr, "the queries rebuilt the database: their figures include a build\n");
        ok = false;
    }
    ok = measure("vbuildcadra5 full, no database", tree, builder, {QStringLiteral("--noincremental")}, buildRuns,
                 [&] { removeDatabases(tree); })
        && ok;
    ok = measure("vbuildcadra5 --noincremental", tree, builder, {QStringLiteral("--noincremental")}, buildRuns) && ok;
    ok = measure("vbuildcadra5 incremental, unchanged", tree, builder, {}, buildRuns) && ok;
    // The database is current again after the builds: the query figure once more, after them.
    ok = measure("vservice-query --preferred again", tree, query, {QStringLiteral("--preferred"), QStringLiteral("text/plain")}, queryRuns)
        && ok;
    return ok ? 0 : 1;
}
