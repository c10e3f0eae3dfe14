// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME type queries on a database built from fixtures: aliases, scheme handlers, both filters.
#include "vtestenvironment.h"

#include "vcadra.h"
#include "vmessagecapture.h"
#include "vmimetypetrader.h"

#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QtTest>

namespace
{
// Keeps the order of the list, so the comparisons below check the ranking as well as the
// selection. No service gives an empty string.
QString names(const VService::List &services)
{
    QStringList n;
    for (const VService::Ptr &s : services)
        n << s->name();
    return n.join(QLatin1Char(','));
}

// The tail of the warning about an unknown service type. The expected message is compared as a
// whole, so the line break at the start and the wording must agree with it exactly.
const QString notFoundHint = QStringLiteral("\nPlease ensure that the .desktop file for it is installed; then run vbuildcadra5.");
} // namespace

// All slots share the database that initTestCase() builds, and those after it query without
// writing files. Three of them are driven by tables: query() for the lists, knownMimeTypes() for
// the verdict on a type name, and preferredService() for the single answer. The last two slots
// cover the messages and the filters called directly on a list.
class MimeTypeTraderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VTest::copyTree(QFINDTESTDATA("data/mime"), VTest::dataHome());
        // Built in another desktop, so that the application hidden in this one is among the
        // stored offers and the query-time desktop filter has something to remove.
        // The database stays open: the session's own would have another name.
        qputenv("XDG_CURRENT_DESKTOP", "BUILD");
        VCadra::self()->ensureCacheValid();
        // Taken while the build desktop is still set, since the name of the database depends on
        // it.
        const QString built = VCadra::absoluteFilePath();
        qputenv("XDG_CURRENT_DESKTOP", "TEST");
        // When initTestCase() fails, QtTest skips the other slots, so a missing database shows up
        // here once and not as a failure in each row.
        QVERIFY(QFile::exists(built));
    }

    // An empty warning column means that the row announces no message.
    void query_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("genericType");
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning");

        // The stored offers are Editor, Hidden and Viewer; the desktop filter takes out Hidden at
        // query time and keeps the order of the others.
        QTest::newRow("applications in stored order, the hidden one removed") << "text/plain" << "Application" << "" << "Editor,Viewer" << "";
        // The operator ~ looks for the left text within the right one, so the offer whose Exec
        // contains "viewer" stays.
        QTest::newRow("a constraint filters") << "text/plain" << "Application" << "'viewer' ~ Exec" << "Viewer" << "";
        // A constraint that cannot be parsed must not act like a missing one: the list is empty
        // and not unfiltered.
        QTest::newRow("a constraint that does not parse empties the list") << "text/plain" << "Application" << "Exec ==" << ""
                                                                          << "Parsing \"Exec ==\" gave: syntax error";
        // NoDefault handles the type itself, the others reach it through text/plain.
        QTest::newRow("offers inherited from the parent type come after the direct ones")
            << "text/x-csrc" << "Application" << "" << "NoDefault,Editor,Viewer" << "";
        // The expected list is the same as for text/x-csrc above, including the offers inherited
        // from text/plain.
        QTest::newRow("an alias reaches its canonical type") << "text/x-c" << "Application" << "" << "NoDefault,Editor,Viewer" << "";
        // The generic type decides in both directions: TextPlugin is absent from the Application
        // rows, and the applications are absent here.
        QTest::newRow("a plugin is kept only for its own generic type") << "text/plain" << "Foo/Plugin" << "" << "TextPlugin" << "";
        QTest::newRow("a scheme handler the MIME database does not know") << "x-scheme-handler/mailto" << "Application" << "" << "Mailer" << "";
        // The scheme handler prefix is compared with regard to case, so this spelling does not
        // reach the Mailer offer of the row above.
        QTest::newRow("a scheme handler prefix in another case is unknown")
            << "X-Scheme-Handler/mailto" << "Application" << "" << "" << "VMimeTypeTrader: MIME type \"X-Scheme-Handler/mailto\" not found";
        QTest::newRow("an unknown MIME type") << "no/such-type" << "Application" << "" << ""
                                             << "VMimeTypeTrader: MIME type \"no/such-type\" not found";
        QTest::newRow("a scheme handler no application declares")
            << "x-scheme-handler/gopher" << "Application" << "" << "" << "VMimeTypeTrader: MIME type \"x-scheme-handler/gopher\" not found";
        // Neither the type filter nor the desktop filter applies in this case, so Hidden and
        // TextPlugin both appear.
        QTest::newRow("an unknown generic type filters nothing")
            << "text/plain" << "No/Type" << "" << "Editor,Hidden,Viewer,TextPlugin"
            << QStringLiteral("VMimeTypeTrader: couldn't find service type \"No/Type\" ") + notFoundHint;
    }

    void query()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, genericType);
        QFETCH(QString, constraint);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        // The announcement must come before the query. QtTest compares the text exactly and fails
        // the row if the warning is not printed.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(names(VMimeTypeTrader::self()->query(mimeType, genericType, constraint)), expected);
    }

    // The database answers what it can and the MIME database the rest: the verdict must be the
    // MIME database's own, with every scheme handler known besides.
    void knownMimeTypes_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("a canonical type with offers") << "text/plain";
        QTest::newRow("a canonical type no service handles") << "image/png";
        QTest::newRow("an alias") << "text/x-c";
        QTest::newRow("a canonical type in another case") << "TEXT/PLAIN";
        // This row and the next differ in one letter's case. The test asks QMimeDatabase about
        // each spelling instead of stating an answer here.
        QTest::newRow("a type whose name has capitals") << "application/vnd.ms-excel.sheet.macroEnabled.12";
        QTest::newRow("that type in lower case") << "application/vnd.ms-excel.sheet.macroenabled.12";
        QTest::newRow("an unknown type") << "no/such-type";
        QTest::newRow("a media type alone") << "text";
        QTest::newRow("a type file's name") << "text/plain.xml";
        QTest::newRow("a scheme handler with offers") << "x-scheme-handler/mailto";
        QTest::newRow("a scheme handler without offers") << "x-scheme-handler/gopher";
        QTest::newRow("a scheme handler prefix in another case") << "X-Scheme-Handler/mailto";
    }
    // The expected verdict is computed while the test runs, so it follows the MIME database of the
    // machine instead of a fixed table.
    void knownMimeTypes()
    {
        QFETCH(QString, mimeType);
        // startsWith() regards case unless told otherwise, so "X-Scheme-Handler/mailto" does not
        // pass by its prefix and is judged by the MIME database.
        const bool expected = mimeType.startsWith(QLatin1String("x-scheme-handler/")) || QMimeDatabase().mimeTypeForName(mimeType).isValid();
        QCOMPARE(VMimeTypeTrader::isKnownMimeType(mimeType), expected);
    }

    void preferredService_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("genericType");
        QTest::addColumn<QString>("expected"); // empty for null
        QTest::newRow("the first application") << "text/plain" << "Application" << "Editor";
        // NoDefault comes first for this type. The answer is null; the search does not go on to
        // Editor, the next offer.
        QTest::newRow("the first remaining offer may not be the default") << "text/x-csrc" << "Application" << "";
        QTest::newRow("the first plugin") << "text/plain" << "Foo/Plugin" << "TextPlugin";
        QTest::newRow("a scheme handler") << "x-scheme-handler/mailto" << "Application" << "Mailer";
        QTest::newRow("a scheme handler no application declares") << "x-scheme-handler/gopher" << "Application" << "";
    }

    void preferredService()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, genericType);
        QFETCH(QString, expected);
        const VService::Ptr service = VMimeTypeTrader::self()->preferredService(mimeType, genericType);
        // A null service is turned into a null QString, which Qt treats as equal to the empty text
        // in the table.
        QCOMPARE(service ? service->name() : QString(), expected);
    }

    // Tells apart three reasons for a null answer: an unknown type warns, while a scheme handler
    // without offers and a known type without offers stay silent.
    void preferredServiceMessages()
    {
        // The call below leaves out the generic type, so the default argument is covered too.
        QTest::ignoreMessage(QtWarningMsg, "VMimeTypeTrader: MIME type \"no/such-type\" not found");
        QVERIFY(!VMimeTypeTrader::self()->preferredService(QStringLiteral("no/such-type")));

        QStringList debugLines;
        // Debug output has to be enabled first, or the empty list checked at the end would prove
        // nothing.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.services.debug=true"));
        {
            const VTest::MessageCapture capture(VTest::MessageCapture::of({QtDebugMsg}, {"vf.service.services"}));
            QVERIFY(!VMimeTypeTrader::self()->preferredService(QStringLiteral("x-scheme-handler/gopher")));
            QVERIFY(!VMimeTypeTrader::self()->preferredService(QStringLiteral("image/png")));
            // Copied out because the capture ends with this block.
            debugLines = capture.messages();
        }
        // Reset before the comparison, since a failed one returns from the slot and would leave
        // the rule set for the next.
        QLoggingCategory::setFilterRules(QString());
        // A scheme handler without an entry is not reported; a type of the MIME database that no
        // service handles has an entry without offers, which is no error either.
        QCOMPARE(debugLines, QStringList());
    }

    // Checks both overloads of the filter, one on plain services and one on offers. Each changes
    // the list it is given.
    void filterOverloads()
    {
        // A pattern that matches part of the message is enough here, as query() already checks the
        // full text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("couldn't find service type")));
        // The unknown generic type is a way to get the unfiltered list, which the filter below
        // then has to reduce.
        VService::List services = VMimeTypeTrader::self()->query(QStringLiteral("text/plain"), QStringLiteral("No/Type"));
        QCOMPARE(names(services), QStringLiteral("Editor,Hidden,Viewer,TextPlugin"));
        // Removes Hidden because of the desktop and TextPlugin because it is not an application.
        VMimeTypeTrader::filterMimeTypeOffers(services, QStringLiteral("Application"));
        QCOMPARE(names(services), QStringLiteral("Editor,Viewer"));

        VServiceOffer::List offers;
        for (const char *name : {"editor", "hidden"}) {
            // The lookup by desktop name finds the hidden application too, although the filtered
            // queries leave it out.
            const VService::Ptr s = VService::serviceByDesktopName(QLatin1String(name));
            QVERIFY(s);
            // Both offers carry the same numbers and flag, so the service alone can decide which
            // one stays.
            offers.append(VServiceOffer(s, 1, 0, true));
        }
        VMimeTypeTrader::filterMimeTypeOffers(offers, QStringLiteral("Application"));
        // The size is checked first, so that constFirst() has an element to return.
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.constFirst().service()->name(), QStringLiteral("Editor"));
    }
};

// These queries need an event-loop application object but no GUI, so the test can run without a
// display.
QTEST_GUILESS_MAIN(MimeTypeTraderTest)
#include "tst_vmimetypetrader.moc"
