// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The storage devices, and VMemFile shared between processes across file replacements.
#include "vtestenvironment.h"

#include "vcadradevices_p.h"
#include "vcadraformat_p.h"
#include "vmemfile_p.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// A failed check here leaves only this helper, so the calling test is marked as failed but runs
// on. The file is overwritten in place and VMemFile is not told.
void writeContent(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

// Rewinds first, so a device that was already read gives its whole content again. A failed seek
// comes back as text that matches no expected content.
QByteArray readWhole(QIODevice &dev)
{
    if (!dev.seek(0))
        return QByteArray("<seek failed>");
    return dev.readAll();
}

// What another process reads through its own VMemFile.
QByteArray readInChild(const QString &path)
{
    // Starts this same test program with --read, which main() handles before any test runs. A
    // failure is returned as content, so the comparison in the caller prints the child's error
    // text.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), path});
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return QByteArray("<child failed: ") + child.readAllStandardError() + '>';
    return child.readAllStandardOutput();
}

// The content of one generation: one letter repeated, as many times as the letter says, so that
// a copy mixed from two generations or cut short shows.
QByteArray generationContent(int generation)
{
    // Letters repeat after 26 generations: 0 gives 512 times 'a', 1 and 27 both give 576 times
    // 'b', and 25 gives 2112 times 'z'.
    const char letter = char('a' + generation % 26);
    return QByteArray(512 + 64 * (letter - 'a'), letter);
}

// The first byte names the generation, and the rest must be exactly what that letter calls for. A
// copy of 512 bytes that starts with 'b' fails, since 'b' needs 576.
bool isWholeGeneration(const QByteArray &bytes)
{
    return !bytes.isEmpty() && bytes == generationContent(bytes.at(0) - 'a');
}

// Helper mode: opens and reads (or replaces) the file over and over for ms milliseconds. Exit 0
// when every read was a whole generation and at least one open succeeded.
int hammer(const QString &path, bool replace, int ms)
{
    // The exit code tells the parent what went wrong: 2 for a replacement that could not be
    // written, 3 for a torn read, 4 when not one open succeeded.
    QElapsedTimer clock;
    clock.start();
    int opened = 0;
    for (int n = 1; clock.elapsed() < ms; ++n) {
        if (replace) {
            // QSaveFile writes to a temporary file and renames it over the old one in commit(), so
            // the path never leads to half-written content.
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(generationContent(n)) < 0 || !out.commit())
                return 2;
            // Has to follow the commit. Announced earlier, a reader could load the old file as the
            // new generation.
            VMemFile::fileReplaced(path);
            ++opened;
            continue;
        }
        VMemFile file(path);
        // A single open may fail while the file is being replaced, so the loop just tries again;
        // only a run without any success counts as a failure.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++opened;
        const QByteArray bytes = file.readAll();
        if (!isWholeGeneration(bytes)) {
            std::fprintf(stderr, "torn read of %d bytes\n", int(bytes.size()));
            return 3;
        }
    }
    return opened > 0 ? 0 : 4;
}
} // namespace

// The tests share one temporary directory and each uses file names of its own in it. That matters
// because a loaded copy can outlive a change of the file on disk, so a reused path could show the
// content of another test.
class VMemFileTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void openRefuses_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("read-write is refused") << true << int(QIODevice::ReadWrite) << "Only 'ReadOnly' allowed";
        QTest::newRow("write-only is refused") << true << int(QIODevice::WriteOnly) << "Only 'ReadOnly' allowed";
        QTest::newRow("read-only with text mode is refused") << true << int(QIODevice::ReadOnly | QIODevice::Text) << "Only 'ReadOnly' allowed";
        // The %1 stands for the path, which is not known until the test function builds it.
        QTest::newRow("a missing file is refused") << false << int(QIODevice::ReadOnly) << "File %1 does not exist";
    }
    void openRefuses()
    {
        QFETCH(bool, exists);
        QFETCH(int, mode);
        QFETCH(QString, error);
        // Turns the row name into a file name, such as a_missing_file_is_refused, so that no row
        // finds the file of another.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        if (exists)
            writeContent(path, "data");
        VMemFile file(path);
        QVERIFY(!file.open(QIODevice::OpenMode(mode)));
        QVERIFY(!file.isOpen());
        // arg() is called only when there is a place for the path, because QString warns about an
        // argument without one.
        QCOMPARE(file.errorString(), error.contains(QLatin1String("%1")) ? error.arg(path) : error);
    }

    void seekBounds()
    {
        const QString path = m_dir.filePath(QStringLiteral("seek"));
        writeContent(path, "0123456789");
        VMemFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.isSequential());
        QCOMPARE(file.size(), qint64(10));
        // After this seek and a read of three bytes the position is 7. Below, the position right
        // at the end, 10, is still allowed and reads nothing, while 11 is refused.
        QVERIFY(file.seek(4));
        QCOMPARE(file.read(3), QByteArray("456"));
        QVERIFY(file.seek(file.size()));
        QCOMPARE(file.read(5), QByteArray());
        QVERIFY(!file.seek(file.size() + 1));
        QCOMPARE(file.errorString(), QStringLiteral("Cannot seek past eof"));
        QVERIFY(!file.seek(-1));
        // Must be set before the write, since it matches the warning that the write on a read-only
        // device prints.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (VMemFile): ReadOnly device");
        QCOMPARE(file.write("x"), qint64(-1));
        // Opening again while open is refused.
        QVERIFY(!file.open(QIODevice::ReadOnly));
        file.close();
        QVERIFY(!file.isOpen());
    }

    void emptyFileOpens()
    {
        const QString path = m_dir.filePath(QStringLiteral("empty"));
        writeContent(path, QByteArray());
        VMemFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), qint64(0));
        QCOMPARE(file.readAll(), QByteArray());
    }

    // The segments are keyed by a digest of the path and the generation; one path in 256 has a
    // first generation whose digest starts with a zero byte.
    void fileWhoseKeyDigestStartsWithZeroOpens()
    {
        QString path;
        // The digest depends on the temporary directory, so no fixed name would do. About 256
        // tries are needed on average, which leaves the limit of 100000 far out of reach.
        for (int i = 0; path.isEmpty() && i < 100000; ++i) {
            const QString candidate = m_dir.filePath(QStringLiteral("key%1").arg(i));
            // The file has to exist before the next step, because canonicalFilePath() is empty for
            // a path that leads nowhere.
            writeContent(candidate, "x");
            const QString canonical = QFileInfo(candidate).canonicalFilePath();
            if (QCryptographicHash::hash((canonical + QLatin1Char('1')).toUtf8(), QCryptographicHash::Sha1).startsWith('\0'))
                path = candidate;
            else
                QFile::remove(candidate);
        }
        QVERIFY(!path.isEmpty());
        writeContent(path, "zero-led key");
        VMemFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        QCOMPARE(file.readAll(), QByteArray("zero-led key"));
        QCOMPARE(readInChild(path), QByteArray("zero-led key"));
    }

    void devicesGiveVersion15Streams_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the mapped device") << "mmap";
        QTest::newRow("the file device") << "file";
        QTest::newRow("the shared-memory device") << "memfile";
        QTest::newRow("the buffer device") << "buffer";
    }
    void devicesGiveVersion15Streams()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(QStringLiteral("stream-") + kind);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(VCadraFormat::StreamVersion);
            out << qint32(305) << QStringLiteral("hello");
        }
        writeContent(path, bytes);
        std::unique_ptr<VCadraAbstractDevice> device;
        // The mapped device gets only a pointer and a length. The array is declared before the
        // device and so outlives it.
        if (kind == QLatin1String("mmap"))
            device.reset(new VCadraMmapDevice(bytes.constData(), bytes.size()));
        else if (kind == QLatin1String("file"))
            device.reset(new VCadraFileDevice(path));
        else if (kind == QLatin1String("memfile"))
            device.reset(new VCadraMemFileDevice(path));
        else
            device.reset(new VCadraBufferDevice);
        // The device is opened before its stream is asked for, as a reader would do it.
        QVERIFY(device->device()->open(QIODevice::ReadOnly));
        QDataStream *&stream = device->stream();
        QVERIFY(stream);
        QCOMPARE(stream, device->stream());
        // A plain 15 rather than the constant, so that a change of the constant is noticed here.
        QCOMPARE(stream->version(), 15);
        QCOMPARE(stream->byteOrder(), QDataStream::BigEndian);
        // The buffer device was given no content, so there is nothing to read back and the test
        // ends here.
        if (kind == QLatin1String("buffer")) {
            QCOMPARE(device->device()->size(), qint64(0));
            return;
        }
        qint32 version = 0;
        QString text;
        *stream >> version >> text;
        QCOMPARE(version, 305);
        QCOMPARE(text, QStringLiteral("hello"));
    }

    void sharedBetweenProcessesAcrossReplacement()
    {
        const QString path = m_dir.filePath(QStringLiteral("shared"));
        writeContent(path, "first generation");
        // Stays open to the end of the test, as does the second one, so that copies of two
        // generations exist side by side after the replacement.
        VMemFile first(path);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(readWhole(first), QByteArray("first generation"));
        QCOMPARE(readInChild(path), QByteArray("first generation"));

        // Changed on disk without telling anyone: every process still shares the loaded copy.
        writeContent(path, "second generation, longer");
        VMemFile second(path);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(readWhole(second), QByteArray("first generation"));
        QCOMPARE(readInChild(path), QByteArray("first generation"));

        // After the replacement is announced, a new reader loads the new content, while the
        // readers that are still attached keep the copy they had.
        VMemFile::fileReplaced(path);
        QCOMPARE(readInChild(path), QByteArray("second generation, longer"));
        VMemFile third(path);
        QVERIFY(third.open(QIODevice::ReadOnly));
        QCOMPARE(readWhole(third), QByteArray("second generation, longer"));
        QCOMPARE(readWhole(first), QByteArray("first generation"));
        QCOMPARE(readWhole(second), QByteArray("first generation"));
    }

    void manyProcessesOpeningAndReplacingNeverBlock()
    {
        const QString path = m_dir.filePath(QStringLiteral("hammered"));
        writeContent(path, generationContent(0));
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 8; ++i) {
            children.emplace_back(new QProcess);
            children.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Two of the eight processes replace the file and six read it, all for 1500 ms.
            const QString role = i < 2 ? QStringLiteral("replace") : QStringLiteral("read");
            children.back()->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hammer"), path, role, QStringLiteral("1500")});
        }
        // Each child stops after 1.5 s; one that does not end has hung on a lock.
        for (const std::unique_ptr<QProcess> &child : children) {
            // 30 seconds leave room for a slow machine. A child that overruns is killed before the
            // check, which would otherwise leave the function with it still running.
            const bool ended = child->waitForFinished(30000);
            if (!ended)
                child->kill();
            QVERIFY2(ended, "a process hung opening or replacing the shared copy");
            // Comes first because the exit code has a meaning only after a normal exit.
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }
        // And the file can still be opened afterwards, at its last generation.
        VMemFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(isWholeGeneration(file.readAll()));
    }

    void replacingAnUnopenedFileDoesNothing()
    {
        const QString path = m_dir.filePath(QStringLiteral("never-opened"));
        writeContent(path, "x");
        // Neither a file without a loaded copy nor a path that does not exist may upset the
        // announcement, and the file must still open afterwards.
        VMemFile::fileReplaced(path);
        VMemFile::fileReplaced(m_dir.filePath(QStringLiteral("does-not-exist")));
        VMemFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("x"));
    }
};

// This program plays three parts: the test run, and the two helpers that readInChild() and the
// hammer test start from the same executable. The helpers return before the test object exists.
int main(int argc, char **argv)
{
    // Helper mode: print what a VMemFile of this process reads.
    if (argc >= 3 && qstrcmp(argv[1], "--read") == 0) {
        QCoreApplication app(argc, argv);
        VMemFile file(QFile::decodeName(argv[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        // Written by length, so that zero bytes in the content reach the parent too.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    // The five arguments are the program, the flag, the path, the role and the time in
    // milliseconds. Any role but "replace" means reading.
    if (argc >= 5 && qstrcmp(argv[1], "--hammer") == 0) {
        QCoreApplication app(argc, argv);
        return hammer(QFile::decodeName(argv[2]), qstrcmp(argv[3], "replace") == 0, std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    VMemFileTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vmemfile.moc"
