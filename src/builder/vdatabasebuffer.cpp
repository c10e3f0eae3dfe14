// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database on its way to its file: an in-memory device, chunked writes, and the header's build time.
#include "vdatabasebuffer_p.h"

#include "vbuildinputs_p.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// The page cache keeps a file in the folios its writes made, and a reader that touches one byte
// of a folio maps all of it: one write of the whole database would charge every process that
// looks up a single entry a megabyte or two of resident memory per place it reads.
constexpr qint64 WriteChunkSize = 64 * 1024;
// A multiple of 8: the checksum goes by 8-byte words of the whole file.
constexpr qint64 Window = 1 << 20;
} // namespace

bool PreviousDatabase::map(const QString &path, qint64 maxSize)
{
    clear();
    std::unique_ptr<QFile> file(new QFile(path));
    // not a build input: the last build's database, reused only while its inputs are unchanged.
    if (!file->open(QIODevice::ReadOnly) || file->size() <= 0 || file->size() > maxSize)
        return false;
    // Builders replace the database by renaming a new file over it, never by writing into it,
    // and the build lock keeps them away meanwhile: the mapping stays as it was read.
    const uchar *data = file->map(0, file->size());
    if (!data)
        return false;
    m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(file->size()));
    m_file = std::move(file);
    assemble({m_bytes});
    return true;
}

void PreviousDatabase::assemble(const std::vector<QByteArray> &pieces)
{
    m_pieces = pieces;
    m_starts.clear();
    m_size = 0;
    for (const QByteArray &piece : m_pieces) {
        m_starts.push_back(m_size);
        m_size += piece.size();
    }
}

void PreviousDatabase::clear()
{
    m_pieces.clear();
    m_starts.clear();
    m_size = 0;
    m_replacements.clear();
    m_bytes.clear();
    m_file.reset();
}

void PreviousDatabase::replace(qint64 at, const QByteArray &bytes)
{
    // copyOut() looks this far back for a replacement that reaches into a piece.
    Q_ASSERT(at >= 0 && at + bytes.size() <= size() && bytes.size() <= 8);
    m_replacements[at] = bytes;
}

void PreviousDatabase::copyOut(qint64 at, qint64 length, char *out) const
{
    size_t n = size_t(std::upper_bound(m_starts.cbegin(), m_starts.cend(), at) - m_starts.cbegin()) - 1;
    for (qint64 done = 0; done < length; ++n) {
        const qint64 from = at + done - m_starts[n];
        const qint64 part = qMin(length - done, m_pieces[n].size() - from);
        std::memcpy(out + done, m_pieces[n].constData() + from, size_t(part));
        done += part;
    }
    // A replacement may start before the piece: the longest is eight bytes.
    for (auto it = m_replacements.lower_bound(at - 8); it != m_replacements.end() && it->first < at + length; ++it) {
        const qint64 from = qMax(at, it->first);
        const qint64 to = qMin(at + length, it->first + it->second.size());
        if (from < to)
            std::memcpy(out + (from - at), it->second.constData() + (from - it->first), size_t(to - from));
    }
}

quint64 PreviousDatabase::checksum() const
{
    if (m_pieces.size() > 1) {
        // Pieces start anywhere, and the sum goes by words of the whole: summed in windows
        // that start at multiples of 8, on several threads.
        quint64 sums[VBuildInputs::MaxParts] = {};
        const size_t windows = size_t((size() + Window - 1) / Window);
        const size_t parts = VBuildInputs::inParts(windows, 2, [this, &sums](size_t part, size_t begin, size_t end) {
            std::vector<char> window(static_cast<size_t>(Window));
            for (size_t w = begin; w < end; ++w) {
                const qint64 at = qint64(w) * Window;
                const qint64 length = qMin(Window, size() - at);
                copyOut(at, length, window.data());
                sums[part] += VBuildInputs::checksum(window.data(), length, at);
            }
        });
        quint64 sum = 0;
        for (size_t p = 0; p < parts; ++p)
            sum += sums[p];
        return sum;
    }
    // The sum of the file as it is, then each word a replacement touches taken out and put in
    // again as it is written.
    quint64 sum = VBuildInputs::checksum(m_bytes.constData(), size());
    qint64 last = -1;
    for (const auto &replacement : m_replacements) {
        for (qint64 word = replacement.first & ~qint64(7); word < replacement.first + replacement.second.size(); word += 8) {
            if (word <= last)
                continue;
            last = word;
            const qint64 length = qMin<qint64>(8, size() - word);
            char now[8];
            copyOut(word, length, now);
            sum -= VBuildInputs::checksum(m_bytes.constData() + word, length, word);
            sum += VBuildInputs::checksum(now, length, word);
        }
    }
    return sum;
}

bool PreviousDatabase::writeTo(QIODevice *device) const
{
    std::vector<char> piece(static_cast<size_t>(WriteChunkSize));
    for (qint64 done = 0; done < size(); done += WriteChunkSize) {
        const qint64 part = qMin(WriteChunkSize, size() - done);
        // Straight from a piece that holds all of the chunk and has nothing replaced in it.
        const size_t n = size_t(std::upper_bound(m_starts.cbegin(), m_starts.cend(), done) - m_starts.cbegin()) - 1;
        const auto next = m_replacements.lower_bound(done - 8);
        const char *data = m_pieces[n].constData() + (done - m_starts[n]);
        if ((next != m_replacements.end() && next->first < done + part) || done + part > m_starts[n] + m_pieces[n].size()) {
            copyOut(done, part, piece.data());
            data = piece.data();
        }
        if (device->write(data, part) != part)
            return false;
    }
    return true;
}

bool writeInChunks(QIODevice *device, const char *data, qint64 length)
{
    for (qint64 done = 0; done < length; done += WriteChunkSize) {
        const qint64 part = qMin(WriteChunkSize, length - done);
        if (device->write(data + done, part) != part)
            return false;
    }
    return true;
}

DatabaseBuffer::DatabaseBuffer(qint64 limit, QFileDevice *file)
    : m_file(file)
    , m_limit(limit)
{
    open(QIODevice::WriteOnly);
    // The file is open for writing only; the patches' checksum needs its old bytes.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file->handle());
    // not a build input: the database being written, read back.
    m_readBack = file->handle() >= 0 ? ::open(self.constData(), O_RDONLY | O_CLOEXEC) : -1;
}

DatabaseBuffer::~DatabaseBuffer()
{
    if (m_readBack >= 0)
        ::close(m_readBack);
}

void DatabaseBuffer::failed()
{
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
}

bool DatabaseBuffer::passOn(size_t n)
{
    const char *block = m_blocks[n].get();
    const qint64 length = blockLength(n);
    const qint64 start = qint64(n) * BlockSize;
    for (qint64 done = 0; done < length; done += WriteChunkSize) {
        const qint64 part = qMin(WriteChunkSize, length - done);
        if (::pwrite(m_file->handle(), block + done, size_t(part), off_t(start + done)) != part) {
            failed();
            return false;
        }
    }
    m_sum += VBuildInputs::checksum(block, length, start);
    m_passed[n] = true;
    if (n > 0)
        m_blocks[n].reset();
    return true;
}

bool DatabaseBuffer::patch(qint64 at, const char *data, qint64 length)
{
    // The words the bytes fall in, which lie in one full block.
    const qint64 first = at & ~qint64(7);
    const qint64 end = (at + length + 7) & ~qint64(7);
    QByteArray words(int(end - first), Qt::Uninitialized);
    if (::pread(m_readBack, words.data(), size_t(words.size()), off_t(first)) != words.size()) {
        failed();
        return false;
    }
    m_sum -= VBuildInputs::checksum(words.constData(), words.size(), first);
    std::memcpy(words.data() + (at - first), data, size_t(length));
    m_sum += VBuildInputs::checksum(words.constData(), words.size(), first);
    if (::pwrite(m_file->handle(), data, size_t(length), off_t(at)) != length) {
        failed();
        return false;
    }
    return true;
}

bool DatabaseBuffer::finish()
{
    if (m_overflowed)
        return false;
    for (size_t n = 0; n < m_blocks.size() && m_error == 0; ++n) {
        if (!m_passed[n])
            passOn(n);
    }
    errno = m_error;
    return m_error == 0;
}

QByteArray DatabaseBuffer::head() const
{
    return m_blocks.empty() ? QByteArray() : QByteArray::fromRawData(m_blocks[0].get(), int(blockLength(0)));
}

qint64 DatabaseBuffer::writeData(const char *data, qint64 length)
{
    qint64 at = pos();
    const qint64 end = at + length;
    if (end > m_limit && !m_overflowed) {
        m_overflowed = true;
        m_blocks.clear();
        m_passed.clear();
    }
    m_size = qMax(m_size, end);
    if (m_overflowed || m_error != 0)
        return length;
    while (at < end) {
        const size_t n = size_t(at / BlockSize);
        // Zeroed, so that a gap left by a seek past the end reads as zeros, as in a file.
        while (m_blocks.size() <= n) {
            m_blocks.emplace_back(static_cast<char *>(std::calloc(BlockSize, 1)));
            m_passed.push_back(false);
            if (!m_blocks.back()) {
                m_blocks.pop_back();
                m_passed.pop_back();
                setErrorString(QStringLiteral("out of memory"));
                return -1;
            }
        }
        const qint64 offset = at % BlockSize;
        const qint64 part = qMin(end - at, BlockSize - offset);
        if (m_passed[n] && n > 0)
            patch(at, data, part);
        else
            std::memcpy(m_blocks[n].get() + offset, data, size_t(part));
        data += part;
        at += part;
    }
    // The block before the one written to stays too, for the seeks back a little way.
    const size_t current = size_t((end - 1) / BlockSize);
    if (m_readBack >= 0) {
        for (; m_firstHeld + 1 < current && m_error == 0; ++m_firstHeld) {
            if (!m_passed[m_firstHeld])
                passOn(m_firstHeld);
        }
    }
    return length;
}

qint64 buildTimeOffset(const QByteArray &database)
{
    const auto word = [&database](qint64 at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(database.constData() + at));
    };
    const qint64 size = database.size();
    qint64 at = 4;
    while (at + 4 <= size && word(at) != 0)
        at += 8;
    at += 4;
    if (at + 4 > size)
        return -1;
    const quint32 length = word(at);
    at += 4;
    if (length != 0xFFFFFFFFu)
        at += length;
    return at + 8 <= size ? at : -1;
}

void setBuildTime(PreviousDatabase &database, qint64 buildTime)
{
    QByteArray time(8, '\0');
    qToBigEndian<qint64>(buildTime, reinterpret_cast<uchar *>(time.data()));
    database.replace(buildTimeOffset(database.head()), time);
}

quint64 databaseChecksum(quint64 sum, const QByteArray &head, qint64 fileSize)
{
    const qint64 at = buildTimeOffset(head);
    return at < 0 ? sum : VBuildInputs::withoutBytes(sum, head.constData(), qMin<qint64>(head.size(), fileSize), at, 8);
}
