// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The vservice-query program run as a person or a script would: answers, JSON and exit codes.
#include "vcadra.h"
#include "vtestenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// What one finished process left behind. The two output channels are kept apart, because the tests
// check that answers go to one and messages to the other.
struct Run {
    // Stays -1 when the process did not start, did not finish in time or crashed. It differs from
    // the codes 0 to 3 that the tests expect, so such a run cannot pass for an answer.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program (the tool when empty) with arguments, and with environment ("NAME=value") added.
Run run(const QString &program, const QStringList &arguments, const QStringList &environment = {})
{
    QProcess process;
    // The child inherits the environment of the test, and the given assignments are put over it,
    // replacing variables of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The value runs from the first equals sign to the end, so it may contain further ones:
    // "A=b=c" gives the name A and the value "b=c".
    for (const QString &assignment : environment)
        env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(program.isEmpty() ? QStringLiteral(VSERVICE_QUERY_TOOL) : program, arguments);
    Run run;
    // A program that could not be started ends up here as well. The result then keeps its -1 and
    // its empty output.
    if (!process.waitForFinished(60000))
        return run;
    // After a crash the exit code of QProcess means nothing, so it is not passed on.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run query(const QStringList &arguments, const QStringList &environment = {})
{
    return run(QString(), arguments, environment);
}

// Returns the array alone. Output that is not JSON, or not an array, also gives an empty array, so
// callers check the count first. Tests that care about the exit code or about valid JSON use
// query() and parse the output themselves.
QJsonArray queryJson(const QStringList &arguments)
{
    const Run run = query(arguments + QStringList{QStringLiteral("--json")});
    return QJsonDocument::fromJson(run.out).array();
}

// Writes the lines that the applications have in common and derives the command from the id:
// "editor.desktop" gives "Exec=editor %U". The caller's lines must bring the Name and end with a
// line break.
void writeApplication(const QString &id, const QByteArray &lines)
{
    VTest::writeFile(VTest::dataDir(), QLatin1String("applications/") + id,
                     "[Desktop Entry]\nType=Application\nExec=" + id.section(QLatin1Char('.'), 0, 0).toUtf8() + " %U\n" + lines);
}
} // namespace

// Each question starts the tool as a process of its own, so nothing but files carries over from
// one to the next. The slots run in the order of declaration. Those that expect Editor before
// Viewer must come before the last two, which write associations into the user's real test
// configuration; setDefaultThatCannotBeWrittenFails() uses a temporary directory instead.
class ServiceQueryToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The preference of 5 puts Editor before Viewer for text/plain, and
        // offersCarryPreferenceLevelAndDefault() expects the same number.
        writeApplication(QStringLiteral("editor.desktop"), "Name=Editor\nIcon=editor\nMimeType=text/plain;\nCategories=Utility;\nInitialPreference=5\n");
        // Viewer alone handles image/png, and nobody handles image/gif, which the tests use as the
        // known type without an answer.
        writeApplication(QStringLiteral("viewer.desktop"), "Name=Viewer\nMimeType=text/plain;image/png;\nCategories=Graphics;\n");
        // Editor falls into Tools by its category and Viewer into Graphics. Tools gets its caption
        // from the directory file written below, while Graphics has none.
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                         "<Menu><Name>Tools</Name><Directory>vtools.directory</Directory>"
                         "<Include><Category>Utility</Category></Include></Menu>"
                         "<Menu><Name>Graphics</Name><Include><Category>Graphics</Category></Include></Menu></Menu>");
        // The menu named Tools is shown with the caption Utilities.
        VTest::writeFile(VTest::dataDir(), QStringLiteral("desktop-directories/vtools.directory"),
                         "[Desktop Entry]\nType=Directory\nName=Utilities\n");
    }

    void rankedServicesInTextAndJson()
    {
        const Run run = query({QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
        QCOMPARE(run.exitCode, 0);
        // trimmed() removes the last line break, which would otherwise add an empty line to the
        // list.
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.count(), 2);
        // The fields are separated by tabs: rank, storage id, name and command. The start of the
        // line is compared, so further fields may follow.
        QVERIFY(lines.at(0).startsWith("1\teditor.desktop\tEditor\teditor %U"));
        QVERIFY(lines.at(1).startsWith("2\tviewer.desktop\tViewer"));

        const QJsonArray services = queryJson({QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
        QCOMPARE(services.count(), 2);
        const QJsonObject first = services.at(0).toObject();
        // contains() asks whether the key is there, not whether it has a value. The key is also
        // the failure message, so a missing one is named.
        for (const char *key : {"storageId", "desktopEntryName", "name", "exec", "icon", "entryPath", "menuId"})
            QVERIFY2(first.contains(QLatin1String(key)), key);
        QCOMPARE(first.value(QStringLiteral("storageId")).toString(), QStringLiteral("editor.desktop"));
        QCOMPARE(first.value(QStringLiteral("desktopEntryName")).toString(), QStringLiteral("editor"));
        QCOMPARE(first.value(QStringLiteral("icon")).toString(), QStringLiteral("editor"));
    }

    // A database damaged in place, its modification time kept: the query that finds the damage
    // answers from the database built in its stead.
    void firstQueryAfterDamageAnswers_data()
    {
        // The share of the file kept, and the bytes written over the factory table after the version.
        QTest::addColumn<int>("keptPercent");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("reports");
        QTest::newRow("cut to half its size") << 50 << QByteArray() << 1;
        // The 36 bytes replace as many others, so the length of the file stays the same and cannot
        // give the damage away.
        QTest::newRow("a factory table of 0xFF bytes") << 100 << QByteArray(36, '\xff') << 1;
        // An empty file must be replaced like the others, but without a report of corruption.
        QTest::newRow("cut to nothing") << 0 << QByteArray() << 0;
    }
    // Asks once for the reference answer, damages the database file, puts its times back and asks
    // the same again. The second answer must equal the first byte for byte.
    void firstQueryAfterDamageAnswers()
    {
        QFETCH(int, keptPercent);
        QFETCH(QByteArray, table);
        QFETCH(int, reports);
        const QStringList question{QStringLiteral("--mimetype"), QStringLiteral("text/plain")};
        // Besides giving the reference, this run makes sure that the database file exists before
        // it is opened below.
        const Run intact = query(question);
        QCOMPARE(intact.exitCode, 0);
        const QByteArray path = QFile::encodeName(VCadra::absoluteFilePath());
        struct stat before;
        // The times are read before the file is opened, as reading and writing would change them.
        QCOMPARE(::stat(path.constData(), &before), 0);
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Multiplying before dividing keeps the precision, and qint64 keeps the product from
        // overflowing: 1001 bytes at 50 percent give 50050 / 100, that is 500.
        bytes = bytes.left(int(qint64(bytes.size()) * keptPercent / 100));
        // The table starts at byte 4, after the version. Rows without one leave the remaining
        // bytes as they are.
        if (!table.isEmpty())
            bytes.replace(4, table.size(), table);
        // The same file is emptied and written again, not replaced by a new one. The seek is
        // needed because readAll() left the position at the old end.
        QVERIFY(file.resize(0) && file.seek(0));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        // Closing writes out what is still buffered. It has to happen before the times are
        // restored, or that write would set a new modification time.
        file.close();
        // utimensat() expects the access time first and the modification time second.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);

        const Run damaged = query(question);
        QCOMPARE(damaged.exitCode, 0);
        QCOMPARE(damaged.out, intact.out);
        // Counts the reports, so that damage told twice fails just like damage not told at all.
        QCOMPARE(damaged.err.count("database corruption"), reports);
    }

    // The table fixes the meaning of the codes: 0 for an answer, 1 for nothing found, 2 for a
    // question put wrongly. Code 3, a failure of the machine, has tests of its own below.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // image/gif is a known type that no fixture handles, so the question is valid and the
        // answer is empty. The unknown type in the next row makes the question itself wrong.
        QTest::newRow("a MIME type nobody handles finds nothing") << QStringList({"--mimetype", "image/gif"}) << 1;
        QTest::newRow("an unknown MIME type is a usage error") << QStringList({"--mimetype", "no/such-type"}) << 2;
        QTest::newRow("no question is a usage error") << QStringList() << 2;
        QTest::newRow("an unknown option is a usage error") << QStringList({"--frobnicate"}) << 2;
        QTest::newRow("two questions at once are a usage error")
            << QStringList({"--mimetype", "text/plain", "--preferred", "text/plain"}) << 2;
        // This constraint parses and matches no service, which is an empty answer. The broken one
        // further down is a usage error, although both leave no services.
        QTest::newRow("a constraint that rejects everything finds nothing")
            << QStringList({"--mimetype", "text/plain", "--constraint", "Name == 'Nobody'"}) << 1;
        QTest::newRow("an unknown service finds nothing") << QStringList({"--service", "nobody.desktop"}) << 1;
        QTest::newRow("a constraint that does not parse is a usage error")
            << QStringList({"--mimetype", "text/plain", "--constraint", "Name =="}) << 2;
        // With 20000 opening brackets the parser must give up in an orderly way. A crash would
        // show as -1 and fail the row.
        QTest::newRow("a constraint nested beyond what the parser holds is a usage error")
            << QStringList({"--mimetype", "text/plain", "--constraint", QString(20000, '(') + "exist Exec" + QString(20000, ')')}) << 2;
        // 5000 levels are still within what the parser holds, and both applications have an Exec,
        // so there is an answer.
        QTest::newRow("a constraint nested thousands deep is answered")
            << QStringList({"--mimetype", "text/plain", "--constraint", QString(5000, '(') + "exist Exec" + QString(5000, ')')}) << 0;
        QTest::newRow("help answers") << QStringList({"--help"}) << 0;
        QTest::newRow("a search that matches nothing finds nothing") << QStringList({"--search", "nothing-like-it"}) << 1;
        QTest::newRow("a search and another question are a usage error")
            << QStringList({"--search", "edit", "--preferred", "text/plain"}) << 2;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const Run run = query(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // A usage error must also tell the user where to read on.
        if (exitCode == 2)
            QVERIFY2(run.err.contains("--help"), run.err.constData());
    }

    // Without a database no question has an answer: that is the machine's failure, not "nothing".
    void unbuildableDatabaseIsAnEnvironmentFailure()
    {
        // A plain file takes the place of a directory in the cache path. Creating a directory
        // below it fails for every user, root included, where missing permissions would not stop
        // root.
        const QString blocker = VTest::writeFile(VTest::path("blocked"), QStringLiteral("file"), "x");
        const Run run = query({QStringLiteral("--mimetype"), QStringLiteral("text/plain")},
                              {QLatin1String("XDG_CACHE_HOME=") + blocker + QLatin1String("/cache")});
        // The code differs from 1, so a script can tell a machine without a database from a
        // question without an answer.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("vservice-query: cannot build the service database: cannot create the cache directory "
                                  + QFile::encodeName(blocker) + "/cache: Not a directory"),
                 run.err.constData());
    }

    // An answer the standard output cannot take is a failure of the machine, not an answer.
    void answerThatCannotBeWrittenFails()
    {
        // QProcess is used directly because run() has no way to redirect the standard output.
        QProcess process;
        // Each write to this Linux device fails with "No space left on device".
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(VSERVICE_QUERY_TOOL), {QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
        QVERIFY(process.waitForFinished(60000));
        // The query itself succeeds, so the failure has to be noticed when the output is written.
        QCOMPARE(process.exitCode(), 3);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("vservice-query: cannot write the answer: No space left on device"), err.constData());
    }

    // A default that could not be written is told as such, with the file and the reason, and
    // the user's file stays as it was.
    void setDefaultThatCannotBeWrittenFails_data()
    {
        // The word in this column selects the branch in the test that prepares the directory.
        QTest::addColumn<QString>("place"); // how the configuration directory is spoilt
        QTest::addColumn<QByteArray>("reason");
        // The text ends after the colon, so the row fixes the file name and leaves the system's
        // wording open.
        QTest::newRow("a directory in the file's place") << "directory" << QByteArray("mimeapps.list: ");
        // The obstacle is the directory and not the file, so no file name is expected in front of
        // the reason.
        QTest::newRow("the configuration directory below a plain file") << "below-file" << QByteArray(": Not a directory");
        QTest::newRow("a link to a place that cannot exist") << "dangling-link" << QByteArray("mimeapps.list: ");
        QTest::newRow("a full disk") << "full-disk" << QByteArray("mimeapps.list: No space left on device");
        // Permission bits do not stop root from writing, so the row is left out when the test runs
        // as root.
        if (geteuid() != 0)
            QTest::newRow("a read-only file") << "read-only" << QByteArray("mimeapps.list: ");
    }

    // Prepares a place that cannot be written, runs --set-default against it and expects the same
    // from each row: exit code 3, a message that names the application, the type and the reason,
    // and no word of success on the standard output.
    void setDefaultThatCannotBeWrittenFails()
    {
        QFETCH(QString, place);
        QFETCH(QByteArray, reason);
        // Each row gets a directory of its own, which goes away at the end, so neither the user's
        // configuration nor another row is touched.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString config = dir.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        // Enough keys that the new file cannot fit into what is left of a full disk.
        QByteArray before = "# the user's own\n[Default Applications]\n";
        // The 64 entries take 10 times 34 and 54 times 36 bytes, 2284 in all.
        for (int i = 0; i < 64; ++i)
            before += "application/x-type" + QByteArray::number(i) + "=app" + QByteArray::number(i) + ".desktop;\n";
        const QString file = config + QLatin1String("/mimeapps.list");
        const QStringList arguments{QStringLiteral("--set-default"), QStringLiteral("text/plain"), QStringLiteral("viewer.desktop")};
        Run result;
        if (place == QLatin1String("full-disk")) {
            // A small file system of our own, filled up, in a mount namespace that ends with the
            // command: the file is compared there, before it goes.
            const QString original = VTest::writeFile(dir.path(), QStringLiteral("original"), before);
            // $1 is the configuration directory, $2 the original file and $3 the tool. The file is
            // copied in before cat fills the rest, and cat's own complaint about the full disk is
            // thrown away. The exit code of the tool is saved in rc at once, because cmp would
            // overwrite it. Code 125 is kept for a mount that failed.
            const QString script = QStringLiteral(
                "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 125\n"
                "cp \"$2\" \"$1/mimeapps.list\" && { cat /dev/zero > \"$1/fill\"; } 2>/dev/null\n"
                "XDG_CONFIG_HOME=\"$1\" \"$3\" --set-default text/plain viewer.desktop; rc=$?\n"
                "cmp -s \"$1/mimeapps.list\" \"$2\" || echo 'the file changed' >&2\n"
                "exit $rc\n");
            // The "sh" after the script becomes $0, so that the paths start at $1. Private
            // propagation keeps the mount from showing outside the namespace.
            result = run(QStringLiteral("unshare"),
                         {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                          QStringLiteral("-c"), script, QStringLiteral("sh"), config, original, QStringLiteral(VSERVICE_QUERY_TOOL)});
            // Covers a refused mount, an unshare program that could not be run, and one that
            // reported an error itself. These say something about the machine and nothing about
            // the tool, so the row is skipped.
            if (result.exitCode == 125 || result.exitCode == -1 || result.err.contains("unshare: "))
                QSKIP("this machine does not let the test mount a small file system of its own");
            QVERIFY2(!result.err.contains("the file changed"), result.err.constData());
        } else {
            if (place == QLatin1String("directory")) {
                // Makes a directory that bears the name of the file.
                QVERIFY(QDir().mkpath(file));
            } else if (place == QLatin1String("below-file")) {
                VTest::writeFile(dir.path(), QStringLiteral("plain"), "x");
                // The path now leads through the plain file, so the directory made above goes
                // unused and the new one cannot be created.
                config = dir.filePath(QStringLiteral("plain/config"));
            } else if (place == QLatin1String("dangling-link")) {
                VTest::writeFile(dir.path(), QStringLiteral("plain"), "x");
                // The link points below a plain file. Following it to create the target therefore
                // fails, even for root.
                QVERIFY(QFile::link(dir.filePath(QStringLiteral("plain/mimeapps.list")), file));
            } else {
                VTest::writeFile(config, QStringLiteral("mimeapps.list"), before);
                // Leaves the owner the right to read, so that the content can still be compared at
                // the end.
                QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
            }
            result = query(arguments, {QLatin1String("XDG_CONFIG_HOME=") + config});
        }
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains("vservice-query: viewer.desktop was not made the default for text/plain: cannot "), result.err.constData());
        QVERIFY2(result.err.contains(reason), result.err.constData());
        // A failure must not be announced as a success on the other channel.
        QVERIFY2(!result.out.contains("is now the default"), result.out.constData());
        // Of the rows outside the full disk, this is the one with a file of the user to compare.
        // The script has already compared the one on the full disk, which is gone by now.
        if (place == QLatin1String("read-only")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // Without the constraint the list would be Editor and Viewer. Viewer alone has Graphics among
    // its categories.
    void constraintFiltersTheRanking()
    {
        const QJsonArray services = queryJson({QStringLiteral("--mimetype"), QStringLiteral("text/plain"),
                                               QStringLiteral("--constraint"), QStringLiteral("'Graphics' in Categories")});
        QCOMPARE(services.count(), 1);
        QCOMPARE(services.at(0).toObject().value(QStringLiteral("storageId")).toString(), QStringLiteral("viewer.desktop"));
    }

    void offersCarryPreferenceLevelAndDefault()
    {
        const QJsonArray offers = queryJson({QStringLiteral("--offers"), QStringLiteral("text/plain")});
        QCOMPARE(offers.count(), 2);
        const QJsonObject editor = offers.at(0).toObject();
        QCOMPARE(editor.value(QStringLiteral("storageId")).toString(), QStringLiteral("editor.desktop"));
        // The number comes from InitialPreference in the fixture.
        QCOMPARE(editor.value(QStringLiteral("preference")).toInt(), 5);
        QCOMPARE(editor.value(QStringLiteral("level")).toInt(), 0);
        QCOMPARE(editor.value(QStringLiteral("allowAsDefault")).toBool(), true);
    }

    // The search ignores case: "EDIT" is found at the start of "Editor". The text answer puts
    // field and kind of match into one column, "Name prefix", while JSON gives them as two values.
    void searchPrintsTheFieldThatMatched()
    {
        const Run run = query({QStringLiteral("--search"), QStringLiteral("EDIT")});
        QCOMPARE(run.exitCode, 0);
        // The whole output is compared, so Viewer must not appear in it.
        QCOMPARE(run.out, QByteArray("1\teditor.desktop\tEditor\tName prefix\n"));

        const QJsonArray found = queryJson({QStringLiteral("--search"), QStringLiteral("view")});
        QCOMPARE(found.count(), 1);
        const QJsonObject viewer = found.at(0).toObject();
        QCOMPARE(viewer.value(QStringLiteral("storageId")).toString(), QStringLiteral("viewer.desktop"));
        QCOMPARE(viewer.value(QStringLiteral("field")).toString(), QStringLiteral("Name"));
        QCOMPARE(viewer.value(QStringLiteral("match")).toString(), QStringLiteral("prefix"));
    }

    // Both applications declare text/plain, yet it is expected once. The list is sorted by type
    // and not by application.
    void mimeTypesOfTheApplicationsSorted()
    {
        const Run run = query({QStringLiteral("--mimetypes")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("image/png\ntext/plain\n"));
        QCOMPARE(queryJson({QStringLiteral("--mimetypes")}),
                 QJsonArray({QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("image/png")}},
                             QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("text/plain")}}}));
    }

    // The text answer has one "key=value" line for a property. The lines are looked up one by one,
    // so others may stand between them.
    void oneServiceWithItsProperties()
    {
        const Run run = query({QStringLiteral("--service"), QStringLiteral("viewer.desktop")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("Name=Viewer\n"));
        QVERIFY(run.out.contains("Exec=viewer %U\n"));
    }

    void menuTreeShowsSubMenusAndApplications()
    {
        const Run run = query({QStringLiteral("--menu"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray menus = QJsonDocument::fromJson(run.out).array();
        // The root comes as the one element of the array, with the sub-menus among its entries.
        QCOMPARE(menus.size(), 1);
        const QJsonObject root = menus.first().toObject();
        QCOMPARE(root.value(QStringLiteral("path")).toString(), QStringLiteral("/"));
        QStringList captions;
        for (const QJsonValue &entry : root.value(QStringLiteral("entries")).toArray())
            captions << entry.toObject().value(QStringLiteral("caption")).toString();
        // The menu file names Tools before Graphics, so the order here is not that of the file.
        // Tools appears under its caption.
        QCOMPARE(captions, QStringList({"Graphics", "Utilities"}));
        // The leading line break and the two blanks check the indentation of a sub-menu below the
        // root.
        QVERIFY2(query({QStringLiteral("--menu")}).out.contains("\n  Utilities/\t"), "the text shows the caption");
    }

    // A sub-menu is found by the name the menu file gives it and by the caption the output shows.
    void menuPathByNameOrCaption_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("by name") << QStringLiteral("Tools/") << 0;
        QTest::newRow("by caption") << QStringLiteral("Utilities/") << 0;
        // The slash at the end of a path may be left out.
        QTest::newRow("without the slash") << QStringLiteral("Utilities") << 0;
        QTest::newRow("no such menu") << QStringLiteral("Nowhere/") << 1;
        // Tools exists but has no sub-menus, so the path fails at its second part.
        QTest::newRow("below an application menu") << QStringLiteral("Tools/Nowhere/") << 1;
    }
    void menuPathByNameOrCaption()
    {
        QFETCH(QString, path);
        QFETCH(int, exitCode);
        const Run run = query({QStringLiteral("--menu"), path});
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0) {
            // The output shows the caption whichever of the two names was asked for.
            QVERIFY2(run.out.startsWith("Utilities\t"), run.out.constData());
            QVERIFY2(run.out.contains("Editor\t[editor]\teditor.desktop"), run.out.constData());
        } else {
            // The message has to mention captions, which tells the user that both kinds of name
            // are accepted.
            QVERIFY2(run.err.contains("caption"), run.err.constData());
        }
    }

    // With --json, nothing found is still an answer: the empty array, with exit status 1.
    void jsonAnswerOfNothingIsAnEmptyArray_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("mimetype") << QStringList({"--mimetype", "image/gif"});
        QTest::newRow("preferred") << QStringList({"--preferred", "image/gif"});
        QTest::newRow("service") << QStringList({"--service", "nobody.desktop"});
        QTest::newRow("offers") << QStringList({"--offers", "image/gif"});
        QTest::newRow("search") << QStringList({"--search", "nothing-like-it"});
        QTest::newRow("menu") << QStringList({"--menu", "Nowhere/"});
        QTest::newRow("set-default") << QStringList({"--set-default", "text/plain", "nobody.desktop"});
        QTest::newRow("why") << QStringList({"--why", "image/gif"});
        QTest::newRow("plugins") << QStringList({"--plugins", "vservice-no-such-plugins"});
        QTest::newRow("service-type") << QStringList({"--service-type", "VService/NoSuchType"});
    }
    // Parses the output here because queryJson() turns invalid output into an empty array too, and
    // that would look like a pass.
    void jsonAnswerOfNothingIsAnEmptyArray()
    {
        QFETCH(QStringList, arguments);
        const Run run = query(arguments + QStringList{QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 1);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        // Shows the raw output on failure. No output at all is also a parse error and so does not
        // count as an empty answer.
        QVERIFY2(error.error == QJsonParseError::NoError, run.out.constData());
        QVERIFY(document.isArray());
        QVERIFY(document.array().isEmpty());
    }

    // Last: it changes the user's associations.
    void setDefaultChangesThePreferredApplication()
    {
        // The state before the change: Editor is still preferred, which holds as long as no
        // earlier slot has written associations into this configuration.
        Run run = query({QStringLiteral("--preferred"), QStringLiteral("text/plain")});
        QVERIFY(run.out.contains("editor.desktop"));
        run = query({QStringLiteral("--set-default"), QStringLiteral("text/plain"), QStringLiteral("viewer.desktop")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFile::exists(VTest::configHome() + QLatin1String("/mimeapps.list")));
        // A new process answers, so the change must have reached the file and must be noticed by
        // the next run.
        run = query({QStringLiteral("--preferred"), QStringLiteral("text/plain")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("1\tviewer.desktop"), run.out.constData());
    }

    // After the test above, which it does not depend on: it writes the user's file first.
    void setDefaultChangesOnlyItsOwnEntries()
    {
        // The path is captured by reference in both functions below, which read the file anew at
        // each call.
        const QString path = VTest::configHome() + QLatin1String("/mimeapps.list");
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                         "# written by hand\n"
                         "[Default Applications]\n"
                         "# the editor for both\n"
                         "text/plain=editor.desktop;\n"
                         "text/html=editor.desktop;\n"
                         "\n"
                         "[Added Associations]\n"
                         "text/plain=editor.desktop;\n"
                         "# photos\n"
                         "image/jpeg=viewer.desktop;\n"
                         "\n"
                         "[Removed Associations]\n"
                         "text/plain=viewer.desktop;nobody.desktop;\n"
                         "# not this one for PNG\n"
                         "image/png=viewer.desktop;\n"
                         "image/gif=viewer.desktop;\n"
                         "\n"
                         "[Added VYN Service Associations]\n"
                         "text/plain=textplugin.desktop;\n");
        // "group/key" -> value, read line by line, independently of the configuration classes.
        const auto entries = [&path] {
            // "text/plain=editor.desktop;" in the first group becomes the key "Default
            // Applications/text/plain". A key that occurred twice in a group would keep its last
            // value.
            QMap<QString, QString> all;
            QFile file(path);
            // A file that cannot be read gives an empty map, which then fails the comparison with
            // the expected entries.
            if (!file.open(QIODevice::ReadOnly))
                return all;
            QString group;
            for (const QByteArray &raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
                    group = line.mid(1, line.size() - 2);
                else if (line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
                    all.insert(group + QLatin1Char('/') + line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
            }
            return all;
        };
        const QMap<QString, QString> before = entries();
        // The comments, blank lines and group headers, in file order.
        const auto otherLines = [&path] {
            QStringList lines;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                for (const QByteArray &raw : file.readAll().split('\n')) {
                    const QString line = QString::fromUtf8(raw).trimmed();
                    // Takes the lines that entries() leaves out, including a comment that contains
                    // an equals sign. Together the two functions cover the whole file.
                    if (!line.contains(QLatin1Char('=')) || line.startsWith(QLatin1Char('#')))
                        lines << line;
                }
            }
            return lines;
        };
        const QStringList unchangedLines = otherLines();

        // One call sets both types. image/png has no default and no added entry yet, so keys must
        // be created as well as changed.
        const Run run = query({QStringLiteral("--set-default"), QStringLiteral("text/plain,image/png"), QStringLiteral("viewer.desktop"),
                               QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 0);
        QMap<QString, QString> after = entries();
        // The entries of the two types, as GIO writes them: the default, the application first
        // among the added ones, and the removal of the same pair gone; other removals stay.
        QMap<QString, QString> expected = before;
        expected.insert(QStringLiteral("Default Applications/text/plain"), QStringLiteral("viewer.desktop;"));
        expected.insert(QStringLiteral("Default Applications/image/png"), QStringLiteral("viewer.desktop;"));
        // Viewer goes in front and Editor stays behind it.
        expected.insert(QStringLiteral("Added Associations/text/plain"), QStringLiteral("viewer.desktop;editor.desktop;"));
        expected.insert(QStringLiteral("Added Associations/image/png"), QStringLiteral("viewer.desktop;"));
        // The removal of Viewer would contradict the new default, so it is taken out;
        // nobody.desktop has nothing to do with it and stays.
        expected.insert(QStringLiteral("Removed Associations/text/plain"), QStringLiteral("nobody.desktop;"));
        // Viewer was the sole entry, so the key disappears instead of staying with an empty value.
        // The removal for image/gif is not part of the call and remains.
        expected.remove(QStringLiteral("Removed Associations/image/png"));
        // The full maps are compared, so a change to text/html, image/jpeg or the last group would
        // show too.
        QCOMPARE(after, expected);
        QCOMPARE(otherLines(), unchangedLines);

        // What it wrote, one object an entry, in group and key order.
        QStringList reported;
        for (const QJsonValue &value : QJsonDocument::fromJson(run.out).array()) {
            const QJsonObject change = value.toObject();
            QCOMPARE(change.value(QStringLiteral("file")).toString(), path);
            // A null value stands for a deleted key and is written as "(removed)", which keeps it
            // apart from a key with an empty value.
            reported << change.value(QStringLiteral("group")).toString() + QLatin1Char(' ') + change.value(QStringLiteral("key")).toString()
                    + QLatin1Char('=') + (change.value(QStringLiteral("value")).isNull() ? QStringLiteral("(removed)") : change.value(QStringLiteral("value")).toString());
        }
        QCOMPARE(reported, (QStringList{"Added Associations image/png=viewer.desktop;", "Added Associations text/plain=viewer.desktop;editor.desktop;",
                                        "Default Applications image/png=viewer.desktop;", "Default Applications text/plain=viewer.desktop;",
                                        "Removed Associations image/png=(removed)", "Removed Associations text/plain=nobody.desktop;"}));

        // The same again in text changes nothing and says so by printing nothing.
        const Run again = query({QStringLiteral("--set-default"), QStringLiteral("text/plain,image/png"), QStringLiteral("viewer.desktop")});
        // Having nothing left to change counts as success.
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(entries(), expected);
        QCOMPARE(again.out, QByteArray());
        // One unknown type in the list makes the whole call a usage error, even though the other
        // type is valid.
        QCOMPARE(query({QStringLiteral("--set-default"), QStringLiteral("text/plain,no/such-type"), QStringLiteral("viewer.desktop")}).exitCode, 2);
    }
};

// The tool runs as a separate process, so the test itself needs no more than a QCoreApplication.
QTEST_GUILESS_MAIN(ServiceQueryToolTest)
#include "tst_vservicequerytool.moc"
