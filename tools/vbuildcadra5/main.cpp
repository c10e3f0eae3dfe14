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
#include <unistd.h>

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

int watch(QCoreApplication &app)
{
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        QTextStream(stderr) << "vbuildcadra5: cannot set up signal handling\n";
        return 3;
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
    QString error;
    if (!watcher.start(&error)) {
        QTextStream(stderr) << "vbuildcadra5: " << error << "; not watching\n";
        return 3;
    }
    app.exec();
    watcher.stop();
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The library recognises its own builder by this name: corruption found while this process
    // reads the previous database must not start a nested build.
    QCoreApplication::setApplicationName(QStringLiteral("vbuildcadra5"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VSERVICE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the database of services, service types, MIME types and "
                                                    "the application menu for the current environment.\n"
                                                    "Exit status: 0 on success, 2 on a usage error, 3 when the database "
                                                    "cannot be written (the message names the file and the reason)."));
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
    parser.process(app);

    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "vbuildcadra5: unexpected argument " << parser.positionalArguments().constFirst()
                            << "\nTry 'vbuildcadra5 --help'.\n";
        return 2;
    }

    if (parser.isSet(watchOption)) {
        if (parser.isSet(menuTest) || parser.isSet(track) || parser.isSet(noIncremental)) {
            QTextStream(stderr) << "vbuildcadra5: --watch builds incrementally and writes the database; it takes no "
                                   "other option\nTry 'vbuildcadra5 --help'.\n";
            return 2;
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
        return 3;
    }
    std::fflush(stdout);
    return 0;
}
