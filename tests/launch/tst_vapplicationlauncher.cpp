// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Launches real desktop entries against a stand-in program and compares what it received with
// what the entry's command line says.
#include "vtestenvironment.h"

#include "vlaunchrecords.h"

#include "vapplicationlauncher.h"
#include "vbusactivation_p.h"
#include "vsharedconfig.h"
#include "vtoolinvocation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(QList<QStringList>)

namespace
{
QString recordDir()
{
    return VTest::path("records");
}

// Kept apart from the recorder's directory, so that a bus activation which also started the Exec
// command would show up as an unexpected file there.
QString busRecordDir()
{
    return VTest::path("bus-records");
}

QString entriesDir()
{
    return VTest::path("entries");
}

// The lines go in as they are, under the entry's main group, so a caller can close that group and
// add an action group. The name is fixed to Recorder, which is what %c gives. A second entry of
// the same name replaces the first.
QString writeEntry(const QString &name, const QByteArray &lines)
{
    return VTest::writeFile(entriesDir(), name + QLatin1String(".desktop"),
                            "[Desktop Entry]\nType=Application\nName=Recorder\n" + lines);
}

QList<QUrl> toUrls(const QStringList &inputs)
{
    QList<QUrl> urls;
    for (const QString &input : inputs)
        urls.append(input.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(input) : QUrl(input));
    return urls;
}

// The settings every application reads, in the global settings file.
void setGeneralSettings(const QByteArray &lines)
{
    // Replaces the whole file, so a call with no lines takes back what an earlier call set.
    VTest::writeFile(VTest::configHome(), QStringLiteral("vdeglobals"), "[General]\n" + lines);
    // The shared configuration object lives as long as the process and would keep the old values
    // without being told to read again.
    VSharedConfig::openConfig()->reparseConfiguration();
}
} // namespace

// The two processes kept as members form the bus side of the tests: the daemon and the application
// registered on it. They live from initTestCase() to cleanupTestCase().
class ApplicationLauncherTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QString recorder = QFINDTESTDATA("data/recorder");
        // QFINDTESTDATA gives an empty string when it finds nothing, and without the recorder no
        // later test could work.
        QVERIFY(!recorder.isEmpty());
        VTest::useRecorder(recorder, recordDir());
        setGeneralSettings(QByteArray());
        // The test carries the library's objects, so it is told where the build put the module.
        VBusActivation::setModuleDirectory(QStringLiteral(VTEST_BUS_MODULE_DIR));
        startPrivateBus();
    }

    void cleanupTestCase()
    {
        // Both would run on by themselves, so they are killed and waited for. The application goes
        // first, while its bus is still there.
        for (QProcess *process : {&m_running, &m_bus}) {
            process->kill();
            process->waitForFinished();
        }
    }

    // QTest calls this before every test function and again before every row of its data.
    void init()
    {
        VTest::clearRecords(recordDir());
    }

    void programReceivesTheExpandedArguments_data()
    {
        QTest::addColumn<QByteArray>("lines"); // of the desktop entry, as in the file
        QTest::addColumn<QStringList>("inputs"); // absolute paths are files, the rest URLs
        QTest::addColumn<QList<QStringList>>("expected"); // arguments after argv[0], per process

        using L = QList<QStringList>;
        // The outer list has one entry per expected process, the inner one the arguments of that
        // process.
        QTest::newRow("plain words, no inputs") << QByteArray("Exec=recorder --new -x\n") << QStringList()
                                                << L{{"--new", "-x"}};
        QTest::newRow("a file name with spaces reaches %f whole")
            << QByteArray("Exec=recorder %f\n") << QStringList{"/tmp/a b c.txt"} << L{{"/tmp/a b c.txt"}};
        // The name reaches the program unchanged because no shell takes part; one would expand
        // $HOME and end the command at the semicolon.
        QTest::newRow("quotes, $ and ; in a file name are not interpreted")
            << QByteArray("Exec=recorder --open %f\n") << QStringList{"/tmp/it's \"$HOME\"; rm -rf `x` *"}
            << L{{"--open", "/tmp/it's \"$HOME\"; rm -rf `x` *"}};
        QTest::newRow("a name with a leading dash stays one argument")
            << QByteArray("Exec=recorder -- %f\n") << QStringList{"/tmp/-rf"} << L{{"--", "/tmp/-rf"}};
        QTest::newRow("non-ASCII file names and arguments")
            << QByteArray("Exec=recorder --titel=Grüße %f\n") << QStringList{"/tmp/日本語/ファイル.txt"}
            << L{{"--titel=Grüße", "/tmp/日本語/ファイル.txt"}};
        // The fixed arguments around the code are repeated for each process, so three files give
        // three complete command lines.
        QTest::newRow("%f starts one process per file")
            << QByteArray("Exec=recorder -a %f -b\n") << QStringList{"/tmp/1", "/tmp/2", "/tmp/3"}
            << L{{"-a", "/tmp/1", "-b"}, {"-a", "/tmp/2", "-b"}, {"-a", "/tmp/3", "-b"}};
        QTest::newRow("%F starts one process for all files")
            << QByteArray("Exec=recorder -a %F -b\n") << QStringList{"/tmp/1", "/tmp/2 x", "/tmp/3"}
            << L{{"-a", "/tmp/1", "/tmp/2 x", "/tmp/3", "-b"}};
        // The code disappears as a whole; an empty argument in its place would look like a file
        // without a name.
        QTest::newRow("%f without a file leaves no argument") << QByteArray("Exec=recorder %f --end\n") << QStringList()
                                                             << L{{"--end"}};
        QTest::newRow("file URLs become paths for %F")
            << QByteArray("Exec=recorder %F\n") << QStringList{"file:///tmp/a%20b", "file:///tmp/c"}
            << L{{"/tmp/a b", "/tmp/c"}};
        QTest::newRow("a file URL of localhost is a local file")
            << QByteArray("Exec=recorder %F\n") << QStringList{"file://localhost/tmp/a%20b", "file://LocalHost/tmp/c"}
            << L{{"/tmp/a b", "/tmp/c"}};
        // The web address keeps its %20, because it is passed on as a URL. The file URL becomes a
        // path, so its %20 turns into a real space.
        QTest::newRow("%u starts one process per URL, files as paths")
            << QByteArray("Exec=recorder %u\n") << QStringList{"https://example.org/a%20b?q=1;2", "/tmp/a b", "file:///tmp/c%20d"}
            << L{{"https://example.org/a%20b?q=1;2"}, {"/tmp/a b"}, {"/tmp/c d"}};
        QTest::newRow("%U gives all URLs to one process")
            << QByteArray("Exec=recorder %U\n") << QStringList{"https://example.org/", "ftp://example.org/x", "/tmp/a b"}
            << L{{"https://example.org/", "ftp://example.org/x", "/tmp/a b"}};
        // With this key even a plain path is passed as a URL. The space becomes %20 and the
        // semicolon %3B, ü becomes its two UTF-8 bytes %C3%BC, and characters such as $ and & stay
        // as they are.
        QTest::newRow("an application that takes URLs as given gets file URLs")
            << QByteArray("X-GIO-NoFuse=true\nExec=recorder %U\n")
            << QStringList{"/tmp/a b;[c]#?%\\ü$&'()*+,:=@~", "https://example.org/"}
            << L{{"file:///tmp/a%20b%3B%5Bc%5D%23%3F%25%5C%C3%BC$&'()*+,:=@~", "https://example.org/"}};
        // Treated as if %f stood at the end of the line, hence two processes for two files.
        QTest::newRow("files without a field code are appended, one process each")
            << QByteArray("Exec=recorder --x\n") << QStringList{"/tmp/1", "/tmp/2"} << L{{"--x", "/tmp/1"}, {"--x", "/tmp/2"}};
        // The last pair of quotes holds nothing and still gives an argument, unlike a field code
        // that has no value.
        QTest::newRow("double quotes keep spaces and reserved characters")
            << QByteArray("Exec=recorder \"a b\" \"x;y|z&\" \"it's\" \"\"\n") << QStringList()
            << L{{"a b", "x;y|z&", "it's", ""}};
        // Three layers of escapes apply: those of the C++ literal, those of the entry's strings,
        // and those inside Exec quotes. For the third argument the file holds four backslashes
        // between "back" and "slash"; the string rule makes them two and the quoting rule one.
        QTest::newRow("escapes inside quotes after the string escapes")
            << QByteArray("Exec=recorder \"\\\\$HOME\" \"say \\\"hi\\\"\" \"back\\\\\\\\slash\" \"tick\\\\`\"\n")
            << QStringList() << L{{"$HOME", "say \"hi\"", "back\\slash", "tick`"}};
        // Quotes do not end a word: what stands before, inside and after them is joined, and only
        // the quote characters go.
        QTest::newRow("a part of a word may be quoted") << QByteArray("Exec=recorder --name=\"a b\"c\n") << QStringList()
                                                        << L{{"--name=a bc"}};
        // The file holds a\sb. The string rule turns this into "a b" before the line is split, so
        // the space separates.
        QTest::newRow("\\s is a space of the value, so it separates words")
            << QByteArray("Exec=recorder a\\sb\n") << QStringList() << L{{"a", "b"}};
        // %i gives two arguments, --icon and the name of the icon. %% gives a single percent sign,
        // and a deprecated code inside a word leaves the rest of the word, so -x%m becomes -x.
        QTest::newRow("%i, %c and %%; deprecated codes vanish")
            << QByteArray("Icon=my-icon\nExec=recorder %i --caption %c 100%% %d %D %n %N %v %m -x%m\n") << QStringList()
            << L{{"--icon", "my-icon", "--caption", "Recorder", "100%", "-x"}};
        QTest::newRow("%i without Icon gives nothing") << QByteArray("Exec=recorder %i --end\n") << QStringList()
                                                       << L{{"--end"}};
    }
    void programReceivesTheExpandedArguments()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, inputs);
        QFETCH(QList<QStringList>, expected);
        const QString path = writeEntry(QStringLiteral("table"), lines);
        VApplicationLauncher launcher(path);
        QVERIFY(launcher.service());
        launcher.setUrls(toUrls(inputs));

        // The launcher lists the program as it is written in Exec, while the records hold only
        // what follows it, so the name is put in front here.
        QList<QStringList> withProgram;
        for (const QStringList &arguments : qAsConst(expected))
            withProgram.append(QStringList(QStringLiteral("recorder")) + arguments);
        // Compared before the start, so that the command lines a caller can ask for and the ones
        // really run are held to the same expectation.
        QCOMPARE(launcher.commandLines(), withProgram);

        QVERIFY2(launcher.start(), qPrintable(launcher.errorText()));
        const QList<qint64> pids = launcher.processIds();
        QCOMPARE(pids.size(), expected.size());
        // start() does not wait for the programs, so their records may appear later and in any
        // order. They are looked up by process id, and the order of processIds() ties each one to
        // its expected arguments.
        const QMap<qint64, VTest::LaunchRecord> records = VTest::waitForRecords(recordDir(), pids.size());
        QCOMPARE(records.size(), pids.size());
        for (int i = 0; i < pids.size(); ++i) {
            QVERIFY(records.contains(pids.at(i)));
            QCOMPARE(records.value(pids.at(i)).arguments, expected.at(i));
        }
    }

    void fieldCodeKGivesTheEntryFile()
    {
        const QString path = writeEntry(QStringLiteral("location"), "Exec=recorder %k\n");
        VApplicationLauncher launcher(path);
        // Only the command line is compared here; nothing is started.
        QCOMPARE(launcher.commandLines(), QList<QStringList>{QStringList({"recorder", path})});
    }

    void badEntriesStartNothing_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("inputs");
        // A part of the error text; the test adds the beginning, which names the entry.
        QTest::addColumn<QString>("reason");
        QTest::newRow("unbalanced quotes") << QByteArray("Exec=recorder \"a b\n") << QStringList()
                                           << "in its Exec key, a double quote is not closed";
        QTest::newRow("a reserved character outside quotes")
            << QByteArray("Exec=recorder a;b\n") << QStringList()
            << "in its Exec key, the reserved character ';' stands outside double quotes";
        // The message puts the offending character between single quotes, so a single quote shows
        // up as three in a row.
        QTest::newRow("single quotes are reserved too") << QByteArray("Exec=recorder 'a b'\n") << QStringList()
                                                        << "the reserved character ''' stands outside double quotes";
        QTest::newRow("a field code inside quotes") << QByteArray("Exec=recorder \"%f\"\n") << QStringList{"/tmp/x"}
                                                    << "the field code %f stands inside double quotes";
        QTest::newRow("an unknown field code") << QByteArray("Exec=recorder %z\n") << QStringList()
                                               << "%z is not a field code";
        QTest::newRow("%F inside a word") << QByteArray("Exec=recorder --files=%F\n") << QStringList()
                                          << "the field code %F must stand alone as an argument";
        // Refused even without files to open, so the fault lies in the entry and not in the
        // inputs.
        QTest::newRow("two file codes") << QByteArray("Exec=recorder %f %U\n") << QStringList()
                                        << "more than one of the field codes";
        QTest::newRow("a missing program") << QByteArray("Exec=no-such-program-anywhere %f\n") << QStringList()
                                           << "the program no-such-program-anywhere is not found";
        QTest::newRow("a missing TryExec program") << QByteArray("TryExec=no-such-program-anywhere\nExec=recorder\n")
                                                   << QStringList() << "its TryExec program no-such-program-anywhere is not found";
        QTest::newRow("a missing working directory") << QByteArray("Path=/no/such/directory\nExec=recorder\n")
                                                     << QStringList() << "its working directory /no/such/directory does not exist";
        // The first input would be fine on its own. One that does not fit refuses the whole launch
        // instead of being dropped.
        QTest::newRow("a URL for an application that takes files")
            << QByteArray("Exec=recorder %F\n") << QStringList{"/tmp/ok", "https://example.org/x"}
            << "it opens only local files, and https://example.org/x is not one";
        // Rests on the global settings naming no terminal, which is how initTestCase() and the
        // terminal test leave them.
        QTest::newRow("a terminal application without a terminal")
            << QByteArray("Terminal=true\nExec=recorder\n") << QStringList()
            << "it runs in a terminal, and no terminal application is found";
    }
    void badEntriesStartNothing()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, inputs);
        QFETCH(QString, reason);
        const QString path = writeEntry(QStringLiteral("bad"), lines);
        VApplicationLauncher launcher(path);
        launcher.setUrls(toUrls(inputs));
        const QString expected = QLatin1String("Cannot launch ") + path + QLatin1String(": ");
        // Set before start(), which prints the warning. The path is escaped because its dots would
        // otherwise match any character.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(expected)));
        QVERIFY(!launcher.start());
        QVERIFY2(launcher.errorText().startsWith(expected), qPrintable(launcher.errorText()));
        QVERIFY2(launcher.errorText().contains(reason), qPrintable(launcher.errorText()));
        QVERIFY(launcher.processIds().isEmpty());
        // A program started by mistake needs a moment to leave a file. Hidden files are listed
        // below as well, so that no file goes unnoticed because of its name.
        QTest::qWait(20);
        QVERIFY(QDir(recordDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void unknownEntryIsNamed()
    {
        VApplicationLauncher launcher(QStringLiteral("no-such-entry.desktop"));
        // The error is there as soon as the launcher is made; start() below repeats it and prints
        // it as a warning.
        QCOMPARE(launcher.errorText(), QStringLiteral("Cannot launch no-such-entry.desktop: no application has this name"));
        QTest::ignoreMessage(QtWarningMsg, "Cannot launch no-such-entry.desktop: no application has this name");
        QVERIFY(!launcher.start());
        QCOMPARE(launcher.errorText(), QStringLiteral("Cannot launch no-such-entry.desktop: no application has this name"));
    }

    void startedProgramIsDetachedAndClean()
    {
        // The space in the name shows that Path is taken as one piece.
        const QString workdir = VTest::path("work dir");
        QDir().mkpath(workdir);
        const QString path = writeEntry(QStringLiteral("clean"), "Path=" + QFile::encodeName(workdir) + "\nExec=recorder\n");

        // What the launcher must not hand on: a blocked and an ignored signal, a descriptor
        // without close-on-exec, and a raised nice value.
        sigset_t blocked, old;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        // A blocked signal stays blocked across fork and exec, and an ignored one stays ignored,
        // so without a reset in the launcher the program would inherit both.
        QCOMPARE(sigprocmask(SIG_BLOCK, &blocked, &old), 0);
        struct sigaction ignore, oldAction;
        memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        QCOMPARE(sigaction(SIGUSR2, &ignore, &oldAction), 0);
        const int fd = ::open("/dev/null", O_RDONLY);
        QVERIFY(fd >= 0);
        // 213 is the number under which the recorder's report is looked up below. dup2 leaves
        // close-on-exec off on the new descriptor, so an ordinary exec would hand it on.
        QCOMPARE(::dup2(fd, 213), 213);
        const int oldNice = getpriority(PRIO_PROCESS, 0);
        setpriority(PRIO_PROCESS, 0, oldNice + 2);

        VApplicationLauncher launcher(path);
        // The value holds a space and a second equals sign, so only the first one may separate it
        // from the name.
        launcher.setEnvironment({QStringLiteral("VTEST_EXTRA=a b=c")});
        launcher.setActivationToken("token-1");
        launcher.setStartupId("startup-2");
        const bool started = launcher.start();

        // Everything is put back before the first check, because a failed check leaves the
        // function and later tests would run with the changed state.
        sigprocmask(SIG_SETMASK, &old, nullptr);
        sigaction(SIGUSR2, &oldAction, nullptr);
        ::close(213);
        ::close(fd);
        // Raising the nice value is open to anyone, lowering it takes a privilege. Whether this
        // call works therefore tells whether the program's value can be expected to be the
        // default.
        const bool mayLowerNice = setpriority(PRIO_PROCESS, 0, oldNice) == 0;

        QVERIFY2(started, qPrintable(launcher.errorText()));
        QCOMPARE(launcher.processIds().size(), 1);
        const qint64 pid = launcher.processIds().first();
        const VTest::LaunchRecord record = VTest::waitForRecords(recordDir(), 1).value(pid);
        // The recorded directory has its symbolic links resolved, so the expected one is resolved
        // as well.
        QCOMPARE(record.values.value("cwd"), QFileInfo(workdir).canonicalFilePath());
        QCOMPARE(record.values.value("env VTEST_EXTRA"), QStringLiteral("a b=c"));
        QCOMPARE(record.values.value("env XDG_ACTIVATION_TOKEN"), QStringLiteral("token-1"));
        QCOMPARE(record.values.value("env DESKTOP_STARTUP_ID"), QStringLiteral("startup-2"));
        // A session of its own keeps the program apart from our terminal, and a parent other than
        // us shows that it was detached.
        QVERIFY(record.values.value("session") != QString::number(getsid(0)));
        QVERIFY(record.values.value("ppid") != QString::number(getpid()));
        // A bit mask in hex with one bit per signal. On x86 Linux a SIGUSR1 left blocked would
        // show as 0000000000000200, and an ignored SIGUSR2 as 0000000000000800 in the next line.
        QCOMPARE(record.values.value("SigBlk:"), QStringLiteral("0000000000000000"));
        QCOMPARE(record.values.value("SigIgn:"), QStringLiteral("0000000000000000"));
        QCOMPARE(record.values.value("fd213"), QStringLiteral("closed"));
        // The program starts at the default nice value, not ours, wherever lowering ours is allowed
        // (a test run under nice must not expect its own value back).
        if (mayLowerNice)
            QCOMPARE(record.values.value("nice"), QStringLiteral("0"));
        // Nothing is left for us to reap: the program was never our child.
        QCOMPARE(::waitpid(pid_t(pid), nullptr, WNOHANG), -1);
        // Tells that we have no such child; a -1 for another reason would not prove it.
        QCOMPARE(errno, ECHILD);
    }

    void onlyTheFirstProcessGetsTheStartupTokens()
    {
        const QString path = writeEntry(QStringLiteral("tokens"), "Exec=recorder %f\n");
        VApplicationLauncher launcher(path);
        // Two files with %f make two processes, the least that shows the difference between the
        // first and the rest.
        launcher.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/1")), QUrl::fromLocalFile(QStringLiteral("/tmp/2"))});
        launcher.setActivationToken("tok");
        launcher.setStartupId("sid");
        // Set in our own environment to show that it is not passed on: the first process gets the
        // id given to the launcher, and the second gets none rather than "inherited".
        qputenv("DESKTOP_STARTUP_ID", "inherited");
        const bool started = launcher.start();
        qunsetenv("DESKTOP_STARTUP_ID");
        QVERIFY2(started, qPrintable(launcher.errorText()));
        const QList<qint64> pids = launcher.processIds();
        QCOMPARE(pids.size(), 2);
        const QMap<qint64, VTest::LaunchRecord> records = VTest::waitForRecords(recordDir(), 2);
        QCOMPARE(records.value(pids.at(0)).values.value("env XDG_ACTIVATION_TOKEN"), QStringLiteral("tok"));
        QCOMPARE(records.value(pids.at(0)).values.value("env DESKTOP_STARTUP_ID"), QStringLiteral("sid"));
        QCOMPARE(records.value(pids.at(1)).values.value("env XDG_ACTIVATION_TOKEN"), QStringLiteral("(unset)"));
        QCOMPARE(records.value(pids.at(1)).values.value("env DESKTOP_STARTUP_ID"), QStringLiteral("(unset)"));
    }

    void terminalApplicationsRunInTheTerminal()
    {
        // The recorder plays the terminal here, so its record shows the command line that a
        // terminal would receive.
        setGeneralSettings("TerminalApplication=recorder --tabs\n");
        const QString path =
            writeEntry(QStringLiteral("interm"), "Terminal=true\nTerminalOptions=--hold\nExec=recorder \"a b\" %f\n");
        VApplicationLauncher launcher(path);
        launcher.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x y"))});
        const bool started = launcher.start();
        // Put back before the check, since a row of the bad entries expects that no terminal is
        // set.
        setGeneralSettings(QByteArray());
        QVERIFY2(started, qPrintable(launcher.errorText()));
        const VTest::LaunchRecord record = VTest::waitForRecords(recordDir(), 1).value(launcher.processIds().value(0));
        // First come the arguments from the setting, then the entry's TerminalOptions, then -e and
        // the expanded command. "a b" and the file name are still single arguments.
        QCOMPARE(record.arguments, QStringList({"--tabs", "--hold", "-e", "recorder", "a b", "/tmp/x y"}));
    }

    void actionsUseTheirOwnCommand()
    {
        // The blank line and the group header end the main group, so the second Exec belongs to
        // the action alone.
        const QString path = writeEntry(QStringLiteral("actions"),
                                        "Exec=recorder main\nActions=second;\n\n"
                                        "[Desktop Action second]\nName=Second\nExec=recorder second %u\n");
        VApplicationLauncher launcher(path);
        launcher.setAction(QStringLiteral("second"));
        launcher.setUrls({QUrl(QStringLiteral("https://example.org/"))});
        QCOMPARE(launcher.commandLines(),
                 QList<QStringList>{QStringList({"recorder", "second", "https://example.org/"})});
        // The same launcher is used again: a new action replaces the old one, and the earlier
        // success must not linger.
        launcher.setAction(QStringLiteral("third"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("it has no action third$")));
        QVERIFY(launcher.commandLines().isEmpty());
        // Expected a second time because commandLines() and start() each print the warning, and
        // one ignoreMessage covers one message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("it has no action third$")));
        QVERIFY(!launcher.start());

        // The entry's main Exec is in order, so the error can come only from the action's line,
        // and its text has to say so.
        const QString bad = writeEntry(QStringLiteral("badaction"), "Exec=recorder\nActions=x;\n\n"
                                                                     "[Desktop Action x]\nName=X\nExec=recorder ;\n");
        VApplicationLauncher badLauncher(bad);
        badLauncher.setAction(QStringLiteral("x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("in the Exec key of its action x, the reserved "
                                                                            "character ';' stands outside double quotes$")));
        QVERIFY(!badLauncher.start());
        QVERIFY(QDir(recordDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void startProgramWaitsWhenAsked()
    {
        QString error;
        // The last argument asks to wait until the program has ended.
        const qint64 pid = VApplicationLauncher::startProgram(QStringLiteral("recorder"), {QStringLiteral("one two")}, &error,
                                                              QString(), QStringList(), QByteArray("id-3"), true);
        QVERIFY2(pid > 0, qPrintable(error));
        // Waiting means the program has finished, so its record is complete already.
        const QStringList names = QDir(recordDir()).entryList(QDir::Files);
        // The directory is listed at once, without waitForRecords(), which would hide a return
        // that came too early. It holds one file, named by the process id.
        QCOMPARE(names, QStringList(QString::number(pid)));
        const VTest::LaunchRecord record = VTest::waitForRecords(recordDir(), 1).value(pid);
        QCOMPARE(record.arguments, QStringList({"one two"}));
        QCOMPARE(record.values.value("env DESKTOP_STARTUP_ID"), QStringLiteral("id-3"));

        QTest::ignoreMessage(QtWarningMsg, "Cannot launch no-such-program-anywhere: the program no-such-program-anywhere is not found");
        // Without a process the result is -1, and the reason is both stored in error and printed
        // as a warning.
        QCOMPARE(VApplicationLauncher::startProgram(QStringLiteral("no-such-program-anywhere"), {}, &error), qint64(-1));
        QCOMPARE(error, QStringLiteral("Cannot launch no-such-program-anywhere: the program no-such-program-anywhere is not found"));
    }

    void busActivation_data()
    {
        QTest::addColumn<QString>("id"); // the desktop file id, also the bus name
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("busCall"); // what the application on the bus received; empty: nothing
        QTest::addColumn<QStringList>("execArguments"); // what the fallback received; empty: not started
        // Each start in this table passes both tokens, so each call that reaches the application
        // has to carry them.
        const QString platform = QStringLiteral(" | activation-token=tok-1 desktop-startup-id=sid-2");
        QTest::newRow("a running application is activated")
            << "org.vtest.Running" << QByteArray("Exec=recorder fallback\n") << QString() << QStringList()
            << "Activate" + platform << QStringList();
        // %F would turn files into paths for a command line. Over the bus they go as URIs, so the
        // space arrives as %20.
        QTest::newRow("files and URLs are opened as URIs")
            << "org.vtest.Running" << QByteArray("Exec=recorder %F\n") << QString()
            << QStringList{"/tmp/a b", "https://example.org/?q"}
            << "Open file:///tmp/a%20b https://example.org/?q" + platform << QStringList();
        QTest::newRow("an action is activated by name")
            << "org.vtest.Running" << QByteArray("Exec=recorder\nActions=new-window;\n\n[Desktop Action new-window]\nName=N\nExec=recorder -n\n")
            << "new-window" << QStringList() << "ActivateAction new-window 0" + platform << QStringList();
        // The entry has no Exec line, so nothing but the bus can have started the application.
        QTest::newRow("the bus starts an application from its service file")
            << "org.vtest.Started" << QByteArray() << QString() << QStringList() << "Activate" + platform << QStringList();
        // No service file has this name, so the bus cannot help and the command line is used, with
        // the URL filled in.
        QTest::newRow("a name the bus cannot start falls back to Exec")
            << "org.vtest.Missing" << QByteArray("Exec=recorder fallback %u\n") << QString()
            << QStringList{"https://example.org/"} << QString() << QStringList({"fallback", "https://example.org/"});
    }
    void busActivation()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, lines);
        QFETCH(QString, action);
        QFETCH(QStringList, inputs);
        QFETCH(QString, busCall);
        QFETCH(QStringList, execArguments);
        // init() clears only the recorder's directory, and several rows write to the record of the
        // same bus name.
        VTest::clearRecords(busRecordDir());
        // The file is named after the id, and the launcher takes the bus name from it.
        const QString path = writeEntry(id, "DBusActivatable=true\n" + lines);
        VApplicationLauncher launcher(path);
        launcher.setAction(action);
        launcher.setUrls(toUrls(inputs));
        launcher.setActivationToken("tok-1");
        launcher.setStartupId("sid-2");
        QVERIFY2(launcher.start(), qPrintable(launcher.errorText()));
        // Each branch checks the route that was taken and also that the other one was left alone:
        // either a bus name or a process id is reported, not both.
        if (busCall.isEmpty()) {
            QVERIFY(launcher.activatedBusName().isEmpty());
            QCOMPARE(launcher.processIds().size(), 1);
            QCOMPARE(VTest::waitForRecords(recordDir(), 1).value(launcher.processIds().first()).arguments, execArguments);
        } else {
            QCOMPARE(launcher.activatedBusName(), id);
            QVERIFY(launcher.processIds().isEmpty());
            QFile record(busRecordDir() + QLatin1Char('/') + id);
            // The application writes its record in its own time, so the file is watched until it
            // has content.
            QTRY_VERIFY(record.size() > 0);
            QVERIFY(record.open(QIODevice::ReadOnly));
            // The whole file is compared, so a second call to the application would fail the test
            // as well.
            QCOMPARE(QString::fromUtf8(record.readAll()), busCall + QLatin1Char('\n'));
            QVERIFY(QDir(recordDir()).entryList(QDir::Files).isEmpty());
        }
    }

    void busOnlyApplicationThatCannotBeActivatedFails()
    {
        // No service file exists for this name and there is no Exec line to fall back on, so both
        // ways are closed.
        const QString path = writeEntry(QStringLiteral("org.vtest.Nowhere"), "DBusActivatable=true\n");
        VApplicationLauncher launcher(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("it has no Exec key, and the session bus answered "
                                                                            "org.freedesktop.DBus.Error.ServiceUnknown")));
        QVERIFY(!launcher.start());
        QVERIFY(launcher.errorText().startsWith(QLatin1String("Cannot launch ") + path));
        QVERIFY(launcher.processIds().isEmpty());
        // Asking for the command line fails with a message of its own, since the bus was not tried
        // here.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("it has no Exec key and is started over the "
                                                                            "session bus only$")));
        QVERIFY(launcher.commandLines().isEmpty());
    }

    // Whether or not the entry has an Exec key to fall back on: a missing module is a broken
    // installation, which the launch reports rather than hides.
    void missingBusModuleFailsTheLaunch_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("bus only") << QByteArray();
        QTest::newRow("with an Exec key") << QByteArray("Exec=recorder fallback\n");
    }
    void missingBusModuleFailsTheLaunch()
    {
        QFETCH(QByteArray, lines);
        // An existing but empty directory, so the file is what is lacking and not the place.
        const QString empty = VTest::path("no-modules");
        QDir().mkpath(empty);
        VBusActivation::setModuleDirectory(empty);
        const QString module = empty + QStringLiteral("/vservice-busactivation.so");
        QCOMPARE(VBusActivation::modulePath(), module);
        // An application of this name is running on the bus, and activating it works in the table
        // above, so only the module can be the cause of the failure.
        const QString path = writeEntry(QStringLiteral("org.vtest.Running"), "DBusActivatable=true\n" + lines);
        VApplicationLauncher launcher(path);
        const QString expected = QLatin1String("Cannot launch ") + path + QLatin1String(": the session bus module ") + module
            + QLatin1String(" is missing; reinstall the library");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
        const bool started = launcher.start();
        // The directory holds for the whole process, so it is set back before the checks, any of
        // which may leave the function.
        VBusActivation::setModuleDirectory(QStringLiteral(VTEST_BUS_MODULE_DIR));
        QVERIFY(!started);
        QCOMPARE(launcher.errorText(), expected);
        QVERIFY(launcher.processIds().isEmpty());
        // Matters for the row with an Exec key: the fallback would work, but must not be used.
        QVERIFY(QDir(recordDir()).entryList(QDir::Files).isEmpty());
    }

    void toolInvocationStartsForReal()
    {
        const QString path = writeEntry(QStringLiteral("invoked"), "Exec=recorder --open %F\n");
        QString error;
        // Filled with a value that cannot be a result, so the check for an empty name below proves
        // that the call wrote to it.
        QString serviceName = QStringLiteral("untouched");
        int pid = 0;
        // 0 means success here, other numbers failure.
        QCOMPARE(VToolInvocation::startServiceByDesktopPath(path, QStringList{"/tmp/a b", "/tmp/c"}, &error, &serviceName,
                                                             &pid, "sid-4"),
                 0);
        QVERIFY(pid > 0);
        QVERIFY(serviceName.isEmpty());
        VTest::LaunchRecord record = VTest::waitForRecords(recordDir(), 1).value(pid);
        QCOMPARE(record.arguments, QStringList({"--open", "/tmp/a b", "/tmp/c"}));
        QCOMPARE(record.values.value("env DESKTOP_STARTUP_ID"), QStringLiteral("sid-4"));

        // Waiting returns once the program has written its record and ended.
        VTest::clearRecords(recordDir());
        // The $ and the semicolon reach the program as they are, since no shell reads them.
        QCOMPARE(VToolInvocation::vyninitExecWait(QStringLiteral("recorder"), {QStringLiteral("$x;y")}, &error, &pid), 0);
        QCOMPARE(QDir(recordDir()).entryList(QDir::Files), QStringList(QString::number(pid)));
        QCOMPARE(VTest::waitForRecords(recordDir(), 1).value(pid).arguments, QStringList({"$x;y"}));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot launch no-such-entry: ")));
        QCOMPARE(VToolInvocation::startServiceByDesktopName(QStringLiteral("no-such-entry"), QStringList(), &error), 1);
        QCOMPARE(error, QStringLiteral("Cannot launch no-such-entry: no application has this name"));

        // Switched off, the start operations only say what they would have started.
        VTest::clearRecords(recordDir());
        // Set around the two calls only, with the results kept, so that a failed check cannot
        // leave launching switched off for later tests.
        qputenv("VSERVICE_NO_LAUNCH", "1");
        const int result = VToolInvocation::startServiceByDesktopPath(path, QStringList{"/tmp/x"});
        const int execResult = VToolInvocation::vyninitExec(QStringLiteral("recorder"));
        qunsetenv("VSERVICE_NO_LAUNCH");
        // Both functions answer 95 when nothing was started, so a caller can tell it from success,
        // 0, and from the 1 of an unknown entry above.
        QCOMPARE(result, 95);
        QCOMPARE(execResult, 95);
        QTest::qWait(20);
        QVERIFY(QDir(recordDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void busNamesFromDesktopFileIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("reverse domain") << "org.example.App.desktop" << "org.example.App" << "/org/example/App";
        // A bus name may contain a dash but an object path may not, so my-app becomes my_app in
        // the path alone.
        QTest::newRow("dashes become underscores in the path") << "org.example.my-app.desktop" << "org.example.my-app"
                                                               << "/org/example/my_app";
        // A bus name needs at least two elements with a dot between them; without the suffix only
        // "recorder" is left.
        QTest::newRow("a single element is no bus name") << "recorder.desktop" << "" << "";
        QTest::newRow("an element may not start with a digit") << "org.2example.App.desktop" << "" << "";
        QTest::newRow("no other characters") << "org.exämple.App.desktop" << "" << "";
    }
    void busNamesFromDesktopFileIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(VApplicationLauncher::busName(id), name);
        // The path is made from a bus name, so rows without one end after the first check.
        if (!name.isEmpty())
            QCOMPARE(VApplicationLauncher::objectPath(name), path);
    }

private:
    // A session bus of this test alone, which can start the stand-in bus application from a
    // service file; one stand-in runs from the start.
    void startPrivateBus()
    {
        QDir().mkpath(busRecordDir());
        // Set before the daemon starts: it hands its environment to the applications it starts,
        // and m_running inherits ours.
        qputenv("VTEST_BUS_RECORD_DIR", QFile::encodeName(busRecordDir()));
        const QString services = VTest::path("bus-services");
        VTest::writeFile(services, QStringLiteral("org.vtest.Started.service"),
                         "[D-BUS Service]\nName=org.vtest.Started\nExec=" VTEST_BUSAPP " org.vtest.Started\n");
        // The bus listens in a directory of the test's own and knows only the service directory
        // given here. Services installed on the machine cannot be started by it, so the unknown
        // names in the tests stay unknown.
        const QString config = VTest::writeFile(VTest::path("bus"), QStringLiteral("session.conf"),
                                                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                                "<busconfig>\n  <type>session</type>\n"
                                                "  <listen>unix:dir=" + QFile::encodeName(VTest::path("bus")) + "</listen>\n"
                                                "  <servicedir>" + QFile::encodeName(services) + "</servicedir>\n"
                                                "  <policy context=\"default\">\n"
                                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                                "  </policy>\n</busconfig>\n");
        // --nofork keeps the daemon the process that m_bus holds, so that cleanupTestCase() can
        // end it. --print-address=1 writes the address to standard output, where it is read below.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is missing: scripts/setup installs it");
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Must come before the first use of sessionBus(), because Qt connects once and keeps that
        // connection. Otherwise the tests would talk to the user's own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        m_running.setProgram(QStringLiteral(VTEST_BUSAPP));
        m_running.setArguments({QStringLiteral("org.vtest.Running")});
        m_running.start();
        QVERIFY(m_running.waitForStarted());
        // A started process is not yet on the bus. Waiting until its name is registered keeps the
        // first activation from finding nobody there.
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.vtest.Running")));
    }

    QProcess m_bus;
    QProcess m_running;
};

QTEST_GUILESS_MAIN(ApplicationLauncherTest)
#include "tst_vapplicationlauncher.moc"
