// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Full and incremental database builds over the real corpus (through its gnome and its xfce
// menu) and a generated one of 10,000 files, and full builds over generated corpora of 1,000 to
// 50,000 files, to show how the time scales. An incremental build with nothing changed writes the
// previous database again; "OneChange" builds after one input changed, reusing unchanged entries.
//
// Each build runs the vbuildcadra5 program in a child process, so that every build starts with
// the cold per-process state a real build has and its peak memory can be read from wait4().
// VBUILDCADRA5_BENCH_EXE names another build of the program to time, e.g. an older one.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
Corpus *s_realXfce = nullptr;
Corpus *s_synthetic = nullptr;
QTemporaryDir *s_generated = nullptr;

// Writes a synthetic corpus of count files into dir; false (with a message) on failure.
bool generate(int count, const QString &dir)
{
    std::fprintf(stderr, "generating %d synthetic desktop files in %s ...\n", count, qPrintable(dir));
    const int rc = QProcess::execute(QStringLiteral("python3"),
                                     {QStringLiteral(VSERVICE_CORPUS_DIR "/gen-synthetic"), QStringLiteral("--count"),
                                      QString::number(count), QStringLiteral("--seed"), QStringLiteral("1"),
                                      QStringLiteral("--mime-dir"), QStringLiteral("/usr/share/mime"), dir});
    if (rc != 0)
        std::fprintf(stderr, "gen-synthetic failed (%d)\n", rc);
    return rc == 0;
}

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
    QByteArray exe = qgetenv("VBUILDCADRA5_BENCH_EXE");
    if (exe.isEmpty())
        exe = QFile::encodeName(QStringLiteral(VBUILDCADRA5_EXE));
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

// Gives the user's mimeapps.list a new modification time, as saving a preference does. The
// next incremental build then finds one input changed and builds, taking over the entries of
// every unchanged file instead of writing the previous database again.
void touchPreferences(const Corpus &c)
{
    const QByteArray path = QFile::encodeName(c.home.path() + QLatin1String("/config/mimeapps.list"));
    utimensat(AT_FDCWD, path.constData(), nullptr, 0);
}

// Returns the mean wall time of one build in microseconds. An incremental build finds nothing
// changed since the previous one, unless changeFirst is set.
double build(benchmark::State &state, Corpus *const *corpus, bool incremental, bool changeFirst = false)
{
    const Corpus &c = **corpus;
    bool ok = false;
    // An incremental build needs a current database to start from.
    runBuild(c, false, &ok);
    long peak = 0;
    double total = 0;
    for (auto _ : state) {
        if (changeFirst)
            touchPreferences(c);
        const auto start = std::chrono::steady_clock::now();
        peak = std::max(peak, runBuild(c, incremental, &ok));
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("vbuildcadra5 failed");
            break;
        }
    }
    state.counters["desktop_files"] = c.desktopFiles;
    state.counters["peak_rss_KiB"] = double(peak);
    return state.iterations() > 0 ? total / double(state.iterations()) : 0;
}

// The scaling corpora, made on first use (the largest takes half a minute) and kept in the
// bench's temporary directory for the rest of the run. The 10,000-file one is the one above.
Corpus *scalingCorpus(int count)
{
    static std::map<int, std::unique_ptr<Corpus>> corpora;
    auto it = corpora.find(count);
    if (it != corpora.end())
        return it->second.get();
    std::unique_ptr<Corpus> c;
    if (count == s_synthetic->desktopFiles) {
        c.reset(new Corpus);
        prepare(c.get(), s_synthetic->tree, s_synthetic->menuPrefix);
    } else {
        const QString dir = s_generated->path() + QStringLiteral("/scale-%1").arg(count);
        if (generate(count, dir)) {
            c.reset(new Corpus);
            prepare(c.get(), dir, "synthetic-");
        }
    }
    return corpora.emplace(count, std::move(c)).first->second.get();
}

// A full build of a corpus of state.range(0) files; us_per_file stays flat while the time
// grows linearly with the number of files.
void BM_FullBuildScaling(benchmark::State &state)
{
    Corpus *c = scalingCorpus(int(state.range(0)));
    if (!c) {
        state.SkipWithError("cannot generate the corpus");
        return;
    }
    const double us = build(state, &c, false);
    if (c->desktopFiles > 0)
        state.counters["us_per_file"] = us / c->desktopFiles;
}

void BM_FullBuildReal(benchmark::State &state) { build(state, &s_real, false); }
void BM_IncrementalBuildReal(benchmark::State &state) { build(state, &s_real, true); }
void BM_IncrementalBuildRealOneChange(benchmark::State &state) { build(state, &s_real, true, true); }
void BM_FullBuildRealXfce(benchmark::State &state) { build(state, &s_realXfce, false); }
void BM_IncrementalBuildRealXfce(benchmark::State &state) { build(state, &s_realXfce, true); }
void BM_FullBuildSynthetic10k(benchmark::State &state) { build(state, &s_synthetic, false); }
void BM_IncrementalBuildSynthetic10k(benchmark::State &state) { build(state, &s_synthetic, true); }
void BM_IncrementalBuildSynthetic10kOneChange(benchmark::State &state) { build(state, &s_synthetic, true, true); }
} // namespace

BENCHMARK(BM_FullBuildReal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IncrementalBuildReal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IncrementalBuildRealOneChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullBuildRealXfce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IncrementalBuildRealXfce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullBuildSynthetic10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IncrementalBuildSynthetic10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_IncrementalBuildSynthetic10kOneChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FullBuildScaling)->ArgName("files")->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FullBuildScaling)->ArgName("files")->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString corpus = QStringLiteral(VSERVICE_CORPUS_DIR);

    s_real = new Corpus;
    prepare(s_real, corpus + QLatin1String("/real"), "gnome-");
    // The same files through another desktop's menu, in a home of its own.
    s_realXfce = new Corpus;
    prepare(s_realXfce, corpus + QLatin1String("/real"), "xfce-");

    s_generated = new QTemporaryDir;
    if (!generate(10000, s_generated->path()))
        return 1;
    s_synthetic = new Corpus;
    prepare(s_synthetic, s_generated->path(), "synthetic-");
    std::fprintf(stderr, "real corpus: %d desktop files; synthetic corpus: %d desktop files\n", s_real->desktopFiles,
                 s_synthetic->desktopFiles);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete s_real;
    delete s_realXfce;
    delete s_synthetic;
    delete s_generated;
    return 0;
}
