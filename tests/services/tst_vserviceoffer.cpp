// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The ranking of service offers and the offer value itself.
#include "vtestenvironment.h"

#include "vserviceoffer.h"

#include <QTest>

#include <algorithm>

namespace
{
// The lower-cased name also forms the menu id: "S" gives "s.desktop", the text that debugOutput()
// expects to find in the stream.
VService::Ptr makeService(const QString &name)
{
    VService::Ptr service(new VService(name, name.toLower(), QString()));
    service->setMenuId(name.toLower() + QLatin1String(".desktop"));
    return service;
}
} // namespace

class tst_VServiceOffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ordering_data();
    void ordering();
    void stableSortKeepsEquivalentOffers();
    void defaultOfferIsInvalid();
    void copiesAreIndependent();
    void debugOutput_data();
    void debugOutput();
};

// Columns hold preference, inheritance level and default flag for A, then for B, followed by the
// expected results of a < b and b < a. Less means ranked earlier. The rows fix the precedence:
// level first, then the default flag, then the preference.
void tst_VServiceOffer::ordering_data()
{
    QTest::addColumn<int>("prefA");
    QTest::addColumn<int>("levelA");
    QTest::addColumn<bool>("defaultA");
    QTest::addColumn<int>("prefB");
    QTest::addColumn<int>("levelB");
    QTest::addColumn<bool>("defaultB");
    QTest::addColumn<bool>("aFirst");
    QTest::addColumn<bool>("bFirst");

    // Level 0 against level 1 settles it, so preference 1 sorts before preference 5.
    QTest::newRow("a lower inheritance level wins over a higher preference") << 1 << 0 << true << 5 << 1 << true << true << false;
    QTest::newRow("the level decides before allowAsDefault") << 1 << 0 << false << 5 << 1 << true << true << false;
    // With both levels at 0 the flag decides, and preference 1 that may be the default beats 100
    // that may not.
    QTest::newRow("allowed as default wins over a higher preference") << 1 << 0 << true << 100 << 0 << false << true << false;
    QTest::newRow("the higher preference wins otherwise") << 10 << 2 << false << 3 << 2 << false << true << false;
    // Neither offer is less than the other, which is how a strict weak ordering expresses
    // equivalence. Sorting relies on it.
    QTest::newRow("equal offers are equivalent") << 4 << 1 << true << 4 << 1 << true << false << false;
}

// The comparison is run in both directions, so an operator that claims both offers come first is
// caught as well.
void tst_VServiceOffer::ordering()
{
    QFETCH(int, prefA);
    QFETCH(int, levelA);
    QFETCH(bool, defaultA);
    QFETCH(int, prefB);
    QFETCH(int, levelB);
    QFETCH(bool, defaultB);
    QFETCH(bool, aFirst);
    QFETCH(bool, bFirst);

    const VServiceOffer a(makeService(QStringLiteral("A")), prefA, levelA, defaultA);
    const VServiceOffer b(makeService(QStringLiteral("B")), prefB, levelB, defaultB);
    QCOMPARE(a < b, aFirst);
    QCOMPARE(b < a, bFirst);
}

void tst_VServiceOffer::stableSortKeepsEquivalentOffers()
{
    VServiceOffer::List offers;
    // First, Second and Third are equivalent, with preference 5 at level 0. Low has preference 1
    // at that level, and Inherited has 50 but at level 1, so it has to end up last.
    offers << VServiceOffer(makeService(QStringLiteral("First")), 5, 0) << VServiceOffer(makeService(QStringLiteral("Low")), 1, 0)
           << VServiceOffer(makeService(QStringLiteral("Second")), 5, 0) << VServiceOffer(makeService(QStringLiteral("Inherited")), 50, 1)
           << VServiceOffer(makeService(QStringLiteral("Third")), 5, 0);
    // std::sort gives no promise about the order of equivalent elements, so the expected First,
    // Second, Third needs the stable variant.
    std::stable_sort(offers.begin(), offers.end());
    QStringList order;
    for (const VServiceOffer &offer : qAsConst(offers))
        order << offer.service()->name();
    QCOMPARE(order, (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"), QStringLiteral("Low"),
                                 QStringLiteral("Inherited")}));
}

// Validity follows the preference and not the service pointer: -1 is invalid, and setting 0 makes
// the offer valid although no service was given.
void tst_VServiceOffer::defaultOfferIsInvalid()
{
    VServiceOffer offer;
    QVERIFY(!offer.isValid());
    QCOMPARE(offer.preference(), -1);
    QCOMPARE(offer.mimeTypeInheritanceLevel(), 0);
    QVERIFY(!offer.allowAsDefault());
    QVERIFY(!offer.service());
    offer.setPreference(0);
    QVERIFY(offer.isValid());

    // The three-argument form may be the default.
    QVERIFY(VServiceOffer(makeService(QStringLiteral("X")), 0, 0).allowAsDefault());
}

// Copy construction and assignment must both separate the numbers of the two offers while the
// service itself stays shared.
void tst_VServiceOffer::copiesAreIndependent()
{
    const VService::Ptr service = makeService(QStringLiteral("S"));
    VServiceOffer first(service, 7, 2, false);
    VServiceOffer copy(first);
    copy.setPreference(1);
    copy.setMimeTypeInheritanceLevel(0);
    QCOMPARE(first.preference(), 7);
    QCOMPARE(first.mimeTypeInheritanceLevel(), 2);
    // The pointers are compared, so the copy has to refer to the very same service object.
    QCOMPARE(copy.service(), service);
    QVERIFY(!copy.allowAsDefault());

    VServiceOffer assigned;
    assigned = first;
    QCOMPARE(assigned.preference(), 7);
    assigned.setPreference(9);
    QCOMPARE(first.preference(), 7);
    // Through a reference, so that compilers do not object to the self-assignment.
    const VServiceOffer &same = assigned;
    // Self-assignment has to keep the value, here 9.
    assigned = same;
    QCOMPARE(assigned.preference(), 9);
}

void tst_VServiceOffer::debugOutput_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");
    QTest::newRow("offered for the type itself") << 0 << QStringLiteral("\"s.desktop\" 12 after");
    QTest::newRow("inherited from a parent type") << 2 << QStringLiteral("\"s.desktop\" 12 (inheritance level 2) after");
}

void tst_VServiceOffer::debugOutput()
{
    QFETCH(int, level);
    QFETCH(QString, expected);
    // The temporary QDebug below is gone at the end of its statement, so the text is complete when
    // it is compared.
    QString text;
    // The spacing of the stream is restored afterwards: "after" is separated by a blank.
    QDebug(&text) << VServiceOffer(makeService(QStringLiteral("S")), 12, level) << "after";
    // QDebug puts a blank after each item, so the trailing one is trimmed.
    QCOMPARE(text.trimmed(), expected);
}

QTEST_GUILESS_MAIN(tst_VServiceOffer)
#include "tst_vserviceoffer.moc"
