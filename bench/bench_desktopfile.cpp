// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Parsing every desktop file of the shared corpus and reading the keys a service record needs.

#include <VDesktopFile>

#include <QCoreApplication>
#include <QDirIterator>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Times opening one desktop file and reading a fixed set of keys from it, one file per benchmark
// iteration. The sorted path list is gathered on first use and then shared by both benchmarks,
// which differ only in whether the whole entry map is fetched as well. Iterations walk the list
// from its start and wrap at the end, so a run shorter than the list measures only its first
// files. Each duration is also stored separately, because a median is less swayed by a few very
// large files than a mean.
static const QStringList &corpusFiles()
{
    static const QStringList files = [] {
        QStringList list;
        QDirIterator it(QStringLiteral(VSERVICE_CORPUS_DIR "/real/share/applications"), {QStringLiteral("*.desktop")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            list.append(it.next());
        // QDirIterator promises no order, so sorting makes short runs measure the same files every
        // time.
        list.sort();
        std::fprintf(stderr, "%d desktop files from %s\n", int(list.size()), VSERVICE_CORPUS_DIR);
        return list;
    }();
    return files;
}

// The reads a service record makes of its desktop file, in the same order.
static int readServiceKeys(const QString &path, bool withEntryMap)
{
    // Constructed anew on each call, so that opening the file is part of the measured work.
    VDesktopFile file(path);
    const VConfigGroup g = file.desktopGroup();
    // The total has no meaning of its own; it makes every read contribute to the return value, so
    // the compiler cannot drop one as unused.
    int sum = 0;
    if (withEntryMap)
        sum += g.entryMap().size();
    sum += g.readEntry("Hidden", false);
    sum += file.readName().size() + file.readType().size();
    sum += g.readEntry("Exec", QString()).size();
    sum += file.tryExec();
    sum += file.locationType();
    sum += file.readIcon().size() + g.readEntry("Terminal", false) + g.readEntry("TerminalOptions", QString()).size();
    sum += file.readPath().size() + file.readComment().size() + file.readGenericName().size();
    sum += g.readEntryUntranslated("GenericName", QString()).size();
    sum += g.readEntry("X-VYN-FormFactors", QStringList()).size();
    sum += g.readXdgListEntry("Keywords").size() + g.readEntry("X-VYN-Keywords", QStringList()).size();
    sum += g.readXdgListEntry("Categories").size();
    sum += g.readEntry("X-VYN-Library", QString()).size();
    sum += g.readEntry("ServiceTypes", QStringList()).size() + g.readEntry("X-VYN-ServiceTypes", QStringList()).size();
    sum += g.readXdgListEntry("MimeType").size();
    sum += g.readEntry("InitialPreference", 1);
    sum += g.readEntry("X-DBUS-StartupType", QString()).size();
    sum += g.readEntry("AllowDefault", true);
    const QStringList actions = file.readActions();
    for (const QString &a : actions) {
        // An action can be listed without having a group, so only those with one are read.
        if (file.hasActionGroup(a)) {
            const VConfigGroup ag = file.actionGroup(a);
            sum += ag.readEntry("Name").size() + ag.readEntry("Exec").size() + ag.readEntry("Icon").size();
        }
    }
    return sum;
}

// One iteration parses one file; the median over the corpus is reported in microseconds.
static void parseCorpus(benchmark::State &state, bool withEntryMap)
{
    const QStringList &files = corpusFiles();
    // An empty list would break both files.at(0) and the modulo by files.size() below.
    if (files.isEmpty()) {
        state.SkipWithError("no corpus");
        return;
    }
    std::vector<double> times;
    // Room for 65,536 samples keeps reallocation out of most runs; longer ones still grow the
    // vector.
    times.reserve(1 << 16);
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readServiceKeys(files.at(i), withEntryMap));
        const auto end = std::chrono::steady_clock::now();
        // Stored after the end stamp, so the median excludes this bookkeeping, while the library's
        // own loop time includes it.
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        i = (i + 1) % files.size();
    }
    // Only the middle element has to be in its sorted place, so a full sort is not needed. Five
    // samples give index 2, the true median; four also give index 2, the upper of the two middle
    // values.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["files"] = files.size();
}

static void BM_ServiceKeys(benchmark::State &state)
{
    parseCorpus(state, false);
}
static void BM_ServiceKeysWithEntryMap(benchmark::State &state)
{
    parseCorpus(state, true);
}
BENCHMARK(BM_ServiceKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceKeysWithEntryMap)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
