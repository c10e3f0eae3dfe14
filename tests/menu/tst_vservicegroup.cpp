// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Menu groups read back from a database built from a fixture menu: captions, hidden menus,
// parent groups, and the entry lists arranged by each menu's layout.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vservicegroup.h"
#include "vservice.h"

#include <QtTest>

namespace
{
// Returns null for services and separators, so callers can test the result instead of the type.
// The new pointer wraps the object that the entry already holds, which works only with a reference
// count kept in the object itself.
VServiceGroup::Ptr asGroup(const VServiceGroup::SPtr &entry)
{
    return VServiceGroup::Ptr(entry->isType(TypeServiceGroup) ? static_cast<VServiceGroup *>(entry.data()) : nullptr);
}

// One word per entry: a group's caption followed by '/', a service's menu id, "--" for a separator.
QStringList describe(const VServiceGroup::List &entries)
{
    // Separators are sorted out first because the last branch casts to VService without a check.
    // The Office menu, for example, becomes "office-calc.desktop", "office-writer.desktop", "--",
    // "Sheets/".
    QStringList words;
    for (const VServiceGroup::SPtr &entry : entries) {
        if (entry->isSeparator())
            words << QStringLiteral("--");
        else if (entry->isType(TypeServiceGroup))
            words << asGroup(entry)->caption() + QLatin1Char('/');
        else
            words << static_cast<VService *>(entry.data())->menuId();
    }
    return words;
}

// Looks at the given list alone, not into sub-menus, and returns null when no caption matches, so
// a test can check for presence and absence alike.
VServiceGroup::Ptr childNamed(const VServiceGroup::List &entries, const QString &caption)
{
    for (const VServiceGroup::SPtr &entry : entries) {
        const VServiceGroup::Ptr group = asGroup(entry);
        if (group && group->caption() == caption)
            return group;
    }
    return VServiceGroup::Ptr();
}
} // namespace

// The tests share one database, built once from the fixture, and read their groups from it by
// path.
class ServiceGroupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The three copies have to be finished before recreate(), which builds the database from what
    // lies in those directories. If a check fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        const QString fixture = QFINDTESTDATA("data/groups");
        QVERIFY(!fixture.isEmpty());
        VTest::copyTree(fixture + QLatin1String("/menus"), VTest::configDir() + QLatin1String("/menus"));
        VTest::copyTree(fixture + QLatin1String("/applications"), VTest::dataDir() + QLatin1String("/applications"));
        VTest::copyTree(fixture + QLatin1String("/desktop-directories"), VTest::dataDir() + QLatin1String("/desktop-directories"));
        QVERIFY(VBuildCadra().recreate(false));
        QVERIFY(VServiceGroup::root());
    }

    void rootListsSubMenusSortedThenApplications()
    {
        const VServiceGroup::Ptr root = VServiceGroup::root();
        QCOMPARE(root->relPath(), QStringLiteral("/"));
        // Sorting goes by caption and not by menu name: the menu Office stands as "Office Work/".
        // The menus Hidden and ".dotted" must be absent.
        QCOMPARE(describe(root->entries(true)),
                 QStringList({"Flat/", "Games/", "Inline/", "Missing/", "Office Work/", "Tools/", "root-app.desktop"}));
        // Stored counts are those of visible services, through sub-menus.
        QVERIFY(root->childCount() >= 10);
    }

    void menuWithoutDirectoryFileIsNamedAfterItsPath()
    {
        // Groups are looked up by relative path with a trailing slash. Without a directory file
        // the caption is the last part of that path and the icon a plain folder.
        const VServiceGroup::Ptr games = VServiceGroup::group(QStringLiteral("Games/"));
        QVERIFY(games);
        QCOMPARE(games->caption(), QStringLiteral("Games"));
        QCOMPARE(games->icon(), QStringLiteral("folder"));
    }

    void directoryFileGivesCaptionIconAndComment()
    {
        // The path uses the menu's name, whereas the caption comes from the directory file, so the
        // two differ here.
        const VServiceGroup::Ptr office = VServiceGroup::group(QStringLiteral("Office/"));
        QVERIFY(office);
        QCOMPARE(office->caption(), QStringLiteral("Office Work"));
        QCOMPARE(office->icon(), QStringLiteral("office"));
        QCOMPARE(office->comment(), QStringLiteral("Documents and sheets"));
        QVERIFY(office->directoryEntryPath().endsWith(QLatin1String("office.directory")));
    }

    void hiddenEntriesAreLeftOutOnlyWhenAsked()
    {
        const VServiceGroup::Ptr games = VServiceGroup::group(QStringLiteral("Games/"));
        QCOMPARE(describe(games->entries(true)), QStringList({"game-alpha.desktop", "game-zeta.desktop"}));
        // Passing false as the second argument keeps hidden entries: the two visible games plus
        // one hidden make three, while childCount() stays at two.
        QCOMPARE(describe(games->entries(true, false)).count(), 3);
        QCOMPARE(games->childCount(), 2);

        // A caption starting with '.' hides the menu.
        const VServiceGroup::Ptr root = VServiceGroup::root();
        const VServiceGroup::Ptr dotted = childNamed(root->entries(true, false), QStringLiteral(".dotted"));
        QVERIFY(dotted);
        QVERIFY(dotted->noDisplay());
    }

    void deletedMenuIsStoredButNotInItsParent()
    {
        const VServiceGroup::Ptr hidden = VServiceGroup::group(QStringLiteral("Hidden/"));
        QVERIFY(hidden);
        QCOMPARE(hidden->caption(), QStringLiteral("Secret"));
        // Hidden entries are requested here, so the menu is missing because it is deleted and not
        // because of the display filter; looking it up by path still works.
        QVERIFY(!childNamed(VServiceGroup::root()->entries(true, false), QStringLiteral("Secret")));
    }

    void separatorsFollowTheLayout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two separators between files and menus give one")
            << "Office/" << QStringList({"office-calc.desktop", "office-writer.desktop", "--", "Sheets/"});
        QTest::newRow("no separator before the first entry nor after the last")
            << "Flat/" << QStringList({"flat-one.desktop"});
    }
    void separatorsFollowTheLayout()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        const VServiceGroup::Ptr group = VServiceGroup::group(path);
        QVERIFY(group);
        QCOMPARE(describe(group->entries(true, true, true)), expected);
        // Without separators allowed the same layout gives none.
        expected.removeAll(QStringLiteral("--"));
        QCOMPARE(describe(group->entries(true, true, false)), expected);
    }

    void optionsApplyToTheNamedMenuOrToAllRemaining_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("aInline");
        QTest::addColumn<bool>("bInline");
        // The layout names B first and gives it the inline option, so B leads and A follows
        // without it. In the next row both get the option and keep the sorted order.
        QTest::newRow("a named menu takes the options that follow it") << "Inline/" << QStringList({"B/", "A/"}) << false << true;
        QTest::newRow("options after a missing menu go to every remaining menu") << "Missing/" << QStringList({"A/", "B/"}) << true << true;
    }
    void optionsApplyToTheNamedMenuOrToAllRemaining()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, order);
        QFETCH(bool, aInline);
        QFETCH(bool, bInline);
        const VServiceGroup::Ptr group = VServiceGroup::group(path);
        QVERIFY(group);
        const VServiceGroup::List entries = group->entries(true);
        // Besides the order this makes sure that A and B exist, since childNamed() would otherwise
        // return null for the calls below.
        QCOMPARE(describe(entries), order);
        QCOMPARE(childNamed(entries, QStringLiteral("A"))->allowInline(), aInline);
        QCOMPARE(childNamed(entries, QStringLiteral("B"))->allowInline(), bInline);
    }

    void equalSortKeysKeepTheLaterMemberUnlessNamedExplicitly()
    {
        const VServiceGroup::Ptr tools = VServiceGroup::group(QStringLiteral("Tools/"));
        QVERIFY(tools);
        // Both services sort as "Same Twin": the files merge keeps the one stored later, and the
        // explicit entry adds the first one by its menu id.
        const QStringList stored = describe(tools->entries(false));
        QCOMPARE(stored.count(), 2);
        const QString later = stored.last();
        // If the second twin is stored later, the merge keeps it and the explicit entry adds the
        // first, giving two. If the first is stored later, merge and explicit entry name the same
        // service and one remains.
        const QStringList expected = later == QLatin1String("tools-same-second.desktop")
            ? QStringList({"tools-same-second.desktop", "tools-same-first.desktop"})
            : QStringList({"tools-same-first.desktop"});
        QCOMPARE(describe(tools->entries(true)), expected);
    }

    void groupAndServiceListsSplitTheArrangedEntries()
    {
        const VServiceGroup::Ptr office = VServiceGroup::group(QStringLiteral("Office/"));
        // With files first, a sorted group list stops at the first service.
        QVERIFY(office->groupEntries(VServiceGroup::Sorted).isEmpty());
        const QList<VServiceGroup::Ptr> unsorted = office->groupEntries(VServiceGroup::NoOptions);
        QCOMPARE(unsorted.count(), 1);
        QCOMPARE(unsorted.first()->caption(), QStringLiteral("Sheets"));

        const VService::List services = office->serviceEntries(VServiceGroup::WithSeparators);
        // The third element is the separator that stood between the files and Sheets; the sub-menu
        // itself is left out of the service list.
        QCOMPARE(services.count(), 3);
        QCOMPARE(services.at(0)->menuId(), QStringLiteral("office-calc.desktop"));
        QCOMPARE(services.at(1)->menuId(), QStringLiteral("office-writer.desktop"));
        QVERIFY(services.at(2)->isSeparator());

        // A separator in front of every service is dropped.
        const VService::List flat = VServiceGroup::group(QStringLiteral("Flat/"))->serviceEntries(VServiceGroup::WithSeparators);
        QCOMPARE(flat.count(), 1);
        QVERIFY(!flat.first()->isSeparator());
    }

    void parentApplicationGroupHoldsEveryChildWithTheDefaultLayout()
    {
        const VServiceGroup::Ptr plugins = VServiceGroup::childGroup(QStringLiteral("editor"));
        QVERIFY(plugins);
        QCOMPARE(plugins->relPath(), QStringLiteral("#parent#editor"));
        // Must be checked before entries(): the default layout is filled in by that call, as the
        // last line shows.
        QVERIFY(plugins->layoutInfo().isEmpty());
        QCOMPARE(describe(plugins->entries(true)), QStringList({"plugin-one.desktop", "plugin-two.desktop"}));
        QCOMPARE(plugins->layoutInfo(), QStringList({":M", ":F", ":OIH IL[4]"}));
    }

    void defaultLayoutOptionsReachEverySubMenu()
    {
        // A group without a layout gets ":M :F :OIH IL[4]": the sub-menus show inline headers, limit 4.
        VServiceGroup::Ptr inlineMenu = VServiceGroup::group(QStringLiteral("Inline/"));
        // Clears the layout of this group object, so the named order B, A gives way to the sorted
        // order A, B and the default options apply.
        inlineMenu->setLayoutInfo(QStringList());
        const VServiceGroup::List entries = inlineMenu->entries(true);
        QCOMPARE(describe(entries), QStringList({"A/", "B/"}));
        for (const VServiceGroup::SPtr &entry : entries) {
            QVERIFY(asGroup(entry)->showInlineHeader());
            QCOMPARE(asGroup(entry)->inlineValue(), 4);
        }
    }

    void unknownPathsGiveNull()
    {
        QVERIFY(!VServiceGroup::group(QStringLiteral("Nowhere/")));
        QVERIFY(!VServiceGroup::childGroup(QStringLiteral("nobody")));
        // An empty path is not an unknown one: it stands for the root.
        QCOMPARE(VServiceGroup::group(QString())->relPath(), QStringLiteral("/"));
    }
};

QTEST_GUILESS_MAIN(ServiceGroupTest)
#include "tst_vservicegroup.moc"
