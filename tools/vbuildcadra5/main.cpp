// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// vbuildcadra5: builds the service database for the current environment.
#include "vbuildcadra.h"
#include "vcadrawatcher_p.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "exitcodes.h"

namespace
{
// Signals reach the event loop through this pipe, so that the watcher ends between two builds,
// never inside one, and releases its lock on the way out.
int s_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    static_cast<void>(written);
}

int usageError(const QString &message)
{
    QTextStream(stderr) << "vbuildcadra5: " << message << "\nTry 'vbuildcadra5 --help'.\n";
    return ExitUsage;
}

int watch(QCoreApplication &app)
{
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        QTextStream(stderr) << "vbuildcadra5: cannot set up signal handling\n";
        return ExitEnvironment;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    VCadraWatcher watcher;
    QSocketNotifier signalled(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, &app, [&watcher] {
        watcher.stop();
        QCoreApplication::quit();
    });
    int code = ExitResults;
    QObject::connect(&watcher, &VCadraWatcher::lockLost, &app, [&code] {
        code = ExitEnvironment;
        QCoreApplication::quit();
    });
    QString error;
    if (!watcher.start(&error)) {
        QTextStream(stderr) << "vbuildcadra5: " << error << "; not watching\n";
        return ExitEnvironment;
    }
    app.exec();
    watcher.stop();
    return code;
}
} // namespace

int main(int argc, char **argv)
{
    // A build parses on many threads, each growing a heap of its own, and a heap grows by what
    // each allocation lacks: a page at a time, each growth a change of the address space that
    // stops every other thread's page faults for its length. Grown 4 MiB ahead instead, the heaps
    // of a real-corpus build change the address space some 50 times instead of 600.
#ifdef M_TOP_PAD
    mallopt(M_TOP_PAD, 4 << 20);
#endif
    QCoreApplication app(argc, argv);
    // The library recognises its own builder by this name: corruption found while this process
    // reads the previous database must not start a nested build.
    QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VSERVICE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the database of services, service types, MIME types and "
                                                    "the application menu for the current environment.\n"
                                                    "Exit status: 0 on success, 1 when no menu reaches the application of "
                                                    "--track, 2 on a usage error, 3 when the database cannot be written "
                                                    "(the message names the file and the reason)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption noIncremental(QStringLiteral("noincremental"),
                                           QStringLiteral("Parse every file again instead of reusing unchanged entries."));
    const QCommandLineOption menuTest(QStringLiteral("menutest"),
                                      QStringLiteral("Print the application menu (menu path, menu id, file) instead of "
                                                     "writing a database."));
    const QCommandLineOption track(QStringLiteral("track"),
                                   QStringLiteral("Trace how menu processing places the application <menu-id>."),
                                   QStringLiteral("menu-id"));
    const QCommandLineOption watchOption(QStringLiteral("watch"),
                                         QStringLiteral("Build when needed, then keep the database current: rebuild soon "
                                                        "after any file the build read changes, until terminated."));
    parser.addOption(noIncremental);
    parser.addOption(menuTest);
    parser.addOption(track);
    parser.addOption(watchOption);
    // Usage errors exit with 2, as in every tool, not with the parser's own 1.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(ExitResults);
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(app); // shows the help with Qt's options and exits
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().constFirst());

    if (parser.isSet(watchOption)) {
        if (parser.isSet(menuTest) || parser.isSet(track) || parser.isSet(noIncremental)) {
            return usageError(QStringLiteral("--watch builds incrementally and writes the database; it takes no other option"));
        }
        return watch(app);
    }

    VBuildCadra builder;
    builder.setMenuTestMode(parser.isSet(menuTest));
    builder.setParallelParsing(true);
    if (parser.isSet(track))
        builder.setTrackedMenuId(parser.value(track));
    if (!builder.recreate(!parser.isSet(noIncremental))) {
        // Every failure here is the machine's: a directory or file that cannot be written.
        QTextStream(stderr) << "vbuildcadra5: " << builder.errorString() << '\n';
        return ExitEnvironment;
    }
    int code = ExitResults;
    if (parser.isSet(track) && !builder.trackedMenuIdSeen()) {
        QTextStream(stderr) << "vbuildcadra5: no menu file reaches an application with the menu id " << parser.value(track)
                            << "; a menu id is a desktop file's path below applications/ with '-' for '/', "
                               "such as org.vyn.vyedit.desktop\n";
        code = ExitNoResult;
    }
    // The database and its inputs are committed and the lock is let go when recreate() returns;
    // freeing the build's many thousand objects one by one would only delay the exit (a fifth
    // of a large build), so the process ends without it.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}
