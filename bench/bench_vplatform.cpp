// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Costs of the helpers on the launch and plugin paths: splitting and quoting commands, expanding
// macros, and turning a plugin desktop file into metadata.
#include "vtestenvironment.h"

#include "vmacroexpander.h"
#include "vpluginmetadata.h"
#include "vshell.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace
{
// Each benchmark prepares its input before the loop and repeats a helper call inside it, handing
// the result to DoNotOptimize so that the call is kept. The mailer template serves twice: it is
// split as a whole in one benchmark, and its words become the input for macro expansion in
// another. No benchmark depends on another having run.
const QString MailerTemplate = QStringLiteral("vymail --composer -s %s -c %c -b %b --body %B --attach %A -- %t");
// Combines single quotes, double quotes, a backslash-escaped space and a leading tilde, so one
// string exercises several quoting rules together with TildeExpand.
const QString QuotedCommand = QStringLiteral("sh -c 'exec \"$0\" \"$@\"' /usr/bin/prog --title=\"A long title\" ~/file\\ name.txt");

void splitPlainCommand(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VShell::splitArgs(MailerTemplate));
}
BENCHMARK(splitPlainCommand);

void splitQuotedCommandWithOptions(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VShell::splitArgs(QuotedCommand, VShell::TildeExpand));
}
BENCHMARK(splitQuotedCommandWithOptions);

void quoteArgument(benchmark::State &state)
{
    // The spaces make quoting necessary, and the apostrophe means that simply wrapping the text in
    // single quotes would not do.
    const QString argument = QStringLiteral("/home/user/My Documents/it's here.txt");
    for (auto _ : state)
        benchmark::DoNotOptimize(VShell::quoteArg(argument));
}
BENCHMARK(quoteArgument);

void expandMailerArguments(benchmark::State &state)
{
    // Splitting comes before expansion, so a value with a space, such as "Body text", stays within
    // one argument.
    const QStringList args = VShell::splitArgs(MailerTemplate);
    // The values include empty strings, and %A becomes two literal quote characters. The template
    // has no %u, so that entry is never substituted.
    const QHash<QChar, QString> map{{'t', "a@example.org"}, {'s', "Subject"}, {'c', ""}, {'b', ""}, {'B', "Body text"},
                                    {'u', "mailto:a@example.org?subject=Subject"}, {'A', "''"}};
    for (auto _ : state) {
        for (const QString &arg : args)
            benchmark::DoNotOptimize(VMacroExpander::expandMacros(arg, map, '%'));
    }
    // The template splits into 14 words, so one iteration counts as 14 items: the time is per
    // command, the item rate per argument.
    state.SetItemsProcessed(state.iterations() * args.size());
}
BENCHMARK(expandMailerArguments);

void pluginMetaDataFromDesktopFile(benchmark::State &state)
{
    QByteArray contents = "[Desktop Entry]\nType=Service\nName=Bench Plugin\nComment=A plugin for the benchmark\n"
                          "Icon=bench\nX-VYN-Library=benchplugin\nX-VYN-ServiceTypes=Test/Plugin,Other/Plugin\n"
                          "MimeType=text/plain;image/png;\nX-VYN-PluginInfo-Name=bench\nX-VYN-PluginInfo-Author=A. Author\n"
                          "X-VYN-PluginInfo-Email=a@example.org\nX-VYN-PluginInfo-EnabledByDefault=true\n";
    // Adds Name[l0] to Name[l39], so that the file carries many translations of one key besides
    // the plain one.
    for (int i = 0; i < 40; ++i)
        contents += "Name[l" + QByteArray::number(i) + "]=Translated name " + QByteArray::number(i) + '\n';
    // Written once before the loop; the iterations only read it.
    const QString path = VTest::writeFile(VTest::dataHome(), QStringLiteral("bench/benchplugin.desktop"), contents);
    for (auto _ : state)
        benchmark::DoNotOptimize(VPluginMetaData::fromDesktopFile(path));
}
BENCHMARK(pluginMetaDataFromDesktopFile);

void readTranslatedName(benchmark::State &state)
{
    // Holds 41 keys after the loop, the plain name and 40 translations, so the lookup is timed on
    // a well-filled object.
    QJsonObject object{{"Name", "Plain"}};
    for (int i = 0; i < 40; ++i)
        object.insert(QStringLiteral("Name[l%1]").arg(i), QStringLiteral("Translated %1").arg(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(VPluginMetaData::readTranslatedString(object, QStringLiteral("Name")));
}
BENCHMARK(readTranslatedName);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
