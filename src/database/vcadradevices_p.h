// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The storage devices the database stream reads from: mapping, file, shared memory, buffer.
// Private: not installed, may change without notice.
#ifndef VCADRADEVICES_P_H
#define VCADRADEVICES_P_H

#include "vservice_export.h"

#include <QString>

class QBuffer;
class QDataStream;
class QFile;
class QIODevice;
class VMemFile;

// Owns a QIODevice and the stream on top of it.
class VCadraAbstractDevice
{
public:
    VCadraAbstractDevice();
    virtual ~VCadraAbstractDevice();
    virtual QIODevice *device() = 0;
    // The stream on device(), created on first call with the database's stream version.
    QDataStream *&stream();

private:
    Q_DISABLE_COPY(VCadraAbstractDevice)
    QDataStream *m_stream = nullptr;
};

// Reads a mapping owned by the access object without copying it.
class VCadraMmapDevice : public VCadraAbstractDevice
{
public:
    VCadraMmapDevice(const char *address, qint64 size);
    ~VCadraMmapDevice() override;
    QIODevice *device() override;

private:
    QBuffer *m_buffer;
};

// Reads the file directly; its descriptor is not inherited by child processes.
class VCadraFileDevice : public VCadraAbstractDevice
{
public:
    explicit VCadraFileDevice(const QString &path);
    ~VCadraFileDevice() override;
    QIODevice *device() override;

private:
    QFile *m_database;
};

// Reads a copy of the file in shared memory, one copy for all processes.
class VCadraMemFileDevice : public VCadraAbstractDevice
{
public:
    explicit VCadraMemFileDevice(const QString &path);
    ~VCadraMemFileDevice() override;
    QIODevice *device() override;

private:
    VMemFile *m_database;
};

// An in-memory buffer.
class VCadraBufferDevice : public VCadraAbstractDevice
{
public:
    VCadraBufferDevice();
    ~VCadraBufferDevice() override;
    QIODevice *device() override;

private:
    QBuffer *m_buffer;
};

#endif
