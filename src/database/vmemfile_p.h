// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A read-only device over a copy of a file in shared memory, shared by every process reading it.
// Private: not installed, may change without notice.
#ifndef VMEMFILE_P_H
#define VMEMFILE_P_H

#include "vservice_export.h"

#include <QIODevice>

#include <memory>

class VMemFilePrivate;

// The first process that opens a file copies it into a shared-memory segment; later ones attach
// to that copy. fileReplaced() starts a new generation: later opens load the new file, while
// devices already open keep reading the copy they attached to.
class VMemFile : public QIODevice
{
    Q_OBJECT
public:
    explicit VMemFile(const QString &fileName, QObject *parent = nullptr);
    ~VMemFile() override;

    bool isSequential() const override;
    // Only QIODevice::ReadOnly is accepted.
    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override;
    // Fails for positions before the start or past the end.
    bool seek(qint64 pos) override;

    // Called after a new version of fileName was written.
    static void fileReplaced(const QString &fileName);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    Q_DISABLE_COPY(VMemFile)
    std::unique_ptr<VMemFilePrivate> const d;
    friend class VMemFilePrivate;
};

#endif
