// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Dictionary lookups in a mapped database of 10,000 keys, and opening a current database.
#include "vtestenvironment.h"

#include "../tests/database/cadratestutil.h"
#include "vbuildcadra.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace CadraTest;

namespace
{
constexpr int KeyCount = 10000;

QStringList keyNames()
{
    QStringList keys;
    for (int i = 0; i < KeyCount; ++i)
        keys << QStringLiteral("org.example.%1.desktop").arg(quint32(i) * 2654435761u, 0, 36);
    return keys;
}

// A database of 10,000 records in one section, mapped by this thread's access object.
struct MappedDictionary {
    QTemporaryDir dir;
    NamedFactory *factory = nullptr;
    QStringList unshared; // keys alone in their slot

    MappedDictionary()
    {
        const QString path = dir.filePath(QStringLiteral("vcadra5-bench"));
        const QStringList keys = keyNames();
        if (!writeDatabase(path, {{FactoryService, keys}}))
            qFatal("cannot write the benchmark database");
        useDatabase(path);
        cadraPrivate()->corruptionReported = true;
        factory = new NamedFactory(FactoryService, VCadra::self());
        const VCadraDict *dict = factory->cadraDict();
        QHash<quint32, int> perSlot;
        for (const QString &k : keys)
            ++perSlot[VCadraDict::keyHash(k, dict->hashPositions()) % dict->tableSize()];
        for (const QString &k : keys) {
            if (perSlot.value(VCadraDict::keyHash(k, dict->hashPositions()) % dict->tableSize()) == 1)
                unshared << k;
        }
        std::printf("database: %lld bytes, %u slots, %d hash positions, %d of %d keys alone in their slot\n", QFileInfo(path).size(),
                    dict->tableSize(), int(dict->hashPositions().size()), int(unshared.size()), KeyCount);
    }
};

MappedDictionary &mapped()
{
    static MappedDictionary m;
    return m;
}

void findStringUnsharedSlot(benchmark::State &state)
{
    MappedDictionary &m = mapped();
    const VCadraDict *dict = m.factory->cadraDict();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dict->find_string(m.unshared.at(i)));
        if (++i == m.unshared.size())
            i = 0;
    }
}
BENCHMARK(findStringUnsharedSlot);

// The whole verified lookup: dictionary, record, key comparison.
void verifiedLookup(benchmark::State &state)
{
    MappedDictionary &m = mapped();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.factory->find(m.unshared.at(i)));
        if (++i == m.unshared.size())
            i = 0;
    }
}
BENCHMARK(verifiedLookup);

// A database built by the builder over the shared corpus, opened again and again by an access
// object that has forgotten everything: version check, header, directory and file stamps.
void openCurrentDatabase(benchmark::State &state)
{
    static QTemporaryDir dir;
    static bool built = false;
    const QString path = dir.filePath(QStringLiteral("vcadra5-corpus"));
    if (!built) {
        useDatabase(path);
        VBuildCadra builder;
        if (!builder.recreate(false))
            qFatal("cannot build the corpus database");
        built = true;
        std::printf("corpus database: %lld bytes, %d resource directories\n", QFileInfo(path).size(),
                    int(VCadra::self()->allResourceDirs().size()));
    }
    useDatabase(path);
    VCadraPrivate *d = cadraPrivate();
    for (auto _ : state) {
        VCadra::clearCaches();
        VCadra::self()->ensureCacheValid();
        if (d->status != VCadraPrivate::StatusOk)
            state.SkipWithError("the database did not open");
    }
}
BENCHMARK(openCurrentDatabase)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // The corpus as the system's data: its applications, menus and associations.
    const QByteArray corpus = QFile::encodeName(QStringLiteral(VSERVICE_CORPUS_DIR "/real"));
    qputenv("XDG_DATA_DIRS", corpus + "/share:" + QFile::encodeName(VTest::path("sysmime")));
    qputenv("XDG_CONFIG_DIRS", corpus + "/etc/xdg");
    qputenv("XDG_CONFIG_HOME", corpus + "/config");
    qputenv("XDG_MENU_PREFIX", "gnome-");
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vf.*.warning=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
