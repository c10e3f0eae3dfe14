// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Application queries on a database built from fixtures, and the user's default application.
#include "vtestenvironment.h"

#include "vapplicationtrader.h"
#include "vcadra.h"
#include "vconfig.h"
#include "vconfiggroup.h"
#include "vmessagecapture.h"

#include <QLoggingCategory>
#include <QtTest>

namespace
{
// Joins the names in the order of the list, so comparing the result also checks the ranking. An
// empty list gives an empty string.
QString names(const VService::List &services)
{
    QStringList n;
    for (const VService::Ptr &s : services)
        n << s->name();
    return n.join(QLatin1Char(','));
}

// Collects the debug lines of the query category while it lives.
class DebugCapture : public VTest::MessageCapture
{
public:
    // The base class starts capturing before the body runs. The filter rules belong to the whole
    // process and replace whatever rules were set before, so the debug lines come out for as long
    // as this object lives.
    DebugCapture()
        : VTest::MessageCapture(of({QtDebugMsg}, {"vf.service.services"}))
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.services.debug=true"));
    }
    // The body of a destructor runs before the base class destructor, so the rules are replaced
    // while the capture still exists.
    ~DebugCapture() { QLoggingCategory::setFilterRules(QString()); }
};

// Builds the path without checking that the file exists, so it serves both to prove a file absent
// and to open it.
QString userFile(const char *name)
{
    return VTest::configHome() + QLatin1Char('/') + QLatin1String(name);
}
} // namespace

// QtTest runs the slots in the order of declaration, in one process with one database and one
// configuration directory. The order matters: setPreferredServiceIgnoresInvalidArguments() needs a
// directory without mimeapps.list, and the queries before it expect Editor to be first for
// text/plain. setPreferredServiceChangesTheAnswer() writes that file and rebuilds the database, so
// it must come after them.
class ApplicationTraderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VTest::copyTree(QFINDTESTDATA("data/mime"), VTest::dataHome());
        // Built in another desktop: the application hidden in the test desktop is stored.
        qputenv("XDG_CURRENT_DESKTOP", "BUILD");
        // The database is built from the copied fixtures under the desktop value set above, so
        // both must be in place before this call.
        VCadra::self()->ensureCacheValid();
        qputenv("XDG_CURRENT_DESKTOP", "TEST");
    }

    void query_data()
    {
        QTest::addColumn<bool>("rejectAll");
        QTest::addColumn<QString>("expected");
        // Hidden is listed here although the query leaves it out; query() takes it off the
        // expected text before comparing.
        QTest::newRow("every application shown in this desktop") << false << "Editor,Hidden,Mailer,NoDefault,Viewer";
        QTest::newRow("a filter that rejects everything") << true << "";
    }

    // Runs the query with or without a rejecting filter and sorts the names, so the order of the
    // offers plays no part here. The capture has to exist before the call whose debug line it
    // collects.
    void query()
    {
        QFETCH(bool, rejectAll);
        QFETCH(QString, expected);
        DebugCapture capture;
        VService::List list = VApplicationTrader::query(rejectAll ? VApplicationTrader::ServiceFilter([](const VService::Ptr &) { return false; })
                                                                  : VApplicationTrader::ServiceFilter());
        // SkipEmptyParts turns the empty string of an empty result into an empty list instead of a
        // list with one empty name.
        QStringList sorted = names(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
        sorted.sort();
        // "Editor,Hidden,Mailer,NoDefault,Viewer" becomes "Editor,Mailer,NoDefault,Viewer"; the
        // empty text of the rejecting row stays as it is.
        expected.remove(QStringLiteral("Hidden,")); // not shown in this desktop
        QCOMPARE(sorted.join(QLatin1Char(',')), expected);
        QVERIFY(!names(list).contains(QLatin1String("TextPlugin")));
        // The whole list is compared, so a second debug line would fail as well. The first row
        // expects "query returning 4 offers", the rejecting one "query returning 0 offers".
        QCOMPARE(capture.messages(), QStringList{QStringLiteral("query returning %1 offers").arg(list.size())});
    }

    void queryByMimeType_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning");
        QTest::newRow("applications only, hidden ones kept") << "text/plain" << "Editor,Hidden,Viewer" << "";
        QTest::newRow("a scheme handler") << "x-scheme-handler/mailto" << "Mailer" << "";
        QTest::newRow("an unknown MIME type") << "no/such-type" << "" << "VApplicationTrader: mimeType \"no/such-type\" not found";
        QTest::newRow("a scheme handler no application declares")
            << "x-scheme-handler/gopher" << "" << "VApplicationTrader: mimeType \"x-scheme-handler/gopher\" not found";
    }

    // The same steps serve known and unknown types: an unknown one must give a warning, an empty
    // list and still one debug line.
    void queryByMimeType()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        // The message has to be announced before the call that prints it, and QtTest fails the row
        // if it does not arrive.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        DebugCapture capture;
        const VService::List list = VApplicationTrader::queryByMimeType(mimeType);
        // The names are not sorted here, so the order of the offers is part of what is checked.
        QCOMPARE(names(list), expected);
        // Checked first, since a failed comparison leaves the slot and constFirst() below needs at
        // least one message.
        QCOMPARE(capture.count(), 1);
        QCOMPARE(capture.messages().constFirst(), QStringLiteral("query for mimeType \"%1\" returning %2 offers").arg(mimeType).arg(list.size()));
    }

    void queryByMimeTypeWithFilter()
    {
        const auto noHidden = [](const VService::Ptr &s) { return s->name() != QLatin1String("Hidden"); };
        // The list without a filter is Editor,Hidden,Viewer, so the filter must take out the
        // middle one and keep the order of the rest.
        QCOMPARE(names(VApplicationTrader::queryByMimeType(QStringLiteral("text/plain"), noHidden)), QStringLiteral("Editor,Viewer"));
        QCOMPARE(VApplicationTrader::preferredService(QStringLiteral("text/plain"))->name(), QStringLiteral("Editor"));
        // Allow-as-default is not consulted here.
        QCOMPARE(VApplicationTrader::preferredService(QStringLiteral("text/x-csrc"))->name(), QStringLiteral("NoDefault"));
        QTest::ignoreMessage(QtWarningMsg, "VApplicationTrader: mimeType \"no/such-type\" not found");
        QVERIFY(!VApplicationTrader::preferredService(QStringLiteral("no/such-type")));
    }

    // Each call has one unusable argument: an empty MIME type, a null service and a
    // default-constructed service. The proof is that neither configuration file comes into being,
    // which works because no earlier slot writes them.
    void setPreferredServiceIgnoresInvalidArguments()
    {
        VApplicationTrader::setPreferredService(QString(), VService::serviceByDesktopName(QStringLiteral("viewer")));
        VApplicationTrader::setPreferredService(QStringLiteral("text/plain"), VService::Ptr());
        VApplicationTrader::setPreferredService(QStringLiteral("text/plain"), VService::Ptr(new VService()));
        QVERIFY(!QFile::exists(userFile("mimeapps.list")));
        QVERIFY(!QFile::exists(userFile("filetypesrc")));
    }

    void setPreferredServiceChangesTheAnswer()
    {
        // Viewer starts in second place, so its move to the front can be seen. The text/html line
        // is there to show that other types keep their entries.
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                         "[Added Associations]\ntext/plain=editor.desktop;viewer.desktop;hidden.desktop;\ntext/html=editor.desktop;\n");
        const VService::Ptr viewer = VService::serviceByDesktopName(QStringLiteral("viewer"));
        QVERIFY(viewer);
        VApplicationTrader::setPreferredService(QStringLiteral("text/plain"), viewer);

        // Opened after the call, so that it reads what has been written to disk.
        const VConfig associations(userFile("mimeapps.list"), VConfig::SimpleConfig);
        QCOMPARE(associations.group("Default Applications").readXdgListEntry("text/plain"), QStringList{QStringLiteral("viewer.desktop")});
        // Viewer moves up instead of being added twice: editor, viewer, hidden becomes viewer,
        // editor, hidden.
        QCOMPARE(associations.group("Added Associations").readXdgListEntry("text/plain"),
                 (QStringList{QStringLiteral("viewer.desktop"), QStringLiteral("editor.desktop"), QStringLiteral("hidden.desktop")}));
        QCOMPARE(associations.group("Added Associations").readXdgListEntry("text/html"), QStringList{QStringLiteral("editor.desktop")});
        const VConfig fileTypes(userFile("filetypesrc"), VConfig::SimpleConfig);
        QVERIFY(fileTypes.group("EmbedSettings").hasKey("embed-text/plain"));
        // The fallback is true, so false can come only from the stored entry.
        QCOMPARE(fileTypes.group("EmbedSettings").readEntry("embed-text/plain", true), false);

        // The association file changed, so the next check rebuilds the database.
        const int interval = vcadra_ms_between_checks;
        // With an interval of zero the check is due at once, however recent the last one was. The
        // old value is put back below.
        vcadra_ms_between_checks = 0;
        // The rebuild uses the same desktop value as initTestCase(), and the value is set back
        // before the next query.
        qputenv("XDG_CURRENT_DESKTOP", "BUILD");
        VCadra::self()->ensureCacheValid();
        qputenv("XDG_CURRENT_DESKTOP", "TEST");
        vcadra_ms_between_checks = interval;
        QCOMPARE(VApplicationTrader::preferredService(QStringLiteral("text/plain"))->name(), QStringLiteral("Viewer"));
    }

    // All rows are matched against "foobar". The characters of the pattern must occur in their
    // order, but may have others between them.
    void isSubsequence_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("expected");
        // f is found at index 0 and b at index 3; the gap does not matter.
        QTest::newRow("fb case-sensitively") << "fb" << true << true;
        QTest::newRow("fb ignoring case") << "fb" << false << true;
        QTest::newRow("FB case-sensitively") << "FB" << true << false;
        QTest::newRow("FB ignoring case") << "FB" << false << true;
        // b is found at index 3, and no f follows in the remaining "ar".
        QTest::newRow("bf is out of order") << "bf" << false << false;
        // An empty pattern counts as no match, so a caller gets false for it and not every text.
        QTest::newRow("the empty pattern") << "" << false << false;
    }

    void isSubsequence()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, expected);
        QCOMPARE(VApplicationTrader::isSubsequence(pattern, QStringLiteral("foobar"), caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), expected);
    }
};

// Creates a QCoreApplication, so the test runs without a display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ApplicationTraderTest)
#include "tst_vapplicationtrader.moc"
