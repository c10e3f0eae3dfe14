// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Chooses the mail client, browser and terminal and builds their command lines; the start
// operations hand programs and services to VApplicationLauncher.
#include "vtoolinvocation.h"
#include "vtoolinvocation_p.h"

#include "vapplicationlauncher.h"
#include "vapplicationtrader.h"
#include "vconfiggroup.h"
#include "vlocalizedstring.h"
#include "vlogging_p.h"
#include "vmacroexpander.h"
#include "vmessage.h"
#include "vsharedconfig.h"
#include "vshell.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QUrlQuery>

namespace
{
// The translation domain handed to each vi18nd call below, so message texts are looked up in one
// catalogue.
const char *const domain = "vservice5";

// The applications whose command lines the library knows.
const QString defaultMailClient = QStringLiteral("org.vyn.vymail.desktop");
const QString defaultTerminal = QStringLiteral("org.vyn.vyterm.desktop");

// Guards launchObserver, which setLaunchObserver replaces and report copies. It is not recursive,
// so no observer may be called while it is held.
QMutex observerMutex;
VToolInvocationPrivate::LaunchObserver launchObserver;

// The group is fetched anew on each call instead of being kept, so invokeMailer, invokeBrowser and
// terminalApplication each open the configuration at the moment they need it.
VConfigGroup generalSettings()
{
    return VSharedConfig::openConfig()->group("General");
}

// text must be a message with one %1, which detail replaces after translation; a null caption
// leaves the title empty. Both strings are looked up at run time, so they have to match the
// catalogue entries exactly.
void showError(const char *text, const QString &detail, const char *caption)
{
    VMessage::message(VMessage::Error, vi18nd(domain, text).subs(detail).toString(),
                      caption ? vi18nd(domain, caption).toString() : QString());
}

// Comma-separated addresses, where commas inside quotes or parenthesised comments do not split;
// an unmatched ')' ends the list, and an unterminated quote or comment drops the rest.
QStringList splitEmailAddressList(const QString &text)
{
    QStringList addresses;
    int depth = 0;
    bool inQuotes = false;
    int start = 0;
    const auto take = [&](int end) {
        const QString address = text.mid(start, end - start).simplified();
        if (!address.isEmpty())
            addresses.append(address);
    };
    for (int i = 0; i < text.length(); ++i) {
        // Characters outside Latin-1 become 0 here and match none of the tests below, so they
        // simply stay part of the address.
        const char c = text.at(i).toLatin1();
        if (c == '"') {
            // Quotes inside a parenthesised comment are plain text; otherwise a lone one there
            // would hide the closing parenthesis.
            if (depth == 0)
                inQuotes = !inQuotes;
        } else if (c == '(') {
            // Comments nest, so depth counts the open ones: after "(a (b) c" it is still 1, and a
            // comma there does not split.
            if (!inQuotes)
                ++depth;
        } else if (c == ')') {
            if (!inQuotes) {
                if (depth == 0)
                    return addresses;
                --depth;
            }
        } else if (c == '\\') {
            // Skips the escaped character, so neither \" nor \, changes the state or splits. A
            // backslash at the very end just ends the loop.
            ++i;
        } else if (c == ',') {
            if (!inQuotes && depth == 0) {
                take(i);
                start = i + 1;
            }
        }
    }
    // The last address has no comma after it, so it is taken here, provided no quote or comment is
    // still open.
    if (!inQuotes && depth == 0)
        take(text.length());
    return addresses;
}

// Callers and tests that want the command lines only switch launching off.
bool launchingSwitchedOff()
{
    // Just the exact value 1 switches launching off; an unset or empty variable, or any other
    // text, leaves it on.
    return qgetenv("VSERVICE_NO_LAUNCH") == "1";
}

// Turns the launcher's process id, or a negative value on failure, into a StartResult. *pid is
// written on success only, so a caller's variable keeps its old value after a failure.
int startResult(qint64 launched, int *pid)
{
    if (launched < 0)
        return VToolInvocation::StartFailed;
    if (pid)
        *pid = int(launched);
    return VToolInvocation::StartSucceeded;
}

// The shared body of vyninitExec and vyninitExecWait. The order matters: the thread check comes
// first so that a refused call is not reported, and the report comes before the launch.
int runProgram(const char *function, const QString &name, const QStringList &args, QString *error, int *pid,
               const QByteArray &startupId, bool wait)
{
    if (!VToolInvocation::isMainThreadActive(error))
        return VToolInvocation::NotOnMainThread;
    // Reported before the switch is tested, so with VSERVICE_NO_LAUNCH=1 an observer still
    // receives the program and its arguments although nothing starts.
    VToolInvocationPrivate::report({function, name, args, QString(), QStringList()});
    if (launchingSwitchedOff())
        return VToolInvocation::LaunchUnavailable;
    return startResult(VApplicationLauncher::startProgram(name, args, error, QString(), QStringList(), startupId, wait), pid);
}

// Starts the service found by find(name) for urls (local paths or URLs).
int runService(const char *function, const QString &name, const QStringList &urls, QString *error,
               QString *serviceName, int *pid, const QByteArray &startupId, VService::Ptr (*find)(const QString &))
{
    if (!VToolInvocation::isMainThreadActive(error))
        return VToolInvocation::NotOnMainThread;
    // As in runProgram, the request is reported even when launching is switched off. It carries
    // the name and urls as the caller gave them, before the service lookup and the URL conversion.
    VToolInvocationPrivate::report({function, name, urls, QString(), QStringList()});
    if (launchingSwitchedOff())
        return VToolInvocation::LaunchUnavailable;
    // Without a service the launcher looks the name up itself, and says why it found nothing.
    const VService::Ptr service = find(name);
    const auto launcher = service ? std::make_unique<VApplicationLauncher>(service) : std::make_unique<VApplicationLauncher>(name);
    QList<QUrl> list;
    for (const QString &url : urls)
        list.append(QUrl::fromUserInput(url, QDir::currentPath(), QUrl::AssumeLocalFile));
    launcher->setUrls(list);
    launcher->setStartupId(startupId);
    if (!launcher->start()) {
        // On failure only *error is written; *serviceName and *pid stay as the caller left them.
        if (error)
            *error = launcher->errorText();
        return VToolInvocation::StartFailed;
    }
    if (serviceName)
        *serviceName = launcher->activatedBusName();
    // value(0) gives 0 when the launcher has no process id to offer, so a successful start can
    // still leave 0 in *pid.
    if (pid)
        *pid = int(launcher->processIds().value(0));
    return VToolInvocation::StartSucceeded;
}
} // namespace

void VToolInvocationPrivate::setLaunchObserver(const LaunchObserver &observer)
{
    QMutexLocker lock(&observerMutex);
    launchObserver = observer;
}

void VToolInvocationPrivate::report(const VLaunchRequest &request)
{
    qCDebug(lcServices) << "Start request" << request.function << request.program << request.arguments << "in"
                        << request.workdir;
    // The observer is copied under the lock and called after it is released. Calling it with the
    // lock held would deadlock as soon as it replaced the observer or started another program,
    // since both take the same mutex.
    LaunchObserver observer;
    {
        QMutexLocker lock(&observerMutex);
        observer = launchObserver;
    }
    if (observer)
        observer(request);
}

// A holder for the one instance. Q_GLOBAL_STATIC has to construct its type itself, and the
// constructor of VToolInvocation is private, so this friend class does it. The object is created
// on first use.
class VToolInvocationSingleton
{
public:
    VToolInvocation instance;
};
Q_GLOBAL_STATIC(VToolInvocationSingleton, s_toolInvocation)

VToolInvocation::VToolInvocation()
    : d(new VToolInvocationPrivate)
{
}

// Defined here and not in the header, because the unique_ptr member can only delete
// VToolInvocationPrivate where that class is complete.
VToolInvocation::~VToolInvocation() = default;

VToolInvocation *VToolInvocation::self()
{
    // The test for destruction must come first: accessing a Q_GLOBAL_STATIC after it has been
    // destroyed at exit is not allowed.
    return s_toolInvocation.isDestroyed() ? nullptr : &s_toolInvocation->instance;
}

bool VToolInvocation::isMainThreadActive(QString *error)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // The main thread is the one the application object lives in. Without such an object there is
    // nothing to compare with, so the call is let through.
    if (!app || app->thread() == QThread::currentThread())
        return true;
    const QString text = vi18nd(domain, "Function must be called from the main thread.").toString();
    if (error)
        *error = text;
    else
        qCWarning(lcServices).noquote() << text;
    return false;
}

int VToolInvocation::startServiceByName(const QString &name, const QString &url, QString *error, QString *serviceName,
                                        int *pid, const QByteArray &startupId, bool noWait)
{
    // An empty url becomes an empty list, not a list holding one empty string, so the service is
    // started without any URL. The other single-url overloads do the same.
    return startServiceByName(name, url.isEmpty() ? QStringList() : QStringList{url}, error, serviceName, pid, startupId, noWait);
}

int VToolInvocation::startServiceByName(const QString &name, const QStringList &urls, QString *error, QString *serviceName,
                                        int *pid, const QByteArray &startupId, bool)
{
    // Tries the desktop name first and the storage id only when that finds nothing. The lambda
    // captures nothing, which is what lets it convert to the plain function pointer runService
    // takes.
    return runService("start_service_by_name", name, urls, error, serviceName, pid, startupId, [](const QString &n) {
        const VService::Ptr service = VService::serviceByDesktopName(n);
        return service ? service : VService::serviceByStorageId(n);
    });
}

int VToolInvocation::startServiceByDesktopPath(const QString &name, const QString &url, QString *error,
                                               QString *serviceName, int *pid, const QByteArray &startupId, bool noWait)
{
    return startServiceByDesktopPath(name, url.isEmpty() ? QStringList() : QStringList{url}, error, serviceName, pid,
                                     startupId, noWait);
}

int VToolInvocation::startServiceByDesktopPath(const QString &name, const QStringList &urls, QString *error,
                                               QString *serviceName, int *pid, const QByteArray &startupId, bool)
{
    // An absolute path that is in no database is read from the file by the launcher itself.
    return runService("start_service_by_desktop_path", name, urls, error, serviceName, pid, startupId,
                      [](const QString &path) { return VService::serviceByDesktopPath(path); });
}

int VToolInvocation::startServiceByDesktopName(const QString &name, const QString &url, QString *error,
                                               QString *serviceName, int *pid, const QByteArray &startupId, bool noWait)
{
    return startServiceByDesktopName(name, url.isEmpty() ? QStringList() : QStringList{url}, error, serviceName, pid,
                                     startupId, noWait);
}

int VToolInvocation::startServiceByDesktopName(const QString &name, const QStringList &urls, QString *error,
                                               QString *serviceName, int *pid, const QByteArray &startupId, bool)
{
    // Unlike startServiceByName, this does not try the storage id; when the lookup finds nothing,
    // runService gives the bare name to the launcher.
    return runService("start_service_by_desktop_name", name, urls, error, serviceName, pid, startupId,
                      [](const QString &n) { return VService::serviceByDesktopName(n); });
}

int VToolInvocation::vyninitExec(const QString &name, const QStringList &args, QString *error, int *pid,
                                 const QByteArray &startupId)
{
    return runProgram("vyninit_exec", name, args, error, pid, startupId, false);
}

int VToolInvocation::vyninitExecWait(const QString &name, const QStringList &args, QString *error, int *pid,
                                     const QByteArray &startupId)
{
    return runProgram("vyninit_exec_wait", name, args, error, pid, startupId, true);
}

// Like runProgram, but with a working directory and environment for the program. It does not check
// the thread itself: its caller, invokeTerminal, has done so.
int VToolInvocation::startServiceInternal(const char *function, const QString &name, const QStringList &urls,
                                          QString *error, QString *, int *pid, const QByteArray &startupId, bool,
                                          const QString &workdir, const QStringList &envs)
{
    VToolInvocationPrivate::report({function, name, urls, workdir, envs});
    if (launchingSwitchedOff())
        return LaunchUnavailable;
    return startResult(VApplicationLauncher::startProgram(name, urls, error, workdir, envs, startupId), pid);
}

void VToolInvocation::ensureVyninitRunning()
{
}

void VToolInvocation::invokeMailer(const QString &address, const QString &subject, const QByteArray &startupId)
{
    if (!isMainThreadActive())
        return;
    invokeMailer(address, QString(), QString(), subject, QString(), QString(), QStringList(), startupId);
}

void VToolInvocation::invokeMailer(const QUrl &mailtoURL, const QByteArray &startupId, bool allowAttachments)
{
    if (!isMainThreadActive())
        return;
    // The path of a mailto URL holds the first recipients; any "to" items in the query are
    // appended to it below.
    QString address = mailtoURL.path(QUrl::FullyDecoded);
    QString subject;
    QString cc;
    QString bcc;
    QString body;
    QStringList attachments;
    const auto append = [](QString &list, const QString &value) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += value;
    };
    const QList<QPair<QString, QString>> items = QUrlQuery(mailtoURL).queryItems();
    for (const QPair<QString, QString> &item : items) {
        // Keys are compared without regard to case. A repeated subject or body replaces the
        // earlier one, whereas recipients and attachments accumulate; keys not listed here are
        // ignored.
        const QString key = item.first.toLower();
        if (key == QLatin1String("subject"))
            subject = item.second;
        else if (key == QLatin1String("body"))
            body = item.second;
        else if (key == QLatin1String("cc"))
            append(cc, item.second);
        else if (key == QLatin1String("bcc"))
            append(bcc, item.second);
        else if (key == QLatin1String("attach") || key == QLatin1String("attachment")) {
            // A link can name local files, so its attachments are dropped without a message unless
            // the caller has allowed them.
            if (allowAttachments)
                attachments.append(item.second);
        } else if (key == QLatin1String("to"))
            append(address, item.second);
    }
    invokeMailer(address, cc, bcc, subject, body, QString(), attachments, startupId);
}

// The other overloads end up here. The command line comes from the preferred mailto handler, is
// split into arguments first, and only then has its % macros replaced, so that message text never
// takes part in the splitting. The result is started through vyninitExec.
void VToolInvocation::invokeMailer(const QString &_to, const QString &_cc, const QString &_bcc, const QString &subject,
                                   const QString &body, const QString &, const QStringList &attachURLs,
                                   const QByteArray &startupId)
{
    if (!isMainThreadActive())
        return;

    const QString mailtoHandler = QStringLiteral("x-scheme-handler/mailto");
    const VService::Ptr client = VApplicationTrader::preferredService(mailtoHandler);
    if (!client) {
        showError("Could not launch the mail client:\n\n%1",
                  vi18nd(domain, "No application is set up to handle %1.").subs(mailtoHandler).toString(),
                  "Could not launch Mail Client");
        return;
    }

    QString to = _to;
    QString cc = _cc;
    QString bcc = _bcc;
    QString command = client->exec();
    if (client->storageId() == defaultMailClient) {
        // The default mail client takes every field as an option of its own.
        command = QStringLiteral("vymail --composer -s %s -c %c -b %b --body %B --attach %A -- %t");
        const auto asMailtoUrl = [](QString &field) {
            if (field.isEmpty())
                return;
            QUrl url;
            url.setScheme(QStringLiteral("mailto"));
            url.setPath(field);
            field = QString::fromLatin1(url.toEncoded());
        };
        asMailtoUrl(to);
        asMailtoUrl(cc);
        asMailtoUrl(bcc);
    } else if (!command.contains(QLatin1Char('%'))) {
        // A command without any macro has no place for the message, so it is given the complete
        // mailto URL: "mymail" becomes "mymail %u".
        command += QLatin1String(" %u");
    }

    // The prefix is added after the test for '%', which therefore looks at the client's own
    // command alone. It is joined as text and split below, so the setting may hold options as well
    // as a program.
    if (client->terminal()) {
        const QString terminal = generalSettings().readPathEntry("TerminalApplication", QStringLiteral("vyterm"));
        command = terminal + QLatin1String(" -e ") + command;
    }

    // Splitting must come before the macros are expanded: a subject with spaces or quotes then
    // stays inside one argument. An empty command gives an empty program name, since takeFirst
    // must not be called on an empty list.
    QStringList args = VShell::splitArgs(command);
    const QString program = args.isEmpty() ? QString() : args.takeFirst();

    QUrl url;
    QUrlQuery query;
    if (!to.isEmpty()) {
        const QStringList addresses = splitEmailAddressList(to);
        for (int i = 0; i < addresses.count(); ++i) {
            if (i == 0)
                url.setPath(addresses.at(i), QUrl::DecodedMode);
            else
                query.addQueryItem(QStringLiteral("to"), addresses.at(i));
        }
    }
    for (const QString &address : splitEmailAddressList(cc))
        query.addQueryItem(QStringLiteral("cc"), address);
    for (const QString &address : splitEmailAddressList(bcc))
        query.addQueryItem(QStringLiteral("bcc"), address);
    for (const QString &attachment : attachURLs)
        query.addQueryItem(QStringLiteral("attach"), attachment);
    if (!subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"), subject);
    if (!body.isEmpty())
        query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    // With no recipient and no other field the scheme is left out, so %u expands to an empty
    // string and not to a bare "mailto:".
    if (!to.isEmpty() || url.hasQuery())
        url.setScheme(QStringLiteral("mailto"));

    QHash<QChar, QString> macros;
    macros.insert(QLatin1Char('t'), to);
    macros.insert(QLatin1Char('s'), subject);
    macros.insert(QLatin1Char('c'), cc);
    macros.insert(QLatin1Char('b'), bcc);
    macros.insert(QLatin1Char('B'), body);
    macros.insert(QLatin1Char('u'), url.toString());
    // Used only where %A is part of a longer argument; an argument that is exactly %A is handled
    // in the loop below.
    macros.insert(QLatin1Char('A'), QLatin1Char('\'') + attachURLs.join(QLatin1Char(',')) + QLatin1Char('\''));

    QStringList finalArgs;
    for (int i = 0; i < args.count(); ++i) {
        if (args.at(i) != QLatin1String("%A")) {
            finalArgs.append(VMacroExpander::expandMacros(args.at(i), macros, QLatin1Char('%')));
            continue;
        }
        // "%A" stands for every attachment, each after its own copy of the option before it.
        if (i == 0) {
            finalArgs += attachURLs;
            continue;
        }
        // The option was already appended on the previous turn, so it is taken off and repeated
        // for each file. With files a and b, "--attach %A" becomes "--attach a --attach b"; with
        // no files the option disappears too.
        const QString option = args.at(i - 1);
        finalArgs.removeLast();
        for (const QString &attachment : attachURLs)
            finalArgs << option << attachment;
    }

    QString error;
    if (vyninitExec(program, finalArgs, &error, nullptr, startupId) != StartSucceeded)
        showError("Could not launch the mail client:\n\n%1", error, "Could not launch Mail Client");
}

// Picks the program in this order: xdg-open outside a full session, the BrowserApplication
// setting, the handler for text/html, xdg-open again, and finally vyn-open. Services are started
// by their desktop path; everything else goes through vyninitExec at the end.
void VToolInvocation::invokeBrowser(const QString &url, const QByteArray &startupId)
{
    if (!isMainThreadActive())
        return;
    const char *const browserError = "Could not launch the browser:\n\n%1";
    const char *const browserCaption = "Could not launch Browser";

    QStringList args{url};
    QString error;
    QString program;
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // An unset and an empty variable both count as not being in a full session. If xdg-open is not
    // installed, program stays empty and the settings are consulted after all.
    if (qEnvironmentVariableIsEmpty("VYN_FULL_SESSION"))
        program = xdgOpen;

    if (program.isEmpty()) {
        const QString setting = generalSettings().readPathEntry("BrowserApplication", QString());
        // A leading '!' marks a command line with options, and the URL goes last: "!mybrowser
        // --new-tab" runs mybrowser with --new-tab and the URL. A lone "!" leaves program empty,
        // which leads to vyn-open.
        if (setting.startsWith(QLatin1Char('!'))) {
            QStringList tokens = VShell::splitArgs(setting.mid(1));
            if (!tokens.isEmpty())
                program = tokens.takeFirst();
            args = tokens + args;
        } else if (!setting.isEmpty()) {
            // Without '!', the setting is first looked up as a service; only when there is none is
            // the whole text used as a program name, without splitting.
            if (const VService::Ptr service = VService::serviceByStorageId(setting)) {
                if (startServiceByDesktopPath(service->entryPath(), QStringList{url}, &error, nullptr, nullptr, startupId)
                    != StartSucceeded)
                    showError(browserError, error, browserCaption);
                return;
            }
            program = setting;
        } else if (const VService::Ptr htmlHandler = VApplicationTrader::preferredService(QStringLiteral("text/html"))) {
            // "_html.desktop" has 13 characters, and removing 5 of them from that position takes
            // out just "_html": vfmclient_html.desktop becomes vfmclient.desktop.
            QString path = htmlHandler->entryPath();
            // The file manager's HTML variant is only a registration; the file manager itself opens pages.
            if (path.endsWith(QLatin1String("vfmclient_html.desktop")))
                path.remove(path.length() - int(qstrlen("_html.desktop")), 5);
            if (startServiceByDesktopPath(path, url, &error, nullptr, nullptr, startupId) == StartSucceeded)
                return;
            showError(browserError, error, browserCaption);
        } else {
            program = xdgOpen;
        }
    }
    if (program.isEmpty())
        program = QStringLiteral("vyn-open");

    if (vyninitExec(program, args, &error, nullptr, startupId) != StartSucceeded)
        showError(browserError, error, browserCaption);
}

VService::Ptr VToolInvocation::terminalApplication(const QString &command, const QString &workingDir)
{
    const VConfigGroup settings = generalSettings();
    const QString terminalService = settings.readEntry("TerminalService", QString());
    const QString terminalApp = settings.readEntry("TerminalApplication", QString());

    // TerminalService takes precedence: when it is set but names no known service, the default
    // terminal is used and TerminalApplication is not consulted. A TerminalApplication command is
    // wrapped in a service made on the spot, so the code below can treat both alike.
    VService::Ptr terminal;
    if (!terminalService.isEmpty())
        terminal = VService::serviceByStorageId(terminalService);
    else if (!terminalApp.isEmpty())
        terminal = new VService(QStringLiteral("terminal"), terminalApp, QStringLiteral("utilities-terminal"));
    if (!terminal)
        terminal = VService::serviceByStorageId(defaultTerminal);
    if (!terminal)
        return VService::Ptr();

    // The command as configured is kept apart, because exec grows below and would no longer equal
    // "vyterm" in the later test.
    const QString ownExec = terminal->exec();
    QString exec = ownExec;
    if (!command.isEmpty()) {
        // These options keep the window open after the command has ended. The comparison is exact,
        // so a configured command that already has options of its own gets none added.
        if (exec == QLatin1String("vyterm"))
            exec += QLatin1String(" --noclose");
        else if (exec == QLatin1String("xterm"))
            exec += QLatin1String(" -hold");
        exec += QLatin1String(" -e ") + command;
    }
    if (ownExec == QLatin1String("vyterm") && !workingDir.isEmpty())
        exec += QLatin1String(" --workdir ") + VShell::quoteArg(workingDir);
    terminal->setExec(exec);
    if (!workingDir.isEmpty())
        terminal->setWorkingDirectory(workingDir);
    return terminal;
}

void VToolInvocation::invokeTerminal(const QString &command, const QStringList &envs, const QString &workdir,
                                     const QByteArray &startupId)
{
    if (!isMainThreadActive())
        return;
    const VService::Ptr terminal = terminalApplication(command, workdir);
    if (!terminal) {
        VMessage::message(VMessage::Error, vi18nd(domain, "Unable to determine the default terminal").toString());
        return;
    }
    // The command was joined as text by terminalApplication and is split here into the program and
    // its arguments, without a shell.
    QStringList args = VShell::splitArgs(terminal->exec());
    const QString program = args.isEmpty() ? QString() : args.takeFirst();
    QString error;
    // Goes through startServiceInternal instead of vyninitExec because only the former carries a
    // working directory and environment. It is not static, hence the call through self().
    if (self()->startServiceInternal("vyninit_exec_with_workdir", program, args, &error, nullptr, nullptr, startupId,
                                     false, workdir, envs)
        != StartSucceeded)
        showError("Could not launch the terminal client:\n\n%1", error, "Could not launch Terminal Client");
}

void VToolInvocation::invokeTerminal(const QString &command, const QString &workdir, const QByteArray &startupId)
{
    invokeTerminal(command, QStringList(), workdir, startupId);
}
