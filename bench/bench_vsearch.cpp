// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Application search over the tree the XDG variables name: what the index adds to a build (time
// and size, builds with and without it alternating in this process), and queries of one to three
// words, through the index alone and through VApplicationTrader::search() with and without a
// limit. Run by bench/search-compare, which prepares the trees and runs GIO's search beside it.
// Usage: bench_vsearch [builds [query-runs]] -- QUERY...
#include "vapplicationtrader.h"
#include "vbuildcadra.h"
#include "vbuildcadra_p.h"
#include "vcadra.h"
#include "vsearchindex_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds of one full build, and the size of what it wrote.
double buildOnce(bool withIndex, qint64 *size)
{
    VBuildCadraPrivate::setWriteSearchIndex(withIndex);
    VCadra::clearCaches();
    QElapsedTimer timer;
    timer.start();
    if (!VBuildCadra().recreate(false)) {
        std::fprintf(stderr, "build failed\n");
        std::exit(3);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    *size = QFileInfo(VCadra::absoluteFilePath()).size();
    return ms;
}

// Microseconds per call of f, the median of runs batches of calls.
template<typename F>
double microseconds(int runs, F f)
{
    std::vector<double> batches;
    constexpr int PerBatch = 20;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < PerBatch; ++i)
            f();
        batches.push_back(timer.nsecsElapsed() / 1e3 / PerBatch);
    }
    return median(batches);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int separator = args.indexOf(QStringLiteral("--"));
    const QStringList queries = separator >= 0 ? args.mid(separator + 1) : QStringList{QStringLiteral("term")};
    if (separator >= 0)
        args = args.mid(0, separator);
    const int builds = args.value(0, QStringLiteral("5")).toInt();
    const int runs = args.value(1, QStringLiteral("200")).toInt();

    std::vector<double> with;
    std::vector<double> without;
    qint64 sizeWith = 0;
    qint64 sizeWithout = 0;
    for (int b = 0; b < builds; ++b) {
        without.push_back(buildOnce(false, &sizeWithout));
        with.push_back(buildOnce(true, &sizeWith));
    }
    std::printf("build_ms\t%.1f\t%.1f\t%+.1f%%\n", median(with), median(without), 100.0 * (median(with) / median(without) - 1));
    std::printf("size_bytes\t%lld\t%lld\t%+.1f%%\n", sizeWith, sizeWithout, 100.0 * (double(sizeWith) / double(sizeWithout) - 1));

    VCadra::clearCaches();
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    const VSearchIndexFactory *index = VSearchIndexFactory::of(db);
    for (const QString &query : queries) {
        size_t matches = 0;
        const double indexUs = microseconds(runs, [&] { matches = index->search(query).size(); });
        const double limitedUs = microseconds(runs, [&] { VApplicationTrader::search(query, 10); });
        const double allUs = microseconds(qMax(1, runs / 10), [&] { VApplicationTrader::search(query); });
        std::printf("query\t%s\t%zu\t%.2f\t%.2f\t%.2f\n", qPrintable(query), matches, indexUs, limitedUs, allUs);
    }
    return 0;
}
