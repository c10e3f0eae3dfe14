// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns a desktop entry and a list of files or URLs into bus activations or processes.
#include "vapplicationlauncher.h"
#include "vapplicationlauncher_p.h"

#include "vbusactivation_p.h"
#include "vdesktopfile.h"
#include "vexecline_p.h"
#include "vlocalizedstring.h"
#include "vlogging_p.h"
#include "vprocessspawner_p.h"
#include "vserviceaction.h"
#include "vshell.h"
#include "vtoolinvocation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>

namespace
{
// Launches an application from its desktop entry, either by a call on the session bus or by
// spawning processes from its Exec line. The setters store what to launch and with which files;
// start() tries the bus first when the entry declares it, and goes on to commandLines() and
// VProcessSpawner when the bus cannot start it. State lives in the private object: start() clears
// the results of the previous run, then fills pids or busName, or error on failure. startProgram()
// needs no entry and spawns a given program directly.
const char *const domain = "vservice5";
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
// A bus activation may start the application first; give it the time a slow start needs.
constexpr int ActivationTimeoutMs = 25000;

// Checks one part between the dots of a bus name. The first character must not be a digit, and an
// empty part, as in "org..App", fails too.
bool isBusNameElement(const QString &element)
{
    if (element.isEmpty() || element.at(0).isDigit())
        return false;
    for (const QChar c : element) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// A URI for a local file or any other URL. Paths escape every character but the unreserved ones
// and "!$&'()*+,:=@/", which is how GIO writes file URIs too, so both launchers hand the same text
// to the same program.
QString uriText(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString::fromUtf8(url.toEncoded());
    return QLatin1String("file://")
        + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(url.toLocalFile()).absoluteFilePath(), "!$&'()*+,:=@/"));
}

// The absolute path of the entry's file, for %k and for messages; empty for programmatic ones.
QString entryLocation(const VService::Ptr &service)
{
    const QString path = service->entryPath();
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    // A relative entry path is looked up below the applications directories first, then below
    // vservices5 in the data directories; when neither has it, the relative path is returned and
    // still serves as a name in messages.
    QString found = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, path);
    if (found.isEmpty())
        found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("vservices5/") + path);
    return found.isEmpty() ? path : found;
}

// The service an entry names; null with *reason when there is none.
VService::Ptr findService(const QString &entry, QString *reason)
{
    *reason = vi18nd(domain, "no application has this name").toString();
    if (!QDir::isAbsolutePath(entry))
        return VService::serviceByStorageId(entry);
    // A path is first tried as a service already known, then read as a file of its own. When no
    // such file exists, the reason set above stands.
    if (VService::Ptr service = VService::serviceByDesktopPath(entry))
        return service;
    if (!QFileInfo(entry).isFile())
        return VService::Ptr();
    VService::Ptr service(new VService(entry));
    if (service->isValid())
        return service;
    // The entry is read a second time just to tell a missing TryExec program from other defects.
    const VDesktopFile file(entry);
    const QString tryExec = file.desktopGroup().readEntry("TryExec", QString());
    *reason = file.tryExec() ? vi18nd(domain, "it is not a valid application entry").toString()
                             : vi18nd(domain, "its TryExec program %1 is not found").subs(tryExec).toString();
    return VService::Ptr();
}
} // namespace

// Builds the full message, logs it and returns false, so that a caller can end with "return
// fail(...)". The reason is a sentence part without the entry's name, which is added here.
bool VApplicationLauncherPrivate::fail(const QString &reason)
{
    error = vi18nd(domain, "Cannot launch %1: %2").subs(entryName()).subs(reason).toString();
    qCWarning(lcServices).noquote() << error;
    return false;
}

QString VApplicationLauncherPrivate::entryName() const
{
    if (!service)
        return requestedEntry;
    const QString location = entryLocation(service);
    return location.isEmpty() ? service->name() : location;
}

// Empty both for an action without an Exec key and for an unknown action; hasAction() tells the
// two apart.
QString VApplicationLauncherPrivate::execValue() const
{
    if (action.isEmpty())
        return service->exec();
    const QList<VServiceAction> actions = service->actions();
    for (const VServiceAction &a : actions) {
        if (a.name() == action)
            return a.exec();
    }
    return QString();
}

bool VApplicationLauncherPrivate::hasAction() const
{
    if (action.isEmpty())
        return true;
    const QList<VServiceAction> actions = service->actions();
    return std::any_of(actions.cbegin(), actions.cend(), [this](const VServiceAction &a) { return a.name() == action; });
}

bool VApplicationLauncherPrivate::isDBusActivatable() const
{
    return service->property(QStringLiteral("DBusActivatable"), QMetaType::Bool).toBool();
}

// The launcher's own environment, overlaid with the caller's variables and then the startup
// tokens, so a token wins over a variable of the same name. With withTokens false, a token that
// was set is taken out again, for the processes after the first.
QStringList VApplicationLauncherPrivate::environment(bool withTokens) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : extraEnvironment) {
        const int eq = variable.indexOf(QLatin1Char('='));
        // "A=b=c" sets A to "b=c"; entries without a name or without an equals sign, such as "=x"
        // or "A", are skipped.
        if (eq > 0)
            env.insert(variable.left(eq), variable.mid(eq + 1));
    }
    const auto setToken = [&](const QString &name, const QByteArray &token) {
        if (token.isEmpty())
            return;
        if (withTokens)
            env.insert(name, QString::fromUtf8(token));
        else
            env.remove(name);
    };
    setToken(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
    setToken(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    return env.toStringList();
}

// Gives Activated when the application replied, NotActivatable when start() may try the Exec key
// instead, and Failed when the launch must end there.
VApplicationLauncherPrivate::BusResult VApplicationLauncherPrivate::activateOverBus(QString *reason)
{
    const QString id = service->menuId().isEmpty() ? service->desktopEntryName() + QLatin1String(".desktop")
                                                   : service->menuId();
    const QString name = VApplicationLauncher::busName(id);
    if (name.isEmpty()) {
        *reason = vi18nd(domain, "its desktop file id %1 is no bus name").subs(id).toString();
        return BusResult::NotActivatable;
    }
    VBusCall call;
    call.service = name;
    call.path = VApplicationLauncher::objectPath(name);
    call.interface = applicationInterface;
    call.timeoutMs = ActivationTimeoutMs;
    QVariantMap platformData;
    if (!activationToken.isEmpty())
        platformData.insert(QStringLiteral("activation-token"), QString::fromUtf8(activationToken));
    if (!startupId.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startupId));
    // An action takes precedence over files, and files over a plain activation. The empty list
    // stands for the action's parameters, of which there are none.
    if (!action.isEmpty()) {
        call.method = QStringLiteral("ActivateAction");
        call.arguments = {action, QVariant::fromValue(QVariantList()), platformData};
    } else if (!urls.isEmpty()) {
        QStringList uris;
        for (const QUrl &url : qAsConst(urls))
            uris.append(uriText(url));
        call.method = QStringLiteral("Open");
        call.arguments = {uris, platformData};
    } else {
        call.method = QStringLiteral("Activate");
        call.arguments = {platformData};
    }
    VBusAnswer answer;
    // A module that cannot be loaded is a broken installation, not an application that the bus
    // cannot start: the launch fails and says so, rather than quietly taking another way.
    if (!VBusActivation::call(call, &answer, reason))
        return BusResult::Failed;
    // Without a bus the Exec key can still start the program, so this is no failure yet.
    if (answer.kind == VBusAnswer::NoBus) {
        *reason = vi18nd(domain, "there is no session bus").toString();
        return BusResult::NotActivatable;
    }
    if (answer.kind == VBusAnswer::Replied) {
        busName = name;
        qCDebug(lcServices) << "Activated" << name << "over the session bus with" << call.method;
        return BusResult::Activated;
    }
    *reason = vi18nd(domain, "the session bus answered %1: %2").subs(answer.errorName).subs(answer.errorMessage).toString();
    // Only a name that nobody owns and that the bus cannot start means "not activatable"; an
    // error from a running application is its answer.
    const QString &errorName = answer.errorName;
    // The prefix match covers the whole Spawn family, such as
    // org.freedesktop.DBus.Error.Spawn.ExecFailed. These answers let start() go on to the Exec
    // key; after other errors a second start could run beside an application that already got the
    // request.
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn")))
        return BusResult::NotActivatable;
    return BusResult::Failed;
}

VApplicationLauncher::VApplicationLauncher(const VService::Ptr &service)
    : d(new VApplicationLauncherPrivate)
{
    d->service = service;
}

VApplicationLauncher::VApplicationLauncher(const QString &entry)
    : d(new VApplicationLauncherPrivate)
{
    d->service = findService(entry, &d->lookupError);
    d->requestedEntry = entry;
    // Told at once, so that a caller can say why before it tries to start anything.
    if (!d->service)
        d->error = vi18nd(domain, "Cannot launch %1: %2").subs(entry).subs(d->lookupError).toString();
}

VApplicationLauncher::~VApplicationLauncher() = default;

VService::Ptr VApplicationLauncher::service() const
{
    return d->service;
}

void VApplicationLauncher::setAction(const QString &actionName)
{
    d->action = actionName;
}

void VApplicationLauncher::setUrls(const QList<QUrl> &urls)
{
    d->urls = urls;
    // "file://localhost/x" names the local file /x (RFC 8089); Qt would read it as a share
    // "//localhost/x" of that host.
    for (QUrl &url : d->urls) {
        if (url.isLocalFile() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
    }
}

void VApplicationLauncher::setWorkingDirectory(const QString &directory)
{
    d->workingDirectory = directory;
}

void VApplicationLauncher::setEnvironment(const QStringList &variables)
{
    d->extraEnvironment = variables;
}

// Travels as "activation-token" in a bus call, or as XDG_ACTIVATION_TOKEN in the environment of
// the first process spawned.
void VApplicationLauncher::setActivationToken(const QByteArray &token)
{
    d->activationToken = token;
}

void VApplicationLauncher::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

// Builds one argument list for each process to start, without starting any. An empty result means
// failure, with the reason in errorText(); success gives at least one list, which start() relies
// on.
QList<QStringList> VApplicationLauncher::commandLines()
{
    d->error.clear();
    const auto failed = [this](const QString &reason) {
        d->fail(reason);
        return QList<QStringList>();
    };
    if (!d->service)
        return failed(d->lookupError);
    const VService::Ptr &service = d->service;
    // Asked before execValue(), which gives an empty string for an unknown action and would make
    // this look like a missing Exec key.
    if (!d->hasAction())
        return failed(vi18nd(domain, "it has no action %1").subs(d->action).toString());

    const QString exec = d->execValue();
    const QString key = d->action.isEmpty() ? vi18nd(domain, "its Exec key").toString()
                                            : vi18nd(domain, "the Exec key of its action %1").subs(d->action).toString();
    if (exec.isEmpty()) {
        const QString reason = d->isDBusActivatable()
            ? vi18nd(domain, "it has no Exec key and is started over the session bus only").toString()
            : vi18nd(domain, "it has no Exec key").toString();
        return failed(reason);
    }
    const VExecLine line(exec);
    if (!line.isValid()) {
        return failed(vi18nd(domain, "in %1, %2").subs(key).subs(line.errorText()).toString());
    }

    const QString tryExec = service->property(QStringLiteral("TryExec"), QMetaType::QString).toString();
    const QStringList env = d->extraEnvironment;
    if (!tryExec.isEmpty() && VProcessSpawner::findProgram(tryExec, env).isEmpty())
        return failed(vi18nd(domain, "its TryExec program %1 is not found").subs(tryExec).toString());

    QStringList items;
    // Local files are given as paths, to %u and %U too: every program can open a path, and not
    // every program that takes URLs knows file: URLs. An application that declares it takes every
    // URL as it is (X-GIO-NoFuse=true, as GIO's launcher reads it) gets file: URLs instead. Paths
    // are made absolute, since the program may run in another directory.
    const bool urlsAsGiven = line.takesUrls()
        && service->property(QStringLiteral("X-GIO-NoFuse"), QMetaType::Bool).toBool();
    // Copied, not referenced, since a URL without a scheme is replaced here: "notes.txt" becomes
    // an absolute path below the launcher's current directory.
    for (QUrl url : qAsConst(d->urls)) {
        if (url.scheme().isEmpty())
            url = QUrl::fromLocalFile(QFileInfo(url.path()).absoluteFilePath());
        // With X-GIO-NoFuse set, a local file falls through to uriText(). A remote URL needs a
        // line that takes URLs; on any other line it fails the whole launch.
        if (url.isLocalFile() && !urlsAsGiven)
            items.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
        else if (line.takesUrls())
            items.append(uriText(url));
        else
            return failed(vi18nd(domain, "it opens only local files, and %1 is not one").subs(url.toDisplayString()).toString());
    }

    const VExecLine::Context context{service->icon(), service->name(), entryLocation(service)};
    QList<QStringList> lines;
    // Three files and a line that takes one at a time give three processes; with one file or none,
    // a single line is expanded.
    if (line.onePerProcess() && items.size() > 1) {
        for (const QString &item : qAsConst(items))
            lines.append(line.expand(QStringList{item}, context));
    } else {
        lines.append(line.expand(items, context));
    }
    // Both paths above add an entry, so first() is valid; the entry itself may be empty.
    if (lines.first().isEmpty())
        return failed(vi18nd(domain, "%1 names no program").subs(key).toString());
    // Looked up before the terminal prefix is added, as later the first word would name the
    // terminal instead of the program.
    const QString program = lines.first().first();
    if (VProcessSpawner::findProgram(program, env).isEmpty())
        return failed(vi18nd(domain, "the program %1 is not found").subs(program).toString());

    if (service->terminal()) {
        const VService::Ptr terminal = VToolInvocation::terminalApplication();
        QStringList prefix = terminal ? VShell::splitArgs(terminal->exec()) : QStringList();
        if (prefix.isEmpty())
            return failed(vi18nd(domain, "it runs in a terminal, and no terminal application is found").toString());
        prefix += VShell::splitArgs(service->terminalOptions());
        // Options go before -e, since the terminal takes what follows it as the command: "xterm"
        // and "vim a.txt" give "xterm -e vim a.txt".
        prefix.append(QStringLiteral("-e"));
        for (QStringList &argv : lines)
            argv = prefix + argv;
    }
    return lines;
}

// Results of an earlier run are cleared first, so processIds(), activatedBusName() and errorText()
// speak of the last call.
bool VApplicationLauncher::start()
{
    d->pids.clear();
    d->busName.clear();
    d->error.clear();
    if (!d->service)
        return d->fail(d->lookupError);

    // Checked before the bus is tried, so an unknown action is not sent to the application.
    if (!d->hasAction())
        return d->fail(vi18nd(domain, "it has no action %1").subs(d->action).toString());
    QString busReason;
    if (d->isDBusActivatable()) {
        switch (d->activateOverBus(&busReason)) {
        case VApplicationLauncherPrivate::BusResult::Activated:
            return true;
        case VApplicationLauncherPrivate::BusResult::Failed:
            return d->fail(busReason);
        case VApplicationLauncherPrivate::BusResult::NotActivatable:
            qCDebug(lcServices) << "Starting" << d->entryName() << "from its Exec key:" << busReason;
            // commandLines() would fail too, but could not tell why the bus way was closed.
            if (d->execValue().isEmpty())
                return d->fail(vi18nd(domain, "it has no Exec key, and %1").subs(busReason).toString());
            break;
        }
    }

    const QList<QStringList> lines = commandLines();
    if (lines.isEmpty())
        return false;
    QString directory = d->workingDirectory.isEmpty() ? d->service->workingDirectory() : d->workingDirectory;
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return d->fail(vi18nd(domain, "its working directory %1 does not exist").subs(directory).toString());

    VSpawnRequest request;
    request.workingDirectory = directory;
    request.environment = d->environment(true);
    // A failed spawn ends the loop, and the ids of processes started before it stay in
    // processIds().
    for (const QStringList &argv : lines) {
        request.argv = argv;
        QString reason;
        const qint64 pid = VProcessSpawner::spawn(request, &reason);
        if (pid < 0)
            return d->fail(reason);
        qCDebug(lcServices) << "Started" << d->entryName() << "as process" << pid << argv;
        d->pids.append(pid);
        // A startup token stands for one window: the processes after the first do without it.
        if (d->pids.size() == 1 && (!d->activationToken.isEmpty() || !d->startupId.isEmpty()))
            request.environment = d->environment(false);
    }
    return true;
}

QList<qint64> VApplicationLauncher::processIds() const
{
    return d->pids;
}

QString VApplicationLauncher::activatedBusName() const
{
    return d->busName;
}

QString VApplicationLauncher::errorText() const
{
    return d->error;
}

// Empty when the id cannot be a bus name: "org.example.App.desktop" gives "org.example.App", while
// "editor.desktop" leaves a single element and fails.
QString VApplicationLauncher::busName(const QString &desktopFileId)
{
    QString name = desktopFileId;
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    const QStringList elements = name.split(QLatin1Char('.'));
    // D-Bus limits a name to 255 characters and asks for at least two elements.
    if (name.size() > 255 || elements.size() < 2)
        return QString();
    for (const QString &element : elements) {
        if (!isBusNameElement(element))
            return QString();
    }
    return name;
}

// "org.example.My-App" becomes "/org/example/My_App": an object path allows no dash, and the dots
// become path separators.
QString VApplicationLauncher::objectPath(const QString &busName)
{
    QString path = QLatin1Char('/') + busName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

qint64 VApplicationLauncher::startProgram(const QString &program, const QStringList &arguments, QString *error,
                                          const QString &workingDirectory, const QStringList &environment,
                                          const QByteArray &startupId, bool wait)
{
    // A temporary object used for environment() alone, which needs no service. Its activation
    // token stays empty, so of the two tokens just DESKTOP_STARTUP_ID is set from the arguments.
    VApplicationLauncherPrivate launch;
    launch.extraEnvironment = environment;
    launch.startupId = startupId;
    VSpawnRequest request;
    request.argv = QStringList(program) + arguments;
    request.workingDirectory = workingDirectory;
    request.environment = launch.environment(true);
    request.wait = wait;
    QString reason;
    const qint64 pid = VProcessSpawner::spawn(request, &reason);
    // A negative id means failure and is returned as it is; *error is written in that case alone,
    // and error may be null.
    if (pid < 0) {
        const QString text = vi18nd(domain, "Cannot launch %1: %2").subs(program).subs(reason).toString();
        qCWarning(lcServices).noquote() << text;
        if (error)
            *error = text;
    }
    return pid;
}
