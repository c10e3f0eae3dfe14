// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Cost of turning a desktop entry's Exec line into an argument vector, beside the shell-style
// splitting of the same line, which does less (no field codes, no quoting record) and is the floor.
#include "vtestenvironment.h"

#include "vexecline_p.h"
#include "vshell.h"

#include <benchmark/benchmark.h>

namespace
{
// Typical lines: a plain one, one with quotes and several codes; each floor is the expanded line
// written for a shell.
const QString PlainLine = QStringLiteral("editor --new-window %U");
const QString RichLine = QStringLiteral("viewer --caption %c %i \"--title=A \\\"b\\\"\" --class=Viewer -- %F");
const QString PlainFloor = QStringLiteral("editor --new-window https://example.org/a");
const QString RichFloor =
    QStringLiteral("viewer --caption 'Image Viewer' --icon viewer \"--title=A \\\"b\\\"\" --class=Viewer -- /tmp/a.png '/tmp/b c.png'");
const VExecLine::Context Context{QStringLiteral("viewer"), QStringLiteral("Image Viewer"), QStringLiteral("/usr/share/applications/viewer.desktop")};

void parseAndExpandPlainLine(benchmark::State &state)
{
    const QStringList items{QStringLiteral("https://example.org/a")};
    for (auto _ : state)
        benchmark::DoNotOptimize(VExecLine(PlainLine).expand(items, Context));
}
BENCHMARK(parseAndExpandPlainLine);

void floorSplitPlainLine(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VShell::splitArgs(PlainFloor));
}
BENCHMARK(floorSplitPlainLine);

void parseAndExpandRichLine(benchmark::State &state)
{
    const QStringList items{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b c.png")};
    if (!VExecLine(RichLine).isValid())
        state.SkipWithError("the line does not parse");
    for (auto _ : state)
        benchmark::DoNotOptimize(VExecLine(RichLine).expand(items, Context));
}
BENCHMARK(parseAndExpandRichLine);

void floorSplitRichLine(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VShell::splitArgs(RichFloor));
}
BENCHMARK(floorSplitRichLine);
} // namespace

BENCHMARK_MAIN();
