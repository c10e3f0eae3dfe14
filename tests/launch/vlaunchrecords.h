// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads what the stand-in program tests/launch/data/recorder wrote about each of its runs.
#ifndef VLAUNCHRECORDS_H
#define VLAUNCHRECORDS_H

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <QTemporaryDir>

namespace VTest
{
struct LaunchRecord {
    QStringList arguments; // without argv[0]
    QMap<QByteArray, QString> values; // "cwd", "env NAME", "ppid", "session", "nice", "SigBlk:", ...
};

inline LaunchRecord parseRecord(const QByteArray &data)
{
    LaunchRecord record;
    int pos = 0;
    while (pos < data.size()) {
        if (data.mid(pos, 4) == "arg ") {
            const int colon = data.indexOf(':', pos);
            const int length = data.mid(pos + 4, colon - pos - 4).toInt();
            record.arguments.append(QString::fromUtf8(data.mid(colon + 1, length)));
            pos = colon + 1 + length + 1;
            continue;
        }
        int end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const QByteArray line = data.mid(pos, end - pos);
        pos = end + 1;
        if (line.startsWith("env ")) {
            const int eq = line.indexOf('=');
            record.values.insert(line.mid(0, eq), QString::fromUtf8(line.mid(eq + 1)));
        } else {
            const int space = line.indexOf(' ');
            record.values.insert(line.left(space), QString::fromUtf8(line.mid(space + 1)));
        }
    }
    return record;
}

// The records in dir by process id, once count of them are there (or after a few seconds).
inline QMap<qint64, LaunchRecord> waitForRecords(const QString &dir, int count)
{
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    do {
        names = QDir(dir).entryList(QDir::Files); // hidden ones are still being written
        if (names.size() >= count)
            break;
        QTest::qWait(5);
    } while (timer.elapsed() < 10000);
    QMap<qint64, LaunchRecord> records;
    for (const QString &name : qAsConst(names)) {
        QFile f(dir + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            records.insert(name.toLongLong(), parseRecord(f.readAll()));
    }
    return records;
}

// Puts the stand-in program found at recorder first on PATH (with the system's directories after it,
// for the shell and tools it runs) and has it write its records into dir.
inline void useRecorder(const QString &recorder, const QString &dir)
{
    qputenv("PATH", QFile::encodeName(QFileInfo(recorder).absolutePath()) + ":/usr/bin:/bin");
    qputenv("VTEST_RECORD_DIR", QFile::encodeName(dir));
    QDir().mkpath(dir);
}

inline void clearRecords(const QString &dir)
{
    QDir d(dir);
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden))
        d.remove(name);
}
} // namespace VTest

#endif
