// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database on its way to its file: an in-memory device, chunked writes, and the header's build time.
// Private: not installed, may change without notice.
#ifndef VDATABASEBUFFER_P_H
#define VDATABASEBUFFER_P_H

#include <QByteArray>
#include <QIODevice>

#include <cstdlib>
#include <memory>
#include <vector>

// Writes length bytes to device in pieces the size of what a reader's page fault maps; false when
// the device takes fewer.
bool writeInChunks(QIODevice *device, const char *data, qint64 length);

// A seekable device in memory that the database is written to before it goes to its file.
// It grows by blocks that are never moved, so that growing copies nothing. Beyond the limit it
// stores nothing more but still counts, so that a build that outgrows what the format can
// address can say how large the database would have been.
class DatabaseBuffer : public QIODevice
{
public:
    explicit DatabaseBuffer(qint64 limit);
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    // Writes the bytes to device; false when it takes fewer, or when the limit was passed.
    bool writeTo(QIODevice *device) const;
    quint64 checksum() const;
    // The first block, which holds the header; not a copy.
    QByteArray head() const;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    // A multiple of 8, so that the blocks sum to the checksum of the whole file.
    static constexpr qint64 BlockSize = 1 << 20;
    qint64 blockLength(size_t n) const { return qMin<qint64>(BlockSize, m_size - qint64(n) * BlockSize); }
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<char, Free>> m_blocks;
    qint64 m_size = 0;
    const qint64 m_limit;
    bool m_overflowed = false;
};

// Where the build time sits in a database's header: after the version, the factory table up to
// its terminating 0 and the prefixes string. -1 when the bytes do not hold a header.
qint64 buildTimeOffset(const QByteArray &database);
// Puts buildTime into a database whose header buildTimeOffset() finds.
void setBuildTime(QByteArray &database, qint64 buildTime);

// The checksum the inputs keep for a database: without its build time, which the next build
// changes when it writes the same database again. head is the start of the file, holding the
// header, or all of it.
quint64 databaseChecksum(quint64 sum, const QByteArray &head, qint64 fileSize);

#endif
