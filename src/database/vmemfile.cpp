// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A read-only device over a copy of a file in shared memory, shared by every process reading it.
#include "vmemfile_p.h"
#include "vcadraformat_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include <cstring>

namespace
{
// The info segment, in the machine's own byte order; every process on the machine shares it.
struct SharedInfo {
    qint32 generation;
    qint32 padding;
    qint64 dataSize;
};
static_assert(sizeof(SharedInfo) == VCadraFormat::SharedInfoSize, "the info segment layout is shared between processes");

// The segment key of one generation: the SHA-1 of path and number, as Latin-1 up to its first
// zero byte. One digest in 256 starts with a zero byte, which would leave an empty key that no
// segment accepts, so the file could never be opened: such a digest is keyed by its hex form.
QString segmentKey(const QString &canonicalPath, int generation)
{
    QByteArray digest = QCryptographicHash::hash((canonicalPath + QString::number(generation)).toUtf8(), QCryptographicHash::Sha1);
    if (digest.startsWith('\0'))
        return QString::fromLatin1(digest.toHex());
    const int zero = digest.indexOf('\0');
    if (zero >= 0)
        digest.truncate(zero);
    return QString::fromLatin1(digest);
}

// Serialises every process working on one file while it is open()ed or replaced. A system
// semaphore under the path's key is what a shared-memory object's own lock uses underneath;
// it is released by the kernel if its holder dies.
class PathLock
{
public:
    explicit PathLock(const QString &canonicalPath)
        : m_semaphore(canonicalPath, 1, QSystemSemaphore::Open)
    {
        m_locked = m_semaphore.acquire();
    }
    ~PathLock() { unlock(); }
    void unlock()
    {
        if (m_locked)
            m_semaphore.release();
        m_locked = false;
    }

private:
    QSystemSemaphore m_semaphore;
    bool m_locked = false;
};

SharedInfo *info(QSharedMemory &segment)
{
    return static_cast<SharedInfo *>(segment.data());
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
    QSharedMemory infoSegment;
    QSharedMemory dataSegment;
    qint64 position = 0;
    qint64 dataSize = 0;
    VMemFile *const q;
};

void VMemFilePrivate::release(const QString &error)
{
    infoSegment.unlock();
    infoSegment.detach();
    dataSegment.unlock();
    dataSegment.detach();
    q->setErrorString(error);
}

// Called with the info segment locked.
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
    dataSegment.setKey(segmentKey(canonicalPath(), info(infoSegment)->generation));
    // A segment cannot be empty; an empty file still gets one byte.
    if (!dataSegment.create(int(qMax<qint64>(size, 1)), QSharedMemory::ReadWrite)) {
        release(VMemFile::tr("Cannot create memory segment for file %1").arg(fileName));
        return false;
    }
    dataSegment.lock();
    const qint64 got = size > 0 ? f.read(static_cast<char *>(dataSegment.data()), size) : 0;
    if (got < size) {
        release(VMemFile::tr("Could not read data from %1 into shm").arg(fileName));
        return false;
    }
    dataSegment.unlock();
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
    PathLock pathLock(canonical);

    d->infoSegment.setKey(segmentKey(canonical, VCadraFormat::SharedInfoGeneration));
    if (d->infoSegment.attach(QSharedMemory::ReadWrite) && d->infoSegment.size() >= VCadraFormat::SharedInfoSize) {
        d->infoSegment.lock();
        d->dataSegment.setKey(segmentKey(canonical, info(d->infoSegment)->generation));
        if (!d->dataSegment.attach(QSharedMemory::ReadOnly) && !d->loadFile())
            return false;
    } else {
        d->infoSegment.detach();
        if (!d->infoSegment.create(VCadraFormat::SharedInfoSize, QSharedMemory::ReadWrite)) {
            setErrorString(tr("Cannot create memory segment for file %1").arg(d->fileName));
            return false;
        }
        d->infoSegment.lock();
        std::memset(d->infoSegment.data(), 0, VCadraFormat::SharedInfoSize);
        info(d->infoSegment)->generation = 1;
        if (!d->loadFile())
            return false;
    }
    d->dataSize = info(d->infoSegment)->dataSize;
    d->infoSegment.unlock();
    // Another process's copy must really hold the size it announces.
    if (d->dataSize < 0 || d->dataSize > d->dataSegment.size()) {
        d->release(tr("Could not read data from %1 into shm").arg(d->fileName));
        d->dataSize = 0;
        return false;
    }
    d->position = 0;
    pathLock.unlock();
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
    PathLock pathLock(canonical);
    QSharedMemory infoSegment(segmentKey(canonical, VCadraFormat::SharedInfoGeneration));
    if (!infoSegment.attach(QSharedMemory::ReadWrite) || infoSegment.size() < VCadraFormat::SharedInfoSize)
        return;
    infoSegment.lock();
    info(infoSegment)->generation += 1;
    info(infoSegment)->dataSize = 0;
    infoSegment.unlock();
}
