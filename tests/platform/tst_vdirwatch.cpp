// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The file watcher notices files appearing, changing, being replaced and going away.
#include "vtestenvironment.h"

#include "vdirwatch.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// Generous: the watcher reports within milliseconds, a loaded machine may take longer.
constexpr int SignalTimeoutMs = 10000;

// Rewrites the file in place, creating it if it is absent; its directory must exist already.
// QVERIFY2 leaves only this helper when the open fails, so the failure is recorded while the
// calling test runs on. The QFile is closed as it goes out of scope, which puts the contents on
// disk before the caller waits for a signal.
void writeTo(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    file.write(contents);
}

// Waits until spy has recorded path at least once.
bool waitFor(QSignalSpy &spy, const QString &path)
{
    // The path is the first argument of the signals, so that is the one compared. qAsConst keeps
    // the loop from detaching the list that the spy still appends to.
    auto seen = [&] {
        for (const QList<QVariant> &args : qAsConst(spy)) {
            if (args.value(0).toString() == path)
                return true;
        }
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    // Looking before waiting finds signals that came in earlier. spy.wait() returns for a signal
    // about any path, so the list is searched again each time, in slices of 1000 ms until 10000 ms
    // have passed.
    while (!seen() && timer.elapsed() < SignalTimeoutMs)
        spy.wait(SignalTimeoutMs / 10);
    // A signal recorded during the last slice still counts, even though the time is up.
    return seen();
}
} // namespace

// Each test has its own temporary directory and watcher, and connects its spies before it adds a
// path, so that no early signal is missed.
class tst_VDirWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileThatDoesNotExistYetIsCreatedThenModified_data();
    void fileThatDoesNotExistYetIsCreatedThenModified();
    void fileReplacedByRenameStaysWatched();
    void deletedFileIsReportedAndItsReturnNoticed();
    void directoryReportsNewEntries();
    void containsAndRemoveFile();
    void otherFilesInTheDirectoryDoNotSignal();
};

void tst_VDirWatch::fileThatDoesNotExistYetIsCreatedThenModified_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("in an existing directory") << "vcadra5";
    // Here not even the parent directory exists when the file is added, so the watcher has to
    // follow three levels as they appear.
    QTest::newRow("in directories that do not exist yet") << "a/b/c/vcadra5";
}

void tst_VDirWatch::fileThatDoesNotExistYetIsCreatedThenModified()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QLatin1Char('/') + relativePath;

    VDirWatch watch;
    QSignalSpy created(&watch, &VDirWatch::created);
    QSignalSpy dirty(&watch, &VDirWatch::dirty);
    watch.addFile(path);
    // A path counts as watched from the moment it is added, whether or not anything exists there.
    QVERIFY(watch.contains(path));

    // For the first row the directory is there already and this changes nothing. For the second,
    // the file is written straight after its directories, without an event loop running in this
    // thread in between.
    QDir().mkpath(QFileInfo(path).path());
    writeTo(path, "first");
    QVERIFY(waitFor(created, path));

    // Forget what the first write recorded, so that an old entry cannot satisfy the wait below.
    dirty.clear();
    writeTo(path, "second, longer contents");
    QVERIFY(waitFor(dirty, path));
}

void tst_VDirWatch::fileReplacedByRenameStaysWatched()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/vcadra5");
    writeTo(path, "old");

    VDirWatch watch;
    QSignalSpy dirty(&watch, &VDirWatch::dirty);
    QSignalSpy deleted(&watch, &VDirWatch::deleted);
    watch.addFile(path);

    // The way the database is written: a new file renamed over the old one.
    for (int round = 0; round < 2; ++round) {
        // Each round needs a signal of its own. The second round shows that the watch has moved on
        // to the file that took the old one's place.
        dirty.clear();
        QSaveFile save(path);
        QVERIFY(save.open(QIODevice::WriteOnly));
        save.write(QByteArray("new contents ") + QByteArray::number(round));
        // QSaveFile writes to a temporary file; only commit() puts it under the watched name.
        QVERIFY(save.commit());
        QVERIFY2(waitFor(dirty, path), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    // A replacement is a change of the file, not its deletion, even though the old file is gone.
    QVERIFY(deleted.isEmpty());
}

void tst_VDirWatch::deletedFileIsReportedAndItsReturnNoticed()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/watched");
    writeTo(path, "x");

    VDirWatch watch;
    QSignalSpy created(&watch, &VDirWatch::created);
    QSignalSpy deleted(&watch, &VDirWatch::deleted);
    watch.addFile(path);

    QVERIFY(QFile::remove(path));
    QVERIFY(waitFor(deleted, path));
    // Written only after the deletion was reported, so that the two steps cannot be taken for one
    // change.
    writeTo(path, "back");
    QVERIFY(waitFor(created, path));
}

void tst_VDirWatch::directoryReportsNewEntries()
{
    QTemporaryDir dir;
    const QString watched = dir.path() + QStringLiteral("/applications");
    VDirWatch watch;
    QSignalSpy created(&watch, &VDirWatch::created);
    QSignalSpy dirty(&watch, &VDirWatch::dirty);
    watch.addDir(watched);

    QVERIFY(QDir().mkpath(watched));
    // Wait for the directory itself first, so that the next signal can be tied to its new entry.
    QVERIFY(waitFor(created, watched));
    writeTo(watched + QStringLiteral("/new.desktop"), "[Desktop Entry]\n");
    // The signal names the watched directory, not the file that was added to it.
    QVERIFY(waitFor(dirty, watched));
}

void tst_VDirWatch::containsAndRemoveFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    VDirWatch watch;
    QSignalSpy created(&watch, &VDirWatch::created);
    watch.addFile(path);
    watch.addFile(dir.path() + QStringLiteral("/./f")); // the same file, added once
    QVERIFY(watch.contains(path));
    QVERIFY(!watch.contains(dir.path() + QStringLiteral("/g")));
    watch.removeDir(path); // a file is not removed as a directory
    QVERIFY(watch.contains(path));
    // One removal is enough although the file was added under two spellings, so additions are not
    // counted.
    watch.removeFile(path);
    QVERIFY(!watch.contains(path));

    // A file no longer watched gives no signal; a second watched file shows that events flow.
    const QString other = dir.path() + QStringLiteral("/other");
    watch.addFile(other);
    // The file that is no longer watched is written first, so that any signal for it would be
    // expected before the one for the other file.
    writeTo(path, "x");
    writeTo(other, "y");
    QVERIFY(waitFor(created, other));
    for (const QList<QVariant> &args : qAsConst(created))
        QVERIFY(args.value(0).toString() != path);
}

void tst_VDirWatch::otherFilesInTheDirectoryDoNotSignal()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/vcadra5");
    const QString marker = dir.path() + QStringLiteral("/marker");
    writeTo(path, "db");

    VDirWatch watch;
    QSignalSpy dirty(&watch, &VDirWatch::dirty);
    QSignalSpy created(&watch, &VDirWatch::created);
    watch.addFile(path);
    watch.addFile(marker);
    writeTo(dir.path() + QStringLiteral("/unrelated"), "noise");
    writeTo(marker, "m");
    // The marker is written after the noise, so once it is seen the noise has been handled too.
    QVERIFY(waitFor(created, marker));
    // Only the watched file's path matters here; a dirty signal for the marker would be no
    // failure.
    for (const QList<QVariant> &args : qAsConst(dirty))
        QVERIFY(args.value(0).toString() != path);
}

QTEST_GUILESS_MAIN(tst_VDirWatch)
#include "tst_vdirwatch.moc"
