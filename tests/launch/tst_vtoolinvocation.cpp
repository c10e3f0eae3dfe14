// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The command lines built for the mail client, the browser and the terminal, observed where a
// process launcher would receive them, and the messages shown when starting fails.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vmessage.h"
#include "vsharedconfig.h"
#include "vtoolinvocation.h"
#include "vtoolinvocation_p.h"
#include "vshell.h"

#include <QThread>
#include <QUrlQuery>
#include <QtTest>

namespace
{
// Captures each launch request and each message in two lists instead of letting programs start,
// then compares them with what a call should have produced. Most tests first write a default
// application or a general setting, rebuild or reread what depends on it, call the invocation and
// check the lists. With launching turned off a request counts as failed, so an error message is
// expected beside it. Configuration files and environment variables outlive a test, so tests
// either set what they need or put it back.
struct Message {
    VMessage::MessageType type;
    QString text;
    QString caption;
};

// At namespace scope because the two callbacks that fill these lists capture nothing. init empties
// them before each test and data row, so the counts checked are those of a single call.
QList<VLaunchRequest> requests;
QList<Message> messages;

void writeApplication(const QString &id, const QByteArray &lines)
{
    VTest::writeFile(VTest::dataDir(), QLatin1String("applications/") + id,
                     "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\n" + lines);
}

// The settings every application reads, in the global settings file.
void setGeneralSettings(const QByteArray &lines)
{
    // Tests pass an empty array to go back to having no settings. The reparse below is needed
    // because the shared configuration object may already hold the earlier contents of the file.
    VTest::writeFile(VTest::configHome(), QStringLiteral("vdeglobals"), "[General]\n" + lines);
    VSharedConfig::openConfig()->reparseConfiguration();
}

// The order matters: the file is written first, the database is then rebuilt from it, and the
// caches go last so that the next lookup does not answer with the earlier default.
void setDefaultApplication(const QByteArray &mimeType, const QByteArray &id)
{
    VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                     "[Default Applications]\n" + mimeType + '=' + id + ";\n");
    QVERIFY(VBuildCadra().recreate(false));
    VCadra::clearCaches();
}
} // namespace

class ToolInvocationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Command lines only: the launcher's own test starts real programs.
        qputenv("VSERVICE_NO_LAUNCH", "1");
        // Set before any test runs, so that no request goes unseen; the message handler likewise
        // collects messages instead of showing them.
        VToolInvocationPrivate::setLaunchObserver([](const VLaunchRequest &request) { requests.append(request); });
        VMessage::setMessageHandler([](VMessage::MessageType type, const QString &text, const QString &caption) {
            messages.append({type, text, caption});
        });
        // Has a placeholder for each field, so the tests can see where every part of a mailto URL
        // ends up. plainmailer below has none and is given a whole URL instead.
        writeApplication(QStringLiteral("mailer.desktop"),
                         "Exec=mailer --to %t --cc %c --subject %s --attach %A\nMimeType=x-scheme-handler/mailto;\n");
        writeApplication(QStringLiteral("plainmailer.desktop"), "Exec=plainmailer\nMimeType=x-scheme-handler/mailto;\n");
        writeApplication(QStringLiteral("termmailer.desktop"), "Exec=mutt %t\nTerminal=true\nMimeType=x-scheme-handler/mailto;\n");
        writeApplication(QStringLiteral("org.vyn.vymail.desktop"), "Exec=vymail %u\nMimeType=x-scheme-handler/mailto;\n");
        writeApplication(QStringLiteral("browser.desktop"), "Exec=browser %u\nMimeType=text/html;\n");
        // A stand-in for xdg-open, found through PATH.
        const QString bin = VTest::path("bin");
        VTest::writeFile(bin, QStringLiteral("xdg-open"), "#!/bin/sh\n");
        // The search through PATH accepts only files that may be executed, and the directory goes
        // in front so that this file wins over an xdg-open of the system.
        QFile::setPermissions(bin + QLatin1String("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        // A variable inherited from the developer's own session would change which browser path is
        // taken; browserPaths sets it for the rows that need it.
        qunsetenv("VYN_FULL_SESSION");
        setGeneralSettings(QByteArray());
    }

    void init()
    {
        requests.clear();
        messages.clear();
    }

    // The same call is made from both threads. On the main thread it gets as far as the disabled
    // launch and leaves the error string alone; on another thread it is refused with a different
    // code and a text.
    void startOperationsAnswerByThread()
    {
        QString error = QStringLiteral("untouched");
        QCOMPARE(VToolInvocation::startServiceByDesktopName(QStringLiteral("browser"), QStringList(), &error), 95);
        QCOMPARE(error, QStringLiteral("untouched"));

        int workerResult = 0;
        QString workerError;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            workerResult = VToolInvocation::startServiceByDesktopName(QStringLiteral("browser"), QStringList(), &workerError);
        }));
        // The lambda writes to local variables by reference, so they may be read, or go out of
        // scope, only once wait has returned true.
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(workerResult, 22);
        QCOMPARE(workerError, QStringLiteral("Function must be called from the main thread."));
    }

    void mailtoUrlFieldsReachTheMailClient_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowAttachments");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("keys in any case, cc joined, attachments refused")
            << "mailto:a@x.org?cc=b@x.org&CC=c@x.org&subject=Hello&attach=/tmp/f" << false
            << QStringList({"--to", "a@x.org", "--cc", "b@x.org,c@x.org", "--subject", "Hello"});
        QTest::newRow("allowed attachments follow their option")
            << "mailto:a@x.org?attach=/tmp/f1&attachment=/tmp/f2" << true
            << QStringList({"--to", "a@x.org", "--cc", "", "--subject", "", "--attach", "/tmp/f1", "--attach", "/tmp/f2"});
        QTest::newRow("further to items join the address")
            << "mailto:a@x.org?to=b@x.org" << false
            << QStringList({"--to", "a@x.org,b@x.org", "--cc", "", "--subject", ""});
    }
    void mailtoUrlFieldsReachTheMailClient()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowAttachments);
        QFETCH(QStringList, arguments);
        setDefaultApplication("x-scheme-handler/mailto", "mailer.desktop");
        VToolInvocation::invokeMailer(QUrl(url), QByteArray(), allowAttachments);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().function, QByteArray("vyninit_exec"));
        QCOMPARE(requests.first().program, QStringLiteral("mailer"));
        QCOMPARE(requests.first().arguments, arguments);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().type, VMessage::Error);
        // The text ends after the blank line because the disabled launch supplies no error text to
        // put there.
        QCOMPARE(messages.first().text, QStringLiteral("Could not launch the mail client:\n\n"));
        QCOMPARE(messages.first().caption, QStringLiteral("Could not launch Mail Client"));
    }

    // The address list is split at commas, except inside quotes and comments. "Doe, Jane"
    // therefore stays one recipient: the first address becomes the path of the URL and each
    // further one a "to" item. An unmatched parenthesis yields no address at all, not even the
    // valid one after it.
    void bareCommandGetsTheAssembledUrl_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("furtherTo");
        QTest::newRow("a quoted display name keeps its comma")
            << "\"Doe, Jane\" <jane@x.org>, joe@x.org" << "\"Doe, Jane\" <jane@x.org>" << QStringList({"joe@x.org"});
        QTest::newRow("a comment keeps its comma") << "jane@x.org (Jane, at work), joe@x.org"
                                                   << "jane@x.org (Jane, at work)" << QStringList({"joe@x.org"});
        QTest::newRow("an escaped quote does not open a quote") << "a\\\"b@x.org, joe@x.org" << "a\\\"b@x.org"
                                                                  << QStringList({"joe@x.org"});
        QTest::newRow("an unmatched parenthesis ends the list") << "jane@x.org ), joe@x.org" << "" << QStringList();
    }
    void bareCommandGetsTheAssembledUrl()
    {
        QFETCH(QString, to);
        QFETCH(QString, path);
        QFETCH(QStringList, furtherTo);
        setDefaultApplication("x-scheme-handler/mailto", "plainmailer.desktop");
        VToolInvocation::invokeMailer(to, QStringLiteral("cc@x.org"), QString(), QStringLiteral("Hi there"), QString());
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().program, QStringLiteral("plainmailer"));
        // plainmailer has no placeholder in its Exec line, so everything must arrive in one
        // argument; the rest of the test takes that URL apart again.
        QCOMPARE(requests.first().arguments.count(), 1);
        const QUrl url(requests.first().arguments.first());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), path);
        const QUrlQuery query(url);
        QCOMPARE(query.allQueryItemValues(QStringLiteral("to")), furtherTo);
        QCOMPARE(query.allQueryItemValues(QStringLiteral("cc")), QStringList({"cc@x.org"}));
        // Fully decoded so that an encoded space compares equal to the plain text passed in.
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Hi there"));
    }

    // Recipients are written as mailto URLs, and the empty bcc still gets its "-b" with an empty
    // argument. The attachments stand before "--", which ends the options; without attachments no
    // --attach remains.
    void defaultMailClientGetsItsOwnTemplate_data()
    {
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("with attachments")
            << QStringList({"f1", "f2"})
            << QStringList({"--composer", "-s", "S", "-c", "mailto:c@x.org", "-b", "", "--body", "B", "--attach", "f1",
                            "--attach", "f2", "--", "mailto:t@x.org"});
        QTest::newRow("without attachments")
            << QStringList()
            << QStringList({"--composer", "-s", "S", "-c", "mailto:c@x.org", "-b", "", "--body", "B", "--", "mailto:t@x.org"});
    }
    // Only the program name is taken from the Exec line: its %u does not appear in the result,
    // since this client has an argument template of its own.
    void defaultMailClientGetsItsOwnTemplate()
    {
        QFETCH(QStringList, attachments);
        QFETCH(QStringList, arguments);
        setDefaultApplication("x-scheme-handler/mailto", "org.vyn.vymail.desktop");
        VToolInvocation::invokeMailer(QStringLiteral("t@x.org"), QStringLiteral("c@x.org"), QString(), QStringLiteral("S"),
                                      QStringLiteral("B"), QString(), attachments);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().program, QStringLiteral("vymail"));
        QCOMPARE(requests.first().arguments, arguments);
    }

    // Terminal=true turns the mail client into an argument: the terminal is the program started,
    // and "mutt" with its expanded address follows "-e".
    void terminalMailClientRunsInTheTerminal()
    {
        setDefaultApplication("x-scheme-handler/mailto", "termmailer.desktop");
        VToolInvocation::invokeMailer(QStringLiteral("t@x.org"), QString());
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().program, QStringLiteral("vyterm"));
        QCOMPARE(requests.first().arguments, QStringList({"-e", "mutt", "t@x.org"}));
    }

    // Takes the mailto type away from all four mail clients written in initTestCase, so none is
    // left to choose. The removals stay in the file afterwards, so a later test that needs a mail
    // client must call setDefaultApplication first.
    void noMailClientIsReportedByName()
    {
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                         "[Removed Associations]\nx-scheme-handler/mailto=mailer.desktop;plainmailer.desktop;"
                         "termmailer.desktop;org.vyn.vymail.desktop;\n");
        QVERIFY(VBuildCadra().recreate(false));
        VCadra::clearCaches();
        VToolInvocation::invokeMailer(QStringLiteral("t@x.org"), QString());
        // The failure is found before anything is launched: there is a message but no request.
        QVERIFY(requests.isEmpty());
        QCOMPARE(messages.count(), 1);
        QVERIFY2(messages.first().text.contains(QLatin1String("x-scheme-handler/mailto")), qPrintable(messages.first().text));
    }

    // Each known terminal gets its own option for staying open, xterm "-hold" and vyterm
    // "--noclose". Only vyterm is also told the directory on its command line, quoted because of
    // the space; any other keeps its own arguments and gets "-e" and the command.
    void terminalCommandLine_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("workdir");
        QTest::addColumn<QString>("exec");
        QTest::newRow("xterm holds its window") << QByteArray("TerminalApplication=xterm\n") << "/tmp"
                                                << "xterm -hold -e top";
        QTest::newRow("vyterm stays open and takes the quoted working directory")
            << QByteArray("TerminalApplication=vyterm\n") << "/tmp/a b" << "vyterm --noclose -e top --workdir '/tmp/a b'";
        QTest::newRow("another terminal gets the command only") << QByteArray("TerminalApplication=myterm --tabs\n")
                                                                << "/tmp" << "myterm --tabs -e top";
    }
    void terminalCommandLine()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, workdir);
        QFETCH(QString, exec);
        setGeneralSettings(settings);
        const VService::Ptr terminal = VToolInvocation::terminalApplication(QStringLiteral("top"), workdir);
        QVERIFY(terminal);
        QCOMPARE(terminal->name(), QStringLiteral("terminal"));
        QCOMPARE(terminal->exec(), exec);
        QCOMPARE(terminal->workingDirectory(), workdir);

        // Goes through the whole call with the same input as the description checked above, to
        // show that the request is built from the same command line.
        VToolInvocation::invokeTerminal(QStringLiteral("top"), QStringList({"A=1"}), workdir);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().function, QByteArray("vyninit_exec_with_workdir"));
        QCOMPARE(requests.first().workdir, workdir);
        QCOMPARE(requests.first().envs, QStringList({"A=1"}));
        // Splitting undoes the shell quoting: "vyterm --noclose -e top --workdir '/tmp/a b'"
        // becomes six words, the last being /tmp/a b without quotes. The first is the program and
        // the others are its arguments.
        QCOMPARE(QStringList(requests.first().program) + requests.first().arguments, VShell::splitArgs(exec));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().caption, QStringLiteral("Could not launch Terminal Client"));
        // Removes TerminalApplication again, since noTerminalAtAll expects to find no terminal
        // set.
        setGeneralSettings(QByteArray());
    }

    // Without a terminal the lookup returns a null pointer, and invokeTerminal must turn that into
    // a message without making a request.
    void noTerminalAtAll()
    {
        QVERIFY(!VToolInvocation::terminalApplication(QStringLiteral("top")));
        VToolInvocation::invokeTerminal(QStringLiteral("top"));
        QVERIFY(requests.isEmpty());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().text, QStringLiteral("Unable to determine the default terminal"));
    }

    void browserPaths_data()
    {
        QTest::addColumn<bool>("fullSession");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("launches"); // "function program args..." per request
        // One message for each failed attempt. A configured browser is tried once and gives 1;
        // without a setting the HTML handler fails first and vyn-open after it, which gives 2.
        QTest::addColumn<int>("messageCount");
        const QString url = QStringLiteral("https://example.org/");
        QTest::newRow("outside a full session xdg-open opens the page")
            << false << QByteArray() << QStringList({"vyninit_exec xdg-open " + url}) << 1;
        // The leading "!" marks a command line and is not part of the program name: "!mybrowser
        // --new-tab" starts mybrowser with --new-tab and then the URL.
        QTest::newRow("a ! command puts its arguments before the page")
            << true << QByteArray("BrowserApplication=!mybrowser --new-tab\n")
            << QStringList({"vyninit_exec mybrowser --new-tab " + url}) << 1;
        QTest::newRow("a storage id starts that service")
            << true << QByteArray("BrowserApplication=browser.desktop\n")
            << QStringList({"start_service_by_desktop_path " + VTest::dataDir() + "/applications/browser.desktop " + url})
            << 1;
        QTest::newRow("any other text is the program")
            << true << QByteArray("BrowserApplication=otherbrowser\n") << QStringList({"vyninit_exec otherbrowser " + url}) << 1;
        QTest::newRow("without a setting the HTML handler is tried, then the opener")
            << true << QByteArray()
            << QStringList({"start_service_by_desktop_path " + VTest::dataDir() + "/applications/browser.desktop " + url,
                            "vyninit_exec vyn-open " + url})
            << 2;
    }
    void browserPaths()
    {
        QFETCH(bool, fullSession);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, launches);
        QFETCH(int, messageCount);
        // Set for every row, though only the row without a BrowserApplication setting in a full
        // session falls back on it.
        setDefaultApplication("text/html", "browser.desktop");
        if (fullSession)
            qputenv("VYN_FULL_SESSION", "true");
        setGeneralSettings(settings);
        VToolInvocation::invokeBrowser(QStringLiteral("https://example.org/"));
        // The variable and the settings are put back before the comparisons, because a failing
        // QCOMPARE returns at once and would leave them to the next row.
        qunsetenv("VYN_FULL_SESSION");
        setGeneralSettings(QByteArray());

        QStringList seen;
        for (const VLaunchRequest &request : qAsConst(requests)) {
            QString program = request.program;
            // xdg-open is found through PATH and arrives with the directory of the test run, so it
            // is cut to its bare name; other programs are compared as they came.
            seen << (QStringList({QString::fromLatin1(request.function), program.endsWith(QLatin1String("/xdg-open")) ? QStringLiteral("xdg-open") : program})
                     + request.arguments)
                        .join(QLatin1Char(' '));
        }
        QCOMPARE(seen, launches);
        QCOMPARE(messages.count(), messageCount);
        for (const Message &message : qAsConst(messages))
            QCOMPARE(message.caption, QStringLiteral("Could not launch Browser"));
    }
};

// Runs the tests on the main thread with a QCoreApplication, so no display is needed and the start
// functions accept calls made directly from a test.
QTEST_GUILESS_MAIN(ToolInvocationTest)
#include "tst_vtoolinvocation.moc"
