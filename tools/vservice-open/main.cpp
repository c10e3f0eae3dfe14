// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Opens files and URLs with the user's preferred applications, or with a given one.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QTextStream>

#include <VApplicationLauncher>
#include <VApplicationTrader>
#include <VBuildCadra>
#include <VCadra>
#include <VService>
#include <VShell>

#include "exitcodes.h"

#include <algorithm>
#include <utility>

namespace
{
// The stream is built on the first call and buffers its text; when main() returns, its destructor
// writes out what is left.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The message is prefixed with the application name, so main() has to set that name before the
// first call. Returning the exit status lets a caller report and leave main() in one statement.
int usageError(const QString &message)
{
    err() << QCoreApplication::applicationName() << ": " << message << "\n"
          << "Try '" << QCoreApplication::applicationName() << " --help' for more information.\n";
    err().flush();
    return ExitUsage;
}

// One argument as a URL: an existing file, a file: URL, or a URL with a scheme; a local file
// that does not exist gives an empty URL.
QUrl inputUrl(const QString &arg)
{
    QUrl url(arg);
    // "file://localhost/x" is the local file /x, not a share of the host "localhost".
    if (url.isLocalFile() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    // A scheme needs at least two letters, so "C:/x", which parses with the scheme "c", is taken
    // as a path. An existing file also wins over the URL reading: with a file named "foo:bar" in
    // the current directory, that argument opens the file.
    const bool hasScheme = url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(arg);
    if (hasScheme && !url.isLocalFile())
        return url;
    const QString path = hasScheme ? url.toLocalFile() : arg;
    return QFileInfo::exists(path) ? QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()) : QUrl();
}

QString mimeTypeOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return QLatin1String("x-scheme-handler/") + url.scheme().toLower();
    static const QMimeDatabase db;
    return db.mimeTypeForFile(url.toLocalFile()).name();
}

// The URLs that go to one application in a single launch. The service must not be null, since the
// grouping in main() reads its storage id; both places that append a group test it first.
struct Group {
    VService::Ptr service;
    QList<QUrl> urls;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A failed launch is reported once, below, with the reason the library gives.
    QLoggingCategory::setFilterRules(QStringLiteral("vf.service.services.warning=false"));
    QCoreApplication::setApplicationName(QStringLiteral("vservice-open"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VSERVICE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens files and URLs with the preferred application of their type (the MIME type of a file from its name "
        "and contents, x-scheme-handler/<scheme> for a URL). Files for one application are given to it together "
        "when its command line takes several.\n\nExit status: 0 when everything was started, 1 when no "
        "application handles a type, 2 on a usage error, 3 when a launch failed."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption appOption(QStringLiteral("app"),
                                       QStringLiteral("Open with this application (storage id, desktop name or desktop file)."),
                                       QStringLiteral("id"));
    const QCommandLineOption actionOption(QStringLiteral("action"),
                                          QStringLiteral("Start this action of the application given with --app."),
                                          QStringLiteral("name"));
    const QCommandLineOption printOption(QStringLiteral("print"),
                                         QStringLiteral("Print the command of each process instead of starting it."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("With --print, one JSON array of arguments per process."));
    const QCommandLineOption filetypeOption(QStringLiteral("filetype"), QStringLiteral("Print the MIME type of each FILE."));
    parser.addOptions({appOption, actionOption, printOption, jsonOption, filetypeOption});
    parser.addPositionalArgument(QStringLiteral("FILE|URL"), QStringLiteral("The files and URLs to open."),
                                 QStringLiteral("FILE|URL..."));
    // parse() leaves errors to the caller, where process() would exit with the parser's own
    // status. The price is that --help and --version have to be handled by hand; showHelp() and
    // showVersion() end the process.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(ExitResults);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList args = parser.positionalArguments();
    // With --app an empty argument list is allowed and starts the application with no URL.
    if (args.isEmpty() && !parser.isSet(appOption))
        return usageError(QStringLiteral("nothing to open"));
    if (parser.isSet(actionOption) && !parser.isSet(appOption))
        return usageError(QStringLiteral("--action needs --app"));
    if (parser.isSet(jsonOption) && !parser.isSet(printOption))
        return usageError(QStringLiteral("--json goes with --print"));

    QList<QUrl> urls;
    // The arguments are resolved before anything is started, so one missing file among several
    // ends the run with nothing opened.
    for (const QString &arg : args) {
        const QUrl url = inputUrl(arg);
        if (url.isEmpty())
            return usageError(QStringLiteral("%1: no such file").arg(arg));
        urls.append(url);
    }

    // The types come from QMimeDatabase and the URL scheme, so this answer is given before the
    // service database is looked for or built. The empty test is still needed because --app lets a
    // call without arguments get this far.
    if (parser.isSet(filetypeOption)) {
        if (urls.isEmpty())
            return usageError(QStringLiteral("--filetype needs a FILE"));
        for (const QUrl &url : qAsConst(urls))
            out() << mimeTypeOf(url) << "\n";
        return ExitResults;
    }

    // Without a database no application would be found, which is not the answer.
    if (!VCadra::isAvailable()) {
        VBuildCadra builder;
        if (!builder.recreate(true)) {
            err() << "vservice-open: cannot build the service database: " << builder.errorString() << "\n";
            return ExitEnvironment;
        }
    }

    // A failure does not stop the remaining work, and the last one recorded decides the status: an
    // unhandled type sets ExitNoResult, and a launch that fails later replaces it with
    // ExitEnvironment.
    int status = ExitResults;
    QList<Group> groups;
    if (parser.isSet(appOption)) {
        // This launcher only resolves the given id to a service and supplies the error text. The
        // URLs then form one group whatever their types, as the user's choice replaces the lookup
        // by type.
        const VApplicationLauncher probe(parser.value(appOption));
        if (!probe.service()) {
            err() << "vservice-open: " << probe.errorText() << "\n";
            return ExitNoResult;
        }
        groups.append({probe.service(), urls});
    } else {
        for (const QUrl &url : qAsConst(urls)) {
            const QString type = mimeTypeOf(url);
            const VService::Ptr service = VApplicationTrader::preferredService(type);
            if (!service) {
                err() << "vservice-open: no application opens " << type << " (" << url.toDisplayString() << ")\n";
                status = ExitNoResult;
                continue;
            }
            // Groups keep the order in which their application first appears: if a.png and c.png
            // belong to one application and b.txt to another, the arguments a.png b.txt c.png give
            // [a.png, c.png] and then [b.txt]. Comparing storage ids joins the URLs even when two
            // lookups return separate objects.
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group &g) { return g.service->storageId() == service->storageId(); });
            if (it == groups.end())
                groups.append({service, {url}});
            else
                it->urls.append(url);
        }
    }

    // A startup token stands for one window to come: only the first application started gets
    // the one this tool was given, and none inherits it through the environment.
    QByteArray activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    // Both values must be read before the variables are removed below.
    QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    for (const Group &group : qAsConst(groups)) {
        VApplicationLauncher launcher(group.service);
        launcher.setUrls(group.urls);
        launcher.setAction(parser.value(actionOption));
        // std::exchange() hands over the token and leaves an empty one behind, so the second and
        // later groups pass an empty value. The startup id is treated the same way.
        launcher.setActivationToken(std::exchange(activationToken, QByteArray()));
        launcher.setStartupId(std::exchange(startupId, QByteArray()));
        if (parser.isSet(printOption)) {
            // One launch can stand for several processes, hence a list of argument lists. With
            // --json each becomes a compact array on its own line, such as ["prog","a b"], without
            // an array around them.
            const QList<QStringList> lines = launcher.commandLines();
            for (const QStringList &line : lines) {
                if (parser.isSet(jsonOption))
                    out() << QJsonDocument(QJsonArray::fromStringList(line)).toJson(QJsonDocument::Compact) << "\n";
                else
                    out() << VShell::joinArgs(line) << "\n";
            }
            // An empty list is treated as a failed launch would be: the launcher's reason is
            // printed, and the loop goes on to the next group.
            if (lines.isEmpty()) {
                err() << "vservice-open: " << launcher.errorText() << "\n";
                status = ExitEnvironment;
            }
        } else if (!launcher.start()) {
            err() << "vservice-open: " << launcher.errorText() << "\n";
            status = ExitEnvironment;
        }
    }
    return status;
}
