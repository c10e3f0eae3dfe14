// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section that keeps the change stamps of the files a build read.
// Private: not installed, may change without notice.
#ifndef VCTIMEFACTORY_P_H
#define VCTIMEFACTORY_P_H

#include "vcadrafactory.h"
#include "vctimetable_p.h"

#include <thread>

// Built for a builder it starts with an empty table that the build fills; opened on a reading
// access object it knows where the stored table starts and loads it on request.
class VCTimeFactory : public VCadraFactory
{
public:
    explicit VCTimeFactory(VCadra *db);
    ~VCTimeFactory() override;

    VCadraFactoryId sectionId() const override { return FactoryCTime; }
    // The section has no records of its own.
    VCadraEntry *createEntry(const QString &) const override { return nullptr; }
    VCadraEntry *createEntry(int) const override { return nullptr; }
    void save(QDataStream &str) override;
    void saveHeader(QDataStream &str) override;

    // The stored table; empty without a stream, without the section or when it is damaged.
    VCTimeTable loadTable() const;
    // The table the build fills and save() writes.
    VCTimeTable *table() { return &m_table; }
    // Puts the table's keys in the order save() writes them, on a helper thread while the rest
    // of the database is written. Called once the table is complete: save() sorts again when it
    // has changed since.
    void sortKeysAhead();

private:
    // The table's keys in the order they are written.
    QStringList sortedKeys();

    VCTimeTable m_table;
    qint32 m_tableOffset = 0;
    std::thread m_sorting;
    QStringList m_sortedKeys;
};

#endif
