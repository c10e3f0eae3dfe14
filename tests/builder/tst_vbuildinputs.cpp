// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The builder's shortcut: a build that finds nothing changed since the last one writes that build's
// database again. Every change that could give another database must make it build, damaged notes
// must never be trusted, and once it has built the shortcut is taken again.
#include "vtestdatabase.h"
#include "vtestenvironment.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace
{
// These three texts are matched as substrings of the child's standard error, so they have to stay
// in step with the builder's wording. If the builder's text changed, decisionOf would find no line
// and expectBuild would fail for a build that did the right thing.
const char FastPathLine[] = "Nothing the last build read has changed: writing its database again";
const char BuildLine[] = "Building again: ";
// What follows "Building again: " when there is no inputs file beside the database. Cases expect
// it of the first build of a fresh tree, and again after a build that left no inputs behind.
const char NoInputs[] = "no inputs were kept with the database";
const char EditLine[] = "Editing the last database: ";

// What the kept inputs say of the database, and what a reader's rebuild would change.
struct FileIdentity {
    // The defaults stand for a file that could not be examined. A size of -1 keeps a missing file
    // apart from an empty one, whose size is 0, while two lookups of a missing file compare equal.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    // All four fields count. A file replaced by an identical copy differs by its inode, and one
    // rewritten in place differs by its modification time even when the size stays the same.
    bool operator==(const FileIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

FileIdentity identityOf(const QString &path)
{
    FileIdentity id;
    struct stat st;
    // stat follows links, so for a link this is the identity of the file it points at. On failure
    // the defaults are returned and no error is raised, which leaves it to the caller to compare
    // or check.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
        id.size = qint64(st.st_size);
        // Seconds and nanoseconds are folded into one number so that two writes within the same
        // second still differ: 1700000000 s and 5 ns give 1700000000000000005, well within 64
        // bits.
        id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return id;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one. Callers for whom that matters
    // test for emptiness, or for an expected text, before they go on.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run {
    // Stays -1 when the child timed out, could not be started or crashed, so a check for exit code
    // 0 fails in those cases too.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The line of the builder that says which way it went, or an empty one.
QByteArray decisionOf(const QByteArray &err)
{
    // The first matching line wins and is returned whole, with the reason or path that follows the
    // fixed text, which is what expectBuild searches. An empty result also has a use: query takes
    // it as the sign that the reader did not build a database.
    const QList<QByteArray> lines = err.split('\n');
    for (const QByteArray &line : lines) {
        if (line.contains(FastPathLine) || line.contains(BuildLine) || line.contains(EditLine))
            return line;
    }
    return QByteArray();
}

// Where the fields of a kept-inputs file sit, as the builder writes them (big-endian): magic,
// format, the environment as a byte array, the database's identity and checksum, the count,
// then the records.
struct InputsLayout {
    // Four bytes of magic and four of format come first, so the length word of the environment
    // starts at 8 and its bytes at 12. The positions after it depend on that length and stay 0
    // until layoutOf has worked them out.
    int envLengthAt = 8;
    int envAt = 12;
    int identityAt = 0;
    int countAt = 0;
    int recordsAt = 0;
    quint32 count = 0;
};

InputsLayout layoutOf(const QByteArray &bytes)
{
    InputsLayout l;
    // Too short to hold the environment's length: the later positions and the count stay 0, so
    // keptPaths finds no records instead of reading past the end.
    if (bytes.size() < l.envAt)
        return l;
    const quint32 envLength = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + l.envLengthAt));
    l.identityAt = l.envAt + int(envLength);
    // Five fields of eight bytes: device, inode, size, modification time and checksum. With an
    // environment of 100 bytes the identity starts at 112, the count at 152 and the records at
    // 156.
    l.countAt = l.identityAt + 8 + 8 + 8 + 8 + 8;
    l.recordsAt = l.countAt + 4;
    // The count is read only if its four bytes are really there. In a file cut short before that
    // point it stays 0, although the positions may then lie beyond the end.
    if (l.recordsAt <= bytes.size())
        l.count = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + l.countAt));
    return l;
}

// Overwrites four bytes where they stand and leaves the length of the array alone, so a case can
// damage one number and keep the rest of the file intact. The caller has to make sure that at + 4
// does not go past the end.
void putWord(QByteArray &bytes, int at, quint32 value)
{
    qToBigEndian<quint32>(value, reinterpret_cast<uchar *>(bytes.data() + at));
}

// One isolated set of data, configuration and cache directories with a database of its own. Every
// build and query runs as a child process in its environment, so that nothing of this process's
// own state takes part.
struct Tree {
    QString root;
    // The environment that build and query hand to their child processes. A mutation that calls
    // set changes it for the rest of the case, so later builds and queries of the same tree see
    // the new value too.
    QProcessEnvironment env;

    explicit Tree(const QString &dir)
        : root(dir)
    {
        QDir().mkpath(root);
        env = QProcessEnvironment::systemEnvironment();
        // Whatever the runner has set that would change how the tools run or log.
        for (const char *name : {"SUDO_UID", "SUDO_GID", "QT_MESSAGE_PATTERN", "QT_LOGGING_CONF", "LC_ALL", "LC_CTYPE",
                                 "LC_MESSAGES", "LC_COLLATE", "LC_NUMERIC", "LANGUAGE", "XDG_MENU_PREFIX"})
            env.remove(QLatin1String(name));
        set("HOME", path("home"));
        set("XDG_DATA_HOME", path("dh"));
        // dd3 is listed but does not exist; dd4 exists but is not listed.
        set("XDG_DATA_DIRS", path("dd") + QLatin1Char(':') + path("dd2") + QLatin1Char(':') + path("dd3") + QLatin1Char(':')
                + VTest::path("sysmime"));
        set("XDG_CONFIG_HOME", path("ch"));
        set("XDG_CONFIG_DIRS", path("cd"));
        set("XDG_CACHE_HOME", path("cache"));
        set("XDG_CURRENT_DESKTOP", QStringLiteral("TEST"));
        set("LANG", QStringLiteral("C"));
        // nobin does not exist.
        set("PATH", path("bin") + QLatin1Char(':') + path("nobin") + QLatin1String(":/usr/bin:/bin"));
        // One database path whatever the locale and the data directories, so that a change of
        // either is met by the kept inputs instead of a database of another name.
        set("VYNCADRA", database());
        set("QT_LOGGING_RULES", QStringLiteral("vf.service.cadra.inputs.debug=true"));
        set("QT_FORCE_STDERR_LOGGING", QStringLiteral("1"));
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    QString path(const char *relative) const { return path(QLatin1String(relative)); }
    // The constructor also puts this path into VYNCADRA, so the tools and the test's own file
    // checks mean the same file. A change to one has to go with the other.
    QString database() const { return path("cache/vcadra5-inputs"); }
    // The notes lie beside the database under its name plus a suffix. The cases delete, cut and
    // garble this file to see how the builder reacts.
    QString inputs() const { return database() + QLatin1String(".inputs"); }
    void set(const char *name, const QString &value) { env.insert(QLatin1String(name), value); }

    QString write(const char *relative, const QByteArray &contents) const
    {
        // Replaces the placeholder by the tree's absolute path, as a desktop or menu file needs
        // it: TryExec=@ROOT@/opt/vbi-kappa ends up pointing into this tree and no other. Callers
        // also count on missing parent directories being made, as for dh/applications, which
        // populate does not create.
        QByteArray text = contents;
        text.replace("@ROOT@", QFile::encodeName(root));
        return VTest::writeFile(root, QLatin1String(relative), text);
    }
    void mkdir(const char *relative) const { QDir().mkpath(path(relative)); }
    void link(const char *relative, const char *target) const
    {
        // Makes the directory that is to hold the link. The target is not checked and may be
        // missing, which is how populate lays out links whose files come later.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        if (::symlink(QFile::encodeName(path(target)).constData(), QFile::encodeName(path(relative)).constData()) != 0)
            qFatal("cannot link %s", qPrintable(path(relative)));
    }
    // Sets the whole mode, 0755 or 0644. The contents and the modification time stay as they are,
    // so a case that takes the execute permission away leaves just the mode and the change time to
    // tell the builder.
    void makeExecutable(const char *relative, bool executable) const
    {
        ::chmod(QFile::encodeName(path(relative)).constData(), executable ? 0755 : 0644);
    }
    // Sets the modification time, to the nanosecond, without following a link.
    static void setModified(const QString &file, qint64 seconds, long nanoseconds)
    {
        // The call takes an access time and a modification time. Both get the same value here. The
        // change time cannot be set this way and moves to the present, which is the trace the
        // builder is expected to notice when a case puts an old modification time back.
        struct timespec times[2];
        times[0].tv_sec = time_t(seconds);
        times[0].tv_nsec = nanoseconds;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Reads the time of a link itself and not of its target, to match setModified, which does not
    // follow links either. Cases read it before an edit and hand both parts to setModified
    // afterwards. The file has to exist.
    static struct timespec modifiedOf(const QString &file)
    {
        struct stat st;
        ::lstat(QFile::encodeName(file).constData(), &st);
        return st.st_mtim;
    }
    // Replaces a text in a file, the file keeping its inode.
    void replace(const char *relative, const QByteArray &from, const QByteArray &to) const
    {
        const QString file = path(relative);
        QByteArray bytes = readAll(file);
        // Stops the whole program if the text is missing. Otherwise a change in populate could
        // turn a mutation into a plain rewrite, and the case would no longer test what its name
        // says.
        if (!bytes.contains(from))
            qFatal("%s has no %s", qPrintable(file), from.constData());
        // Replaces each occurrence in the file. Callers therefore end the text with its newline
        // where a longer line could begin alike: "Name=App 7\n" does not match "Name=App 70\n".
        bytes.replace(from, to);
        QFile f(file);
        // Truncating and writing in place leaves the directory's modification time alone. The
        // builder has to notice the change from the file's own record and gets no hint from its
        // directory.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
    }
    void editInputs(const std::function<void(QByteArray &, const InputsLayout &)> &edit) const
    {
        QByteArray bytes = readAll(inputs());
        // Without an inputs file a damage case would merely repeat the one where the inputs were
        // deleted, so this stops the program instead.
        if (bytes.isEmpty())
            qFatal("no kept inputs at %s", qPrintable(inputs()));
        // The positions are taken from the intact file before the edit starts. The callback can
        // shorten or overwrite the bytes and still use them, as the cuts and the wrong length
        // words do.
        const InputsLayout layout = layoutOf(bytes);
        edit(bytes, layout);
        QFile f(inputs());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(inputs()));
    }

    // The files every case starts from.
    void populate() const
    {
        // Three applications handle text/plain, with preferences 10 (alpha), 5 (beta) and 1
        // (only), so alpha is the preferred one at the start and a change in favour of beta shows.
        // The German name is there for the cases that switch the locale.
        write("dd/applications/alpha.desktop",
              "[Desktop Entry]\nType=Application\nName=Alpha\nName[de]=Alpha auf Deutsch\nExec=alpha\nMimeType=text/plain;\n"
              "Categories=Utility;\nInitialPreference=10\n");
        write("dd/applications/beta.desktop",
              "[Desktop Entry]\nType=Application\nName=Beta\nExec=beta\nMimeType=text/plain;\nCategories=Utility;\nInitialPreference=5\n");
        // Installed only once its program is.
        write("dd/applications/gamma.desktop", "[Desktop Entry]\nType=Application\nName=Gamma\nExec=gamma\nTryExec=vbi-probe-later\n");
        // The counterpart of gamma: its program is in bin from the start, so the application is
        // there until a case takes the execute permission away. The program of gamma lies in bin2,
        // which is not in PATH at first.
        write("dd/applications/delta.desktop", "[Desktop Entry]\nType=Application\nName=Delta\nExec=delta\nTryExec=vbi-probe-present\n");
        // Names its program by an absolute path, so it is looked for at that one place and not
        // along PATH. The directory opt exists but the program does not.
        write("dd/applications/kappa.desktop", "[Desktop Entry]\nType=Application\nName=Kappa\nExec=kappa\nTryExec=@ROOT@/opt/vbi-kappa\n");
        // Handles text only on the desktop this tree runs on.
        write("dd/applications/only.desktop",
              "[Desktop Entry]\nType=Application\nName=Only Here\nExec=only\nMimeType=text/plain;\nOnlyShowIn=TEST;\nInitialPreference=1\n");
        // Empty but present, so a file added to it changes the time of this subdirectory and not
        // that of dd/applications. Adding to a new subdirectory is a case of its own.
        mkdir("dd/applications/sub");
        // The target lies outside the data directories, so an edit of it can be noticed only by
        // way of the link.
        write("elsewhere/linked.desktop", "[Desktop Entry]\nType=Application\nName=Linked\nExec=linked\n");
        link("dd/applications/linked.desktop", "elsewhere/linked.desktop");
        // Links to files that are not there yet.
        link("dd/applications/dangling.desktop", "elsewhere/later.desktop");
        // Besides the application directory, the plugin services, a directory named by the menu
        // and a merge directory each get a dangling link too. Each place has its own case in which
        // the missing file appears.
        link("dd/vservices5/dangling.desktop", "elsewhere/later-plugin.desktop");
        link("elsewhere/apps/dangling-far.desktop", "elsewhere/later-far.desktop");
        link("cd/menus/applications-merged/later.menu", "elsewhere/later.menu");

        write("dd/vservicetypes5/vbi-plugin.desktop", "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=VBI/Plugin\nName=Plugin\n");
        // VBI/Extra has no definition yet.
        write("dd/vservices5/plug.desktop", "[Desktop Entry]\nType=Service\nName=Plug\nX-VYN-ServiceTypes=VBI/Plugin,VBI/Extra\n");
        // Serves the plugin services as the empty subdirectory above serves the applications.
        mkdir("dd/vservices5/sub");
        // An empty file whose contents say nothing. One case moves its time to the present and
        // expects that alone to cause a build.
        write("dd2/vservices5/update_vcadra", "");
        // Complete and valid, but in a directory that XDG_DATA_DIRS does not name. It turns up
        // only when a case puts dd4 into that list.
        write("dd4/applications/zeta.desktop", "[Desktop Entry]\nType=Application\nName=Zeta\nExec=zeta\n");

        write("dd/desktop-directories/tools.directory", "[Desktop Entry]\nType=Directory\nName=Handy Tools\n");
        // Three things named here are missing on purpose: vbi-merged.menu, extras.directory and
        // any application of category Remote in elsewhere/apps. The build looks for them and has
        // to remember that it found nothing, since each one is created by some case.
        write("cd/menus/applications.menu",
              "<Menu>\n <Name>Applications</Name>\n <DefaultAppDirs/>\n <DefaultDirectoryDirs/>\n <DefaultMergeDirs/>\n"
              " <MergeFile>vbi-merged.menu</MergeFile>\n"
              " <Menu>\n  <Name>Tools</Name>\n  <Directory>tools.directory</Directory>\n"
              "  <Include><Category>Utility</Category></Include>\n </Menu>\n"
              " <Menu>\n  <Name>Extras</Name>\n  <Directory>extras.directory</Directory>\n"
              "  <Include><Filename>alpha.desktop</Filename></Include>\n </Menu>\n"
              " <Menu>\n  <Name>Far</Name>\n  <AppDir>@ROOT@/elsewhere/apps</AppDir>\n"
              "  <Include><Category>Remote</Category></Include>\n </Menu>\n"
              "</Menu>\n");
        // Comes into play when XDG_MENU_PREFIX is "vbi-", which is put before applications.menu.
        // Its submenu Prefixed appears in no other menu file, so an answer that holds this name
        // shows which file was read.
        write("cd/menus/vbi-applications.menu",
              "<Menu>\n <Name>Applications</Name>\n <DefaultAppDirs/>\n"
              " <Menu>\n  <Name>Prefixed</Name>\n  <Include><All/></Include>\n </Menu>\n</Menu>\n");
        // A second configuration directory that XDG_CONFIG_DIRS does not name at first. Once a
        // case puts cd2 in front, this file is found before the one in cd.
        write("cd2/menus/applications.menu",
              "<Menu>\n <Name>Applications</Name>\n <DefaultAppDirs/>\n"
              " <Menu>\n  <Name>Second Config</Name>\n  <Include><All/></Include>\n </Menu>\n</Menu>\n");
        write("cd/mimeapps.list", "[Added Associations]\ntext/plain=alpha.desktop;\n");
        write("ch/other-mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n");

        write("bin/vbi-probe-present", "#!/bin/sh\nexit 0\n");
        makeExecutable("bin/vbi-probe-present", true);
        write("bin2/vbi-probe-later", "#!/bin/sh\nexit 0\n");
        makeExecutable("bin2/vbi-probe-later", true);
        // These directories exist from the start although some are empty, so a later file in them
        // changes a directory that is already known. By contrast dh, dd3 and nobin are left out,
        // and the cases that write there cover directories that were missing.
        mkdir("opt");
        mkdir("dd2");
        mkdir("ch");
        mkdir("home");
        mkdir("cache");

        // Long before any change a case makes: a rewritten file always gets a new second, which
        // is what the builder's reuse of unchanged entries goes by.
        const qint64 past = QDateTime::currentSecsSinceEpoch() - 100000;
        // Takes in directories and hidden files as well as plain ones. Setting the time of an
        // entry does not touch the time of its directory, so the order in which the iterator
        // yields them does not matter.
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // A link is left as it is. Targets inside the tree are entries of their own and get
            // their stamp when the iterator comes to them.
            if (!it.fileInfo().isSymLink())
                setModified(file, past, 0);
        }
    }
};

using Mutation = std::function<void(Tree &)>;

// Stops the test function when a helper's own checks failed.
#define CHECKED(call)                                                                                                  \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)
} // namespace

// Qt Test stores the values of a data column as meta types, so addColumn and QFETCH need this for
// Mutation. It has to stand at global scope, after the type is complete and before its first use
// in the class.
Q_DECLARE_METATYPE(Mutation)

class TstVBuildInputs : public QObject
{
    Q_OBJECT

private:
    // Gives each tree a directory of its own, trees/1, trees/2 and so on. No case then starts with
    // a database or inputs left by an earlier one, which would break the expectation that its
    // first build finds no inputs.
    int m_trees = 0;

    Tree newTree()
    {
        Tree tree(VTest::path("trees") + QLatin1Char('/') + QString::number(++m_trees));
        // Files and their old stamps are in place before any build runs. A case's setup step comes
        // after this, so what it writes carries the present time.
        tree.populate();
        return tree;
    }

    static Run runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        Run run;
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        // Also returns false if the program could not be started. After two minutes the child is
        // killed and waited for, and the untouched Run goes back with its code of -1 and no
        // output.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return run;
        }
        run.out = p.readAllStandardOutput();
        run.err = p.readAllStandardError();
        // After a crash the exit code means nothing, so it is turned into -1 and cannot be
        // mistaken for success.
        run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return run;
    }

    static Run build(const Tree &tree, const QStringList &args = QStringList(), const QStringList &extraEnv = QStringList())
    {
        // Works on a copy, so the extra variables hold for this one run and the next plain build
        // of the tree does not see them.
        QProcessEnvironment env = tree.env;
        // Splits at the first equals sign and leaves the rest whole.
        // "QT_LOGGING_RULES=vf.service.cadra.debug=true" gives the name QT_LOGGING_RULES and the
        // value vf.service.cadra.debug=true.
        for (const QString &kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        return runTool(QStringLiteral(VBUILDCADRA5_EXE), args, env);
    }

    // A build that must succeed and take the given way; reason is part of its "Building again" line.
    static void expectBuild(const Tree &tree, bool fast, const QString &reason = QString(), Run *result = nullptr)
    {
        const Run run = build(tree);
        // Handed out before the checks, so the caller has the output of a failed build too.
        if (result)
            *result = run;
        // A failing check here returns from this helper and not from the test function. That is
        // why the calls are wrapped in CHECKED, without which the case would run on after a
        // failure.
        QVERIFY2(run.code == 0, run.err.constData());
        const QByteArray decision = decisionOf(run.err);
        if (fast) {
            QVERIFY2(decision.contains(FastPathLine), run.err.constData());
        } else {
            // Searches all of the output and not just the decision line, because decisionOf
            // returns the first match and would hide a shortcut reported further down.
            QVERIFY2(!run.err.contains(FastPathLine), run.err.constData());
            // An edit of the last database is a build whose result the change could reach.
            QVERIFY2(decision.contains(BuildLine) || decision.contains(EditLine), run.err.constData());
            // An empty reason is contained in any line, so a case can demand a build without
            // saying why. The reason may also be the beginning of a path: "dd/applications without
            // its closing quote fits the directory as well as a file in it.
            QString expected = reason;
            expected.replace(QLatin1String("@ROOT@"), tree.root);
            QVERIFY2(QString::fromLocal8Bit(decision).contains(expected),
                     qPrintable(QStringLiteral("expected \"%1\" in: %2").arg(expected, QString::fromLocal8Bit(decision))));
        }
        // Holds for both ways, since the shortcut writes a database too. A missing file has size 0
        // here and fails as an empty one does.
        QVERIFY2(QFileInfo(tree.database()).size() > 0, run.err.constData());
    }

    // The paths the kept inputs list, in their order; empty when the file does not hold together.
    static QList<QByteArray> keptPaths(const Tree &tree)
    {
        const QByteArray bytes = readAll(tree.inputs());
        const InputsLayout layout = layoutOf(bytes);
        // What follows each path: 44 bytes of fixed size. A record with a path of 20 bytes
        // therefore takes 4 + 20 + 44 = 68 bytes.
        const int stateBytes = 8 + 8 + 4 + 8 + 8 + 8;
        QList<QByteArray> paths;
        int at = layout.recordsAt;
        for (quint32 i = 0; i < layout.count; ++i) {
            // A record that runs past the end empties the whole result. A shortened list would
            // look valid to the callers, while an empty one trips their checks on its size.
            if (at + 4 > bytes.size())
                return {};
            const int length = int(qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at)));
            at += 4;
            // Rejects an empty path, and also a length word above 0x7fffffff, which becomes
            // negative as an int. Only after this test are the path's bytes taken.
            if (length <= 0 || at + length + stateBytes > bytes.size())
                return {};
            paths.append(bytes.mid(at, length));
            at += length + stateBytes;
        }
        return paths;
    }

    // What a rebuild just wrote is what a full build of the same state writes, and the next build
    // finds nothing to do. The rebuild keeps every path a build of this state keeps, or a later
    // change to it would go unseen; it may keep more only of files that are not there (candidates
    // it looked for one by one where a build looked at their directory), which cost a look and
    // miss nothing.
    static void expectAFullBuildOfTheSameState(const Tree &tree)
    {
        // Database and paths are read before anything else runs, because both builds below write
        // the files anew and the result of the rebuild would be gone.
        const QByteArray rebuilt = VTest::withoutBuildTime(readAll(tree.database()));
        const QList<QByteArray> rebuiltPaths = keptPaths(tree);
        // That the shortcut is taken shows that the rebuild kept inputs and that they describe the
        // database it wrote.
        CHECKED(expectBuild(tree, true));

        const Run full = build(tree, {QStringLiteral("--noincremental")});
        QVERIFY2(full.code == 0, full.err.constData());
        const QByteArray fullyBuilt = VTest::withoutBuildTime(readAll(tree.database()));
        const QList<QByteArray> fullPaths = keptPaths(tree);
        // With an empty list the first loop would have nothing to look for and would pass without
        // having compared anything.
        QVERIFY(!fullPaths.isEmpty());
        // Binary search needs both lists sorted bytewise, which keptPathsAreInOrder checks on its
        // own. If the builder stopped sorting, this could report paths as missing that are in the
        // list.
        for (const QByteArray &path : fullPaths)
            QVERIFY2(std::binary_search(rebuiltPaths.cbegin(), rebuiltPaths.cend(), path), path.constData());
        // The other direction is looser: an extra path passes if nothing exists there.
        // QFileInfo::exists follows links, so a link to nothing counts as absent as well.
        for (const QByteArray &path : rebuiltPaths) {
            if (!std::binary_search(fullPaths.cbegin(), fullPaths.cend(), path))
                QVERIFY2(!QFileInfo::exists(QFile::decodeName(path)), path.constData());
        }
        // Two empty arrays, from files that could not be read, would compare equal. The lower
        // bound makes sure that there is a real database to compare.
        QVERIFY(fullyBuilt.size() > 1000);
        QCOMPARE(rebuilt.size(), fullyBuilt.size());
        QVERIFY(rebuilt == fullyBuilt);
    }

    // Asks the database through the query tool, which must answer from the file as it is: a
    // reader that found it stale would build one itself and hide what the builder wrote.
    static void query(const Tree &tree, const QStringList &args, QByteArray *out)
    {
        // Taken before the query and compared after it. A reader that builds the database again
        // changes its inode or its time, and then its answer would say nothing about what the
        // builder wrote.
        const FileIdentity before = identityOf(tree.database());
        const Run run = runTool(QStringLiteral(VSERVICE_QUERY_EXE), args, tree.env);
        *out = run.out;
        // Code 1 is let through because cases also ask about entries that are not there yet or no
        // longer, such as gamma before its program is installed. The answer's text is judged by
        // the caller.
        QVERIFY2(run.code == 0 || run.code == 1, run.err.constData());
        // The tree's environment turns on the logging of these decisions, so a build made by the
        // reader would leave such a line.
        QVERIFY2(decisionOf(run.err).isEmpty(), run.err.constData());
        QVERIFY2(identityOf(tree.database()) == before, "the query tool built the database again");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If one of the tools is missing, Qt Test skips the test functions after this failure,
        // which saves a long row of timeouts and misleading messages.
        QVERIFY(QFileInfo(QStringLiteral(VBUILDCADRA5_EXE)).isExecutable());
        QVERIFY(QFileInfo(QStringLiteral(VSERVICE_QUERY_EXE)).isExecutable());
    }

    void everyChangeMakesTheNextBuildBuild_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<QString>("reason"); // part of the "Building again" line; @ROOT@ is the tree
        QTest::addColumn<QStringList>("question"); // vservice-query's arguments; empty: nothing to see
        QTest::addColumn<QString>("shownBefore"); // in the answer before the change (and not after, unless equal)
        QTest::addColumn<QString>("shownAfter"); // in the answer after the change (and not before, unless equal)
        QTest::addColumn<bool>("keepsInputs");

        const QStringList alpha{QStringLiteral("--service"), QStringLiteral("alpha.desktop")};
        const QStringList plugins{QStringLiteral("--service-type"), QStringLiteral("VBI/Plugin")};
        const QStringList menu{QStringLiteral("--menu")};
        const QStringList preferred{QStringLiteral("--preferred"), QStringLiteral("text/plain")};
        const QString alphaName = QStringLiteral("Name=Alpha\n");
        const auto service = [](const char *id) { return QStringList{QStringLiteral("--service"), QLatin1String(id)}; };
        // Begins with the opening quote that the builder puts round a path.
        // changed("opt/vbi-kappa\" changed") expects that very file, while changed("dd3") fits the
        // directory and whatever lies below it.
        const auto changed = [](const char *relative) { return QStringLiteral("\"@ROOT@/") + QLatin1String(relative); };
        // The link's own path, or its target's: either names what came.
        const QString linkTarget = QStringLiteral("changed since the last build");

        // Files the build reads.
        QTest::newRow("application renamed")
            << Mutation([](Tree &t) { t.replace("dd/applications/alpha.desktop", "Name=Alpha\n", "Name=Alpha Prime\n"); })
            << changed("dd/applications/alpha.desktop\" changed") << alpha << alphaName << QStringLiteral("Name=Alpha Prime\n") << true;
        // Only the change time tells: the builder's reuse goes by seconds of modification, so the
        // old entry may stay, but the build must not be skipped.
        QTest::newRow("application edited, size and modification time put back")
            << Mutation([](Tree &t) {
                   const QString file = t.path("dd/applications/alpha.desktop");
                   // The time has to be read before the edit, which sets a new one. Alpha and
                   // Omega have five letters each, so the size stays the same too.
                   const struct timespec was = Tree::modifiedOf(file);
                   t.replace("dd/applications/alpha.desktop", "Name=Alpha\n", "Name=Omega\n");
                   Tree::setModified(file, was.tv_sec, was.tv_nsec);
               })
            << changed("dd/applications/alpha.desktop\" changed") << QStringList() << QString() << QString() << true;
        // The tabs belong to the expectation: "\tPlug\t" is not contained in "\tPlug Renamed\t",
        // so the old name can be checked to be gone after the change.
        QTest::newRow("plugin service renamed")
            << Mutation([](Tree &t) { t.replace("dd/vservices5/plug.desktop", "Name=Plug\n", "Name=Plug Renamed\n"); })
            << changed("dd/vservices5/plug.desktop\" changed") << plugins << QStringLiteral("\tPlug\t")
            << QStringLiteral("\tPlug Renamed\t") << true;
        // The id asked for joins subdirectory and file name with a hyphen: sub/epsilon.desktop
        // answers to sub-epsilon.desktop.
        QTest::newRow("application added to an empty subdirectory")
            << Mutation([](Tree &t) {
                   t.write("dd/applications/sub/epsilon.desktop", "[Desktop Entry]\nType=Application\nName=Epsilon\nExec=epsilon\n");
               })
            << changed("dd/applications/sub") << service("sub-epsilon.desktop") << QString() << QStringLiteral("Name=Epsilon\n") << true;
        QTest::newRow("plugin service added to an empty subdirectory")
            << Mutation([](Tree &t) {
                   t.write("dd/vservices5/sub/plug2.desktop", "[Desktop Entry]\nType=Service\nName=Plug Two\nX-VYN-ServiceTypes=VBI/Plugin\n");
               })
            << changed("dd/vservices5/sub") << plugins << QString() << QStringLiteral("\tPlug Two\t") << true;
        // Creating newsub changes dd/applications itself, so the reason may name that directory,
        // whereas a file added to the existing sub leaves it untouched.
        QTest::newRow("application added in a new subdirectory")
            << Mutation([](Tree &t) {
                   t.write("dd/applications/newsub/eta.desktop", "[Desktop Entry]\nType=Application\nName=Eta\nExec=eta\n");
               })
            << changed("dd/applications") << service("newsub-eta.desktop") << QString() << QStringLiteral("Name=Eta\n") << true;
        QTest::newRow("application removed") << Mutation([](Tree &t) { QFile::remove(t.path("dd/applications/beta.desktop")); })
                                              << changed("dd/applications") << service("beta.desktop")
                                              << QStringLiteral("Name=Beta\n") << QString() << true;
        QTest::newRow("more local copy in the data home, whose directory was missing")
            << Mutation([](Tree &t) {
                   t.write("dh/applications/alpha.desktop", "[Desktop Entry]\nType=Application\nName=Alpha Local\nExec=alpha\n");
               })
            << changed("dh/applications") << alpha << alphaName << QStringLiteral("Name=Alpha Local\n") << true;
        // The text expected before and after is the same, which the test function reads as
        // "present both times". The copy in dd2 loses to the one in dd, yet the builder cannot
        // know that without building.
        QTest::newRow("copy in a less important data directory")
            << Mutation([](Tree &t) {
                   t.write("dd2/applications/alpha.desktop", "[Desktop Entry]\nType=Application\nName=Alpha Shadowed\nExec=alpha\n");
               })
            << changed("dd2/applications") << alpha << alphaName << alphaName << true;
        // Nothing existed below dd3, so the last build must have noted the absence of a listed
        // directory. The reason stops at dd3 because which path is reported first is left open.
        QTest::newRow("listed data directory created")
            << Mutation([](Tree &t) {
                   t.write("dd3/applications/theta.desktop", "[Desktop Entry]\nType=Application\nName=Theta\nExec=theta\n");
               })
            << changed("dd3") << service("theta.desktop") << QString() << QStringLiteral("Name=Theta\n") << true;
        // The reason leaves out the directory, so it fits the link in dd/applications as well as
        // its target in elsewhere.
        QTest::newRow("linked application's file edited")
            << Mutation([](Tree &t) { t.replace("elsewhere/linked.desktop", "Name=Linked\n", "Name=Linked Again\n"); })
            << QStringLiteral("linked.desktop\" changed") << service("linked.desktop") << QStringLiteral("Name=Linked\n")
            << QStringLiteral("Name=Linked Again\n") << true;
        // The link was there all along; only what it points at comes.
        QTest::newRow("application link to nothing gets its file")
            << Mutation([](Tree &t) {
                   t.write("elsewhere/later.desktop", "[Desktop Entry]\nType=Application\nName=Later\nExec=later\n");
               })
            << linkTarget << service("dangling.desktop") << QString()
            << QStringLiteral("Name=Later\n") << true;
        QTest::newRow("plugin service link to nothing gets its file")
            << Mutation([](Tree &t) {
                   t.write("elsewhere/later-plugin.desktop", "[Desktop Entry]\nType=Service\nName=Later Plugin\nX-VYN-ServiceTypes=VBI/Plugin\n");
               })
            << linkTarget << plugins << QString() << QStringLiteral("\tLater Plugin\t") << true;
        // The service plug.desktop has named VBI/Extra from the start. Once the type is defined,
        // the service is listed under it although its own file did not change.
        QTest::newRow("service type defined")
            << Mutation([](Tree &t) {
                   t.write("dd/vservicetypes5/vbi-extra.desktop", "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=VBI/Extra\nName=Extra\n");
               })
            << changed("dd/vservicetypes5") << QStringList{QStringLiteral("--service-type"), QStringLiteral("VBI/Extra")} << QString()
            << QStringLiteral("\tplug.desktop\t") << true;
        QTest::newRow("update marker created")
            << Mutation([](Tree &t) { t.write("dd/vservices5/update_vcadra", ""); }) << changed("dd/vservices5") << QStringList()
            << QString() << QString() << true;
        // The marker stays empty and keeps its size. Its time moves from the stamp set by populate
        // to the present, and that has to be enough for a build.
        QTest::newRow("update marker touched")
            << Mutation([](Tree &t) {
                   Tree::setModified(t.path("dd2/vservices5/update_vcadra"), QDateTime::currentSecsSinceEpoch(), 0);
               })
            << changed("dd2/vservices5/update_vcadra\" changed") << QStringList() << QString() << QString() << true;
        QTest::newRow("modified at the epoch")
            << Mutation([](Tree &t) {
                   t.replace("dd/applications/alpha.desktop", "Name=Alpha\n", "Name=Zeroed\n");
                   // Set after the edit, because writing the file gives it the present time again.
                   // The last column is false: no inputs are expected to be kept for such a file,
                   // and the test function checks that the builds after it build too.
                   Tree::setModified(t.path("dd/applications/alpha.desktop"), 0, 0);
               })
            << changed("dd/applications/alpha.desktop\" changed") << alpha << alphaName << QStringLiteral("Name=Zeroed\n") << false;

        // The menu.
        QTest::newRow("menu file edited")
            << Mutation([](Tree &t) {
                   // Alpha is in Tools by its category and in Extras by its name. The question is
                   // therefore limited to Tools, where alpha disappears once the rule names beta
                   // alone. Asked of the whole menu, the old name would still be there.
                   t.replace("cd/menus/applications.menu", "<Include><Category>Utility</Category></Include>",
                             "<Include><Filename>beta.desktop</Filename></Include>");
               })
            << changed("cd/menus/applications.menu\" changed") << QStringList{QStringLiteral("--menu"), QStringLiteral("Tools/")}
            << QStringLiteral("Alpha\t") << QString() << true;
        // A file in the configuration home takes the place of the system's menu instead of adding
        // to it, so Handy Tools disappears. The directory ch/menus did not exist before either.
        QTest::newRow("user menu file created")
            << Mutation([](Tree &t) {
                   t.write("ch/menus/applications.menu", "<Menu>\n <Name>Applications</Name>\n <DefaultAppDirs/>\n"
                                                         " <Menu>\n  <Name>Personal</Name>\n  <Include><All/></Include>\n </Menu>\n</Menu>\n");
               })
            << changed("ch/menus") << menu << QStringLiteral("Handy Tools/") << QStringLiteral("Personal/") << true;
        // The menu names this file in MergeFile and the first build did not find it. Its creation
        // changes the directory, which is as far as the reason goes.
        QTest::newRow("merged menu file created")
            << Mutation([](Tree &t) {
                   t.write("cd/menus/vbi-merged.menu", "<Menu>\n <Name>Applications</Name>\n"
                                                       " <Menu>\n  <Name>Merged</Name>\n  <Include><Filename>beta.desktop</Filename></Include>\n"
                                                       " </Menu>\n</Menu>\n");
               })
            << changed("cd/menus") << menu << QString() << QStringLiteral("Merged/") << true;
        QTest::newRow("menu dropped into a merge directory")
            << Mutation([](Tree &t) {
                   t.write("ch/menus/applications-merged/vbi-extra.menu",
                           "<Menu>\n <Name>Applications</Name>\n"
                           " <Menu>\n  <Name>Dropped In</Name>\n  <Include><Filename>beta.desktop</Filename></Include>\n"
                           " </Menu>\n</Menu>\n");
               })
            << changed("ch/menus") << menu << QString() << QStringLiteral("Dropped In/") << true;
        // The directory elsewhere/apps is known only from the AppDir of the submenu Far. The
        // builder has to watch it like the application directories, though no variable of the
        // environment leads to it.
        QTest::newRow("application added to a menu's own directory")
            << Mutation([](Tree &t) {
                   t.write("elsewhere/apps/far.desktop", "[Desktop Entry]\nType=Application\nName=Far Away\nExec=far\nCategories=Remote;\n");
               })
            << changed("elsewhere/apps") << menu << QString() << QStringLiteral("Far Away\t") << true;
        QTest::newRow("link to nothing in a menu's own directory gets its file")
            << Mutation([](Tree &t) {
                   t.write("elsewhere/later-far.desktop", "[Desktop Entry]\nType=Application\nName=Far Later\nExec=far\nCategories=Remote;\n");
               })
            << linkTarget << menu << QString() << QStringLiteral("Far Later\t") << true;
        QTest::newRow("link to nothing in a merge directory gets its file")
            << Mutation([](Tree &t) {
                   t.write("elsewhere/later.menu", "<Menu>\n <Name>Applications</Name>\n"
                                                   " <Menu>\n  <Name>Later Menu</Name>\n  <Include><Filename>beta.desktop</Filename></Include>\n"
                                                   " </Menu>\n</Menu>\n");
               })
            << linkTarget << menu << QString() << QStringLiteral("Later Menu/") << true;
        // A locked application no longer counts in the stored sizes of the menus that hold it,
        // which no answer of the query tool shows.
        QTest::newRow("application locked in the system settings")
            << Mutation([](Tree &t) { t.write("cd/vdeglobals", "[VYN Control Module Restrictions]\nalpha.desktop=false\n"); })
            << changed("cd/vdeglobals\" changed") << QStringList() << QString() << QString() << true;
        QTest::newRow("directory file edited")
            << Mutation([](Tree &t) { t.replace("dd/desktop-directories/tools.directory", "Name=Handy Tools", "Name=Sharp Tools"); })
            << changed("dd/desktop-directories/tools.directory\" changed") << menu << QStringLiteral("Handy Tools/")
            << QStringLiteral("Sharp Tools/") << true;
        // The submenu Extras has named extras.directory all along. Without that file it is shown
        // without this name, and the title appears once the file is there.
        QTest::newRow("directory file created where the menu looked")
            << Mutation([](Tree &t) { t.write("dd/desktop-directories/extras.directory", "[Desktop Entry]\nType=Directory\nName=More Extras\n"); })
            << changed("dd/desktop-directories") << menu << QString() << QStringLiteral("More Extras/") << true;
        // The same file name exists in dd. The copy in the data home wins, so this checks that the
        // build noted the better place where it had looked in vain.
        QTest::newRow("more local directory file in the data home")
            << Mutation([](Tree &t) { t.write("dh/desktop-directories/tools.directory", "[Desktop Entry]\nType=Directory\nName=Local Tools\n"); })
            << changed("dh/desktop-directories") << menu << QStringLiteral("Handy Tools/") << QStringLiteral("Local Tools/") << true;

        // Programs looked for.
        QTest::newRow("tried program installed in a PATH directory")
            << Mutation([](Tree &t) {
                   // Written first and made executable afterwards. Both steps come before the next
                   // build, which has to find the program ready to run.
                   t.write("bin/vbi-probe-later", "#!/bin/sh\nexit 0\n");
                   t.makeExecutable("bin/vbi-probe-later", true);
               })
            << changed("bin/vbi-probe-later\" changed") << service("gamma.desktop") << QString() << QStringLiteral("Name=Gamma\n") << true;
        // The directory itself is missing at first, but the expected reason names the program's
        // path inside it. A candidate in a PATH directory that does not exist has to be noted as
        // well.
        QTest::newRow("tried program installed in a missing PATH directory")
            << Mutation([](Tree &t) {
                   t.write("nobin/vbi-probe-later", "#!/bin/sh\nexit 0\n");
                   t.makeExecutable("nobin/vbi-probe-later", true);
               })
            << changed("nobin/vbi-probe-later\" changed") << service("gamma.desktop") << QString() << QStringLiteral("Name=Gamma\n") << true;
        // Contents, size and modification time of the program stay the same. The application has
        // to vanish because its program can no longer be run.
        QTest::newRow("tried program made not executable")
            << Mutation([](Tree &t) { t.makeExecutable("bin/vbi-probe-present", false); })
            << changed("bin/vbi-probe-present\" changed") << service("delta.desktop") << QStringLiteral("Name=Delta\n") << QString() << true;
        QTest::newRow("tried program with an absolute path installed")
            << Mutation([](Tree &t) {
                   t.write("opt/vbi-kappa", "#!/bin/sh\nexit 0\n");
                   t.makeExecutable("opt/vbi-kappa", true);
               })
            << changed("opt/vbi-kappa\" changed") << service("kappa.desktop") << QString() << QStringLiteral("Name=Kappa\n") << true;

        // Association files.
        QTest::newRow("association file created in the config home")
            << Mutation([](Tree &t) { t.write("ch/mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"); })
            << changed("ch/mimeapps.list\" changed") << preferred << QStringLiteral("\talpha.desktop\t")
            << QStringLiteral("\tbeta.desktop\t") << true;
        // Writes the whole file anew, so the added association for alpha goes away and beta
        // becomes the default in the same step.
        QTest::newRow("system association file edited")
            << Mutation([](Tree &t) { t.write("cd/mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"); })
            << changed("cd/mimeapps.list\" changed") << preferred << QStringLiteral("\talpha.desktop\t")
            << QStringLiteral("\tbeta.desktop\t") << true;
        // The name is that of the current desktop, TEST, in lower case. A file of this kind for
        // another desktop, ch/other-mimeapps.list, exists from the start and names beta too, but
        // must not count while the desktop is TEST.
        QTest::newRow("association file of the current desktop created")
            << Mutation([](Tree &t) { t.write("ch/test-mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"); })
            << changed("ch/test-mimeapps.list\" changed") << preferred << QStringLiteral("\talpha.desktop\t")
            << QStringLiteral("\tbeta.desktop\t") << true;

        // The environment.
        const QString environment = QStringLiteral("the environment differs from the last build's");
        // The application only.desktop is limited to TEST and drops out of the offers for text. No
        // file changed, so the kept inputs must hold the environment as well as the files.
        QTest::newRow("XDG_CURRENT_DESKTOP changed")
            << Mutation([](Tree &t) { t.set("XDG_CURRENT_DESKTOP", QStringLiteral("OTHER")); }) << environment
            << QStringList{QStringLiteral("--offers"), QStringLiteral("text/plain")} << QStringLiteral("only.desktop\t") << QString() << true;
        QTest::newRow("XDG_MENU_PREFIX set")
            << Mutation([](Tree &t) { t.set("XDG_MENU_PREFIX", QStringLiteral("vbi-")); }) << environment << menu << QStringLiteral("Handy Tools/")
            << QStringLiteral("Prefixed/") << true;
        QTest::newRow("LANG changed") << Mutation([](Tree &t) { t.set("LANG", QStringLiteral("de_DE.UTF-8")); }) << environment << alpha
                                      << alphaName << QStringLiteral("Name=Alpha auf Deutsch\n") << true;
        // LANG stays C here. The German name has to appear because LC_MESSAGES goes before LANG
        // for texts.
        QTest::newRow("LC_MESSAGES set") << Mutation([](Tree &t) { t.set("LC_MESSAGES", QStringLiteral("de_DE.UTF-8")); }) << environment
                                         << alpha << alphaName << QStringLiteral("Name=Alpha auf Deutsch\n") << true;
        // Asks no question: it is enough that a differing environment makes the builder build,
        // whatever the effect on the database.
        QTest::newRow("LANGUAGE set") << Mutation([](Tree &t) { t.set("LANGUAGE", QStringLiteral("de")); }) << environment << QStringList()
                                      << QString() << QString() << true;
        // Puts bin2 in front and keeps the rest. The program was there all along, with its old
        // stamp, so the changed search path is the one thing that can bring gamma in.
        QTest::newRow("PATH changed")
            << Mutation([](Tree &t) { t.set("PATH", t.path("bin2") + QLatin1Char(':') + t.env.value(QStringLiteral("PATH"))); })
            << environment << service("gamma.desktop") << QString() << QStringLiteral("Name=Gamma\n") << true;
        QTest::newRow("XDG_DATA_DIRS changed")
            << Mutation([](Tree &t) {
                   t.set("XDG_DATA_DIRS", t.path("dd4") + QLatin1Char(':') + t.env.value(QStringLiteral("XDG_DATA_DIRS")));
               })
            << environment << service("zeta.desktop") << QString() << QStringLiteral("Name=Zeta\n") << true;
        QTest::newRow("XDG_CONFIG_DIRS changed")
            << Mutation([](Tree &t) {
                   t.set("XDG_CONFIG_DIRS", t.path("cd2") + QLatin1Char(':') + t.env.value(QStringLiteral("XDG_CONFIG_DIRS")));
               })
            << environment << menu << QStringLiteral("Handy Tools/") << QStringLiteral("Second Config/") << true;

        // The kept inputs themselves: never trusted when damaged, and the database built after
        // them is right.
        const QString damaged = QStringLiteral("the kept inputs are damaged");
        // The cases tell two refusals apart. Bytes that do not start with the expected magic and
        // format give this one, and anything that breaks after them counts as damaged.
        const QString otherFormat = QStringLiteral("the kept inputs are of another format");
        QTest::newRow("inputs deleted") << Mutation([](Tree &t) { QFile::remove(t.inputs()); })
                                        << QStringLiteral("no inputs were kept with the database") << alpha << alphaName << alphaName << true;
        // Each entry works out how many bytes are to be left. With an environment of 100 bytes the
        // cuts are at 62 in the environment, 124 in the identity, 154 in the count, 156 after the
        // count and 162 in the first record, so each part of the file is broken once.
        const struct {
            const char *name;
            bool format; // cut before the format is read
            std::function<int(const InputsLayout &, int)> at;
        } cuts[] = {
            {"inputs cut to nothing", true, [](const InputsLayout &, int) { return 0; }},
            {"inputs cut in the magic", true, [](const InputsLayout &, int) { return 3; }},
            {"inputs cut after the format", false, [](const InputsLayout &, int) { return 8; }},
            {"inputs cut in the environment's length", false, [](const InputsLayout &, int) { return 10; }},
            {"inputs cut in the environment", false, [](const InputsLayout &l, int) { return (l.envAt + l.identityAt) / 2; }},
            {"inputs cut in the database's identity", false, [](const InputsLayout &l, int) { return l.identityAt + 12; }},
            {"inputs cut in the count", false, [](const InputsLayout &l, int) { return l.countAt + 2; }},
            {"inputs cut after the count", false, [](const InputsLayout &l, int) { return l.recordsAt; }},
            {"inputs cut in the first record", false, [](const InputsLayout &l, int) { return l.recordsAt + 6; }},
            {"inputs cut halfway", false, [](const InputsLayout &, int size) { return size / 2; }},
            {"inputs cut by one byte", false, [](const InputsLayout &, int size) { return size - 1; }},
        };
        for (const auto &cut : cuts) {
            // Copied out of the table because the mutation runs later, in the test function, when
            // the local array no longer exists. The inner lambda can take it by reference, since
            // editInputs calls it at once.
            const auto at = cut.at;
            QTest::newRow(cut.name) << Mutation([at](Tree &t) {
                t.editInputs([&at](QByteArray &bytes, const InputsLayout &l) { bytes.truncate(at(l, bytes.size())); });
            }) << (cut.format ? otherFormat : damaged)
                                    << alpha << alphaName << alphaName << true;
        }
        QTest::newRow("inputs filled with garbage")
            << Mutation([](Tree &t) {
                   t.editInputs([](QByteArray &bytes, const InputsLayout &) {
                       // A fixed seed gives the same garbage on each run, so a failure can be
                       // repeated. The first bytes are overwritten as well, which is why the
                       // format is what the builder complains about.
                       QRandomGenerator random(20261222);
                       for (char &c : bytes)
                           c = char(random.bounded(256));
                   });
               })
            << otherFormat << alpha << alphaName << alphaName << true;
        QTest::newRow("inputs garbled after the format")
            << Mutation([](Tree &t) {
                   t.editInputs([](QByteArray &bytes, const InputsLayout &) {
                       // Starts at byte 8 and so leaves magic and format as they were. The length
                       // of the environment then reads 0xa5a5a5a5, far more than the file holds.
                       for (int i = 8; i < bytes.size(); ++i)
                           bytes[i] = char(0xa5);
                   });
               })
            << damaged << alpha << alphaName << alphaName << true;
        // The format word follows the four bytes of magic. The rest of the file is intact, so a
        // builder that skipped this comparison would accept it.
        QTest::newRow("inputs of another format version")
            << Mutation([](Tree &t) { t.editInputs([](QByteArray &bytes, const InputsLayout &) { putWord(bytes, 4, 2); }); })
            << otherFormat << alpha << alphaName << alphaName << true;
        QTest::newRow("inputs announce a huge count")
            << Mutation([](Tree &t) {
                   // More than four thousand million records cannot fit into the file. The builder
                   // has to see that from the size and report damage, and not set out to read or
                   // reserve that much.
                   t.editInputs([](QByteArray &bytes, const InputsLayout &l) { putWord(bytes, l.countAt, 0xfffffff0u); });
               })
            << damaged << alpha << alphaName << alphaName << true;
        // The value lies just below 2^31, so it is still positive as a signed number. A check for
        // negative lengths does not catch it; it has to be compared with the bytes that are left.
        QTest::newRow("inputs announce a huge environment")
            << Mutation([](Tree &t) {
                   t.editInputs([](QByteArray &bytes, const InputsLayout &l) { putWord(bytes, l.envLengthAt, 0x7ffffff0u); });
               })
            << damaged << alpha << alphaName << alphaName << true;
        QTest::newRow("inputs announce a huge path name")
            << Mutation([](Tree &t) {
                   // The first word of the records is the length of the first path, so this breaks
                   // a record while count and environment still make sense.
                   t.editInputs([](QByteArray &bytes, const InputsLayout &l) { putWord(bytes, l.recordsAt, 0x7ffffff0u); });
               })
            << damaged << alpha << alphaName << alphaName << true;
        // Records beyond the count are notes the reader would never check.
        QTest::newRow("inputs announce one record fewer than they hold")
            << Mutation([](Tree &t) {
                   t.editInputs([](QByteArray &bytes, const InputsLayout &l) { putWord(bytes, l.countAt, l.count - 1); });
               })
            << damaged << alpha << alphaName << alphaName << true;
        QTest::newRow("inputs announce no records, and an application is renamed")
            << Mutation([](Tree &t) {
                   // With a count of 0 there is no record left that could show the renamed file.
                   // The reason is left open, but the build must not be skipped and the new name
                   // has to appear.
                   t.editInputs([](QByteArray &bytes, const InputsLayout &l) { putWord(bytes, l.countAt, 0); });
                   t.replace("dd/applications/alpha.desktop", "Name=Alpha\n", "Name=Alpha Prime\n");
               })
            << QString() << alpha << alphaName << QStringLiteral("Name=Alpha Prime\n") << true;

        // The database.
        QTest::newRow("database replaced by a copy of itself")
            << Mutation([](Tree &t) {
                   const QString copy = t.database() + QLatin1String(".copy");
                   // QFile::copy does not overwrite an existing file, so a leftover copy has to go
                   // first.
                   QFile::remove(copy);
                   // In a lambda a failed check returns from the lambda. The test function calls
                   // the mutation through CHECKED and stops there.
                   QVERIFY(QFile::copy(t.database(), copy));
                   // The system's rename replaces the old file in one step, where QFile::rename
                   // would refuse to. The bytes are the same afterwards but the inode is another,
                   // and that alone has to be noticed.
                   QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(t.database()).constData()) == 0);
               })
            << QStringLiteral("the database was replaced since its inputs were kept") << alpha << alphaName << alphaName << true;
        // A missing database has no identity that could match the kept one, so it is reported in
        // the same words as a replaced one.
        QTest::newRow("database removed") << Mutation([](Tree &t) { QVERIFY(QFile::remove(t.database())); })
                                          << QStringLiteral("the database was replaced since its inputs were kept") << alpha << alphaName
                                          << alphaName << true;
        QTest::newRow("database edited in place, modification time put back")
            << Mutation([](Tree &t) {
                   const struct timespec was = Tree::modifiedOf(t.database());
                   QByteArray bytes = readAll(t.database());
                   // Every stored "Alpha" (a string of five UTF-16 units) becomes "Alphb".
                   const QByteArray name("\0\0\0\x0a\0A\0l\0p\0h\0a", 14);
                   // If the builder stored names otherwise, nothing would be damaged and the case
                   // would prove nothing.
                   QVERIFY(bytes.contains(name));
                   QFile f(t.database());
                   // Opened without truncation, so inode and size stay as they were. With the time
                   // put back below, the identity kept in the inputs still fits and only the
                   // contents differ.
                   QVERIFY(f.open(QIODevice::ReadWrite));
                   for (int at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
                       // The text sought is 4 bytes of length (0x0a, ten bytes) and five
                       // characters of 2 bytes, 14 in all. Offset 13 is the low byte of the last
                       // letter, and writing 'b' there turns Alpha into Alphb without moving
                       // anything.
                       QVERIFY(f.seek(at + 13));
                       QVERIFY(f.putChar('b'));
                   }
                   // Closing writes out what is still buffered. Done after the time is put back,
                   // that write would set a new one and give the edit away.
                   f.close();
                   Tree::setModified(t.database(), was.tv_sec, was.tv_nsec);
                   // The damage is what a reader sees, until the next build.
                   QByteArray answer;
                   // Shows that the edit really hit what readers use, and that the query tool does
                   // not repair it. That is left to the build that follows.
                   query(t, {QStringLiteral("--service"), QStringLiteral("alpha.desktop")}, &answer);
                   QVERIFY2(answer.contains("Name=Alphb\n"), answer.constData());
               })
            // The entries' files and their stamps did not move, but nothing is taken over from a
            // database that is not what the last build wrote: the build builds in full.
            << QStringLiteral("the database is not what the last build wrote") << alpha << alphaName << alphaName
            << true;
    }

    void everyChangeMakesTheNextBuildBuild()
    {
        QFETCH(Mutation, mutation);
        QFETCH(QString, reason);
        QFETCH(QStringList, question);
        QFETCH(QString, shownBefore);
        QFETCH(QString, shownAfter);
        QFETCH(bool, keepsInputs);

        Tree tree = newTree();
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        // A build right after the first has to take the shortcut. This shows that the tree is at
        // rest, so the build expected after the mutation can be put down to the mutation.
        CHECKED(expectBuild(tree, true));
        QByteArray before;
        if (!question.isEmpty())
            CHECKED(query(tree, question, &before));

        // Mutations may hold checks of their own or call query, so a failure in them has to end
        // the case here.
        CHECKED(mutation(tree));

        CHECKED(expectBuild(tree, false, reason));
        QByteArray after;
        if (!question.isEmpty()) {
            CHECKED(query(tree, question, &after));
            const QByteArray was = shownBefore.toUtf8();
            const QByteArray is = shownAfter.toUtf8();
            // An empty expectation means that nothing is asked of that side. Otherwise the text
            // has to be in the earlier answer and gone from the later one, unless both
            // expectations are the same, in which case it has to be in both.
            if (!was.isEmpty()) {
                QVERIFY2(before.contains(was), before.constData());
                if (was != is)
                    QVERIFY2(!after.contains(was), after.constData());
            }
            if (!is.isEmpty()) {
                QVERIFY2(after.contains(is), after.constData());
                if (was != is)
                    QVERIFY2(!before.contains(is), before.constData());
            }
        }

        if (keepsInputs) {
            QVERIFY(QFileInfo::exists(tree.inputs()));
            // After the build the changed state is the new starting point: its inputs were kept
            // and the next build has nothing to do.
            CHECKED(expectBuild(tree, true));
            if (!question.isEmpty()) {
                QByteArray again;
                CHECKED(query(tree, question, &again));
                // The database that the shortcut wrote answers as the one just built did.
                QCOMPARE(again, after);
            }
        } else {
            // Such a file has another stamp in every process: every build builds.
            for (int i = 0; i < 2; ++i) {
                // Looked at in both rounds: first after the build that followed the mutation, then
                // after one more, so a build that began to keep inputs later would be caught.
                QVERIFY(!QFileInfo::exists(tree.inputs()));
                CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
            }
        }
    }

    // Builds that someone watches, or that write nothing, never take the shortcut; none of them
    // spoils it for the next plain build.
    void watchedBuildsBuildInFull_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES
        // Says whether the run replaces the database. The menu test only prints, so for it the
        // database and the inputs have to stay as they were, down to the last byte.
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QString>("logged"); // on standard error
        QTest::addColumn<QString>("printed"); // on standard output

        const QString inputsOnly = QStringLiteral("vf.service.cadra.inputs.debug=true");
        // Replaces the logging rules, so the builder's decision is not logged in this row. The new
        // inode and the text about reuse are what show that it really built.
        QTest::newRow("build trace enabled") << QStringList() << QStringLiteral("vf.service.cadra.debug=true") << true
                                             << QStringLiteral("Reusing existing vcadra") << QString();
        QTest::newRow("menu test") << QStringList{QStringLiteral("--menutest")} << inputsOnly << false << QString()
                                   << QStringLiteral("\talpha.desktop\t");
        QTest::newRow("menu test tracking an application")
            << QStringList{QStringLiteral("--menutest"), QStringLiteral("--track"), QStringLiteral("alpha.desktop")} << inputsOnly << false
            << QString() << QStringLiteral("Tools: After <Include> INCL 1 EXCL 0");
        // Unlike the menu test this run writes a database, though it prints the same trace of the
        // application to standard output.
        QTest::newRow("tracking an application")
            << QStringList{QStringLiteral("--track"), QStringLiteral("alpha.desktop")} << inputsOnly << true << QString()
            << QStringLiteral("Tools: After <Include> INCL 1 EXCL 0");
    }

    void watchedBuildsBuildInFull()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, rules);
        QFETCH(bool, writes);
        QFETCH(QString, logged);
        QFETCH(QString, printed);

        Tree tree = newTree();
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        CHECKED(expectBuild(tree, true));
        // Taken after the second build, because the shortcut writes a new file too and the
        // identity from the first build would be out of date.
        const FileIdentity database = identityOf(tree.database());
        const QByteArray bytes = readAll(tree.database());
        const QByteArray inputs = readAll(tree.inputs());

        const Run run = build(tree, args, {QLatin1String("QT_LOGGING_RULES=") + rules});
        QVERIFY2(run.code == 0, run.err.constData());
        QVERIFY2(!run.err.contains(FastPathLine), run.err.constData());
        // Neither way is to be announced: such a run builds without weighing the kept inputs at
        // all.
        QVERIFY2(!run.err.contains(BuildLine), run.err.constData());
        // For rows that expect nothing here the text is empty and is found in any output, so the
        // check passes.
        QVERIFY2(run.err.contains(logged.toUtf8()), run.err.constData());
        QVERIFY2(run.out.contains(printed.toUtf8()), run.out.constData());
        if (writes) {
            // A new inode shows that a new file took the place of the old one. That the size or
            // the time differ would not tell a rewrite in place from this.
            QVERIFY(identityOf(tree.database()).inode != database.inode);
            QVERIFY(QFileInfo::exists(tree.inputs()));
        } else {
            QVERIFY(identityOf(tree.database()) == database);
            QCOMPARE(readAll(tree.database()), bytes);
            QCOMPARE(readAll(tree.inputs()), inputs);
        }
        // Also the proof that a run which wrote a database kept fitting inputs for it, and that
        // one which wrote nothing left the old ones usable.
        CHECKED(expectBuild(tree, true));
    }

    // "sudo vbuildcadra5" gives the database to the user who asked; what it read is not that user's.
    void buildForAnotherUserKeepsNoInputs()
    {
        Tree tree = newTree();
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        // Without this the later check that the file is gone would pass even if inputs were not
        // kept in the first place.
        QVERIFY(QFileInfo::exists(tree.inputs()));
        // This process's own ids, so that the database stays where the test can replace it.
        const Run run = build(tree, QStringList{QStringLiteral("--noincremental")},
                              {QStringLiteral("SUDO_UID=%1").arg(::geteuid()), QStringLiteral("SUDO_GID=%1").arg(::getegid())});
        QVERIFY2(run.code == 0, run.err.constData());
        // The inputs from the first build described a database that has since been replaced. They
        // have to be removed and not merely left without an update.
        QVERIFY(!QFileInfo::exists(tree.inputs()));
        // The two variables were given to the one run above and are not in the tree's environment.
        // This plain build starts without inputs and keeps its own again, so the one after it can
        // take the shortcut.
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        CHECKED(expectBuild(tree, true));
    }

    // The recorder takes its notes in hash tables, whose order changes from process to process;
    // the file lists the paths in order, so that two builds of one tree keep the same inputs.
    void keptPathsAreInOrder()
    {
        Tree tree = newTree();
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        const QList<QByteArray> paths = keptPaths(tree);
        // keptPaths returns an empty list for a file that does not hold together, and the loop
        // below would then have nothing to compare.
        QVERIFY(paths.size() > 10);
        // Strictly smaller, so a path listed twice fails as well. The comparison is bytewise, as
        // in the binary searches of expectAFullBuildOfTheSameState, which rely on this order.
        for (int i = 1; i < paths.size(); ++i)
            QVERIFY2(paths.at(i - 1) < paths.at(i), (paths.at(i - 1) + " before " + paths.at(i)).constData());
    }

    // The shortcut writes a new file, as a build does: readers that mapped the old one keep it, and
    // only the build time differs from the previous database.
    void shortcutWritesANewFileOfTheSameDatabase()
    {
        Tree tree = newTree();
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        // Identity and bytes are saved before the shortcut replaces the file. Afterwards nothing
        // of the first database could be read by its path.
        const FileIdentity built = identityOf(tree.database());
        const QByteArray builtBytes = readAll(tree.database());
        QTest::qWait(5); // a later build time
        CHECKED(expectBuild(tree, true));
        const FileIdentity rewritten = identityOf(tree.database());
        const QByteArray rewrittenBytes = readAll(tree.database());

        // Had the builder written into the old file, the inode would be the same and a reader that
        // had mapped it would see its data change.
        QVERIFY(rewritten.inode != built.inode);
        QCOMPARE(rewrittenBytes.size(), builtBytes.size());
        const int at = VTest::buildTimeOffset(builtBytes);
        QVERIFY(at > 0);
        // The place of the build time is worked out from each file by itself. If it moved,
        // something before it would have changed its length.
        QCOMPARE(VTest::buildTimeOffset(rewrittenBytes), at);
        QVERIFY2(VTest::buildTime(rewrittenBytes) > VTest::buildTime(builtBytes),
                 qPrintable(QStringLiteral("%1 <= %2").arg(VTest::buildTime(rewrittenBytes)).arg(VTest::buildTime(builtBytes))));
        // The two parts around the eight bytes of the build time have to match exactly. Together
        // with the equal sizes checked above, this covers the whole file.
        QCOMPARE(rewrittenBytes.left(at), builtBytes.left(at));
        QCOMPARE(rewrittenBytes.mid(at + 8), builtBytes.mid(at + 8));

        // Every question answered alike by the rewritten database and by a full build of the same files.
        const QList<QStringList> questions{
            {QStringLiteral("--menu")},
            {QStringLiteral("--menu"), QStringLiteral("--json")},
            {QStringLiteral("--service"), QStringLiteral("alpha.desktop"), QStringLiteral("--json")},
            {QStringLiteral("--service"), QStringLiteral("linked.desktop")},
            {QStringLiteral("--service"), QStringLiteral("delta.desktop")},
            {QStringLiteral("--service"), QStringLiteral("plug.desktop")},
            {QStringLiteral("--service-type"), QStringLiteral("VBI/Plugin")},
            {QStringLiteral("--service-type"), QStringLiteral("Application")},
            {QStringLiteral("--offers"), QStringLiteral("text/plain")},
            {QStringLiteral("--offers"), QStringLiteral("VBI/Plugin")},
            {QStringLiteral("--mimetype"), QStringLiteral("text/plain")},
            {QStringLiteral("--preferred"), QStringLiteral("text/plain")},
        };
        // Holds the answers in the order of the questions, so the second loop can compare them by
        // index.
        QList<QByteArray> answers;
        for (const QStringList &question : questions) {
            QByteArray answer;
            CHECKED(query(tree, question, &answer));
            answers.append(answer);
        }
        const Run full = build(tree, {QStringLiteral("--noincremental")});
        QVERIFY2(full.code == 0, full.err.constData());
        // Makes sure that the answers below come from a newly built file and not from the one
        // asked before.
        QVERIFY(identityOf(tree.database()).inode != rewritten.inode);
        for (int i = 0; i < questions.size(); ++i) {
            QByteArray answer;
            CHECKED(query(tree, questions.at(i), &answer));
            QVERIFY2(answer == answers.at(i), qPrintable(questions.at(i).join(QLatin1Char(' '))));
        }
        // The query helper accepts exit code 1, so two empty answers would compare equal. The menu
        // of this tree is not empty, which shows that the tool really answers.
        QVERIFY(!answers.at(0).isEmpty());
    }

    // A rebuild after a change writes what a full build of the changed files writes, byte for
    // byte but the build time, whichever way it takes: editing the last database when the change
    // reaches no more than file stamps, one record's texts or the ranking of offers, building
    // otherwise. Either way it keeps inputs that let the next build take the shortcut.
    void rebuildWritesTheBytesOfAFullBuild_data()
    {
        // May be an empty function when the files from populate are enough. What it writes belongs
        // to the first build and is not the change under test.
        QTest::addColumn<Mutation>("setup"); // before the first build
        QTest::addColumn<Mutation>("mutation");
        // True if the rebuild is to edit the last database, false if it is to build. The result
        // has to be the same either way. This column pins down where the line between the two
        // runs.
        QTest::addColumn<bool>("edits");

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Appending keeps the inode and the text before it, and changes size and time. The
        // arguments are captured by value because the mutation is run long after this function has
        // returned.
        const auto append = [](const char *relative, const QByteArray &text) {
            return Mutation([relative, text](Tree &t) {
                QFile f(t.path(relative));
                if (!f.open(QIODevice::Append) || f.write(text) != text.size())
                    qFatal("cannot append to %s", qPrintable(t.path(relative)));
            });
        };
        // Moves the time and nothing else. The stamp from populate is 100000 seconds old, more
        // than a day, so the second differs for sure.
        const auto touch = [now](const char *relative) {
            return Mutation([relative, now](Tree &t) { Tree::setModified(t.path(relative), now, 0); });
        };
        // Captures plain pointers, which is enough for the string literals passed here, since they
        // live as long as the program. A pointer into a temporary array would be invalid by the
        // time the mutation runs.
        const auto replace = [](const char *relative, const char *from, const char *to) {
            return Mutation([relative, from, to](Tree &t) { t.replace(relative, from, to); });
        };
        QTest::newRow("comment added to an application")
            << Mutation() << append("dd/applications/alpha.desktop", "# a note\n") << true;
        QTest::newRow("application touched") << Mutation() << touch("dd/applications/beta.desktop") << true;
        QTest::newRow("application touched within the second of its stamp") << Mutation() << Mutation([](Tree &t) {
                   const QString file = t.path("dd/applications/beta.desktop");
                   const struct timespec was = Tree::modifiedOf(file);
                   // Moves the time by 1000 ns. As populate sets the nanoseconds to 0, the second
                   // stays the same, so a stamp in whole seconds does not show the change although
                   // the kept inputs do.
                   Tree::setModified(file, was.tv_sec, was.tv_nsec + 1000);
               })
            << true;
        // Gamma is left out of the database's applications as long as its program is missing. A
        // new time on its file therefore has no record to reach, and an edit has to cope with
        // that.
        QTest::newRow("application without its program touched") << Mutation() << touch("dd/applications/gamma.desktop") << true;
        QTest::newRow("application with a menu id of its own touched")
            << Mutation([](Tree &t) {
                   t.write("dd/applications/sub/epsilon.desktop",
                           "[Desktop Entry]\nType=Application\nName=Epsilon\nExec=epsilon\n");
               })
            << touch("dd/applications/sub/epsilon.desktop") << true;
        QTest::newRow("two applications edited alike") << Mutation() << Mutation([append](Tree &t) {
                   // Here append returns a mutation, and the second pair of brackets runs it on
                   // the tree. Both files change without any change of meaning: an empty line in
                   // one, a group that does not belong to the entry in the other.
                   append("dd/applications/alpha.desktop", "\n")(t);
                   append("dd/applications/delta.desktop", "[Unrelated Group]\nKey=Value\n")(t);
               })
            << true;
        // A record whose texts alone changed moves every stored position after it, and the
        // search index follows its new words and its place in the order of names.
        QTest::newRow("application renamed")
            << Mutation() << replace("dd/applications/alpha.desktop", "Name=Alpha\n", "Name=Alpha Prime\n") << true;
        // Aa comes before Alpha, so beta changes places with alpha in the order of names. The new
        // name is also shorter, and the positions behind the record move towards the front.
        QTest::newRow("application renamed to sort first")
            << Mutation() << replace("dd/applications/beta.desktop", "Name=Beta\n", "Name=Aa\n") << true;
        // Changes two texts of one record at once, one made longer and one that was not there
        // before. It still counts as a change to one record's texts.
        QTest::newRow("application's command and comment changed") << Mutation() << Mutation([](Tree &t) {
            t.replace("dd/applications/delta.desktop", "Exec=delta\n", "Exec=delta --new-window\nComment=Opens a delta\n");
        }) << true;
        QTest::newRow("application with a menu id of its own renamed")
            << Mutation([](Tree &t) {
                   t.write("dd/applications/sub/epsilon.desktop",
                           "[Desktop Entry]\nType=Application\nName=Epsilon\nExec=epsilon\n");
               })
            << replace("dd/applications/sub/epsilon.desktop", "Name=Epsilon\n", "Name=E\n") << true;
        // Enough keys that the dictionaries share slots, whose lists hold positions too, and
        // words that many share.
        const Mutation many([](Tree &t) {
            // Word, type and category are shared by all 300 applications, while each has a number
            // and a keyword of its own. A renamed one thus touches lists with many entries as well
            // as lists with a single one.
            for (int i = 0; i < 300; ++i) {
                const QByteArray n = QByteArray::number(i);
                t.write(QByteArray("dd/applications/many/app" + n + ".desktop").constData(),
                        "[Desktop Entry]\nType=Application\nName=App " + n + "\nExec=app" + n
                            + "\nMimeType=text/plain;\nCategories=Utility;\nKeywords=k" + n + ";\n");
            }
        });
        QTest::newRow("application renamed among many")
            << many
            << replace("dd/applications/many/app150.desktop", "Name=App 150\n", "Name=Application 150\n")
            << true;
        // The number 7 is a word of this name alone, since app 17 has the word 17. With the new
        // name its entry in the index has to go, while "App" stays because the others still use
        // it.
        QTest::newRow("application among many renamed, a word of its own gone")
            << many
            << replace("dd/applications/many/app7.desktop", "Name=App 7\n", "Name=Zed\n") << true;
        // Not in the search index: only the positions of the others move.
        QTest::newRow("application shown in no menu renamed")
            << Mutation([](Tree &t) {
                   t.write("dd/applications/hidden.desktop",
                           "[Desktop Entry]\nType=Application\nName=Unseen\nExec=unseen\nNoDisplay=true\n");
               })
            << replace("dd/applications/hidden.desktop", "Name=Unseen\n", "Name=Still Unseen\n") << true;
        // Each of the two changes could be edited in by itself. Together they reach two records,
        // which is more than an edit takes on.
        QTest::newRow("two applications renamed") << Mutation() << Mutation([](Tree &t) {
            t.replace("dd/applications/alpha.desktop", "Name=Alpha\n", "Name=Alpha Prime\n");
            t.replace("dd/applications/beta.desktop", "Name=Beta\n", "Name=Beta Prime\n");
        }) << false;
        // The category decides which menus hold the application, so more than its own record
        // changes: it leaves Tools. That calls for a build.
        QTest::newRow("application's categories changed")
            << Mutation() << replace("dd/applications/alpha.desktop", "Categories=Utility;\n", "Categories=Game;\n")
            << false;
        QTest::newRow("application hidden from menus")
            << Mutation() << replace("dd/applications/alpha.desktop", "Exec=alpha\n", "Exec=alpha\nNoDisplay=true\n")
            << false;
        QTest::newRow("application no longer handles text")
            << Mutation() << replace("dd/applications/beta.desktop", "MimeType=text/plain;\n", "") << false;
        // Hidden=true makes the entry count as deleted, unlike NoDisplay=true above, which keeps
        // the application and takes it out of the menus.
        QTest::newRow("application hidden")
            << Mutation() << replace("dd/applications/alpha.desktop", "Exec=alpha\n", "Exec=alpha\nHidden=true\n")
            << false;
        QTest::newRow("application added")
            << Mutation()
            << Mutation([](Tree &t) { t.write("dd/applications/theta.desktop", "[Desktop Entry]\nType=Application\nName=Theta\nExec=theta\n"); })
            << false;
        QTest::newRow("application removed")
            << Mutation() << Mutation([](Tree &t) { QFile::remove(t.path("dd/applications/beta.desktop")); }) << false;
        // No desktop file changes here, but gamma becomes a new application, so the rebuild has to
        // build.
        QTest::newRow("program of an application installed") << Mutation() << Mutation([](Tree &t) {
                   t.write("bin/vbi-probe-later", "#!/bin/sh\nexit 0\n");
                   t.makeExecutable("bin/vbi-probe-later", true);
               })
            << false;
        QTest::newRow("target of a linked application edited")
            << Mutation() << append("elsewhere/linked.desktop", "# a note\n") << true;
        // Only the time moves, as for the touched applications above, yet for a plugin service a
        // build is expected and not an edit.
        QTest::newRow("plugin service touched") << Mutation() << touch("dd/vservices5/plug.desktop") << false;
        QTest::newRow("comment added to mimeapps.list") << Mutation() << append("cd/mimeapps.list", "# a note\n") << true;
        QTest::newRow("group added to mimeapps.list that no one reads")
            << Mutation() << append("cd/mimeapps.list", "[Unrelated]\ntext/plain=beta.desktop;\n") << true;
        // The separator after the last entry is optional, so both spellings give the same list and
        // the offers stay as they are.
        QTest::newRow("list in mimeapps.list spelled otherwise")
            << Mutation() << replace("cd/mimeapps.list", "alpha.desktop;", "alpha.desktop") << true;
        QTest::newRow("mimeapps.list and an application edited alike") << Mutation() << Mutation([append](Tree &t) {
            append("cd/mimeapps.list", "\n")(t);
            append("dd/applications/beta.desktop", "# a note\n")(t);
        }) << true;
        // The file said nothing, so the offers do not change. The set of association files does,
        // and for that a build is expected.
        QTest::newRow("association file of nothing but comments removed")
            << Mutation([](Tree &t) { t.write("cd/test-mimeapps.list", "# nothing yet\n"); })
            << Mutation([](Tree &t) { QFile::remove(t.path("cd/test-mimeapps.list")); }) << false;
        QTest::newRow("desktop's own association file added")
            << Mutation() << Mutation([](Tree &t) { t.write("cd/test-mimeapps.list", "# nothing yet\n"); }) << false;
        // Takes beta out of the offers for text. The set of services offered changes and not just
        // their order, so this is not one for an edit.
        QTest::newRow("association removed in mimeapps.list")
            << Mutation() << append("cd/mimeapps.list", "[Removed Associations]\ntext/plain=beta.desktop;\n") << false;
        // The same services offered, ranked otherwise: only the offer list changes.
        QTest::newRow("default application changed in mimeapps.list")
            << Mutation() << replace("cd/mimeapps.list", "text/plain=alpha.desktop;", "text/plain=beta.desktop;")
            << true;
        // The setup replaces the file with one that makes beta the default. Removing that line
        // leaves the group empty, and the order falls back to the applications' own preferences.
        QTest::newRow("default application removed from mimeapps.list")
            << Mutation([](Tree &t) { t.write("cd/mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop;\n"); })
            << replace("cd/mimeapps.list", "text/plain=beta.desktop;", "") << true;
        QTest::newRow("default application for a subtype added to mimeapps.list")
            << Mutation() << append("cd/mimeapps.list", "[Default Applications]\ntext/x-csrc=beta.desktop;\n") << true;
        // A subtype inherits its parent's ranking below its own offers: both lists change.
        const Mutation sourceEditor([](Tree &t) {
            // Handles the subtype and not text/plain itself, so the offers for text/x-csrc start
            // with coder, and those inherited from text/plain follow.
            t.write("dd/applications/coder.desktop",
                    "[Desktop Entry]\nType=Application\nName=Coder\nExec=coder\nMimeType=text/x-csrc;\n");
            t.write("cd/mimeapps.list", "[Default Applications]\ntext/plain=alpha.desktop;\n");
        });
        QTest::newRow("default changed for a type whose subtype inherits")
            << sourceEditor << replace("cd/mimeapps.list", "text/plain=alpha.desktop;", "text/plain=beta.desktop;")
            << true;
        // The type text/x-csrc offers alpha only through its parent. Taking it out there changes
        // which services the subtype offers, and that needs a build.
        QTest::newRow("inherited service removed from a subtype")
            << sourceEditor << append("cd/mimeapps.list", "[Removed Associations]\ntext/x-csrc=alpha.desktop;\n")
            << false;
        // Zeta lies in a directory that is not listed and is not among the offers, so removing it
        // changes nothing but the association file.
        QTest::newRow("service removed from a subtype that does not offer it")
            << sourceEditor << append("cd/mimeapps.list", "[Removed Associations]\ntext/x-csrc=zeta.desktop;\n")
            << true;
        // The type had no offers before, so a list has to be added and not just put into another
        // order.
        QTest::newRow("association added for a type no one handled")
            << Mutation() << append("cd/mimeapps.list", "[Added Associations]\nimage/png=alpha.desktop;\n") << false;
        QTest::newRow("menu file changed")
            << Mutation() << replace("cd/menus/applications.menu", "<Name>Tools</Name>", "<Name>Gadgets</Name>")
            << false;
        QTest::newRow("directory file changed")
            << Mutation() << replace("dd/desktop-directories/tools.directory", "Name=Handy Tools\n", "Name=Tools\n")
            << false;
    }

    void rebuildWritesTheBytesOfAFullBuild()
    {
        QFETCH(Mutation, setup);
        QFETCH(Mutation, mutation);
        QFETCH(bool, edits);

        Tree tree = newTree();
        // Read by every process that opens a database: an edit must not note it where a build
        // does not.
        tree.write("ch/vdeglobals", "[General]\n");
        // A default-constructed Mutation is empty, and calling it would throw. Rows without a
        // setup step pass one.
        if (setup)
            CHECKED(setup(tree));
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        CHECKED(mutation(tree));

        // Runs the builder directly because expectBuild accepts an edit as well as a build, while
        // this case has to tell them apart.
        const Run rebuild = build(tree);
        QVERIFY2(rebuild.code == 0, rebuild.err.constData());
        QVERIFY2(rebuild.err.contains(EditLine) == edits, rebuild.err.constData());
        // Together with the check above this demands exactly one of the two lines: the one that
        // the row names is there and the other is not.
        QVERIFY2(rebuild.err.contains(BuildLine) != edits, rebuild.err.constData());
        CHECKED(expectAFullBuildOfTheSameState(tree));
    }

    // A database damaged where no check of its structure looks, its size and time kept, passes
    // for the one the last build wrote but for its checksum: the next build says so once and
    // builds in full, whether nothing changed, the change could be edited in, or it is built.
    void damagedDatabaseIsBuiltInFull_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<Mutation>("mutation");

        // Adds nine bytes that change no meaning, so with an intact database the rebuild would be
        // an edit. With a damaged one it must not start from the old bytes.
        const Mutation editable([](Tree &t) {
            QFile f(t.path("dd/applications/alpha.desktop"));
            if (!f.open(QIODevice::Append) || f.write("# a note\n") != 9)
                qFatal("cannot append to %s", qPrintable(f.fileName()));
        });
        // Changes menu membership and would call for a build in any case. The row checks that such
        // a build does not take over entries from the damaged database.
        const Mutation built([](Tree &t) { t.replace("dd/applications/alpha.desktop", "Categories=Utility;\n", "Categories=Game;\n"); });
        // Two kinds of damage and three states of the tree give six rows. The name of the damage
        // is also the value by which the test function chooses what to do.
        for (const char *damage : {"flipped text", "zeroed block"}) {
            QTest::newRow(QByteArray(damage).append(", nothing changed").constData()) << QByteArray(damage) << Mutation();
            QTest::newRow(QByteArray(damage).append(", change edited in").constData()) << QByteArray(damage) << editable;
            QTest::newRow(QByteArray(damage).append(", change built").constData()) << QByteArray(damage) << built;
        }
    }

    void damagedDatabaseIsBuiltInFull()
    {
        QFETCH(QByteArray, damage);
        QFETCH(Mutation, mutation);

        Tree tree = newTree();
        CHECKED(expectBuild(tree, false, QLatin1String(NoInputs)));
        QByteArray bytes = readAll(tree.database());
        if (damage == "flipped text") {
            // A menu name as its record stores it: UTF-16, big-endian.
            const QString name = QStringLiteral("Handy Tools");
            // Eleven characters of two bytes each make 22 bytes. Searching for the encoded text
            // finds the name without any knowledge of where the menus are stored.
            QByteArray text(name.size() * 2, '\0');
            qToBigEndian<quint16>(name.utf16(), name.size(), text.data());
            const int at = bytes.indexOf(text);
            QVERIFY(at > 0);
            // Flips every third byte, at 0, 3, 6 and so on up to 21, eight in all. As three is
            // odd, high and low bytes are hit in turn. No length changes, so the records around
            // the name stay readable.
            for (int i = 0; i < text.size(); i += 3)
                bytes[at + i] = char(bytes.at(at + i) ^ 0xFF);
        } else {
            // Clears at most 4096 bytes from the middle on, and no more than a quarter of the
            // file: of 10000 bytes it would be 2500, from 5000 to 7499. The same number of bytes
            // goes in as comes out, so the size stays.
            const int length = qMin(4096, bytes.size() / 4);
            bytes.replace(bytes.size() / 2, length, QByteArray(length, '\0'));
        }
        // Read before the damage is written, since the write sets a new time. With time, size and
        // inode as before, the checksum is what is left to find the damage by.
        const struct timespec was = Tree::modifiedOf(tree.database());
        {
            // In place, as a damaged disk would leave it.
            QFile f(tree.database());
            // Writes the whole array over the old contents without truncating. The inner block
            // closes the file at its end, so buffered bytes are out before the time is put back.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size());
        }
        Tree::setModified(tree.database(), was.tv_sec, was.tv_nsec);
        // Comes after the damage, as a user's edit would. The row without a mutation leaves the
        // tree alone and tests the way that would otherwise be the shortcut.
        if (mutation)
            CHECKED(mutation(tree));

        const Run rebuild = build(tree);
        QVERIFY2(rebuild.code == 0, rebuild.err.constData());
        // Counted and not just searched for, because more than one step of the builder looks at
        // the old database and the message is to appear once.
        QCOMPARE(rebuild.err.count("ERROR: VCadra database corruption!"), 1);
        QVERIFY2(rebuild.err.contains(QFile::encodeName(tree.database())), rebuild.err.constData());
        // Neither the shortcut nor an edit may be announced, as both would carry bytes of the
        // damaged file into the new one.
        QVERIFY2(!rebuild.err.contains(EditLine) && !rebuild.err.contains(FastPathLine), rebuild.err.constData());
        // Compares with a full build byte for byte, so damage carried over from the old database
        // would show even where no query looks.
        CHECKED(expectAFullBuildOfTheSameState(tree));
    }
};

// Runs the cases with a QCoreApplication and so without a display. The child processes do the
// work, and nothing here needs a window.
QTEST_GUILESS_MAIN(TstVBuildInputs)
#include "tst_vbuildinputs.moc"
