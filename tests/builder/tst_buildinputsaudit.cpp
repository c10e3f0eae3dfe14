// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Every path a real build touches, as strace sees it, is among the inputs the build kept beside
// its database, unless it provably cannot change what the build writes. A path the build reads
// without noting it lets the next incremental build write a stale database again. Build code
// asks the file system through VInputFiles, which records as it answers (check-input-files.sh
// sees to that); this catches what that check cannot see: what Qt and the C library read on the
// build's behalf, and a question asked in a way the check does not know.
#include "vtestenvironment.h"

#include "vbuildinputs_p.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QVector>

#include <sys/stat.h>

namespace
{
// One file system call of the traced build, as strace printed it.
struct Touch {
    QByteArray call;
    QString path; // absolute and clean
    QByteArray line; // the whole call, for the report
    // strace writes the calls of every thread of the build to one log in the order they were
    // made, so the position tells what came before what.
    int order = 0;
    // What canonicalising a path does to each of its components: a look that does not follow
    // a link at its end (lstat, readlink), or the check that a component followed by ".." is
    // a directory (access() of "dir/").
    bool resolving = false;
    // The entries of the directory were read.
    bool listed = false;
};

// What strace -xx prints for a name.
QByteArray hex(const QByteArray &name)
{
    QByteArray out;
    for (const char c : name)
        out += "\\x" + QByteArray(1, c).toHex();
    return out;
}

// With -xx, strace prints every byte of a string, and of the path it shows after a descriptor,
// as \xHH: no name can be mistaken for the syntax around it.
QString decodedName(const QString &hex)
{
    return QFile::decodeName(QByteArray::fromHex(hex.toLatin1().replace("\\x", "")));
}

// Calls whose strings after the first are no path: what readlink() read, an attribute's name
// and value.
bool onlyFirstStringIsAPath(const QByteArray &call)
{
    return call.startsWith("readlink") || call.endsWith("xattr");
}

QString joined(const QString &base, const QString &name)
{
    if (name.isEmpty())
        return base;
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(base + QLatin1Char('/') + name);
}

// The calls of a log written by "strace -f -xx -y", with the path each one names made absolute:
// every string argument is a path, taken from the descriptor strace shows just before it (the
// *at() calls) or else from the current directory, which starts as cwd and follows chdir() and
// fchdir(). A call given only a descriptor names the descriptor's file. Lines that are no call
// are put in unparsed.
QVector<Touch> parseLog(const QByteArray &log, QString cwd, QStringList *unparsed)
{
    static const QRegularExpression callPattern(QStringLiteral("^(\\w+)\\((.*)\\)\\s+=\\s+(.*)$"));
    // A descriptor with its path, or a string; the lists of execve() are arguments, not paths.
    static const QRegularExpression argPattern(
        QStringLiteral("(?:(?:AT_FDCWD|-?\\d+)<((?:\\\\x[0-9a-f]{2})*)>(?:\\(deleted\\))?)|\"((?:\\\\x[0-9a-f]{2})*)\"|\\[[^\\]]*\\]"));
    QVector<Touch> touches;
    int order = 0;
    const auto handle = [&](const QByteArray &pid, const QByteArray &text) {
        const QByteArray line = pid.isEmpty() ? text : pid + ' ' + text;
        const QRegularExpressionMatch call = callPattern.match(QString::fromLatin1(text));
        if (!call.hasMatch()) {
            unparsed->append(QString::fromLocal8Bit(line));
            return;
        }
        ++order;
        Touch touch;
        touch.call = call.captured(1).toLatin1();
        touch.line = line;
        touch.order = order;
        touch.listed = touch.call.startsWith("getdents");
        const QString args = call.captured(2);
        QString descriptor; // the path of the descriptor just before, null after anything else
        int descriptorEnd = 0;
        int descriptors = 0;
        bool named = false;
        for (auto it = argPattern.globalMatch(args); it.hasNext();) {
            const QRegularExpressionMatch arg = it.next();
            if (arg.capturedStart(1) >= 0) {
                descriptor = decodedName(arg.captured(1));
                descriptorEnd = arg.capturedEnd();
                ++descriptors;
                continue;
            }
            if (QStringView(args).mid(descriptorEnd, arg.capturedStart() - descriptorEnd).trimmed() != QLatin1String(","))
                descriptor.clear();
            const QString name = arg.capturedStart(2) < 0 ? QString() : decodedName(arg.captured(2));
            if (arg.capturedStart(2) < 0 || (named && onlyFirstStringIsAPath(touch.call)) || (name.isEmpty() && descriptor.isNull())) {
                named = named || arg.capturedStart(2) >= 0;
                descriptor.clear();
                continue;
            }
            touch.path = joined(descriptor.isNull() ? cwd : descriptor, name);
            touch.resolving = touch.call.startsWith("lstat") || touch.call.startsWith("readlink")
                || (!name.isEmpty() && (touch.call == "newfstatat" || touch.call == "fstatat64" || touch.call == "statx")
                    && text.contains("AT_SYMLINK_NOFOLLOW"))
                || (touch.call.contains("access") && name.endsWith(QLatin1Char('/')) && text.contains("F_OK"));
            touches.append(touch);
            named = true;
            descriptor.clear();
        }
        // A descriptor strace could not name would hide where a name is taken from.
        if (args.count(QLatin1Char('<')) != descriptors) {
            unparsed->append(QString::fromLocal8Bit(line));
            return;
        }
        if (!named && !descriptor.isNull()) {
            touch.path = descriptor;
            touches.append(touch);
        }
        const bool succeeded = !call.captured(3).startsWith(QLatin1Char('-')) && !call.captured(3).startsWith(QLatin1Char('?'));
        if (succeeded && (touch.call == "chdir" || touch.call == "fchdir"))
            cwd = touch.path;
    };

    // A call another thread interrupted: its first half, by thread id.
    QHash<QByteArray, QByteArray> pending;
    QList<QByteArray> pendingOrder;
    static const QByteArray unfinished = " <unfinished ...>";
    static const QByteArray resumed = " resumed>";
    const QList<QByteArray> lines = log.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const int space = line.indexOf(' ');
        QByteArray pid = space > 0 ? line.left(space) : QByteArray();
        QByteArray text = line;
        bool ok = false;
        pid.toLong(&ok);
        if (ok)
            text = line.mid(space + 1).trimmed();
        else
            pid.clear();
        // Signals and exits.
        if (text.startsWith("---") || text.startsWith("+++"))
            continue;
        if (text.endsWith(unfinished)) {
            pending.insert(pid, text.left(text.size() - unfinished.size()));
            pendingOrder.removeAll(pid);
            pendingOrder.append(pid);
            continue;
        }
        if (text.startsWith("<... ")) {
            const int end = text.indexOf(resumed);
            if (end < 0 || !pending.contains(pid)) {
                unparsed->append(QString::fromLocal8Bit(line));
                continue;
            }
            pendingOrder.removeAll(pid);
            text = pending.take(pid) + text.mid(end + resumed.size());
        }
        handle(pid, text);
    }
    // A call still running when its thread ended named its path all the same.
    for (const QByteArray &pid : qAsConst(pendingOrder))
        handle(pid, pending.value(pid) + ") = ?");
    return touches;
}

// The path with every link in it resolved, as far as it exists; the rest is appended as it is.
QString resolved(const QString &path)
{
    QString head = path;
    QString tail;
    while (!head.isEmpty()) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + tail);
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        tail.prepend(head.mid(slash));
        head.truncate(slash);
    }
    return path;
}

bool isBelow(const QString &path, const QString &dir)
{
    return path == dir || path.startsWith(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
}

QString corpusDir()
{
    return QStringLiteral(VSERVICE_CORPUS_DIR);
}

// The traced build's environment: the real corpus below a fixture that reaches the rarer
// readers; each more important than the corpus.
QString fixtureRoot()
{
    return VTest::root().path();
}

QString under(const char *relative)
{
    return fixtureRoot() + QLatin1Char('/') + QLatin1String(relative);
}
} // namespace

Q_DECLARE_METATYPE(QVector<QByteArray>)

class tst_BuildInputsAudit : public QObject
{
    Q_OBJECT

    QString m_databasePath;
    QString m_workDir;
    QVector<Touch> m_touches;
    QStringList m_unparsed;
    // The recorded inputs, as kept and with their links resolved.
    QSet<QString> m_recorded;
    QSet<QString> m_recordedResolved;
    // Every directory above a recorded path.
    QSet<QString> m_ancestors;
    // Where the build's own work begins: the calls before this one are the dynamic loader's.
    int m_mainStart = 0;
    // Where the build proper begins: it creates its lock file before it reads any input.
    int m_buildStart = 0;
    // Every touched path, as traced and with its links resolved.
    QSet<QString> m_touched;
    QSet<QString> m_touchedResolved;
    mutable QHash<QString, QString> m_resolved;

    QString resolvedOf(const QString &path) const
    {
        auto it = m_resolved.constFind(path);
        if (it == m_resolved.constEnd())
            it = m_resolved.insert(path, resolved(path));
        return it.value();
    }

    // A path is recorded under its own name or under another that leads to the same file.
    bool isRecorded(const QString &path) const
    {
        return m_recorded.contains(path) || m_recordedResolved.contains(resolvedOf(path)) || keptByDirectory(path);
    }

    // A path with no directory entry at all is kept through its directory, whose state changes
    // with any new name; a link to nothing is an entry and must be recorded itself.
    bool keptByDirectory(const QString &path) const
    {
        struct stat st;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || ::lstat(QFile::encodeName(path).constData(), &st) == 0)
            return false;
        return isRecorded(path.left(slash));
    }

    bool wasTouched(const QString &path) const
    {
        return m_touched.contains(path) || m_touchedResolved.contains(resolvedOf(path));
    }

    // Why a call cannot change the database, or null when it might.
    QString exemption(const Touch &t) const
    {
        const QString &path = t.path;
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);

        // The dynamic loader finding the libraries before main() runs (see initTestCase()).
        // The files of this library and of Qt Core are recorded anyway, as a new version of
        // either may build another database; the loader's cache and the directories it probes
        // hold nothing the build reads. A library loaded later (a plugin) is not covered here.
        if (t.order > m_touches.constFirst().order && t.order < m_mainStart)
            return QStringLiteral("the dynamic loader");
        // Kernel interfaces: the process's own executable and descriptors (/proc/self), the
        // number of processors (the parsing threads give the same database whatever their
        // number) and the boot id a lock file is tagged with. None is a file a user edits, and
        // none names what the build reads.
        for (const char *dir : {"/proc", "/sys", "/dev"}) {
            if (isBelow(path, QLatin1String(dir)))
                return QStringLiteral("a kernel interface");
        }
        // Locale and time zone data of the C library: the locale the build runs in is chosen by
        // the environment, which the kept inputs include, and every time the database holds is
        // kept in UTC.
        // (Not the rest of /usr/share/locale: below a data directory, "locale" holds the
        // library's own message catalogs.)
        for (const char *dir : {"/usr/lib/locale", "/usr/share/i18n", "/usr/share/zoneinfo", "/usr/lib/x86_64-linux-gnu/gconv",
                                "/usr/lib/gconv"}) {
            if (isBelow(path, QLatin1String(dir)))
                return QStringLiteral("locale and time zone data");
        }
        if (path == QLatin1String("/etc/localtime") || path == QLatin1String("/etc/timezone")
            || path == QLatin1String("/etc/locale.alias") || path == QLatin1String("/usr/share/locale/locale.alias"))
            return QStringLiteral("locale and time zone data");
        // Qt's logging rules decide only which messages are printed. (A build with debug output
        // always parses everything again, but what it writes is the same.) qt.conf (Qt 6 looks
        // for qt6.conf first), next to the program, only moves where Qt looks for its own files,
        // the logging rules among them: whether Qt looks for one at all does not depend on it,
        // and whatever it looks at shows in the trace as a call of its own.
        if (name == QLatin1String("qtlogging.ini") || name == QLatin1String("qt.conf") || name == QLatin1String("qt6.conf"))
            return QStringLiteral("Qt's logging rules and install paths");
        // The machine's id tags the owner of the lock file, which no reader looks at. Qt looks
        // for it in each of these in turn until one exists, so which of them a build opens
        // depends only on the machine.
        for (const char *machineId : {"/etc/machine-id", "/var/lib/dbus/machine-id", "/usr/local/var/lib/dbus/machine-id"}) {
            if (path == QLatin1String(machineId))
                return QStringLiteral("the machine id of the lock file");
        }
        // The build's own outputs: the cache directory, the database, its lock, its kept inputs,
        // the temporary files they are written to and the link under the database's plain
        // name. A full build reads none of them.
        const QString cacheDir = QFileInfo(m_databasePath).absolutePath();
        const QString databaseName = QFileInfo(m_databasePath).fileName();
        static const QRegularExpression anonymous(QStringLiteral("^#[0-9]+$"));
        if (path == cacheDir
            || (QFileInfo(path).absolutePath() == cacheDir
                && (name.startsWith(databaseName) || name == QLatin1String("vcadra5") || anonymous.match(name).hasMatch())))
            return QStringLiteral("the database's own files in the cache directory");
        // The program's own configuration, with the global settings it cascades over, read when
        // the program opens its database access object, before the build takes its lock. It
        // holds only how the database is opened (mapped, read or shared), never what goes into
        // it. Read once the build has begun, either file would be an input. (The global
        // settings of the configuration directories are an input anyway, for their control
        // module restrictions, and recorded as such.)
        if (t.order < m_buildStart && (name == QLatin1String("vbuildcadra5rc") || name == QLatin1String("vdeglobals")))
            return QStringLiteral("the program's configuration, read before the build starts");
        // A directory above a recorded path, looked at without following a link at its end, or
        // checked to be a directory, while a recorded path is canonicalised: a change there (a
        // link put in its place) changes the state of the recorded path below it. A directory
        // whose entries were read is an input itself and is never covered here.
        if (t.resolving && !t.listed && (m_ancestors.contains(path) || m_ancestors.contains(resolvedOf(path))))
            return QStringLiteral("a directory above a recorded path, while canonicalising");
        return QString();
    }

    // Each touched path no recorded input covers and no exemption explains, with the first call
    // that was not explained.
    QStringList unexplained(bool listedOnly) const
    {
        QStringList problems;
        QSet<QString> reported;
        for (const Touch &t : m_touches) {
            if (t.listed != listedOnly || reported.contains(t.path) || isRecorded(t.path))
                continue;
            if (!exemption(t).isNull())
                continue;
            reported.insert(t.path);
            problems << t.path + QLatin1String("\n        ") + QString::fromLocal8Bit(t.line);
        }
        return problems;
    }

    // Prints each problem on lines of its own (a failure message is cut short) and returns
    // the summary for the failure.
    static QString report(const QStringList &problems, const char *what)
    {
        for (const QString &problem : problems)
            qWarning("%s", qPrintable(problem));
        return QString::number(problems.size()) + QLatin1Char(' ') + QLatin1String(what) + QLatin1String(", each shown above");
    }

    // Copies the fixture below the root, with its absolute paths pointed there, and adds what
    // git does not keep: the program's execute bit, links, and the corpus's user associations.
    bool installFixture(QString *reason)
    {
        const QString from = QFINDTESTDATA("data/audit");
        if (from.isEmpty()) {
            *reason = QStringLiteral("the fixture data/audit is missing");
            return false;
        }
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) {
                *reason = QLatin1String("cannot read ") + file;
                return false;
            }
            const QByteArray contents = f.readAll().replace("@AUDIT_ROOT@", QFile::encodeName(fixtureRoot()));
            VTest::writeFile(fixtureRoot(), file.mid(from.size() + 1), contents);
        }
        const QString tool = under("bin/audit-tool");
        if (!QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            *reason = QLatin1String("cannot make executable: ") + tool;
            return false;
        }
        // A desktop file that is a link to one outside every application directory, a legacy
        // menu directory reached through a link, and links to files not installed yet in each
        // kind of directory the build lists.
        if (!QFile::link(under("elsewhere/linked/audit-linked.desktop"), under("data_dirs/applications/audit-linked.desktop"))
            || !QFile::link(under("elsewhere/linked-legacy"), under("elsewhere/legacy/Linked"))
            || !QFile::link(under("elsewhere/linked/not-yet-installed.desktop"), under("data_dirs/applications/audit-dangling.desktop"))
            || !QFile::link(under("elsewhere/linked/not-yet-installed.desktop"), under("data_dirs/vservices5/audit-dangling.desktop"))
            || !QFile::link(under("elsewhere/linked/not-yet-installed.desktop"), under("elsewhere/apps/audit-dangling.desktop"))
            || !QFile::link(under("elsewhere/linked/not-yet-installed.desktop"), under("elsewhere/legacy/audit-dangling.desktop"))
            || !QFile::link(under("elsewhere/linked/not-yet-installed.menu"), under("elsewhere/merged/audit-dangling.menu"))) {
            *reason = QStringLiteral("cannot create the fixture's links");
            return false;
        }
        if (!QFile::copy(corpusDir() + QLatin1String("/real/config/mimeapps.list"), under("config_home/mimeapps.list"))) {
            *reason = QStringLiteral("cannot copy the corpus's mimeapps.list");
            return false;
        }
        QDir().mkpath(under("work"));
        return true;
    }

    // Runs the build under strace; false with a reason.
    bool traceBuild(const QString &strace, const QString &logPath, QString *reason)
    {
        // The calls that name a path, the reading of directory entries, and the change of
        // directory that relative names depend on. -y prints the path of every descriptor, -xx
        // every byte of it and of every string in hexadecimal.
        const QStringList args = {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-xx"),
                                  QStringLiteral("-e"), QStringLiteral("trace=%file,getdents64,getdents,fchdir"),
                                  QStringLiteral("-o"), logPath, QStringLiteral(VBUILDCADRA5_EXE),
                                  QStringLiteral("--noincremental")};
        QProcess p;
        p.setWorkingDirectory(m_workDir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The leak checker of a sanitizer build cannot run under ptrace and fails the program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.start(strace, args);
        if (!p.waitForFinished(240000)) {
            *reason = QLatin1String("the traced build did not finish: ") + p.errorString();
            p.kill();
            p.waitForFinished();
            return false;
        }
        const QString output = QString::fromLocal8Bit(p.readAll());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *reason = QStringLiteral("the traced build failed (exit code %1):\n%2").arg(p.exitCode()).arg(output);
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(corpusDir() + QLatin1String("/real/share/applications")))
            QSKIP("the shared corpus is not available");
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        QVERIFY2(!strace.isEmpty(), "strace is not installed; scripts/setup installs it");
        {
            // Tracing needs ptrace(), which a container or a security policy may deny.
            QProcess probe;
            probe.setProcessChannelMode(QProcess::MergedChannels);
            probe.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-e"), QStringLiteral("trace=%file"), QStringLiteral("true")});
            QVERIFY2(probe.waitForFinished(60000), "strace did not finish tracing true(1)");
            const QString output = QString::fromLocal8Bit(probe.readAll()).trimmed();
            if (probe.exitCode() != 0) {
                if (output.contains(QLatin1String("ptrace"), Qt::CaseInsensitive)
                    || output.contains(QLatin1String("not permitted"), Qt::CaseInsensitive))
                    QSKIP(qPrintable(QLatin1String("strace cannot trace here: ") + output));
                QFAIL(qPrintable(QLatin1String("strace fails: ") + output));
            }
        }

        QString reason;
        QVERIFY2(installFixture(&reason), qPrintable(reason));
        m_workDir = under("work");
        // The build runs in this process's environment, so that the kept inputs, which name the
        // environment they were built in, can be loaded here. A fixed PATH: a relative or empty
        // entry would make the build's notes incomplete.
        const QByteArray root = QFile::encodeName(fixtureRoot());
        const QByteArray corpus = QFile::encodeName(corpusDir()) + "/real";
        qputenv("XDG_DATA_DIRS", QFile::encodeName(VTest::dataDir()) + ':' + corpus + "/share:" + root + "/sysmime");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(VTest::configDir()) + ':' + corpus + "/etc/xdg");
        qputenv("XDG_MENU_PREFIX", "audit-");
        // Two desktops: two desktop-specific association files, and the corpus's entries
        // shown only in one of them.
        qputenv("XDG_CURRENT_DESKTOP", "AUDIT:GNOME");
        qputenv("PATH", root + "/bin:/usr/bin:/bin");

        const QString logPath = under("strace.log");
        QVERIFY2(traceBuild(strace, logPath, &reason), qPrintable(reason));

        QDir cache(VTest::cacheHome());
        const QStringList inputFiles = cache.entryList({QStringLiteral("*.inputs")}, QDir::Files);
        QVERIFY2(inputFiles.size() == 1,
                 qPrintable(QLatin1String("expected one kept inputs file, found: ") + inputFiles.join(QLatin1Char(' '))));
        m_databasePath = cache.filePath(inputFiles.constFirst().chopped(int(qstrlen(".inputs"))));
        VBuildInputs::Kept kept;
        QString why;
        QVERIFY2(VBuildInputs::load(m_databasePath, &kept, &why), qPrintable(why));
        // The directories above each recorded path, as it was written ("a/b/../c" passes
        // through "a/b") and as it resolves.
        const auto addAncestors = [this](const QString &path) {
            for (int slash = path.indexOf(QLatin1Char('/'), 1); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
                m_ancestors.insert(QDir::cleanPath(path.left(slash)));
            m_ancestors.insert(QStringLiteral("/"));
        };
        for (const auto &input : kept.paths) {
            const QString name = QFile::decodeName(input.first);
            const QString path = QDir::cleanPath(name);
            m_recorded.insert(path);
            m_recordedResolved.insert(resolvedOf(path));
            addAncestors(name);
            addAncestors(resolvedOf(path));
        }

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        m_touches = parseLog(log.readAll(), m_workDir, &m_unparsed);
        QVERIFY(!m_touches.isEmpty());
        for (const Touch &t : qAsConst(m_touches)) {
            m_touched.insert(t.path);
            m_touchedResolved.insert(resolvedOf(t.path));
        }

        // The loader runs between the program's execve() and the first call that is not its
        // own: one that names no shared object, nor is the probe of a directory of its search
        // path (stat()ed when a library was not found in it), nor its cache.
        QVERIFY2(m_touches.constFirst().call == "execve", m_touches.constFirst().line.constData());
        static const QRegularExpression sharedObject(QStringLiteral("\\.so(\\.[0-9]+)*$"));
        m_mainStart = m_touches.constLast().order + 1;
        for (int i = 1; i < m_touches.size(); ++i) {
            const Touch &t = m_touches.at(i);
            const bool loader = sharedObject.match(t.path).hasMatch()
                || t.path == QLatin1String("/etc/ld.so.cache") || t.path == QLatin1String("/etc/ld.so.preload")
                || (i > 0 && m_touches.at(i - 1).path.startsWith(t.path + QLatin1Char('/'))
                    && sharedObject.match(m_touches.at(i - 1).path).hasMatch());
            if (!loader) {
                m_mainStart = t.order;
                break;
            }
        }
        const QString lock = m_databasePath + QLatin1String(".lock");
        m_buildStart = 0;
        for (const Touch &t : qAsConst(m_touches)) {
            if (t.path == lock) {
                m_buildStart = t.order;
                break;
            }
        }
        QVERIFY2(m_buildStart > m_mainStart, "the trace shows no lock file taken after the program started");
        qInfo("%d calls traced, %d paths recorded", int(m_touches.size()), int(m_recorded.size()));
    }

    // The audit's own reading of strace's lines: a path it misreads is a path it never checks.
    void parsesTheLog_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QVector<QByteArray>>("expected"); // "call path [listed|resolving]"
        // A string and a descriptor's path as strace -xx -y prints them.
        const auto s = [](const QByteArray &name) { return '"' + hex(name) + '"'; };
        const auto fd = [](const char *number, const QByteArray &path) { return number + ('<' + hex(path) + '>'); };
        const QByteArray cwd = fd("AT_FDCWD", "/w");

        QTest::newRow("absolute name") << "12 openat(" + cwd + ", " + s("/a/b.desktop") + ", O_RDONLY|O_CLOEXEC) = " + fd("3", "/a/b.desktop")
                                       << QVector<QByteArray>{"openat /a/b.desktop"};
        QTest::newRow("relative name, from the directory strace shows")
            << "12 openat(" + fd("AT_FDCWD", "/w/x") + ", " + s("tls/libz.so.1") + ", O_RDONLY|O_CLOEXEC) = -1 ENOENT (No such file or directory)"
            << QVector<QByteArray>{"openat /w/x/tls/libz.so.1"};
        QTest::newRow("relative name, from a directory descriptor")
            << "12 newfstatat(" + fd("7", "/usr/share/mime") + ", " + s("text") + ", {st_mode=S_IFDIR|0755, st_size=4096, ...}, 0) = 0"
            << QVector<QByteArray>{"newfstatat /usr/share/mime/text"};
        QTest::newRow("a descriptor's own file")
            << "12 newfstatat(" + fd("3", "/etc/ld.so.cache") + ", " + s("") + ", {st_mode=S_IFREG|0644, st_size=1, ...}, AT_EMPTY_PATH) = 0"
            << QVector<QByteArray>{"newfstatat /etc/ld.so.cache"};
        QTest::newRow("entries read") << "12 getdents64(" + fd("8", "/usr/share/mime/model") + ", 0x55dbe8c66d50 /* 10 entries */, 32768) = 320"
                                      << QVector<QByteArray>{"getdents64 /usr/share/mime/model listed"};
        QTest::newRow("interrupted by another thread")
            << "12 newfstatat(" + cwd + ", " + s("/a/one") + ",  <unfinished ...>\n13 access(" + s("/a/two")
                + ", R_OK <unfinished ...>\n12 <... newfstatat resumed>{st_mode=S_IFREG|0644, st_size=2, ...}, 0) = 0\n"
                  "13 <... access resumed>)             = 0\n"
            << QVector<QByteArray>{"newfstatat /a/one", "access /a/two"};
        QTest::newRow("any byte of a name") << "12 getdents64(" + fd("9", "/a/caf\xc3\xa9 \"x\"<\\y>, (1)") + ", 0x1 /* 3 entries */, 32768) = 72"
                                            << QVector<QByteArray>{QByteArray("getdents64 /a/caf\xc3\xa9 \"x\"<\\y>, (1) listed")};
        QTest::newRow("relative to the current directory, which chdir() moves")
            << "12 access(" + s("rel") + ", F_OK) = 0\n12 chdir(" + s("/elsewhere") + ") = 0\n12 stat(" + s("rel//x/") + ", 0x1) = 0"
            << QVector<QByteArray>{"access /w/rel", "chdir /elsewhere", "stat /elsewhere/rel/x"};
        QTest::newRow("two paths, and a removed file")
            << "12 linkat(" + cwd + ", " + s("/proc/self/fd/6") + ", " + cwd + ", " + s("/c/db") + ", AT_SYMLINK_FOLLOW) = 0\n12 statx("
                + fd("6", "/c/#123") + "(deleted), " + s("") + ", AT_STATX_SYNC_AS_STAT|AT_EMPTY_PATH, STATX_ALL, {stx_mask=0}) = 0"
            << QVector<QByteArray>{"linkat /proc/self/fd/6", "linkat /c/db", "statx /c/#123"};
        QTest::newRow("canonicalising")
            << "12 readlink(" + s("/a") + ", " + s("b") + ", 1023) = 1\n12 statx(" + cwd + ", " + s("/a/b")
                + ", AT_STATX_SYNC_AS_STAT|AT_SYMLINK_NOFOLLOW, STATX_ALL, 0x1) = 0\n12 faccessat2(" + cwd + ", " + s("/a/")
                + ", F_OK, AT_EACCESS) = 0"
            << QVector<QByteArray>{"readlink /a resolving", "statx /a/b resolving", "faccessat2 /a resolving"};
        QTest::newRow("a call its thread never finished")
            << "12 openat(" + cwd + ", " + s("/a/late") + ", O_RDONLY|O_CLOEXEC <unfinished ...>\n12 +++ killed by SIGKILL +++"
            << QVector<QByteArray>{"openat /a/late"};
        QTest::newRow("an unknown call naming a path") << "12 frobnicate(" + s("/a/new") + ", 3) = 0"
                                                       << QVector<QByteArray>{"frobnicate /a/new"};
        QTest::newRow("a name not right after a descriptor, from the current directory")
            << "12 frobnicate(" + fd("7", "/usr/share/mime") + ", 0, " + s("rel") + ") = 0" << QVector<QByteArray>{"frobnicate /w/rel"};
        QTest::newRow("execve: the program, not its arguments")
            << "12 execve(" + s("/b/tool") + ", [" + s("/b/tool") + ", " + s("--x") + "], 0x7ffd /* 10 vars */) = 0"
            << QVector<QByteArray>{"execve /b/tool"};
    }

    void parsesTheLog()
    {
        QFETCH(QByteArray, log);
        QFETCH(QVector<QByteArray>, expected);
        QStringList unparsed;
        const QVector<Touch> touches = parseLog(log, QStringLiteral("/w"), &unparsed);
        QVector<QByteArray> got;
        for (const Touch &t : touches)
            got << t.call + ' ' + QFile::encodeName(t.path) + (t.listed ? " listed" : "") + (t.resolving ? " resolving" : "");
        QCOMPARE(got, expected);
        QVERIFY2(unparsed.isEmpty(), qPrintable(unparsed.join(QLatin1Char('\n'))));
    }

    // What a build opens may depend on the machine only where an exemption says so: the
    // machine id is found in one of several places, and a machine without the first opens the
    // next ones.
    void machineIdIsExemptWhereverItIs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("the current place") << QStringLiteral("/etc/machine-id");
        QTest::newRow("the older place") << QStringLiteral("/var/lib/dbus/machine-id");
        QTest::newRow("the older place below /usr/local") << QStringLiteral("/usr/local/var/lib/dbus/machine-id");
    }

    void machineIdIsExemptWhereverItIs()
    {
        QFETCH(QString, path);
        Touch touch;
        touch.call = "openat";
        touch.path = path;
        touch.order = m_buildStart + 1;
        QCOMPARE(exemption(touch), QStringLiteral("the machine id of the lock file"));
    }

    void everyLineIsUnderstood()
    {
        QVERIFY2(m_unparsed.isEmpty(), qPrintable(report(m_unparsed, "lines of the trace not understood")));
    }

    // The fixture reaches each of the rarer readers: were it not to, the audit would pass
    // without having watched them.
    void theFixtureIsRead_data()
    {
        QTest::addColumn<QString>("path");
        const QString corpus = corpusDir() + QLatin1String("/real");
        const auto row = [](const char *what, const QString &path) { QTest::newRow(what) << path; };
        row("the user's menu file", under("config_home/menus/audit-applications.menu"));
        row("the menu it merges as its parent", under("config_dirs/menus/audit-applications.menu"));
        row("a merged menu looked for under the prefix first", under("config_dirs/menus/audit-gnome-applications.menu"));
        row("a merged menu found without the prefix", corpus + QLatin1String("/etc/xdg/menus/gnome-applications.menu"));
        row("a menu merged from the corpus's merged menu", corpus + QLatin1String("/etc/xdg/menus/mate-applications.menu"));
        row("a menu merged by absolute path", under("elsewhere/included.menu"));
        row("a menu merged by a name relative to a merged file", under("elsewhere/neighbour.menu"));
        row("a menu directory merged by relative name", under("config_dirs/menus/audit-merged"));
        row("the same directory below the user's menus", under("config_home/menus/audit-merged/audit-two.menu"));
        row("a menu directory merged by absolute path", under("elsewhere/merged"));
        row("a menu in it", under("elsewhere/merged/audit-three.menu"));
        row("a menu of the default merge directories", under("config_dirs/menus/applications-merged/audit-default.menu"));
        row("an application directory of the menu, relative", under("config_dirs/menus/audit-apps/audit-menudir-app.desktop"));
        row("an application directory of the menu, absolute", under("elsewhere/apps"));
        row("a subdirectory of it", under("elsewhere/apps/more/audit-deep.desktop"));
        row("a legacy menu directory", under("elsewhere/legacy/legacy-top.desktop"));
        row("the directory file of a legacy submenu", under("elsewhere/legacy/Pastimes/.directory"));
        row("a legacy submenu of a submenu", under("elsewhere/legacy/Pastimes/Cards"));
        row("its directory file", under("elsewhere/legacy/Pastimes/Cards/.directory"));
        row("an application in it", under("elsewhere/legacy/Pastimes/Cards/legacy-cards.desktop"));
        row("a legacy submenu behind a link", under("elsewhere/legacy/Linked/legacy-linked.desktop"));
        row("the directory file behind the link", under("elsewhere/legacy/Linked/.directory"));
        row("a directory file of a directory directory", under("elsewhere/directories/audit-elsewhere.directory"));
        row("a directory file of the data directories", under("data_dirs/desktop-directories/audit.directory"));
        row("a directory file found nowhere", under("data_dirs/desktop-directories/audit-unfound.directory"));
        row("a relative TryExec, found", under("bin/audit-tool"));
        row("a relative TryExec, found nowhere", under("bin/audit-not-installed"));
        row("the same in a later directory of PATH", QStringLiteral("/usr/bin/audit-not-installed"));
        row("an absolute TryExec that is missing", under("bin/audit-gone"));
        row("an application that is a link", under("data_dirs/applications/audit-linked.desktop"));
        // A link to a file not yet installed: when the file comes, nothing else changes.
        row("a link to nothing among the applications", under("data_dirs/applications/audit-dangling.desktop"));
        row("a link to nothing among the services", under("data_dirs/vservices5/audit-dangling.desktop"));
        row("a link to nothing in an application directory of the menu", under("elsewhere/apps/audit-dangling.desktop"));
        row("a link to nothing in a legacy menu directory", under("elsewhere/legacy/audit-dangling.desktop"));
        row("a link to nothing in a merged menu directory", under("elsewhere/merged/audit-dangling.menu"));
        row("an application in a subdirectory", under("data_dirs/applications/audit/nested.desktop"));
        row("the user's copy hiding a corpus application", under("data_home/applications/abiword.desktop"));
        row("a service in a subdirectory", under("data_dirs/vservices5/audit/deeper/audit-extension.desktop"));
        row("a service type in a subdirectory", under("data_dirs/vservicetypes5/more/auditextension.desktop"));
        row("the file whose change makes every database stale", under("data_dirs/vservices5/update_vcadra"));
        row("the user's associations", under("config_home/mimeapps.list"));
        row("the user's associations for one desktop", under("config_home/gnome-mimeapps.list"));
        row("associations for one desktop in a configuration directory", under("config_dirs/audit-mimeapps.list"));
        row("associations in a data directory", under("data_dirs/applications/mimeapps.list"));
        row("associations in the user's data directory", under("data_home/applications/mimeapps.list"));
        row("control module restrictions", under("config_dirs/vdeglobals"));
    }

    void theFixtureIsRead()
    {
        QFETCH(QString, path);
        QVERIFY2(wasTouched(path), qPrintable(QLatin1String("the build never touched ") + path));
        QVERIFY2(isRecorded(path), qPrintable(QLatin1String("the build did not record ") + path));
    }

    void everyTouchedPathIsRecorded()
    {
        // What was let through, and why: an exemption that grows to cover real inputs shows here.
        QHash<QString, QSet<QString>> exempted;
        for (const Touch &t : qAsConst(m_touches)) {
            if (!isRecorded(t.path)) {
                const QString why = exemption(t);
                if (!why.isNull())
                    exempted[why].insert(t.path);
            }
        }
        for (auto it = exempted.cbegin(); it != exempted.cend(); ++it)
            qInfo("not recorded, as %s: %d paths", qPrintable(it.key()), int(it.value().size()));
        const QStringList problems = unexplained(false);
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems, "paths the build touched without recording them")));
    }

    // A directory whose entries the build read gives it the list of names, which is an input
    // of its own: a file added there changes the database.
    void everyListedDirectoryIsRecorded()
    {
        const QStringList problems = unexplained(true);
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems, "directories the build listed without recording them")));
    }
};

QTEST_GUILESS_MAIN(tst_BuildInputsAudit)
#include "tst_buildinputsaudit.moc"
