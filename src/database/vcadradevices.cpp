// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The storage devices the database stream reads from: mapping, file, shared memory, buffer.
#include "vcadradevices_p.h"
#include "vcadraformat_p.h"
#include "vmemfile_p.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>

#include <fcntl.h>

VCadraAbstractDevice::VCadraAbstractDevice() = default;

VCadraAbstractDevice::~VCadraAbstractDevice()
{
    delete m_stream;
}

QDataStream *&VCadraAbstractDevice::stream()
{
    if (!m_stream) {
        m_stream = new QDataStream(device());
        m_stream->setVersion(VCadraFormat::StreamVersion);
    }
    return m_stream;
}

VCadraMmapDevice::VCadraMmapDevice(const char *address, qint64 size)
    : m_buffer(new QBuffer)
{
    // Refers to the mapped pages; nothing is copied, and a read-only buffer never detaches.
    m_buffer->setData(QByteArray::fromRawData(address, int(qMin(size, VCadraFormat::MaxFileSize))));
}

VCadraMmapDevice::~VCadraMmapDevice()
{
    delete m_buffer;
}

QIODevice *VCadraMmapDevice::device()
{
    return m_buffer;
}

namespace
{
// Marks the descriptor close-on-exec as soon as the file is open, so that programs started
// by the application do not inherit it.
class CloseOnExecFile : public QFile
{
public:
    using QFile::QFile;
    bool open(OpenMode mode) override
    {
        if (!QFile::open(mode))
            return false;
        ::fcntl(handle(), F_SETFD, FD_CLOEXEC);
        return true;
    }
};
} // namespace

VCadraFileDevice::VCadraFileDevice(const QString &path)
    : m_database(new CloseOnExecFile(path))
{
}

VCadraFileDevice::~VCadraFileDevice()
{
    delete m_database;
}

QIODevice *VCadraFileDevice::device()
{
    return m_database;
}

VCadraMemFileDevice::VCadraMemFileDevice(const QString &path)
    : m_database(new VMemFile(path))
{
}

VCadraMemFileDevice::~VCadraMemFileDevice()
{
    delete m_database;
}

QIODevice *VCadraMemFileDevice::device()
{
    return m_database;
}

VCadraBufferDevice::VCadraBufferDevice()
    : m_buffer(new QBuffer)
{
}

VCadraBufferDevice::~VCadraBufferDevice()
{
    delete m_buffer;
}

QIODevice *VCadraBufferDevice::device()
{
    return m_buffer;
}
