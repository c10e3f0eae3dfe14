// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Plugin queries over real plugins: the service type filter, constraints, the shrinking list.
#include "vtestenvironment.h"

#include "vmessagecapture.h"
#include "vplugintrader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace
{
// An invalid plugin is written as "invalid" instead of being left out, so a comparison shows that
// it is still in the list and where.
QString ids(const QList<VPluginInfo> &plugins)
{
    QStringList n;
    for (const VPluginInfo &p : plugins)
        n << (p.isValid() ? p.pluginName() : QStringLiteral("invalid"));
    return n.join(QLatin1Char(','));
}

// Makes a plugin from metadata alone; no library has to exist. ranked("r1", 1.5) gives {"VPlugin":
// {"Id": "r1"}, "X-Rank": 1.5} with the file name r1.so. The rank stands beside the VPlugin
// object, where constraints such as [X-Rank] find it.
VPluginInfo ranked(const QString &id, double rank)
{
    QJsonObject plugin;
    plugin.insert(QStringLiteral("Id"), id);
    QJsonObject md;
    md.insert(QStringLiteral("VPlugin"), plugin);
    md.insert(QStringLiteral("X-Rank"), rank);
    return VPluginInfo(VPluginMetaData(md, id + QLatin1String(".so")));
}

// The macro is a string literal, which the compiler joins with the second one. QStringLiteral
// needs a literal and would not take a path put together at run time.
const QString pluginDir = QStringLiteral(VQUERY_TEST_PLUGIN_ROOT "/vquerytest");
} // namespace

// query() searches real plugins in a directory, while the other tests hand lists made from JSON
// straight to applyConstraints(). One capture lives through all slots, so that the warnings of
// each row can be counted.
class PluginTraderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<VTest::MessageCapture> m_warnings;

private Q_SLOTS:
    void initTestCase()
    {
        // Held by pointer, so that the capture starts here and ends in cleanupTestCase() and not
        // with the test object.
        m_warnings.reset(new VTest::MessageCapture(VTest::MessageCapture::of({QtWarningMsg})));
        // With the root among the library paths, the relative name "vquerytest" leads to the same
        // plugins as the absolute path.
        QCoreApplication::addLibraryPath(QStringLiteral(VQUERY_TEST_PLUGIN_ROOT));
    }
    void cleanupTestCase() { m_warnings.reset(); }
    // QtTest calls this before each data row, so a count covers the warnings of one row.
    void init() { m_warnings->clear(); }

    void query_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("serviceType");
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("warnings"); // conversion and deprecation warnings

        // The two old-style plugins warn once each when they are converted.
        QTest::newRow("no service type gives every plugin") << pluginDir << "" << "" << "modern,oldflat,oldtypes,other,zcase" << 2;
        // The names and the count equal those of the row above: it does not matter how the
        // directory was found.
        QTest::newRow("a relative directory is searched in the plugin paths") << "vquerytest" << "" << "" << "modern,oldflat,oldtypes,other,zcase" << 2;
        QTest::newRow("the type in the VPlugin object and in both flat keys") << pluginDir << "Foo/Plugin" << "" << "modern,oldflat,oldtypes" << 2;
        // The expected count of 0 also says that the two old-style plugins are not converted when
        // the service type already rules them out.
        QTest::newRow("a type differing in case is another type") << pluginDir << "foo/plugin" << "" << "zcase" << 0;
        QTest::newRow("a type no plugin has") << pluginDir << "None/Such" << "" << "" << 0;
        QTest::newRow("a directory that does not exist") << "no-such-directory" << "" << "" << "" << 0;
        // The old id key is answered through pluginName() for the modern plugin, with a warning.
        QTest::newRow("an old property key matches converted and modern plugins alike")
            << pluginDir << "Foo/Plugin" << "[X-VYN-PluginInfo-Name] == 'modern' or [X-VYN-PluginInfo-Name] == 'oldtypes'"
            << "modern,oldtypes" << 3;
        // The plugins kept here are the two old-style ones, so a top-level property must survive
        // their conversion.
        QTest::newRow("a custom property") << pluginDir << "Foo/Plugin" << "[X-Rank] >= 2" << "oldflat,oldtypes" << 2;
        // Plugins without X-Count pass by the first half. One that has it passes only if its value
        // equals 2 as a number.
        QTest::newRow("an integral JSON number is a number") << pluginDir << "Foo/Plugin" << "not exist [X-Count] or [X-Count] == 2" << "modern,oldflat,oldtypes" << 2;
        // The third warning comes on top of the two conversions. The incomplete constraint gives
        // an empty list and not an unfiltered one.
        QTest::newRow("a constraint without a complete expression empties the list")
            << pluginDir << "Foo/Plugin" << "[X-Rank] >=" << "" << 3;
    }

    void query()
    {
        QFETCH(QString, directory);
        QFETCH(QString, serviceType);
        QFETCH(QString, constraint);
        QFETCH(QString, expected);
        QFETCH(int, warnings);
        QCOMPARE(ids(VPluginTrader::self()->query(directory, serviceType, constraint)), expected);
        // The count is exact, so a warning nobody expected fails the row too.
        QCOMPARE(m_warnings->count(), warnings);
    }

    void listShrinksUnderMaxAndMin_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<QString>("expected");
        // Each plugin is ranked against those still in the list: under "max" the first is
        // always the smallest of what is left, and the last one alone ranks as not a number.
        QTest::newRow("max against the shrinking list") << "max [X-Rank] >= 0" << "";
        // The smallest rank counts as best, so r1 passes and the list does not shrink. r2 lies in
        // the middle and still reaches 0, and r3, the largest, falls below it.
        QTest::newRow("min against the shrinking list") << "min [X-Rank] >= 0" << "r1,r2";
        QTest::newRow("an empty constraint keeps everything") << "" << "r1,r2,r3";
        // A constraint counts as absent when its length is zero; a single blank already leaves
        // nothing.
        QTest::newRow("whitespace only empties the list") << " " << "";
    }

    void listShrinksUnderMaxAndMin()
    {
        QFETCH(QString, constraint);
        QFETCH(QString, expected);
        // The ascending order matters. Under "max", r1 is dropped as the smallest of three, then
        // r2 as the smallest of two; r3 is left alone, and a comparison with its not-a-number rank
        // is false.
        QList<VPluginInfo> list{ranked(QStringLiteral("r1"), 1.5), ranked(QStringLiteral("r2"), 2.5), ranked(QStringLiteral("r3"), 3.5)};
        VPluginTrader::applyConstraints(list, constraint);
        QCOMPARE(ids(list), expected);
    }

    // JSON has one kind of number; its integral ones must compare as the numbers they are.
    void integralJsonNumbersCompare_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<bool>("kept");
        QTest::newRow("5 > 3") << QJsonValue(5) << "[X-VYN-Priority] > 3" << true;
        QTest::newRow("5 != 7") << QJsonValue(5) << "[X-VYN-Priority] != 7" << true;
        QTest::newRow("5 == 5") << QJsonValue(5) << "[X-VYN-Priority] == 5" << true;
        QTest::newRow("5 < 3 is false") << QJsonValue(5) << "[X-VYN-Priority] < 3" << false;
        QTest::newRow("a negative one") << QJsonValue(-2) << "[X-VYN-Priority] < 0" << true;
        QTest::newRow("against a double") << QJsonValue(5) << "[X-VYN-Priority] > 4.5" << true;
        QTest::newRow("in arithmetic") << QJsonValue(5) << "[X-VYN-Priority] * 2 == 10" << true;
        // 1 << 40 is 1099511627776, far above 2147483647, the largest signed 32-bit number. Its
        // low 32 bits are all zero, so a value cut to them would be 0 and fail.
        QTest::newRow("beyond 32 bits, as a double") << QJsonValue(qint64(1) << 40) << "[X-VYN-Priority] > 2147483647" << true;
        // 2 to the power 40 divided by 1024 is 2 to the power 30, which is 1073741824.
        QTest::newRow("beyond 32 bits, divided as a double") << QJsonValue(qint64(1) << 40) << "[X-VYN-Priority] / 1024 == 1073741824" << true;
        // The elements of an array have to be converted as well, or 5 would not be found among
        // them.
        QTest::newRow("in a list") << QJsonValue(QJsonArray{1, 5}) << "5 in [X-VYN-Priority]" << true;
        QTest::newRow("not in a list") << QJsonValue(QJsonArray{1, 5}) << "7 in [X-VYN-Priority]" << false;
    }

    // Puts the value into a single plugin and applies the constraint; the plugin either stays or
    // leaves the list empty.
    void integralJsonNumbersCompare()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, constraint);
        QFETCH(bool, kept);
        QJsonObject plugin;
        plugin.insert(QStringLiteral("Id"), QStringLiteral("p"));
        QJsonObject md;
        md.insert(QStringLiteral("VPlugin"), plugin);
        md.insert(QStringLiteral("X-VYN-Priority"), value);
        QList<VPluginInfo> list{VPluginInfo(VPluginMetaData(md, QStringLiteral("p.so")))};
        VPluginTrader::applyConstraints(list, constraint);
        QCOMPARE(list.size(), kept ? 1 : 0);
    }

    void invalidPluginsHaveNoProperties()
    {
        // A default-constructed VPluginInfo is invalid. It stands beside a valid plugin, so each
        // constraint has one to keep and one to drop.
        QList<VPluginInfo> list{VPluginInfo(), ranked(QStringLiteral("r1"), 1.5)};
        // applyConstraints() changes its argument, so each constraint gets a fresh copy of the
        // same two plugins.
        QList<VPluginInfo> copy = list;
        // The invalid plugin has no X-Rank and passes; r1 has one and is dropped.
        VPluginTrader::applyConstraints(copy, QStringLiteral("not exist [X-Rank]"));
        QCOMPARE(ids(copy), QStringLiteral("invalid"));
        copy = list;
        // The reverse case: comparing a property that is not there does not hold, so the invalid
        // plugin goes.
        VPluginTrader::applyConstraints(copy, QStringLiteral("[X-Rank] == 1.5"));
        QCOMPARE(ids(copy), QStringLiteral("r1"));
    }
};

// A QCoreApplication is enough for searching the library paths, and no display is needed.
QTEST_GUILESS_MAIN(PluginTraderTest)
#include "tst_vplugintrader.moc"
