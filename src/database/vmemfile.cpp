// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A read-only device over a copy of a file in shared memory, shared by every process reading it.
#include "vmemfile_p.h"
#include "vcadraformat_p.h"
#include "vfilelock_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>

#include <cstring>
#include <limits>
#include <memory>

#include <unistd.h>

namespace
{
// The info segment, in the machine's own byte order; every process on the machine shares it.
struct SharedInfo {
    qint32 generation;
    qint32 padding;
    qint64 dataSize;
};
static_assert(sizeof(SharedInfo) == VCadraFormat::SharedInfoSize, "the info segment layout is shared between processes");

// The files the segments and the lock are named by: in the temporary directory, by user (the
// segments are the user's own) and by the SHA-1 of the path and of the generation.
QString keyFile(const QString &canonicalPath, const QString &what)
{
    const QByteArray digest = QCryptographicHash::hash((canonicalPath + what).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir::tempPath() + QStringLiteral("/vmemfile-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

// The native key of the segment of one generation. A native key gives a segment without a
// semaphore of its own: those are removed with the process that created them, even while
// another process waits on one, and a count lost that way blocks every later process for good.
// The lock below is the only one.
QString segmentKey(const QString &canonicalPath, int generation)
{
    return keyFile(canonicalPath, QString::number(generation));
}

// Every process working on one file takes this lock while it open()s, replaces or closes it.
// A lock on a file: the kernel lets go of it when its holder dies, however it ends.
QString lockPathFor(const QString &canonicalPath)
{
    return keyFile(canonicalPath, QString()) + QLatin1String(".lock");
}

// A segment under the native key of the generation.
std::unique_ptr<QSharedMemory> segment(const QString &canonicalPath, int generation)
{
    std::unique_ptr<QSharedMemory> memory(new QSharedMemory);
    memory->setNativeKey(segmentKey(canonicalPath, generation));
    return memory;
}

// A generation number whose data segment does not exist. The segments of earlier generations
// live on while a reader is attached, also after the info segment went away and came back with
// a new count: a generation must never name one of those.
qint32 nextGeneration(qint32 generation)
{
    return generation <= 0 || generation == std::numeric_limits<qint32>::max() ? 1 : generation + 1;
}

qint32 unusedGeneration(const QString &canonicalPath, qint32 from)
{
    qint32 generation = from;
    while (true) {
        if (!segment(canonicalPath, generation)->attach(QSharedMemory::ReadOnly))
            return generation;
        generation = nextGeneration(generation);
    }
}

SharedInfo *info(QSharedMemory &memory)
{
    return static_cast<SharedInfo *>(memory.data());
}
} // namespace

class VMemFilePrivate
{
public:
    explicit VMemFilePrivate(VMemFile *qq)
        : q(qq)
    {
    }

    bool loadFile();
    void release(const QString &error);
    QString canonicalPath() const { return QFileInfo(fileName).canonicalFilePath(); }

    QString fileName;
    QString lockPath;
    QSharedMemory infoSegment;
    QSharedMemory dataSegment;
    qint64 position = 0;
    qint64 dataSize = 0;
    VMemFile *const q;
};

void VMemFilePrivate::release(const QString &error)
{
    infoSegment.detach();
    dataSegment.detach();
    q->setErrorString(error);
}

// Called with the path locked.
bool VMemFilePrivate::loadFile()
{
    QFile f(fileName);
    if (!f.exists()) {
        release(VMemFile::tr("File %1 does not exist").arg(fileName));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        release(VMemFile::tr("Cannot open %1 for reading").arg(fileName));
        return false;
    }
    const qint64 size = f.size();
    if (size > VCadraFormat::MaxFileSize) {
        release(VMemFile::tr("Cannot create memory segment for file %1").arg(fileName));
        return false;
    }
    info(infoSegment)->dataSize = size;
    dataSegment.setNativeKey(segmentKey(canonicalPath(), info(infoSegment)->generation));
    // A segment cannot be empty; an empty file still gets one byte.
    if (!dataSegment.create(int(qMax<qint64>(size, 1)), QSharedMemory::ReadWrite)) {
        release(VMemFile::tr("Cannot create memory segment for file %1").arg(fileName));
        return false;
    }
    const qint64 got = size > 0 ? f.read(static_cast<char *>(dataSegment.data()), size) : 0;
    if (got < size) {
        release(VMemFile::tr("Could not read data from %1 into shm").arg(fileName));
        return false;
    }
    return true;
}

VMemFile::VMemFile(const QString &fileName, QObject *parent)
    : QIODevice(parent)
    , d(new VMemFilePrivate(this))
{
    d->fileName = fileName;
}

VMemFile::~VMemFile()
{
    close();
    if (!d->infoSegment.isAttached() && !d->dataSegment.isAttached())
        return;
    // The last detach removes a segment, which must not happen while another process opens it.
    VFileLock pathLock(d->lockPath);
    pathLock.lock();
    d->infoSegment.detach();
    d->dataSegment.detach();
}

bool VMemFile::isSequential() const
{
    return false;
}

bool VMemFile::open(OpenMode mode)
{
    if (isOpen()) {
        QIODevice::open(mode);
        return false;
    }
    if (mode != QIODevice::ReadOnly) {
        setErrorString(tr("Only 'ReadOnly' allowed"));
        return false;
    }
    if (!QFile::exists(d->fileName)) {
        setErrorString(tr("File %1 does not exist").arg(d->fileName));
        return false;
    }
    const QString canonical = d->canonicalPath();
    d->lockPath = lockPathFor(canonical);
    VFileLock pathLock(d->lockPath);
    if (!pathLock.lock()) {
        setErrorString(tr("Cannot lock %1: %2").arg(d->lockPath, pathLock.errorString()));
        return false;
    }

    d->infoSegment.setNativeKey(segmentKey(canonical, VCadraFormat::SharedInfoGeneration));
    if (d->infoSegment.attach(QSharedMemory::ReadWrite) && d->infoSegment.size() >= VCadraFormat::SharedInfoSize) {
        d->dataSegment.setNativeKey(segmentKey(canonical, info(d->infoSegment)->generation));
        if (!d->dataSegment.attach(QSharedMemory::ReadOnly) && !d->loadFile())
            return false;
    } else {
        d->infoSegment.detach();
        if (!d->infoSegment.create(VCadraFormat::SharedInfoSize, QSharedMemory::ReadWrite)) {
            setErrorString(tr("Cannot create memory segment for file %1").arg(d->fileName));
            return false;
        }
        std::memset(d->infoSegment.data(), 0, VCadraFormat::SharedInfoSize);
        info(d->infoSegment)->generation = unusedGeneration(canonical, 1);
        if (!d->loadFile())
            return false;
    }
    d->dataSize = info(d->infoSegment)->dataSize;
    // Another process's copy must really hold the size it announces.
    if (d->dataSize < 0 || d->dataSize > d->dataSegment.size()) {
        d->release(tr("Could not read data from %1 into shm").arg(d->fileName));
        d->dataSize = 0;
        return false;
    }
    d->position = 0;
    QIODevice::open(mode);
    return true;
}

void VMemFile::close()
{
    QIODevice::close();
}

qint64 VMemFile::size() const
{
    return d->dataSize;
}

bool VMemFile::seek(qint64 pos)
{
    if (pos < 0) {
        setErrorString(tr("Cannot seek before the start"));
        return false;
    }
    if (pos > d->dataSize) {
        setErrorString(tr("Cannot seek past eof"));
        return false;
    }
    d->position = pos;
    QIODevice::seek(pos);
    return true;
}

qint64 VMemFile::readData(char *data, qint64 maxSize)
{
    if (!(openMode() & QIODevice::ReadOnly) || !d->dataSegment.isAttached())
        return -1;
    // One generation's copy never changes once loaded, so reading takes no lock.
    const qint64 n = qMax<qint64>(0, qMin(maxSize, d->dataSize - d->position));
    if (n > 0)
        std::memcpy(data, static_cast<const char *>(d->dataSegment.constData()) + d->position, size_t(n));
    d->position += n;
    return n;
}

qint64 VMemFile::writeData(const char *, qint64)
{
    return -1;
}

void VMemFile::fileReplaced(const QString &fileName)
{
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    if (canonical.isEmpty())
        return;
    VFileLock pathLock(lockPathFor(canonical));
    if (!pathLock.lock())
        return;
    const std::unique_ptr<QSharedMemory> infoSegment = segment(canonical, VCadraFormat::SharedInfoGeneration);
    if (!infoSegment->attach(QSharedMemory::ReadWrite) || infoSegment->size() < VCadraFormat::SharedInfoSize)
        return;
    SharedInfo *shared = info(*infoSegment);
    shared->generation = unusedGeneration(canonical, nextGeneration(shared->generation));
    shared->dataSize = 0;
    // Detached before the lock is let go.
    infoSegment->detach();
}
