// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Starting services and programs, and the user's mail client, web browser and terminal.
#ifndef VTOOLINVOCATION_H
#define VTOOLINVOCATION_H

#include "vservice.h"
#include "vservice_export.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class VToolInvocationPrivate;

// The library's entry point for starting other programs. Every operation first checks that it
// runs on the application's main thread.
//
// The start operations launch through VApplicationLauncher and answer 0 with the process id,
// 1 with the reason in *error when nothing could be started, and 22 off the main thread. With
// the environment variable VSERVICE_NO_LAUNCH=1 they launch nothing and answer 95, so that
// callers and tests can ask for the command lines alone. The mail client, browser and terminal
// operations choose the program, build its exact command line, hand it to those operations,
// and show the matching error message through VMessage when starting fails.
//
// The default mail client is the application "org.vyn.vymail.desktop", which is given a
// command line of its own; the default terminal is "org.vyn.vyterm.desktop". When no
// application handles "x-scheme-handler/mailto", invokeMailer shows the mail client message
// naming the missing handler.
class VSERVICE_EXPORT VToolInvocation : public QObject
{
    Q_OBJECT
public:
    // Result codes of the start operations.
    enum StartResult {
        StartSucceeded = 0,
        StartFailed = 1,
        NotOnMainThread = 22,
        LaunchUnavailable = 95,
    };

    // The shared instance; null once it has been destroyed at exit.
    static VToolInvocation *self();
    ~VToolInvocation() override;

    // True on the main thread (or before an application object exists); otherwise stores the
    // translated reason in *error, or logs it as a warning when error is null.
    static bool isMainThreadActive(QString *error = nullptr);

    // Start a service for files or URLs: the process id in *pid, the activated bus name in
    // *serviceName when it was started over the session bus.
    static int startServiceByName(const QString &name, const QString &url, QString *error = nullptr,
                                  QString *serviceName = nullptr, int *pid = nullptr,
                                  const QByteArray &startupId = QByteArray(), bool noWait = false);
    static int startServiceByName(const QString &name, const QStringList &urls = QStringList(), QString *error = nullptr,
                                  QString *serviceName = nullptr, int *pid = nullptr,
                                  const QByteArray &startupId = QByteArray(), bool noWait = false);
    static int startServiceByDesktopPath(const QString &name, const QString &url, QString *error = nullptr,
                                         QString *serviceName = nullptr, int *pid = nullptr,
                                         const QByteArray &startupId = QByteArray(), bool noWait = false);
    static int startServiceByDesktopPath(const QString &name, const QStringList &urls = QStringList(),
                                         QString *error = nullptr, QString *serviceName = nullptr, int *pid = nullptr,
                                         const QByteArray &startupId = QByteArray(), bool noWait = false);
    static int startServiceByDesktopName(const QString &name, const QString &url, QString *error = nullptr,
                                         QString *serviceName = nullptr, int *pid = nullptr,
                                         const QByteArray &startupId = QByteArray(), bool noWait = false);
    static int startServiceByDesktopName(const QString &name, const QStringList &urls = QStringList(),
                                         QString *error = nullptr, QString *serviceName = nullptr, int *pid = nullptr,
                                         const QByteArray &startupId = QByteArray(), bool noWait = false);
    // Run a program with exactly these arguments; the Wait form returns when it has ended.
    static int vyninitExec(const QString &name, const QStringList &args = QStringList(), QString *error = nullptr,
                           int *pid = nullptr, const QByteArray &startupId = QByteArray());
    static int vyninitExecWait(const QString &name, const QStringList &args = QStringList(), QString *error = nullptr,
                               int *pid = nullptr, const QByteArray &startupId = QByteArray());
    // Nothing to start: there is no launcher process.
    static void ensureVyninitRunning();

    // The user's mail client with a new message to address about subject.
    static void invokeMailer(const QString &address, const QString &subject, const QByteArray &startupId = QByteArray());
    // The user's mail client with the message a mailto URL describes; attachments only when allowed.
    static void invokeMailer(const QUrl &mailtoURL, const QByteArray &startupId = QByteArray(), bool allowAttachments = false);
    // The user's mail client with a new message; to, cc and bcc are comma-separated address lists.
    static void invokeMailer(const QString &to, const QString &cc, const QString &bcc, const QString &subject,
                             const QString &body, const QString &messageFile = QString(),
                             const QStringList &attachURLs = QStringList(), const QByteArray &startupId = QByteArray());
    // The user's web browser for url.
    static void invokeBrowser(const QString &url, const QByteArray &startupId = QByteArray());
    // The user's terminal running command (an interactive shell when empty) in workdir.
    static void invokeTerminal(const QString &command, const QStringList &envs, const QString &workdir = QString(),
                               const QByteArray &startupId = QByteArray());
    static void invokeTerminal(const QString &command, const QString &workdir = QString(),
                               const QByteArray &startupId = QByteArray());
    // The terminal service with its command set to run command in workingDir; null when the
    // settings name none and the default terminal is not installed.
    static VService::Ptr terminalApplication(const QString &command = QString(), const QString &workingDir = QString());

Q_SIGNALS:
    // Never emitted by the library; kept for launchers that want to adjust a start.
    void vapplication_hook(QStringList &env, QByteArray &startupId);

private:
    VToolInvocation();
    int startServiceInternal(const char *function, const QString &name, const QStringList &urls, QString *error,
                             QString *serviceName, int *pid, const QByteArray &startupId, bool noWait,
                             const QString &workdir = QString(), const QStringList &envs = QStringList());

    std::unique_ptr<VToolInvocationPrivate> const d;
    friend class VToolInvocationPrivate;
    friend class VToolInvocationSingleton;
};

#endif
