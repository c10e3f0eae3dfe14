// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Full and incremental database builds over the real corpus and a generated one of 10,000 files.
//
// Each build runs the vbuildcadra5 program in a child process, so that every build starts with
// the cold per-process state a real build has and its peak memory can be read from wait4().
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{
struct Corpus {
    QString tree;       // share/ and etc/xdg/ below it
    QByteArray menuPrefix; // the corpus's menu file is <prefix>applications.menu
    QTemporaryDir home; // data home, cache and the MIME link
    int desktopFiles = 0;
};

Corpus *s_real = nullptr;
Corpus *s_synthetic = nullptr;
QTemporaryDir *s_generated = nullptr;

void prepare(Corpus *c, const QString &tree, const QByteArray &menuPrefix)
{
    c->tree = tree;
    c->menuPrefix = menuPrefix;
    const QString home = c->home.path();
    for (const char *d : {"data", "cache", "config", "sysmime"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(d));
    QFile::link(QStringLiteral("/usr/share/mime"), home + QLatin1String("/sysmime/mime"));
    // The corpus's own mimeapps.list is the user's, as in a real session.
    QFile::copy(tree + QLatin1String("/config/mimeapps.list"), home + QLatin1String("/config/mimeapps.list"));
    QDirIterator it(tree + QLatin1String("/share/applications"), {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++c->desktopFiles;
    }
}

// Runs vbuildcadra5 once for the corpus; returns the child's peak resident set in KiB.
long runBuild(const Corpus &c, bool incremental, bool *ok)
{
    const QByteArray home = QFile::encodeName(c.home.path());
    const QByteArray tree = QFile::encodeName(c.tree);
    std::vector<QByteArray> env = {
        "HOME=" + home,
        "XDG_DATA_HOME=" + home + "/data",
        "XDG_DATA_DIRS=" + tree + "/share:" + home + "/sysmime",
        "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_CONFIG_DIRS=" + tree + "/etc/xdg",
        "XDG_CACHE_HOME=" + home + "/cache",
        "XDG_CURRENT_DESKTOP=BENCH",
        "XDG_MENU_PREFIX=" + c.menuPrefix,
        "LANG=C",
        "PATH=" + qgetenv("PATH"),
    };
    std::vector<char *> envp;
    for (QByteArray &kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    QByteArray exe = QFile::encodeName(QStringLiteral(VBUILDCADRA5_EXE));
    QByteArray flag("--noincremental");
    std::vector<char *> argv = {exe.data()};
    if (!incremental)
        argv.push_back(flag.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    *ok = rc == 0;
    if (rc != 0)
        return 0;
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage.ru_maxrss;
}

void build(benchmark::State &state, Corpus *const *corpus, bool incremental)
{
    const Corpus &c = **corpus;
    bool ok = false;
    // An incremental build needs a current database to start from.
    runBuild(c, false, &ok);
    long peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, runBuild(c, incremental, &ok));
        if (!ok) {
            state.SkipWithError("vbuildcadra5 failed");
            break;
        }
    }
    state.counters["desktop_files"] = c.desktopFiles;
    state.counters["peak_rss_KiB"] = double(peak);
}

void BM_FullBuildReal(benchmark::State &state) { build(state, &s_real, false); }
void BM_IncrementalBuildReal(benchmark::State &state) { build(state, &s_real, true); }
void BM_FullBuildSynthetic10k(benchmark::State &state) { build(state, &s_synthetic, false); }
void BM_IncrementalBuildSynthetic10k(benchmark::State &state) { build(state, &s_synthetic, true); }
} // namespace

BENCHMARK(BM_FullBuildReal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IncrementalBuildReal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullBuildSynthetic10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IncrementalBuildSynthetic10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString corpus = QStringLiteral(VSERVICE_CORPUS_DIR);

    s_real = new Corpus;
    prepare(s_real, corpus + QLatin1String("/real"), "gnome-");

    s_generated = new QTemporaryDir;
    std::fprintf(stderr, "generating 10000 synthetic desktop files in %s ...\n", qPrintable(s_generated->path()));
    const int rc = QProcess::execute(QStringLiteral("python3"),
                                     {corpus + QLatin1String("/gen-synthetic"), QStringLiteral("--count"), QStringLiteral("10000"),
                                      QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--mime-dir"),
                                      QStringLiteral("/usr/share/mime"), s_generated->path()});
    if (rc != 0) {
        std::fprintf(stderr, "gen-synthetic failed (%d)\n", rc);
        return 1;
    }
    s_synthetic = new Corpus;
    prepare(s_synthetic, s_generated->path(), "synthetic-");
    std::fprintf(stderr, "real corpus: %d desktop files; synthetic corpus: %d desktop files\n", s_real->desktopFiles,
                 s_synthetic->desktopFiles);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete s_real;
    delete s_synthetic;
    delete s_generated;
    return 0;
}
