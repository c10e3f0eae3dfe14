// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service type and MIME entry lookups, and service type parsing, on a freshly built database.
//
// Generates "--types=N" service types (default 500, each declaring a few properties) in a
// temporary data directory next to a link to the system MIME database, builds the database once
// in this process and then measures the lookups.
#include "vbuildservicetypefactory_p.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vmimetypefactory.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace
{
// Filled by main() before the benchmarks run. Each lookup benchmark steps through its list and
// wraps by the list's size, so none of them may be empty.
QStringList s_typeNames;
QStringList s_mimeNames;
QStringList s_propertyNames;

// A builder-mode access object for parsing files outside a real build.
class ParsingCadra : public VCadra
{
public:
    ParsingCadra()
        : VCadra(false)
    {
    }
    // Reports a build in progress at all times, although no build runs on this object. Only the
    // factory made for the parsing benchmark uses it; the lookups go through VCadra::self().
    bool isBuilding() const override
    {
        return true;
    }
};

VServiceTypeFactory *typeFactory()
{
    return VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
}
} // namespace

// Rotates through the generated types, so the figure averages over types with short and long
// chains of parents.
static void serviceTypeByNameHit(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        const VServiceType::Ptr type = VServiceType::serviceType(s_typeNames.at(i));
        benchmark::DoNotOptimize(type.data());
        i = (i + 1) % s_typeNames.size();
    }
}
BENCHMARK(serviceTypeByNameHit);

static void serviceTypeByNameMiss(benchmark::State &state)
{
    // Built outside the loop, so that the miss times the lookup alone. The generated names all
    // have the form Bench/TypeN, so this one cannot match.
    const QString missing = QStringLiteral("Bench/NoSuchType");
    for (auto _ : state) {
        const VServiceType::Ptr type = VServiceType::serviceType(missing);
        benchmark::DoNotOptimize(type.data());
    }
}
BENCHMARK(serviceTypeByNameMiss);

static void propertyTypeFor(benchmark::State &state)
{
    // The factory is fetched once, which leaves only the property lookup in the timed loop.
    VServiceTypeFactory *factory = typeFactory();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(factory->propertyTypeFor(s_propertyNames.at(i)));
        i = (i + 1) % s_propertyNames.size();
    }
}
BENCHMARK(propertyTypeFor);

static void mimeOfferPosition(benchmark::State &state)
{
    // Asks for the position of the offers and does not read them. The names come from
    // QMimeDatabase, so types without an offering service are included.
    VMimeTypeFactory *factory = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(factory->serviceOffersOffset(s_mimeNames.at(i)));
        i = (i + 1) % s_mimeNames.size();
    }
}
BENCHMARK(mimeOfferPosition);

static void parseBuiltInApplicationType(benchmark::State &state)
{
    ParsingCadra builder;
    // Created once ahead of the loop, so each iteration times createEntry() and not the setting up
    // of the factory.
    VBuildServiceTypeFactory *factory = new VBuildServiceTypeFactory(&builder);
    for (auto _ : state) {
        const VServiceType::Ptr type(factory->createEntry(QStringLiteral("application.desktop")));
        benchmark::DoNotOptimize(type.data());
    }
}
BENCHMARK(parseBuiltInApplicationType);

int main(int argc, char **argv)
{
    int types = 500;
    for (int i = 1; i < argc; ++i) {
        // The prefix has 8 characters, so "--types=2000" hands "2000" to atoi().
        if (std::strncmp(argv[i], "--types=", 8) == 0)
            types = std::atoi(argv[i] + 8);
    }

    QTemporaryDir root;
    const QByteArray base = QFile::encodeName(root.path());
    for (const char *dir : {"data", "sysmime", "config", "cache", "home"})
        QDir().mkpath(QString::fromLocal8Bit(base + '/' + dir));
    QFile::link(QStringLiteral("/usr/share/mime"), QString::fromLocal8Bit(base + "/sysmime/mime"));
    // All of these must be set before VCadra::self() and QMimeDatabase are first used, or they
    // would look at the user's own files. The data directories hold the generated types and the
    // linked MIME database, nothing else.
    qputenv("HOME", base + "/home");
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_DATA_DIRS", base + "/sysmime");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_CONFIG_DIRS", base + "/config");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qunsetenv("VYNCADRA");

    const QString typeDir = QString::fromLocal8Bit(base + "/data/vservicetypes5");
    QDir().mkpath(typeDir);
    for (int i = 0; i < types; ++i) {
        // The file object goes out of scope at the end of each round, which flushes and closes the
        // file before the build reads it.
        QFile file(typeDir + QStringLiteral("/type%1.desktop").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray n = QByteArray::number(i);
        file.write("[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=Bench/Type" + n + "\nComment=Type " + n + "\n");
        // Type i derives from type i / 2, which makes a binary tree: type 499 reaches type 0 in
        // nine steps, over 249, 124, 62, 31, 15, 7, 3 and 1. Type 0 is left out because it would
        // name itself as its parent. The key has to be written before the first PropertyDef
        // header, since a key belongs to the group above it.
        if (i > 0)
            file.write("X-VYN-Derived=Bench/Type" + QByteArray::number(i / 2) + "\n");
        for (int p = 0; p < 4; ++p)
            file.write("[PropertyDef::X-Bench-" + n + "-" + QByteArray::number(p) + "]\nType=QString\n");
        s_typeNames.append(QStringLiteral("Bench/Type%1").arg(i));
        // One of the four properties of each type is looked up, a different one from type to type:
        // type 6 gives X-Bench-6-2. The remainder stays within 0 to 3, so the name is always one
        // declared above.
        s_propertyNames.append(QStringLiteral("X-Bench-%1-%2").arg(i).arg(i % 4));
    }

    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    VCadra::self()->ensureCacheValid();
    std::printf("built %d service types and %d MIME entries in %lld ms\n", types,
                int(VCadraPrivate::get(VCadra::self())->mimeTypeFactory()->mimeTypeNames().size()),
                static_cast<long long>(timer.elapsed()));
    const QList<QMimeType> mimeTypes = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : mimeTypes)
        s_mimeNames.append(type.name());
    // Finding the first generated type shows that the build took in the temporary directory;
    // without it the hit benchmark would time misses.
    if (s_mimeNames.isEmpty() || !VServiceType::serviceType(s_typeNames.constFirst()))
        return 1;

    // Flags the library does not know, such as "--types=", stay in argv and do no harm, because
    // nothing here asks for them to be reported.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
