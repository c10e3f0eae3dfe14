// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Dictionary from strings to entry offsets for one database section: tuned writer, checked reader.
#ifndef VCADRADICT_H
#define VCADRADICT_H

#include "vcadraentry.h"
#include "vservice_export.h"

#include <QList>
#include <QString>

#include <memory>

class QDataStream;
class VCadraDictPrivate;

// An open hash table from keys to entry offsets. A slot that holds a single entry stores no
// key, so a lookup may answer the offset of an entry with another key: callers always compare
// the key of the entry they construct with the one they asked for.
class VSERVICE_EXPORT VCadraDict
{
public:
    // An empty dictionary for building.
    VCadraDict();
    // Reads the dictionary stored at offset. Implausible sizes are reported as corruption
    // and leave a dictionary that finds nothing.
    VCadraDict(QDataStream *str, int offset);
    ~VCadraDict();

    // Build mode: an empty key or a null entry is ignored; the same key may be added again.
    void add(const QString &key, const VCadraEntry::Ptr &payload);
    // Build mode: removes the first record (in add order) with this key.
    void remove(const QString &key);
    // An entry offset, possibly of another key that shares the slot; 0 when none.
    int find_string(const QString &key) const;
    // Every offset stored for the key's slot that matches it, in stored order; empty when none.
    QList<int> findMultiString(const QString &key) const;
    // Number of records added (0 in read mode).
    uint count() const;
    // Releases all content.
    void clear();
    // Writes the table at the stream's position, tuning the hash to the keys added.
    void save(QDataStream &str);

    // The character positions the hash uses (chosen by save(), or read from the file).
    QList<qint32> hashPositions() const;
    // Number of slots (after save(), or as read).
    quint32 tableSize() const;
    // The slot hash of key under the given positions (26 bits).
    static quint32 keyHash(const QString &key, const QList<qint32> &positions);
    // Dictionaries saved on the calling thread from now on may examine the positions of a tuning
    // pass on this many threads (1, the default: only on the calling thread). The positions
    // chosen do not depend on it.
    static void setTuningThreads(int count);

private:
    Q_DISABLE_COPY(VCadraDict)
    friend void vtuneDictAhead(VCadraDict *dict, int threads);
    std::unique_ptr<VCadraDictPrivate> const d;
};

#endif
