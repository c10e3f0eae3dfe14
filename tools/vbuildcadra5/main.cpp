// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// vbuildcadra5: builds the service database for the current environment.
#include "vbuildcadra.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// Turns the command line into settings on a single VBuildCadra and runs it once. The settings must
// be in place before recreate() starts. The exit status is 0 on success, 1 when the build fails,
// with the builder's error text on stderr, and 2 for a stray positional argument.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The library recognises its own builder by this name: corruption found while this process
    // reads the previous database must not start a nested build.
    QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
    // Must be set before the arguments are processed, because --version prints it.
    QCoreApplication::setApplicationVersion(QStringLiteral(VSERVICE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the database of services, service types, MIME types and "
                                                    "the application menu for the current environment."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption noIncremental(QStringLiteral("noincremental"),
                                           QStringLiteral("Parse every file again instead of reusing unchanged entries."));
    const QCommandLineOption menuTest(QStringLiteral("menutest"),
                                      QStringLiteral("Print the application menu (menu path, menu id, file) instead of "
                                                     "writing a database."));
    // The third argument names a value, which makes the option require one, as in --track
    // foo.desktop.
    const QCommandLineOption track(QStringLiteral("track"),
                                   QStringLiteral("Trace how menu processing places the application <menu-id>."),
                                   QStringLiteral("menu-id"));
    parser.addOption(noIncremental);
    parser.addOption(menuTest);
    parser.addOption(track);
    // Ends the process itself for --help, --version and unknown options, so no build starts in
    // those cases.
    parser.process(app);

    // Checked before the builder exists, so a mistyped option without its dashes doesn't replace
    // the database.
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "vbuildcadra5: unexpected argument " << parser.positionalArguments().constFirst()
                            << "\nTry 'vbuildcadra5 --help'.\n";
        return 2;
    }

    VBuildCadra builder;
    builder.setMenuTestMode(parser.isSet(menuTest));
    builder.setParallelParsing(true);
    if (parser.isSet(track))
        builder.setTrackedMenuId(parser.value(track));
    // recreate() takes the incremental flag, the opposite of the option: without --noincremental
    // it receives true and may reuse unchanged entries.
    if (!builder.recreate(!parser.isSet(noIncremental))) {
        QTextStream(stderr) << "vbuildcadra5: " << builder.errorString() << '\n';
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
