// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Explanations of a type's offers against the offers a build stores, for every type of a fixture.
#include "vtestenvironment.h"

#include "vcadra.h"
#include "vofferexplanation.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"

#include <QtTest>

namespace
{
// Collects the storage ids of the offered entries and leaves out the dropped ones. The order of
// the list is kept, so comparing the result with the stored offers checks the ranking as well as
// the selection.
QStringList offeredIds(const VOfferExplanation::List &list)
{
    QStringList ids;
    for (const VOfferExplanation &e : list) {
        if (e.isOffered())
            ids << e.storageId();
    }
    return ids;
}

// Returns a pointer into the caller's list, or null when no entry has the id, so the list must
// outlive the pointer. Dropped entries are found as well, which lets a test read why an
// application is not offered.
const VOfferExplanation *find(const VOfferExplanation::List &list, const QString &id)
{
    for (const VOfferExplanation &e : list) {
        if (e.storageId() == id)
            return &e;
    }
    return nullptr;
}
} // namespace

// Runs explain() on a fixture in two ways. One test holds its offered entries against the offers
// read from the database, field by field; the other looks up one application in the explanation of
// one type and checks its verdict and a part of its reasons. Both depend on initTestCase() having
// laid out the files and brought the database up to date.
class OfferExplanationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VTest::copyTree(QFINDTESTDATA("data/why/data"), VTest::dataHome());
        VTest::copyTree(QFINDTESTDATA("data/why/config"), VTest::configHome());
        // The system data directory's file cannot reach the applications of the user's. Read
        // first, it puts the user's file 50 higher.
        VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/mimeapps.list"),
                         "[Added Associations]\napplication/pdf=why-editor.desktop;\n");
        // Comes last: the database has to be checked against the complete set of fixture files,
        // including the association file written just above.
        VCadra::self()->ensureCacheValid();
    }

    void ranksExactlyAsTheStoredOffers_data()
    {
        QTest::addColumn<QString>("type");
        // Every type the fixture's applications list or its association file names, and a
        // type that only inherits.
        for (const char *type : {"text/plain", "text/x-csrc", "text/x-c++src", "image/png", "image/jpeg", "text/x-chdr", "Application"})
            QTest::newRow(type) << QString::fromLatin1(type);
    }

    void ranksExactlyAsTheStoredOffers()
    {
        QFETCH(QString, type);
        // The slash tells the two lookups apart for the types listed here: "text/plain" goes to
        // the MIME type offers, "Application" to the service type offers.
        const VServiceOffer::List stored = type.contains(QLatin1Char('/')) ? VServiceFactory::mimeTypeOffers(type)
                                                                            : VServiceFactory::serviceTypeOffers(type);
        QStringList storedIds;
        for (const VServiceOffer &offer : stored)
            storedIds << offer.service()->storageId();
        const VOfferExplanation::List explained = VOfferExplanation::explain(type);
        QCOMPARE(offeredIds(explained), storedIds);
        // Entry i of the explanation is paired with stored offer i, so this loop also requires the
        // offered entries to come before the dropped ones. The comparison above has already
        // established that there are at least as many explained entries as stored offers, which
        // keeps at(i) in range.
        for (int i = 0; i < stored.size(); ++i) {
            QCOMPARE(explained.at(i).preference(), stored.at(i).preference());
            QCOMPARE(explained.at(i).inheritanceLevel(), stored.at(i).mimeTypeInheritanceLevel());
            QCOMPARE(explained.at(i).allowAsDefault(), stored.at(i).allowAsDefault());
            QVERIFY2(!explained.at(i).reasons().isEmpty(), qPrintable(explained.at(i).storageId()));
        }
    }

    void reasonsNameTheirSources_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("reason"); // a part of one of its reasons
        QTest::newRow("a default raises the preference") << "image/png" << "why-paint.desktop" << true
                                                         << "mimeapps.list [Default Applications] image/png";
        QTest::newRow("an added association offers an application that does not list the type")
            << "text/plain" << "why-paint.desktop" << true << "offered with preference 1050 by " + VTest::configHome() + "/mimeapps.list [Added Associations] text/plain";
        QTest::newRow("the desktop file's own listing") << "text/plain" << "why-editor.desktop" << true << "offered with preference 3 (its InitialPreference)";
        QTest::newRow("a removed association drops it, naming the file")
            << "text/plain" << "why-viewer.desktop" << false << "dropped: removed by " + VTest::configHome() + "/mimeapps.list [Removed Associations]";
        QTest::newRow("another desktop's application is dropped") << "text/plain" << "why-other.desktop" << false
                                                                   << "dropped: not shown in this desktop";
        QTest::newRow("an unknown id in a file is dropped") << "text/x-csrc" << "why-nowhere.desktop" << false
                                                            << "no installed application has that id";
        QTest::newRow("a hidden file is dropped") << "text/plain" << "why-hidden.desktop" << false << "has Hidden=true";
        QTest::newRow("a file whose program is missing is dropped")
            << "text/plain" << "why-missing.desktop" << false << "(why-program-that-is-not-installed) is not installed";
        QTest::newRow("a data directory's file does not reach a more important directory")
            << "application/pdf" << "why-editor.desktop" << false
            << "left alone by " + VTest::dataDir() + "/applications/mimeapps.list [Added Associations]";
        QTest::newRow("a subtype is its own when the listed ancestor is removed, naming the file")
            << "text/x-csrc" << "why-reader.desktop" << true
            << "after all: removed from the ancestor text/plain by " + VTest::configHome() + "/mimeapps.list [Removed Associations] text/plain";
        QTest::newRow("inheritance names the ancestor") << "text/x-chdr" << "why-editor.desktop" << true << "inherited from text/x-csrc";
    }

    void reasonsNameTheirSources()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(bool, offered);
        QFETCH(QString, reason);
        // The list stays in a local variable because e points into it.
        const VOfferExplanation::List explained = VOfferExplanation::explain(type);
        const VOfferExplanation *e = find(explained, id);
        // QVERIFY leaves the test function on failure, so a missing entry is reported here and a
        // null e is not dereferenced below.
        QVERIFY(e);
        QCOMPARE(e->isOffered(), offered);
        // The line break between the reasons keeps a fragment from matching across two of them, as
        // no expected fragment contains one. On failure the whole text is printed.
        const QString all = e->reasons().join(QLatin1Char('\n'));
        QVERIFY2(all.contains(reason), qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(OfferExplanationTest)
#include "tst_vofferexplanation.moc"
