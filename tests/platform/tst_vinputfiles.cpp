// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Each question a build asks through VInputFiles notes the paths its answer depends on, and
// only those: a path left out lets an incremental build miss a change, a path too many makes it
// build again for nothing.
#include "vtestenvironment.h"

#include "vinputfiles_p.h"
#include "vinputrecorder_p.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using Question = std::function<void()>;
// QTest keeps the values of a data row by their meta-type, so a std::function needs this
// declaration before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(Question)

namespace
{
// Without an argument this is the directory itself, with no trailing slash; otherwise relative is
// read as Latin-1 and joined with one slash.
QString tree(const char *relative = nullptr)
{
    const QString dir = VTest::path("tree");
    return relative ? dir + QLatin1Char('/') + QLatin1String(relative) : dir;
}

// The paths a recording of question noted, below the test's root.
QStringList recordedBy(const Question &question)
{
    // The recorder has no separate start call: it must exist before the question runs and be
    // stopped after it, so that the list covers this question alone.
    VInputRecorder recorder;
    question();
    const VPathList paths = recorder.stop();
    QStringList names;
    // The paths are absolute and in the file system's encoding. Dropping the root and its slash
    // leaves the short form the rows use: with a root of /tmp/t, six characters, mid(7) turns
    // /tmp/t/tree/a.txt into tree/a.txt.
    for (const auto &path : paths)
        names << QFile::decodeName(path.first).mid(VTest::root().path().size() + 1);
    // Sorting frees the comparison from the order in which paths were noted, so expected lists
    // must be sorted too. Duplicates are not merged here.
    names.sort();
    return names;
}
} // namespace

// Both tests are table-driven and share the tree that initTestCase builds once. The first runs
// each row's closure under a recorder and compares the noted paths; the second reads the same tree
// through Entries and checks how each kind of entry is classified. A new file or link in the tree
// can therefore change the expectations of both.
class tst_VInputFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        VTest::writeFile(tree(), QStringLiteral("a.txt"), "a");
        VTest::writeFile(tree(), QStringLiteral("sub/b.txt"), "b");
        // The file is written to one data directory only, yet the rows that locate it expect
        // three, so places without it must be noted as well.
        VTest::writeFile(VTest::dataDir(), QStringLiteral("x/y"), "y");
        // QFile::link takes the target first and the new link's name second.
        QVERIFY(QFile::link(tree("a.txt"), tree("linked")));
        QVERIFY(QFile::link(tree("sub"), tree("linkdir")));
        // The target is never created, and a symbolic link can be made without it.
        QVERIFY(QFile::link(tree("nowhere"), tree("dangling")));
    }

    void questionsRecordWhatTheirAnswersDependOn_data()
    {
        QTest::addColumn<Question>("question");
        QTest::addColumn<QStringList>("recorded"); // below the test's root, sorted

        // A file appearing in a place searched earlier would change which one is located, so every
        // place counts, not just the one that matched. The order here is alphabetical, not that of
        // the search.
        const QStringList everyDataDirectory = {QStringLiteral("data_dirs/x/y"), QStringLiteral("data_home/x/y"),
                                                QStringLiteral("sysmime/x/y")};
        // The missing file is noted too, because creating it would change the answer.
        QTest::newRow("a status, found or not") << Question([] {
            struct stat st;
            VInputFiles::fileStatus(tree("a.txt"), &st);
            VInputFiles::fileStatus(tree("none"), &st);
        }) << QStringList{"tree/a.txt", "tree/none"};
        QTest::newRow("whether a path exists") << Question([] { VInputFiles::exists(tree("none")); })
                                               << QStringList{"tree/none"};
        QTest::newRow("what a path is") << Question([] { VInputFiles::Info(tree("sub")).isDir(); })
                                        << QStringList{"tree/sub"};
        // The link resolves to tree/a.txt, but only the name passed in is expected.
        QTest::newRow("a canonical path, under the name asked for")
            << Question([] { VInputFiles::canonicalPath(tree("linked")); }) << QStringList{"tree/linked"};
        QTest::newRow("a located file, in every place it is looked for")
            << Question([] { VInputFiles::locate(QStandardPaths::GenericDataLocation, QStringLiteral("x/y")); })
            << everyDataDirectory;
        QTest::newRow("every copy of a located directory")
            << Question([] {
                   VInputFiles::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("x"), QStandardPaths::LocateDirectory);
               })
            << QStringList{"data_dirs/x", "data_home/x", "sysmime/x"};
        // Whether tree/dangling counts as a file depends on its target, which can appear elsewhere
        // without the directory itself changing. That is why it is noted beside the directory
        // while a.txt and sub are not.
        QTest::newRow("an entry list: the directory and its links to nothing")
            << Question([] { VInputFiles::entryList(tree(), QStringList(), QDir::Files, QDir::Name); })
            << QStringList{"tree", "tree/dangling"};
        QTest::newRow("a listing: the directory and its links to nothing") << Question([] {
            VInputFiles::Listing listing(tree(), QDir::AllEntries | QDir::System);
            while (listing.next()) {
            }
        }) << QStringList{"tree", "tree/dangling"};
        QTest::newRow("a walk: every directory it lists as well") << Question([] {
            // The walk reads sub and meets linkdir, and both are expected as directories;
            // sub/b.txt is covered by its directory and is not noted itself.
            VInputFiles::Listing listing(tree(), QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                         VInputFiles::Listing::Walk);
            while (listing.next()) {
            }
        }) << QStringList{"tree", "tree/dangling", "tree/linkdir", "tree/sub"};
        QTest::newRow("the entries read directly: the directory and its links to nothing") << Question([] {
            VInputFiles::Entries entries(QFile::encodeName(tree()));
            VInputFiles::Entries::Entry entry;
            while (entries.next(&entry)) {
            }
        }) << QStringList{"tree", "tree/dangling"};
        QTest::newRow("files opened for reading") << Question([] {
            QFile file(tree("a.txt"));
            VInputFiles::open(file);
            // The descriptor belongs to the caller, hence the close below; a negative value means
            // there is nothing to close.
            const int fd = VInputFiles::openForReading(tree("sub/b.txt"), 0);
            if (fd >= 0)
                ::close(fd);
        }) << QStringList{"tree/a.txt", "tree/sub/b.txt"};
        QTest::newRow("what the build reads without asking") << Question([] {
            VInputFiles::depend(tree("a.txt"));
            VInputFiles::dependOnLocations(QStandardPaths::GenericDataLocation, QStringLiteral("x/y"));
        }) << QStringList{"data_dirs/x/y", "data_home/x/y", "sysmime/x/y", "tree/a.txt"};
        // They change only with the library, whose own file a build depends on.
        QTest::newRow("embedded resources") << Question([] {
            VInputFiles::exists(QStringLiteral(":/nothing"));
            VInputFiles::Info(QStringLiteral(":/")).isDir();
        }) << QStringList();
    }

    void questionsRecordWhatTheirAnswersDependOn()
    {
        QFETCH(Question, question);
        QFETCH(QStringList, recorded);
        // The whole lists are compared, so a path too many fails a row just as a missing one does.
        QCOMPARE(recordedBy(question), recorded);
    }

    // The walk of large trees takes a link for what it leads to, and leaves out links to
    // directories as a directory iterator that does not follow links does.
    void entriesTellFilesFromDirectories_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("isFile");
        QTest::newRow("a file") << "a.txt" << false << true;
        QTest::newRow("a directory") << "sub" << true << false;
        QTest::newRow("a link to a file") << "linked" << false << true;
        QTest::newRow("a link to a directory") << "linkdir" << false << false;
        QTest::newRow("a link to nothing") << "dangling" << false << false;
    }

    void entriesTellFilesFromDirectories()
    {
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(bool, isFile);
        VInputFiles::Entries entries(QFile::encodeName(tree()));
        VInputFiles::Entries::Entry entry;
        // The loop stops with entry holding the wanted name, or when the entries run out. The name
        // is compared again below to tell the two apart.
        while (entries.next(&entry) && QFile::decodeName(entry.name) != name) {
        }
        QCOMPARE(QFile::decodeName(entry.name), name);
        // The path is in encoded bytes, like the directory given to the constructor, with a single
        // slash between directory and name.
        QCOMPARE(entry.path, QFile::encodeName(tree()) + '/' + QFile::encodeName(name));
        QCOMPARE(entry.isDir, isDir);
        QCOMPARE(entry.isFile, isFile);
    }
};

QTEST_GUILESS_MAIN(tst_VInputFiles)
#include "tst_vinputfiles.moc"
