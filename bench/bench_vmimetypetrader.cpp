// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Whole queries on a generated database of 10,000 services: the MIME type trader for text/plain,
// and one constraint verdict per real service.
#include "vtestenvironment.h"

#include "vcadra.h"
#include "vmimetypetrader.h"
#include "vservicetypetrader.h"
#include "vtraderconstraint_p.h"
#include "vtraderparse_p.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace
{
// Fills the test data home with generated applications, has the database brought up to date, and
// then times trader queries and single verdicts. The setup in main has to finish before the
// benchmarks start, because they query the shared trader objects and create no services
// themselves.
constexpr int ServiceCount = 10000;

void generateServices()
{
    const QString apps = VTest::dataHome() + QLatin1String("/applications");
    for (int i = 0; i < ServiceCount; ++i) {
        // Every tenth application handles text/plain, the others a type of their own family.
        const QByteArray mime = i % 10 == 0 ? QByteArray("text/plain;") : QByteArray("image/png;text/html;");
        // With 10,000 files, 1,000 name text/plain. Preferences run from 0 to 6 and, as 7 and 10
        // share no factor, all seven occur among those 1,000: file 20 gets 6, file 30 gets 2.
        VTest::writeFile(apps, QStringLiteral("app%1.desktop").arg(i),
                         "[Desktop Entry]\nType=Application\nName=Application " + QByteArray::number(i) + "\nExec=app" + QByteArray::number(i)
                             + " %U\nMimeType=" + mime + "\nInitialPreference=" + QByteArray::number(i % 7) + "\n");
    }
}
} // namespace

static void mimeTypeTraderQuery(benchmark::State &state)
{
    int found = 0;
    for (auto _ : state)
        found = VMimeTypeTrader::self()->query(QStringLiteral("text/plain")).size();
    // Reports the size of the last result, which shows whether the query really found the
    // generated services.
    state.counters["services"] = found;
}
BENCHMARK(mimeTypeTraderQuery)->Unit(benchmark::kMicrosecond);

static void mimeTypeTraderQueryWithConstraint(benchmark::State &state)
{
    // The constraint is handed over as text each time, so any parsing the trader does for it
    // counts towards the query.
    for (auto _ : state)
        benchmark::DoNotOptimize(VMimeTypeTrader::self()->query(QStringLiteral("text/plain"), QStringLiteral("Application"),
                                                                QStringLiteral("exist Exec and InitialPreference >= 3")));
}
BENCHMARK(mimeTypeTraderQueryWithConstraint)->Unit(benchmark::kMicrosecond);

static void applicationOffers(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VServiceTypeTrader::self()->defaultOffers(QStringLiteral("Application")));
}
BENCHMARK(applicationOffers)->Unit(benchmark::kMicrosecond);

static void verdictPerService(benchmark::State &state)
{
    // Query and parse happen once, outside the loop, which leaves only the verdict to be timed.
    // The result must not be empty, since the loop indexes it and takes a modulo by its size.
    const VService::List services = VMimeTypeTrader::self()->query(QStringLiteral("text/plain"));
    const VTraderParse::ParseTreeBase::Ptr tree =
        VTraderParse::parseConstraint(QStringLiteral("'text/plain' in ServiceTypes and exist Exec and (InitialPreference >= 2 or Name =~ 'vyedit')"));
    int i = 0;
    for (auto _ : state) {
        // The full list goes along with the candidate, as operators such as "max" compare against
        // all candidates.
        benchmark::DoNotOptimize(VTraderParse::matchesConstraint(tree, services.at(i), services));
        i = (i + 1) % services.size();
    }
}
BENCHMARK(verdictPerService);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    generateServices();
    // Done here so that the cost of building the database falls under this timer and not under the
    // first benchmark's query.
    VCadra::self()->ensureCacheValid();
    std::printf("%d desktop files generated and compiled in %lld ms\n", ServiceCount, static_cast<long long>(timer.elapsed()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
