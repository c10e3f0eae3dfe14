// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The vservice-open program run as a person would, against stand-in applications: what it
// prints, what the programs receive, and its exit status.
#include "vtestenvironment.h"

#include "vlaunchrecords.h"

#include "vbuildcadra.h"

#include <QProcess>
#include <QtTest>

namespace
{
// Runs the tool as a child process and compares its exit status, its output and the records left
// by the programs it starts. The desktop entries, default applications and sample files are
// written once and the database is built from them before the first test, since the tool looks
// applications up there. The table-driven test covers printed command lines and refusals, where no
// program may have run; the last test launches for real and waits for the records. Both rest on
// the record directory being emptied before each run.
QString recordDir()
{
    return VTest::path("records");
}

// The given lines follow the Name key, so they belong to the [Desktop Entry] group until they open
// a group of their own, as pages.desktop does for its action. Name is the whole id, suffix
// included, so %c in located.desktop gives "located.desktop".
void writeApplication(const QString &id, const QByteArray &lines)
{
    VTest::writeFile(VTest::dataDir(), QLatin1String("applications/") + id,
                     "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\n" + lines);
}
} // namespace

class ServiceOpenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QString recorder = QFINDTESTDATA("data/recorder");
        QVERIFY(!recorder.isEmpty());
        // Sets PATH and the record directory in this process's environment. The tool inherits
        // both, and so do the programs it starts, so this has to come before the first QProcess.
        VTest::useRecorder(recorder, recordDir());
        // %F takes all files in one process, while %u in the next entry takes one URL per process.
        // The expected process counts below rest on this difference.
        writeApplication(QStringLiteral("texts.desktop"), "Exec=recorder --text %F\nMimeType=text/plain;\n");
        writeApplication(QStringLiteral("pages.desktop"),
                         "Exec=recorder --page %u\nMimeType=x-scheme-handler/https;\nActions=private;\n\n"
                         "[Desktop Action private]\nName=Private\nExec=recorder --private %u\n");
        // Names no MIME type, so the tests reach it through --app. %i becomes two arguments,
        // "--icon" and "loc".
        writeApplication(QStringLiteral("located.desktop"), "Icon=loc\nExec=recorder %k %i %c\n");
        // The program does not exist, so a PNG file finds its application but fails at the launch
        // itself, which is exit status 3 and not 1.
        writeApplication(QStringLiteral("images.desktop"), "Exec=no-such-viewer %f\nMimeType=image/png;\n");
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                         "[Default Applications]\ntext/plain=texts.desktop;\nx-scheme-handler/https=pages.desktop;\n"
                         "image/png=images.desktop;\n");
        m_files = VTest::path("files");
        VTest::writeFile(m_files, QStringLiteral("a b.txt"), "plain text\n");
        // The quote, dollar sign and semicolon mean something to a shell, so this name arrives
        // whole only if no step splits or expands it.
        VTest::writeFile(m_files, QStringLiteral("it's $x;.txt"), "plain text\n");
        // Named as no type, but its contents are a PNG image.
        VTest::writeFile(m_files, QStringLiteral("picture"), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        // The length is given because the data ends in a zero byte: without it the constructor
        // would stop there and keep three bytes of the four.
        VTest::writeFile(m_files, QStringLiteral("data.unknownext"), QByteArray("\x01\x02\x03\x00", 4));
        // Built here, so that the tool's output holds no build warnings.
        QVERIFY(VBuildCadra().recreate(false));
    }

    // Qt Test calls this before every data row too, so a record found after a row was written by
    // that row.
    void init()
    {
        VTest::clearRecords(recordDir());
    }

    // Exit status 0 is success, 1 means no application was found, 2 a bad command line or a
    // missing file, and 3 a launch that failed. An empty errorPart demands an empty standard
    // error.
    void openAndPrint_data()
    {
        QTest::addColumn<QStringList>("arguments"); // file names are taken relative to the files directory
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errorPart");
        const QString files = VTest::path("files");
        QTest::newRow("--print quotes each argument")
            << QStringList{"--print", "a b.txt"} << 0 << "recorder --text '" + files + "/a b.txt'\n" << QString();
        QTest::newRow("--print --json gives one array per process, files grouped for %F")
            << QStringList{"--print", "--json", "a b.txt", "it's $x;.txt"} << 0
            << "[\"recorder\",\"--text\",\"" + files + "/a b.txt\",\"" + files + "/it's $x;.txt\"]\n" << QString();
        // The slashes are kept out of the percent-encoding so that the path still has its parts;
        // the tool must turn %20 back into the space of "a b.txt". An https URL, in the next row,
        // keeps its %20.
        QTest::newRow("a file URL of localhost opens the local file")
            << QStringList{"--print", "file://localhost" + QString::fromLatin1(QUrl::toPercentEncoding(files, "/")) + "/a%20b.txt"} << 0
            << "recorder --text '" + files + "/a b.txt'\n" << QString();
        QTest::newRow("a URL goes to its scheme's handler")
            << QStringList{"--print", "--json", "https://example.org/a%20b"} << 0
            << "[\"recorder\",\"--page\",\"https://example.org/a%20b\"]\n" << QString();
        QTest::newRow("--app and --action")
            << QStringList{"--print", "--app", "pages.desktop", "--action", "private", "https://example.org/"} << 0
            << "recorder --private https://example.org/\n" << QString();
        QTest::newRow("%k is the desktop file of an entry from the database")
            << QStringList{"--print", "--json", "--app", "located"} << 0
            << "[\"recorder\",\"" + VTest::dataDir() + "/applications/located.desktop\",\"--icon\",\"loc\",\"located.desktop\"]\n"
            << QString();
        QTest::newRow("--filetype reads the contents") << QStringList{"--filetype", "picture", "a b.txt"} << 0
                                                       << "image/png\ntext/plain\n" << QString();
        QTest::newRow("no application for a type") << QStringList{"--print", "data.unknownext"} << 1 << QString()
                                                   << "no application opens application/octet-stream";
        QTest::newRow("an unknown application") << QStringList{"--app", "nothing.desktop", "a b.txt"} << 1 << QString()
                                                << "Cannot launch nothing.desktop: no application has this name";
        QTest::newRow("nothing to open") << QStringList() << 2 << QString() << "nothing to open";
        QTest::newRow("an unknown option") << QStringList{"--frobnicate", "a b.txt"} << 2 << QString() << "frobnicate";
        QTest::newRow("a file that does not exist") << QStringList{"missing.txt"} << 2 << QString() << "missing.txt: no such file";
        QTest::newRow("a launch that fails") << QStringList{"picture"} << 3 << QString()
                                             << "the program no-such-viewer is not found";
    }
    void openAndPrint()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errorPart);
        QProcess tool;
        tool.setWorkingDirectory(m_files);
        tool.start(QStringLiteral(VTEST_SERVICE_OPEN), arguments);
        QVERIFY(tool.waitForFinished(60000));
        const QString stderrText = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), output);
        // Without an expected error, even a stray warning fails the row; otherwise a part of the
        // text is enough.
        if (errorPart.isEmpty())
            QVERIFY2(stderrText.isEmpty(), qPrintable(stderrText));
        else
            QVERIFY2(stderrText.contains(errorPart), qPrintable(stderrText));
        // A record is a hidden file while it is being written, so hidden files are listed too: a
        // program caught halfway also counts as started.
        if (exitCode != 0 || arguments.contains(QLatin1String("--print")))
            QVERIFY(QDir(recordDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Files and URLs alternate on the command line to show that the two files still end up in one
    // process: one for the files and two for the URLs make the three records awaited.
    void opensForReal()
    {
        QProcess tool;
        tool.setWorkingDirectory(m_files);
        // Starts from the current environment, because PATH and the record directory set in
        // initTestCase must reach the tool along with the token.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-1"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(VTEST_SERVICE_OPEN),
                   {QStringLiteral("a b.txt"), QStringLiteral("https://example.org/1"), QStringLiteral("it's $x;.txt"),
                    QStringLiteral("https://example.org/2")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        // One process for both files (%F), one per URL (%u).
        const QMap<qint64, VTest::LaunchRecord> records = VTest::waitForRecords(recordDir(), 3);
        QList<QStringList> received;
        int tokens = 0;
        for (const VTest::LaunchRecord &record : records) {
            received.append(record.arguments);
            tokens += record.values.value("env XDG_ACTIVATION_TOKEN") == QLatin1String("token-1");
        }
        // The token is handed to the first application only, and to no process after it.
        QCOMPARE(tokens, 1);
        // The records come ordered by process id, which says nothing dependable about the order of
        // the launches, so both sides are compared sorted.
        std::sort(received.begin(), received.end());
        QCOMPARE(received, (QList<QStringList>{{"--page", "https://example.org/1"},
                                                {"--page", "https://example.org/2"},
                                                {"--text", m_files + "/a b.txt", m_files + "/it's $x;.txt"}}));
    }

private:
    QString m_files;
};

QTEST_GUILESS_MAIN(ServiceOpenTest)
#include "tst_vserviceopen.moc"
