// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The device a database goes to its file through: whatever the writes and the seeks back, the file
// ends up with exactly the bytes written, and the checksum and the header are those of the file,
// also when blocks went to the file early and were patched there afterwards.
#include "vbuildinputs_p.h"
#include "vdatabasebuffer_p.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

class tst_VDatabaseBuffer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileHasTheBytesWritten_data();
    void fileHasTheBytesWritten();
};

void tst_VDatabaseBuffer::fileHasTheBytesWritten_data()
{
    // Steps: "w:N" writes N bytes at the current position, "s:P" seeks to P.
    QTest::addColumn<QString>("steps");
    constexpr int Block = int(DatabaseBuffer::BlockSize);
    QTest::newRow("all in the first block, its start written again") << QStringLiteral("w:1000 s:0 w:8 s:1000 w:3");
    QTest::newRow("nothing") << QString();
    // The blocks behind the one written go to the file before the end; the seeks back land in
    // them, at words and across them.
    QTest::newRow("headers written again in blocks already in the file")
        << QStringLiteral("w:4096 w:%1 w:77 w:%2 s:%3 w:13 s:%4 w:8 s:16 w:24 s:%5 w:%6")
               .arg(3 * Block + 5)
               .arg(2 * Block)
               .arg(Block + 3)
               .arg(2 * Block)
               .arg(5 * Block + 4096 + 82)
               .arg(Block / 2);
    QTest::newRow("a write spanning several blocks, then a seek back into each")
        << QStringLiteral("w:%1 s:%2 w:9 s:%3 w:1 s:%4 w:100").arg(6 * Block + 7).arg(Block - 4).arg(3 * Block + 1).arg(5 * Block);
    // As in a file, a seek past the end leaves zeros behind.
    QTest::newRow("a seek past the end") << QStringLiteral("w:10 s:%1 w:4 s:%2 w:40").arg(4 * Block + 1).arg(Block);
}

void tst_VDatabaseBuffer::fileHasTheBytesWritten()
{
    QFETCH(QString, steps);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("database")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray expected;
    QRandomGenerator random(7);
    {
        DatabaseBuffer buffer(qint64(1) << 31, &file);
        qint64 at = 0;
        const QStringList list = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &step : list) {
            const qint64 value = step.mid(2).toLongLong();
            if (step.startsWith(QLatin1String("s:"))) {
                QVERIFY(buffer.seek(value));
                at = value;
                continue;
            }
            QByteArray bytes(int(value), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            // In pieces of varied size, as records and numbers come.
            for (int done = 0; done < bytes.size();) {
                const int piece = qMin(bytes.size() - done, 1 + int(random.bounded(70000)));
                QCOMPARE(buffer.write(bytes.constData() + done, piece), qint64(piece));
                done += piece;
            }
            if (expected.size() < at + value)
                expected.append(QByteArray(int(at + value - expected.size()), '\0'));
            std::memcpy(expected.data() + at, bytes.constData(), size_t(bytes.size()));
            at += value;
        }
        QVERIFY(buffer.finish());
        QCOMPARE(buffer.size(), qint64(expected.size()));
        QCOMPARE(buffer.checksum(), VBuildInputs::checksum(expected.constData(), expected.size()));
        QVERIFY(buffer.head() == expected.left(int(DatabaseBuffer::BlockSize)));
    }
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

QTEST_GUILESS_MAIN(tst_VDatabaseBuffer)
#include "tst_vdatabasebuffer.moc"
