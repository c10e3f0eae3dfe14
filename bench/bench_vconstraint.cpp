// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Cost of the constraint language: parsing a typical constraint, and one verdict per candidate.
#include "vtraderparse_p.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QVariantMap>

using namespace VTraderParse;

namespace
{
// Measures turning constraint text into a tree separately from evaluating a finished tree against
// generated candidates. The two evaluation benchmarks parse once before their loops, then step the
// current index through the list so that each iteration gives one verdict on the next candidate.
const QString typicalConstraint = QStringLiteral("'text/plain' in MimeTypes and exist Exec and (InitialPreference >= 2 or Name =~ 'vyedit')");

// Presents a list of maps as candidates. Single lookups use the entry selected by current, which
// the caller must keep within the list; an absent name yields an invalid QVariant.
class MapCandidates : public CandidateProperties
{
public:
    explicit MapCandidates(const QList<QVariantMap> &all)
        : m_all(all)
    {
    }
    QVariant property(const QString &name) const override { return m_all.at(current).value(name); }
    QVariantList allValues(const QString &name) const override
    {
        QVariantList values;
        // A candidate without the property still adds an invalid value, so the result has one
        // entry per candidate.
        for (const QVariantMap &m : m_all)
            values.append(m.value(name));
        return values;
    }
    int current = 0;

private:
    QList<QVariantMap> m_all;
};

QList<QVariantMap> candidates(int count)
{
    QList<QVariantMap> all;
    for (int i = 0; i < count; ++i) {
        // Preferences cycle from 0 to 4 and odd entries list text/plain. For typicalConstraint,
        // entry 7 has text/plain and preference 2, so it passes; entry 5 has preference 0 and no
        // matching name, so it fails.
        all.append({{QStringLiteral("Name"), QStringLiteral("Application %1").arg(i)},
                    {QStringLiteral("Exec"), QStringLiteral("app%1 %U").arg(i)},
                    {QStringLiteral("InitialPreference"), i % 5},
                    {QStringLiteral("MimeTypes"), QStringList{QStringLiteral("text/html"), i % 2 ? QStringLiteral("text/plain") : QStringLiteral("image/png")}}});
    }
    return all;
}
} // namespace

static void parseTypicalConstraint(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseConstraint(typicalConstraint));
}
BENCHMARK(parseTypicalConstraint);

static void evaluatePerCandidate(benchmark::State &state)
{
    const ParseTreeBase::Ptr tree = parseConstraint(typicalConstraint);
    MapCandidates all(candidates(100));
    int kept = 0;
    for (auto _ : state) {
        // Stepping before the verdict makes entry 1 the first one tested; 99 wraps to 0.
        all.current = (all.current + 1) % 100;
        // Exactly 1 counts as a match; the total is consumed after the loop so that the verdicts
        // are not optimized away.
        kept += matchesConstraint(tree.data(), all) == 1;
    }
    benchmark::DoNotOptimize(kept);
}
BENCHMARK(evaluatePerCandidate);

static void evaluateMaxPerCandidate(benchmark::State &state)
{
    // "max" scans every candidate once per verdict, so this grows with the list.
    const ParseTreeBase::Ptr tree = parseConstraint(QStringLiteral("max InitialPreference > 0"));
    MapCandidates all(candidates(int(state.range(0))));
    for (auto _ : state) {
        all.current = (all.current + 1) % int(state.range(0));
        benchmark::DoNotOptimize(matchesConstraint(tree.data(), all));
    }
}
BENCHMARK(evaluateMaxPerCandidate)->Arg(10)->Arg(100);

BENCHMARK_MAIN();
