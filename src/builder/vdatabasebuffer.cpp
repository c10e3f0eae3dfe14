// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database on its way to its file: an in-memory device, chunked writes, and the header's build time.
#include "vdatabasebuffer_p.h"

#include "vbuildinputs_p.h"

#include <QtEndian>

#include <cstring>

namespace
{
// The page cache keeps a file in the folios its writes made, and a reader that touches one byte
// of a folio maps all of it: one write of the whole database would charge every process that
// looks up a single entry a megabyte or two of resident memory per place it reads.
constexpr qint64 WriteChunkSize = 64 * 1024;
} // namespace

bool writeInChunks(QIODevice *device, const char *data, qint64 length)
{
    for (qint64 done = 0; done < length; done += WriteChunkSize) {
        const qint64 part = qMin(WriteChunkSize, length - done);
        if (device->write(data + done, part) != part)
            return false;
    }
    return true;
}

DatabaseBuffer::DatabaseBuffer(qint64 limit)
    : m_limit(limit)
{
    open(QIODevice::WriteOnly);
}

bool DatabaseBuffer::writeTo(QIODevice *device) const
{
    if (m_overflowed)
        return false;
    for (size_t n = 0; n < m_blocks.size(); ++n) {
        const qint64 length = blockLength(n);
        if (!writeInChunks(device, m_blocks[n].get(), length))
            return false;
    }
    return true;
}

quint64 DatabaseBuffer::checksum() const
{
    quint64 sums[VBuildInputs::MaxParts] = {};
    const size_t parts = VBuildInputs::inParts(m_blocks.size(), 2, [this, &sums](size_t part, size_t begin, size_t end) {
        for (size_t n = begin; n < end; ++n)
            sums[part] += VBuildInputs::checksum(m_blocks[n].get(), blockLength(n), qint64(n) * BlockSize);
    });
    quint64 sum = 0;
    for (size_t p = 0; p < parts; ++p)
        sum += sums[p];
    return sum;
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
    }
    m_size = qMax(m_size, end);
    if (m_overflowed)
        return length;
    while (at < end) {
        const size_t n = size_t(at / BlockSize);
        // Zeroed, so that a gap left by a seek past the end reads as zeros, as in a file.
        while (m_blocks.size() <= n) {
            m_blocks.emplace_back(static_cast<char *>(std::calloc(BlockSize, 1)));
            if (!m_blocks.back()) {
                m_blocks.pop_back();
                setErrorString(QStringLiteral("out of memory"));
                return -1;
            }
        }
        const qint64 offset = at % BlockSize;
        const qint64 part = qMin(end - at, BlockSize - offset);
        std::memcpy(m_blocks[n].get() + offset, data, size_t(part));
        data += part;
        at += part;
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

void setBuildTime(QByteArray &database, qint64 buildTime)
{
    qToBigEndian<qint64>(buildTime, reinterpret_cast<uchar *>(database.data() + buildTimeOffset(database)));
}

quint64 databaseChecksum(quint64 sum, const QByteArray &head, qint64 fileSize)
{
    const qint64 at = buildTimeOffset(head);
    return at < 0 ? sum : VBuildInputs::withoutBytes(sum, head.constData(), qMin<qint64>(head.size(), fileSize), at, 8);
}
