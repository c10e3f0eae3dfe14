// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service type queries on a real database: stored order, user profiles, constraints, defaults.
#include "vtestenvironment.h"

#include "vtestcadra.h"

#include "vcadra.h"
#include "vconfig.h"
#include "vconfiggroup.h"
#include "vservicetypeprofile.h"
#include "vservicetypetrader.h"

#include <QThread>
#include <QtTest>

#include <atomic>

namespace
{
QString profilePath()
{
    return VTest::configHome() + QLatin1String("/servicetype_profilerc");
}

// Replaces the user's profile file, as another program would, and drops the cache.
void writeProfiles(const QByteArray &contents)
{
    // Removed first, so that empty contents leave no file at all. That differs from a file with an
    // empty group, which counts as a profile and resets the preferences.
    QFile::remove(profilePath());
    if (!contents.isEmpty())
        VTest::writeFile(VTest::configHome(), QStringLiteral("servicetype_profilerc"), contents);
    // Must come after the write: profiles cached earlier would otherwise go on answering for the
    // old file.
    VServiceTypeProfile::clearProfiles();
}

// Keeps the order and shows a null service as "null", so a hole in the result is seen in the
// comparison rather than crashing it.
QString names(const VService::List &services)
{
    QStringList n;
    for (const VService::Ptr &s : services)
        n << (s ? s->name() : QStringLiteral("null"));
    return n.join(QLatin1Char(','));
}

// Gives "A:2,B:1" for two offers. Here the services must not be null.
QString names(const VServiceOffer::List &offers)
{
    QStringList n;
    for (const VServiceOffer &o : offers)
        n << o.service()->name() + QLatin1Char(':') + QString::number(o.preference());
    return n.join(QLatin1Char(','));
}
} // namespace

class ServiceTypeTraderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Every test and every data row starts without a profile file and with an empty cache, so no
    // order carries over from the one before.
    void init() { writeProfiles(QByteArray()); }

    void queryWithoutProfile_data();
    void queryWithoutProfile();
    void unknownServiceType();
    void profilesChangeTheOrder_data();
    void profilesChangeTheOrder();
    void damagedCountIsBounded();
    void preferredService();
    void writeServiceTypeProfile();
    void writeServiceTypeProfileWithNullElements();
    void deleteServiceTypeProfileWithoutRereading();
    void reopenedDatabaseRereadsProfiles();
    void profileCacheIsSharedByThreads();

private:
    // The storage id is what profile entries name a service by. The name must be a key of
    // m_services, as an unknown one would give a null pointer here.
    QString sid(const char *name) const { return m_services.value(QLatin1String(name))->storageId(); }
    // Keyed by the lower case file name, such as "a". The expected strings use the upper case Name
    // of the service, "A".
    QMap<QString, VService::Ptr> m_services;
};

// Builds the database the tests query. Services have to be added before their offers, which refer
// to them, and the preferences given to addOffer() make the stored order.
void ServiceTypeTraderTest::initTestCase()
{
    VTest::copyTree(QFINDTESTDATA("data/traders"), VTest::dataHome());
    VTestCadra::Writer w;
    w.addServiceType(QStringLiteral("application.desktop"));
    w.addServiceType(QStringLiteral("fooplugin.desktop"));
    w.addServiceType(QStringLiteral("mixedplugin.desktop"));
    const QString dir = VTest::dataHome() + QLatin1String("/vservices5/");
    for (const char *name : {"a", "b", "c", "d", "p", "q", "r"})
        m_services.insert(QLatin1String(name), w.addService(dir + QLatin1String(name) + QLatin1String(".desktop")));
    // Stored order as a build ranks them.
    int pref = 10;
    // Counts down from 10, so A is stored with 10, B with 9, C with 8 and D with 7.
    for (const char *name : {"a", "b", "c", "d"})
        w.addOffer(QStringLiteral("Foo/Plugin"), m_services.value(QLatin1String(name)), pref--);
    // R is stored first on purpose of order: the tests below treat it as the only one of the three
    // that may be the default.
    w.addOffer(QStringLiteral("Mixed/Plugin"), m_services.value(QStringLiteral("r")), 3);
    w.addOffer(QStringLiteral("Mixed/Plugin"), m_services.value(QStringLiteral("p")), 2);
    w.addOffer(QStringLiteral("Mixed/Plugin"), m_services.value(QStringLiteral("q")), 1);
    // Comes last, since the queries run on the database as written.
    w.write();
}

void ServiceTypeTraderTest::queryWithoutProfile_data()
{
    QTest::addColumn<QString>("constraint");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning"); // empty for none

    QTest::newRow("no constraint gives the stored order") << "" << "A,B,C,D" << "";
    QTest::newRow("an integer property") << "[X-Weight] >= 2" << "B,C,D" << "";
    QTest::newRow("membership in a string list property") << "'two' in [X-Tags]" << "B,C" << "";
    // The lower case 'a' matches the name "A", so =~ ignores case. C comes in through its library.
    QTest::newRow("a fixed property") << "Library == 'lib_c' or Name =~ 'a'" << "A,C" << "";
    // All four offers keep their rank while the filter runs, so D is still the largest when its
    // turn comes and stays. VPluginTrader, which ranks against a shrinking list, would end up with
    // nothing for a similar query.
    QTest::newRow("max ranks against all stored offers") << "max [X-Weight] > 0.5" << "D" << "";
    QTest::newRow("min ranks against all stored offers") << "min [X-Weight] >= 0.3" << "A,B" << "";
    // No service has Nope, A included. The unknown property makes only its own half false, and A
    // passes through the other half.
    QTest::newRow("a property some services lack fails for them") << "exist Nope or [X-Weight] == 1" << "A" << "";
    // The expression is complete and gives a string. Only a bool can accept a service, so none
    // stays, and no warning is logged.
    QTest::newRow("a verdict that is no bool removes everything") << "Name" << "" << "";
    QTest::newRow("whitespace only empties the list") << "   " << "" << "";
    // Unlike the row above, this one also logs a syntax error.
    QTest::newRow("no complete constraint empties the list") << "Name ==" << "" << "Parsing \"Name ==\" gave: syntax error";
    // The part before the stray bracket is a whole expression, so it is applied although the error
    // is still logged.
    QTest::newRow("a complete constraint before an error filters")
        << "Name == 'A' )" << "A" << "Parsing \"Name == 'A' )\" gave: syntax error";
}

void ServiceTypeTraderTest::queryWithoutProfile()
{
    QFETCH(QString, constraint);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    // Set up again before the second call below, because one ignoreMessage() covers one message
    // and both calls parse the constraint. An expected warning that does not come fails the test.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // query() and defaultOffers() differ only where a profile applies, so without one both must
    // give the same list.
    QVERIFY(!VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    QCOMPARE(names(VServiceTypeTrader::self()->query(QStringLiteral("Foo/Plugin"), constraint)), expected);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(names(VServiceTypeTrader::self()->defaultOffers(QStringLiteral("Foo/Plugin"), constraint)), expected);
}

void ServiceTypeTraderTest::unknownServiceType()
{
    const char *warning = "VServiceTypeTrader: serviceType \"No/Such\" not found";
    // Each of the four calls logs the warning once and needs its own ignoreMessage() just before
    // it. The results are empty or null.
    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(VServiceTypeTrader::self()->query(QStringLiteral("No/Such")).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(VServiceTypeTrader::weightedOffers(QStringLiteral("No/Such")).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(!VServiceTypeTrader::self()->preferredService(QStringLiteral("No/Such")));
    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(VServiceTypeTrader::self()->defaultOffers(QStringLiteral("No/Such")).isEmpty());
    // A type without offers is no error.
    QVERIFY(VServiceTypeTrader::self()->query(QStringLiteral("Application")).isEmpty());
}

void ServiceTypeTraderTest::profilesChangeTheOrder_data()
{
    QTest::addColumn<QString>("serviceType");
    QTest::addColumn<QByteArray>("profile"); // %a etc. stand for storage ids
    QTest::addColumn<QString>("expected"); // weighted offers, name:preference

    // A preference of 0 in the profile disables C, while D, which the profile does not mention, is
    // kept with 0 at the end. The same number thus means two things, depending on whether an entry
    // exists.
    QTest::newRow("A=2, B=1, C=0: C disabled, D unranked last")
        << "Foo/Plugin"
        << QByteArray("[Foo/Plugin]\nNumberOfEntries=3\nEntry0_Service=%a\nEntry0_Preference=2\nEntry1_Service=%b\nEntry1_Preference=1\n"
                      "Entry2_Service=%c\nEntry2_Preference=0\n")
        << "A:2,B:1,D:0";
    QTest::newRow("a reversed profile reverses the order")
        << "Foo/Plugin"
        << QByteArray("[Foo/Plugin]\nNumberOfEntries=4\nEntry0_Service=%d\nEntry0_Preference=4\nEntry1_Service=%c\nEntry1_Preference=3\n"
                      "Entry2_Service=%b\nEntry2_Preference=2\nEntry3_Service=%a\nEntry3_Preference=1\n")
        << "D:4,C:3,B:2,A:1";
    // The group exists, so it is a profile, and the stored 10, 9, 8 and 7 no longer count. Equal
    // preferences keep the stored order.
    QTest::newRow("an empty profile keeps the stored order at preference 0")
        << "Foo/Plugin" << QByteArray("[Foo/Plugin]\nNumberOfEntries=0\n") << "A:0,B:0,C:0,D:0";
    // Were Entry1 read, its 0 would disable A. A is expected in the result, so the count of 1 was
    // kept to.
    QTest::newRow("entries beyond the count are not read")
        << "Foo/Plugin" << QByteArray("[Foo/Plugin]\nNumberOfEntries=1\nEntry0_Service=%d\nEntry0_Preference=5\nEntry1_Service=%a\nEntry1_Preference=0\n")
        << "D:5,A:0,B:0,C:0";
    QTest::newRow("unknown services and empty names have no effect")
        << "Foo/Plugin"
        << QByteArray("[Foo/Plugin]\nNumberOfEntries=3\nEntry0_Service=gone.desktop\nEntry0_Preference=9\nEntry1_Service=\nEntry1_Preference=8\n"
                      "Entry2_Service=%c\nEntry2_Preference=1\n")
        << "C:1,A:0,B:0,D:0";
    // The first entry would disable B, but the second replaces it before any offer is looked at.
    QTest::newRow("a later entry for the same service wins")
        << "Foo/Plugin" << QByteArray("[Foo/Plugin]\nNumberOfEntries=2\nEntry0_Service=%b\nEntry0_Preference=0\nEntry1_Service=%b\nEntry1_Preference=7\n")
        << "B:7,A:0,C:0,D:0";
    // Whether a service may be the default is compared before the preference, so R with 0 stands
    // ahead of P with 2.
    QTest::newRow("services that may be default come before ranked ones that may not")
        << "Mixed/Plugin"
        << QByteArray("[Mixed/Plugin]\nNumberOfEntries=2\nEntry0_Service=%p\nEntry0_Preference=2\nEntry1_Service=%q\nEntry1_Preference=1\n")
        << "R:0,P:2,Q:1";
    // Without a profile for its own type, Mixed/Plugin keeps the stored preferences 3, 2 and 1,
    // where an empty profile would have set them to 0.
    QTest::newRow("another type's profile does not apply")
        << "Mixed/Plugin" << QByteArray("[Foo/Plugin]\nNumberOfEntries=0\n") << "R:3,P:2,Q:1";
}

void ServiceTypeTraderTest::profilesChangeTheOrder()
{
    QFETCH(QString, serviceType);
    QFETCH(QByteArray, profile);
    QFETCH(QString, expected);
    // Puts the real storage ids in place of %a and the like. R is left out, as no row ranks it.
    for (const char *name : {"a", "b", "c", "d", "p", "q"})
        profile.replace(QByteArray("%") + name, sid(name).toUtf8());
    writeProfiles(profile);

    const VServiceOffer::List offers = VServiceTypeTrader::weightedOffers(serviceType);
    QCOMPARE(names(offers), expected);
    QString services = expected;
    // Strips the preferences, so "A:2,B:1,D:0" becomes "A,B,D". query() must return the same
    // services in the same order as weightedOffers().
    services.remove(QRegularExpression(QStringLiteral(":-?\\d+")));
    QCOMPARE(names(VServiceTypeTrader::self()->query(serviceType)), services);
    // The stored offers stay as they are.
    QCOMPARE(names(VServiceTypeTrader::self()->defaultOffers(QStringLiteral("Foo/Plugin"))), QStringLiteral("A,B,C,D"));
}

void ServiceTypeTraderTest::damagedCountIsBounded()
{
    // A count far beyond the entries present reads what is there, without counting up to it.
    writeProfiles("[Foo/Plugin]\nNumberOfEntries=2147483647\nEntry0_Service=" + sid("c").toUtf8() + "\nEntry0_Preference=4\n");
    // Only C has an entry and goes first with 4; the others follow with 0. Counting up to
    // 2147483647 with two keys each would take over four billion lookups.
    QCOMPARE(names(VServiceTypeTrader::weightedOffers(QStringLiteral("Foo/Plugin"))), QStringLiteral("C:4,A:0,B:0,D:0"));
}

void ServiceTypeTraderTest::preferredService()
{
    QCOMPARE(VServiceTypeTrader::self()->preferredService(QStringLiteral("Foo/Plugin"))->name(), QStringLiteral("A"));
    // R is the first offer and may be the default, so it is returned.
    QCOMPARE(VServiceTypeTrader::self()->preferredService(QStringLiteral("Mixed/Plugin"))->name(), QStringLiteral("R"));
    // With R disabled, the first offer may not be the default: no preferred service.
    writeProfiles("[Mixed/Plugin]\nNumberOfEntries=1\nEntry0_Service=" + sid("r").toUtf8() + "\nEntry0_Preference=0\n");
    // P and Q remain as offers, so the null below comes from the rule about defaults and not from
    // an empty list.
    QCOMPARE(names(VServiceTypeTrader::weightedOffers(QStringLiteral("Mixed/Plugin"))), QStringLiteral("P:0,Q:0"));
    QVERIFY(!VServiceTypeTrader::self()->preferredService(QStringLiteral("Mixed/Plugin")));
}

void ServiceTypeTraderTest::writeServiceTypeProfile()
{
    const auto s = [this](const char *n) { return m_services.value(QLatin1String(n)); };
    // The first list is the ranking, the second the disabled services. Preferences count down from
    // the length of the ranking: C gets 3, A 2 and B 1, and D gets 0.
    VServiceTypeProfile::writeServiceTypeProfile(QStringLiteral("Foo/Plugin"), {s("c"), s("a"), s("b")}, {s("d")});
    // Read through a separate VConfig to see what is in the file, not what VServiceTypeProfile has
    // cached.
    const VConfig file(profilePath(), VConfig::SimpleConfig);
    const VConfigGroup group = file.group("Foo/Plugin");
    QCOMPARE(group.readEntry("NumberOfEntries", 0), 4);
    const QStringList ids{sid("c"), sid("a"), sid("b"), sid("d")};
    const QList<int> prefs{3, 2, 1, 0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(group.readEntry(QStringLiteral("Entry%1_Service").arg(i), QString()), ids.at(i));
        // The default of -1 sets a missing key apart from the 0 that is expected for D.
        QCOMPARE(group.readEntry(QStringLiteral("Entry%1_Preference").arg(i), -1), prefs.at(i));
    }
    // No clearProfiles() is needed here: writing a profile through the class makes it visible at
    // once.
    QVERIFY(VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    QCOMPARE(names(VServiceTypeTrader::self()->query(QStringLiteral("Foo/Plugin"))), QStringLiteral("C,A,B"));
    // The constraint removes A and leaves the order of the profile as it was.
    QCOMPARE(names(VServiceTypeTrader::self()->query(QStringLiteral("Foo/Plugin"), QStringLiteral("Name != 'A'"))), QStringLiteral("C,B"));

    // Writing again replaces the whole group.
    VServiceTypeProfile::writeServiceTypeProfile(QStringLiteral("Foo/Plugin"), {s("d")});
    // Opened anew because the first object read the file before this write.
    const VConfig again(profilePath(), VConfig::SimpleConfig);
    // One count and two keys for D. Entries left over from the first write, which made nine keys,
    // would show here.
    QCOMPARE(again.group("Foo/Plugin").keyList().size(), 3);
    // D was disabled before and now leads. The others have no entry any more, so they are back in
    // stored order.
    QCOMPARE(names(VServiceTypeTrader::self()->query(QStringLiteral("Foo/Plugin"))), QStringLiteral("D,A,B,C"));
}

void ServiceTypeTraderTest::writeServiceTypeProfileWithNullElements()
{
    const auto s = [this](const char *n) { return m_services.value(QLatin1String(n)); };
    // A null still takes up its place: A gets 3, the hole would have been 2, and C gets 1 as
    // Entry2. The count stays at 3, so whoever reads the group has to cope with a missing entry.
    VServiceTypeProfile::writeServiceTypeProfile(QStringLiteral("Foo/Plugin"), {s("a"), VService::Ptr(), s("c")});
    const VConfig file(profilePath(), VConfig::SimpleConfig);
    const VConfigGroup group = file.group("Foo/Plugin");
    QCOMPARE(group.readEntry("NumberOfEntries", 0), 3);
    QCOMPARE(group.readEntry("Entry0_Service", QString()), sid("a"));
    QCOMPARE(group.readEntry("Entry0_Preference", -1), 3);
    // Nothing is written for the null, not even an empty name.
    QVERIFY(!group.hasKey("Entry1_Service"));
    QVERIFY(!group.hasKey("Entry1_Preference"));
    QCOMPARE(group.readEntry("Entry2_Service", QString()), sid("c"));
    QCOMPARE(group.readEntry("Entry2_Preference", -1), 1);
}

void ServiceTypeTraderTest::deleteServiceTypeProfileWithoutRereading()
{
    // Two profiles, to show that deleting one leaves the other alone.
    writeProfiles("[Foo/Plugin]\nNumberOfEntries=0\n[Mixed/Plugin]\nNumberOfEntries=0\n");
    QVERIFY(VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    VServiceTypeProfile::deleteServiceTypeProfile(QStringLiteral("Foo/Plugin"));
    QVERIFY(!VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    QVERIFY(VServiceTypeProfile::hasProfile(QStringLiteral("Mixed/Plugin")));
    // The group is gone from the file as well as from the cache.
    QVERIFY(!VConfig(profilePath(), VConfig::SimpleConfig).hasGroup("Foo/Plugin"));

    // The cache was edited, not reloaded: a group another program adds now is not seen yet.
    VTest::writeFile(VTest::configHome(), QStringLiteral("servicetype_profilerc"), "[Foo/Plugin]\nNumberOfEntries=0\n");
    QVERIFY(!VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    VServiceTypeProfile::clearProfiles();
    QVERIFY(VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
}

void ServiceTypeTraderTest::reopenedDatabaseRereadsProfiles()
{
    // This call fills the cache with the state "no profile". Without it, the later check would
    // read the new file straight away.
    QVERIFY(!VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    // Written directly, since writeProfiles() would also clear the cache and hide what is tested
    // here.
    VTest::writeFile(VTest::configHome(), QStringLiteral("servicetype_profilerc"), "[Foo/Plugin]\nNumberOfEntries=0\n");
    QVERIFY(!VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
    // Closing the database destroys its service type section, which drops the cached profiles.
    VCadra::self()->ensureCacheValid();
    VCadra::clearCaches();
    QVERIFY(VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")));
}

// Every thread reads the profile through the one cache while others empty it.
void ServiceTypeTraderTest::profileCacheIsSharedByThreads()
{
    // D leads only through this profile. A thread that missed it would get the stored order with A
    // first.
    writeProfiles("[Foo/Plugin]\nNumberOfEntries=1\nEntry0_Service=" + sid("d").toUtf8() + "\nEntry0_Preference=5\n");
    // The threads only count their failures, and the main thread does the check, because a failing
    // QVERIFY would merely return from the lambda.
    std::atomic<int> wrong{0};
    QList<QThread *> threads;
    for (int t = 0; t < 6; ++t) {
        threads.append(QThread::create([&wrong] {
            for (int i = 0; i < 30; ++i) {
                if (!VServiceTypeProfile::hasProfile(QStringLiteral("Foo/Plugin")))
                    ++wrong;
                // The cache may be emptied between this call and the one above, or while either
                // runs. The file does not change, so a reload must give the same answer.
                const VServiceOffer::List offers = VServiceTypeTrader::weightedOffers(QStringLiteral("Foo/Plugin"));
                if (offers.size() != 4 || offers.constFirst().service()->name() != QLatin1String("D"))
                    ++wrong;
                // Emptied in every round, so the six threads keep forcing each other to load the
                // profile again.
                VServiceTypeProfile::clearProfiles();
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : qAsConst(threads)) {
        QVERIFY(thread->wait(60000));
        // Deleted only after wait() has returned true, as destroying a running QThread aborts the
        // program.
        delete thread;
    }
    QCOMPARE(wrong.load(), 0);
}

// Runs without a graphical session, with only a QCoreApplication.
QTEST_GUILESS_MAIN(ServiceTypeTraderTest)
#include "tst_vservicetypetrader.moc"
