// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service lookups, offer walks, MIME membership and the menu tree on a database built from a corpus.
//
// Runs on the real corpus by default; "--synthetic=N" generates N desktop files first. The build
// happens once at start, in this process, with the corpus as the only data directory.
#include "vcadra.h"
#include "vcadra_p.h"
#include "vmimetypefactory.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicegroup.h"
#include "vservicetype.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// main() fills these before RunSpecifiedBenchmarks(), while BENCHMARK merely registers its
// function at static initialisation. Benchmarks never see an empty list, because main() returns
// first in that case; the modulo and the index arithmetic on its size depend on this.
QStringList s_names;
QString s_walkedMime;
QString s_missingName = QStringLiteral("no-such-service-in-this-database");

// The two positions that VServiceFactory::offers() takes to find the offers of one MIME type. They
// are kept together because both must come from the same name.
struct MimeRun {
    int entry = 0;
    int offers = -1;
};

// Does both lookups by name through the MIME type factory. The offer walks call it ahead of their
// timed loop, so their figures cover reading the offers and not finding the MIME type.
MimeRun mimeRun(const QString &name)
{
    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    return MimeRun{factory->entryOffset(name), factory->serviceOffersOffset(name)};
}
} // namespace

// Takes the next name on each iteration and wraps at the end of the list, so that one service's
// record does not decide the result.
static void serviceByDesktopNameHit(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        const VService::Ptr service = VService::serviceByDesktopName(s_names.at(i));
        benchmark::DoNotOptimize(service.data());
        i = (i + 1) % s_names.size();
    }
}
BENCHMARK(serviceByDesktopNameHit);

// The rotating benchmark above is a mean dominated by the few records with hundreds of
// localised action keys; this is the median over the names of the time of one lookup.
static void serviceByDesktopNamePerNameMedian(benchmark::State &state)
{
    std::vector<double> perName;
    for (auto _ : state) {
        // Each pass starts afresh, so the counters describe the last of the three passes and not a
        // mix of them.
        perName.clear();
        for (const QString &name : qAsConst(s_names)) {
            QElapsedTimer timer;
            timer.start();
            // One lookup is short next to the cost of reading the timer, so 20 are timed together
            // and divided: 8000 ns for the batch is recorded as 400 ns.
            for (int i = 0; i < 20; ++i)
                benchmark::DoNotOptimize(VService::serviceByDesktopName(name).data());
            perName.push_back(double(timer.nsecsElapsed()) / 20.0);
        }
    }
    // Sorting after the loop keeps it out of the measured time, and the three counters below need
    // ascending order.
    std::sort(perName.begin(), perName.end());
    // With 200 names this reads index 100, and the 90th percentile reads index 180. Both indexes
    // stay below the size even for a single name.
    state.counters["median_ns"] = perName.at(perName.size() / 2);
    state.counters["p90_ns"] = perName.at(perName.size() * 9 / 10);
    state.counters["max_ns"] = perName.back();
}
BENCHMARK(serviceByDesktopNamePerNameMedian)->Iterations(3);

static void serviceByDesktopNameMiss(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VService::serviceByDesktopName(s_missingName).data());
}
BENCHMARK(serviceByDesktopNameMiss);

static void offerWalkOfOneMimeType(benchmark::State &state)
{
    VServiceFactory *factory = VCadraPrivate::get(VCadra::self())->serviceFactory();
    const MimeRun run = mimeRun(s_walkedMime);
    qint64 services = 0;
    for (auto _ : state) {
        // The validity check is inside the loop on purpose: its cost is part of this figure,
        // whereas the filtered walk below leaves it out.
        VCadra::self()->ensureCacheValid();
        const VServiceOffer::List offers = factory->offers(run.entry, run.offers);
        services += offers.size();
        benchmark::DoNotOptimize(offers.size());
    }
    // Seconds per offered service.
    state.counters["per_service"] = benchmark::Counter(double(services), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The sum over all iterations divided by their number gives the offers per walk: 10 offers
    // over 1000 iterations add up to 10000 and are reported as 10.
    state.counters["services"] = double(services) / double(state.iterations());
}
BENCHMARK(offerWalkOfOneMimeType);

// What a MIME type query does with each offer before its constraint: the desktop filter reads
// two properties, the profile sorting the storage id.
static void offerWalkFilteredByDesktop(benchmark::State &state)
{
    VServiceFactory *factory = VCadraPrivate::get(VCadra::self())->serviceFactory();
    const MimeRun run = mimeRun(s_walkedMime);
    qint64 services = 0;
    for (auto _ : state) {
        const VServiceOffer::List offers = factory->offers(run.entry, run.offers);
        int shown = 0;
        for (const VServiceOffer &offer : offers) {
            // The storage id is read only for services that pass the desktop check, so the share
            // of hidden services affects the time per service. That time still divides by all
            // offers, shown or not.
            if (offer.service()->showInCurrentDesktop() && !offer.service()->storageId().isEmpty())
                ++shown;
        }
        services += offers.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["per_service"] = benchmark::Counter(double(services), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["services"] = double(services) / double(state.iterations());
}
BENCHMARK(offerWalkFilteredByDesktop);

static void offerWalkOfApplication(benchmark::State &state)
{
    VServiceFactory *factory = VCadraPrivate::get(VCadra::self())->serviceFactory();
    // The type is resolved once here, so the loop times only the collection of its offers.
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    qint64 services = 0;
    for (auto _ : state) {
        const VService::List list = factory->serviceOffers(application);
        services += list.size();
        benchmark::DoNotOptimize(list.size());
    }
    state.counters["per_service"] = benchmark::Counter(double(services), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["services"] = double(services) / double(state.iterations());
}
BENCHMARK(offerWalkOfApplication);

static void hasMimeTypeOnStoredService(benchmark::State &state)
{
    const VService::List offered = VCadraPrivate::get(VCadra::self())->serviceFactory()->serviceOffers(mimeRun(s_walkedMime).entry,
                                                                                                      mimeRun(s_walkedMime).offers);
    // Must come before last(), which needs a non-empty list. The return is needed as well, since
    // SkipWithError() only marks the run as failed and does not leave the function.
    if (offered.isEmpty()) {
        state.SkipWithError("no service offered for the walked MIME type");
        return;
    }
    const VService::Ptr service = offered.last();
    // The call stands to the left of && in the loop, so it is made on every iteration even after a
    // false answer; the other way round, one failure would leave an empty loop to be timed.
    bool all = true;
    for (auto _ : state)
        all = service->hasMimeType(s_walkedMime) && all;
    if (!all)
        state.SkipWithError("hasMimeType answered false");
}
BENCHMARK(hasMimeTypeOnStoredService);

static void hasMimeTypeOfAnotherType(benchmark::State &state)
{
    const VService::List offered = VCadraPrivate::get(VCadra::self())->serviceFactory()->serviceOffers(mimeRun(s_walkedMime).entry,
                                                                                                      mimeRun(s_walkedMime).offers);
    if (offered.isEmpty()) {
        state.SkipWithError("no service offered for the walked MIME type");
        return;
    }
    // The same service as in the benchmark above, asked for a type other than the one it was
    // picked for. The answer is not checked, so a service that does declare this type would time a
    // match instead.
    const VService::Ptr service = offered.last();
    for (auto _ : state)
        benchmark::DoNotOptimize(service->hasMimeType(QStringLiteral("application/x-tar")));
}
BENCHMARK(hasMimeTypeOfAnotherType);

// Counts the entries of the tree below group, as a menu shows it.
static int walkMenu(const VServiceGroup::Ptr &group)
{
    // The group passed in is not counted, but each subgroup counts as an entry besides its
    // contents: two applications and a subgroup of three give 2 + 1 + 3 = 6.
    int count = 0;
    const VServiceGroup::List entries = group->entries(true);
    for (const VServiceGroup::SPtr &entry : entries) {
        ++count;
        // The type check is what makes the static_cast below valid, as the list mixes groups with
        // other entries.
        if (entry->isType(TypeServiceGroup))
            count += walkMenu(VServiceGroup::Ptr(static_cast<VServiceGroup *>(entry.data())));
    }
    return count;
}

// The whole application menu from the root, as a launcher reads it when it opens.
static void menuTreeWalk(benchmark::State &state)
{
    // Holds the count of the latest walk only. A missing root gives 0 as an empty menu does, and
    // both are reported as an error after the loop.
    int entries = 0;
    for (auto _ : state) {
        const VServiceGroup::Ptr root = VServiceGroup::root();
        entries = root ? walkMenu(root) : 0;
        benchmark::DoNotOptimize(entries);
    }
    if (entries == 0)
        state.SkipWithError("the database holds no menu");
    state.counters["entries"] = entries;
}
BENCHMARK(menuTreeWalk)->Unit(benchmark::kMicrosecond);

// The order matters: directories and corpus first, then the environment, then the application
// object and the database, then the names, and the benchmarks last. Anything that reads the
// environment earlier would see the user's own directories.
int main(int argc, char **argv)
{
    int synthetic = 0;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // The prefix is 12 characters long, so the number starts at argv[i] + 12. The switch is
        // kept from the benchmark library's arguments. Text that is no number gives 0, which
        // selects the real corpus.
        if (std::strncmp(argv[i], "--synthetic=", 12) == 0)
            synthetic = std::atoi(argv[i] + 12);
        else
            args.push_back(argv[i]);
    }
    int benchArgc = int(args.size());
    benchmark::Initialize(&benchArgc, args.data());

    // Deleted with all its contents when main() returns. It is declared before the application
    // object and so outlives it.
    QTemporaryDir home;
    const QByteArray base = QFile::encodeName(home.path());
    for (const char *d : {"data", "cache", "config", "sysmime", "generated"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(d));
    // Linking just the MIME directory makes the system's MIME types visible without its
    // applications, which would otherwise join the corpus.
    QFile::link(QStringLiteral("/usr/share/mime"), home.path() + QLatin1String("/sysmime/mime"));

    QString tree = QStringLiteral(VSERVICE_CORPUS_DIR "/real");
    if (synthetic > 0) {
        tree = home.path() + QLatin1String("/generated");
        // Runs before the environment is changed, so Python still starts with the caller's
        // settings. The fixed seed is there to make runs with the same count comparable.
        const int rc = QProcess::execute(QStringLiteral("python3"),
                                         {QStringLiteral(VSERVICE_CORPUS_DIR "/gen-synthetic"), QStringLiteral("--count"),
                                          QString::number(synthetic), QStringLiteral("--seed"), QStringLiteral("1"),
                                          QStringLiteral("--mime-dir"), QStringLiteral("/usr/share/mime"), tree});
        if (rc != 0) {
            std::fprintf(stderr, "gen-synthetic failed\n");
            return 1;
        }
    }
    // The target directory must exist by now, as QFile::copy() does not create it.
    QFile::copy(tree + QLatin1String("/config/mimeapps.list"), home.path() + QLatin1String("/config/mimeapps.list"));
    qputenv("HOME", base);
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(tree) + "/share:" + base + "/sysmime");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tree) + "/etc/xdg");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qputenv("XDG_CURRENT_DESKTOP", "BENCH");
    // The applications come in through the corpus's menu, as in a session.
    qputenv("XDG_MENU_PREFIX", synthetic > 0 ? "synthetic-" : "gnome-");
    qputenv("LANG", "C");
    qunsetenv("VYNCADRA");

    QCoreApplication app(argc, argv);
    VCadra::self()->ensureCacheValid();
    // The names of the files, so that only services made from the corpus's files are looked up.
    QDirIterator files(tree + QLatin1String("/share/applications"), {QStringLiteral("*.desktop")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int fileCount = 0;
    while (files.hasNext()) {
        // completeBaseName() cuts only the last suffix: org.example.Viewer.desktop gives
        // org.example.Viewer, where baseName() would give org. Subdirectories are dropped, so
        // equal file names in two of them are looked up, and listed, twice.
        const QString name = QFileInfo(files.next()).completeBaseName();
        ++fileCount;
        if (VService::serviceByDesktopName(name))
            s_names.append(name);
    }
    // Stops before any benchmark could index or divide by the size of an empty list.
    if (s_names.isEmpty()) {
        std::fprintf(stderr, "the database holds no services\n");
        return 1;
    }
    s_walkedMime = QStringLiteral("text/plain");
    const MimeRun run = mimeRun(s_walkedMime);
    // Only for the line printed below, which records the size of the workload beside the timings.
    const int walked = VCadraPrivate::get(VCadra::self())->serviceFactory()->offers(run.entry, run.offers).size();
    std::printf("corpus %s: %d desktop files, %d of them found by name in a database of %lld bytes, %d offers for %s\n",
                qPrintable(tree), fileCount, int(s_names.size()), QFileInfo(VCadra::absoluteFilePath()).size(), walked,
                qPrintable(s_walkedMime));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
