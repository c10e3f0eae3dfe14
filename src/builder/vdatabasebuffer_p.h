// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database on its way to its file: an in-memory device, chunked writes, and the header's build time.
// Private: not installed, may change without notice.
#ifndef VDATABASEBUFFER_P_H
#define VDATABASEBUFFER_P_H

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

// Writes length bytes to device in pieces the size of what a reader's page fault maps; false when
// the device takes fewer.
bool writeInChunks(QIODevice *device, const char *data, qint64 length);

// A seekable device that the database is written to on its way to its file. It keeps the bytes
// in blocks that are never moved, so that growing copies nothing, and passes each block on to
// the file once the writing has moved past it: a large database is never held in memory whole.
// The first block, holding the header that is written last, stays until finish(). A later write
// into a block already in the file (a section's header, written again once the section is
// complete) patches the file, whose old bytes are read back for the checksum. Where the file
// cannot be read back, every block stays until finish(). Beyond the limit it stores nothing more
// but still counts, so that a build that outgrows what the format can address can say how large
// the database would have been.
class DatabaseBuffer : public QIODevice
{
public:
    // A multiple of 8, so that the blocks sum to the checksum of the whole file. Small, as the
    // three blocks held at a time (the first, the one written and the one before) add to the
    // build's peak memory; the seeks back that fall further are patches in the file.
    static constexpr qint64 BlockSize = 1 << 18;

    // file must be open for writing and empty; it is written through its descriptor.
    DatabaseBuffer(qint64 limit, QFileDevice *file);
    ~DatabaseBuffer() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    // Writes what is still held to the file; false when the file took fewer bytes, now or
    // before (errno then says why), or when the limit was passed.
    bool finish();
    // Of the bytes as the file has them after finish().
    quint64 checksum() const { return m_sum; }
    // The first block, which holds the header; not a copy.
    QByteArray head() const;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    qint64 blockLength(size_t n) const { return qMin<qint64>(BlockSize, m_size - qint64(n) * BlockSize); }
    // Writes block n to the file and lets it go (but the first); false on a failed write.
    bool passOn(size_t n);
    // Writes length bytes at the file position at, inside a block already passed on.
    bool patch(qint64 at, const char *data, qint64 length);
    // Notes a failed write: errno, for finish() to give back.
    void failed();
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<char, Free>> m_blocks;
    // Blocks the file already has.
    std::vector<bool> m_passed;
    // The first block after the first that may not have been passed on yet.
    size_t m_firstHeld = 1;
    QFileDevice *const m_file;
    // The file, read back; -1 where that cannot be had.
    int m_readBack = -1;
    quint64 m_sum = 0;
    qint64 m_size = 0;
    const qint64 m_limit;
    int m_error = 0;
    bool m_overflowed = false;
};

// The previous database on its way to be written again: its file mapped, and what is written
// made of runs of it and of bytes of its own, with a few words replaced on the way. Reading the
// file into memory, or copying it to change it, would cost more than all else a rebuild that
// edits it does.
class PreviousDatabase
{
public:
    // Maps the file at path, when it can and is no larger than maxSize; it is then written as it is.
    bool map(const QString &path, qint64 maxSize);
    // What is written instead: the pieces one after the other, each a run of bytes() (no copy)
    // or bytes of its own. Replacements made before stay at their positions in what is written.
    void assemble(const std::vector<QByteArray> &pieces);
    void clear();
    // The mapped file, as read.
    const QByteArray &bytes() const { return m_bytes; }
    // The first piece of what is written, which holds the header.
    const QByteArray &head() const { return m_pieces.front(); }
    // The size of what is written.
    qint64 size() const { return m_size; }
    // Replaces the bytes at at of what is written, on the way out; a later one wins.
    void replace(qint64 at, const QByteArray &bytes);
    // Sums what is written, as VBuildInputs::checksum() sums a file.
    quint64 checksum() const;
    // Writes it in the pieces writeInChunks() writes.
    bool writeTo(QIODevice *device) const;

private:
    // The bytes of [at, at + length) as written.
    void copyOut(qint64 at, qint64 length, char *out) const;

    std::unique_ptr<QFile> m_file;
    QByteArray m_bytes;
    std::vector<QByteArray> m_pieces;
    std::vector<qint64> m_starts;
    qint64 m_size = 0;
    std::map<qint64, QByteArray> m_replacements;
};

// Where the build time sits in a database's header: after the version, the factory table up to
// its terminating 0 and the prefixes string. -1 when the bytes do not hold a header.
qint64 buildTimeOffset(const QByteArray &database);
// Puts buildTime into a database whose header buildTimeOffset() finds.
void setBuildTime(PreviousDatabase &database, qint64 buildTime);

// The checksum the inputs keep for a database: without its build time, which the next build
// changes when it writes the same database again. head is the start of the file, holding the
// header, or all of it.
quint64 databaseChecksum(quint64 sum, const QByteArray &head, qint64 fileSize);

#endif
