// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The vservice-query program run as a person or a script would: answers, JSON and exit codes.
#include "vtestenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace
{
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run query(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VSERVICE_QUERY_TOOL), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QJsonArray queryJson(const QStringList &arguments)
{
    const Run run = query(arguments + QStringList{QStringLiteral("--json")});
    return QJsonDocument::fromJson(run.out).array();
}

void writeApplication(const QString &id, const QByteArray &lines)
{
    VTest::writeFile(VTest::dataDir(), QLatin1String("applications/") + id,
                     "[Desktop Entry]\nType=Application\nExec=" + id.section(QLatin1Char('.'), 0, 0).toUtf8() + " %U\n" + lines);
}
} // namespace

class ServiceQueryToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        writeApplication(QStringLiteral("editor.desktop"), "Name=Editor\nIcon=editor\nMimeType=text/plain;\nCategories=Utility;\nInitialPreference=5\n");
        writeApplication(QStringLiteral("viewer.desktop"), "Name=Viewer\nMimeType=text/plain;image/png;\nCategories=Graphics;\n");
        VTest::writeFile(VTest::configDir(), QStringLiteral("menus/applications.menu"),
                         "<Menu><Name>Applications</Name><DefaultAppDirs/>"
                         "<Menu><Name>Tools</Name><Include><Category>Utility</Category></Include></Menu>"
                         "<Menu><Name>Graphics</Name><Include><Category>Graphics</Category></Include></Menu></Menu>");
    }

    void rankedServicesInTextAndJson()
    {
        const Run run = query({QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.count(), 2);
        QVERIFY(lines.at(0).startsWith("1\teditor.desktop\tEditor\teditor %U"));
        QVERIFY(lines.at(1).startsWith("2\tviewer.desktop\tViewer"));

        const QJsonArray services = queryJson({QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
        QCOMPARE(services.count(), 2);
        const QJsonObject first = services.at(0).toObject();
        for (const char *key : {"storageId", "desktopEntryName", "name", "exec", "icon", "entryPath", "menuId"})
            QVERIFY2(first.contains(QLatin1String(key)), key);
        QCOMPARE(first.value(QStringLiteral("storageId")).toString(), QStringLiteral("editor.desktop"));
        QCOMPARE(first.value(QStringLiteral("desktopEntryName")).toString(), QStringLiteral("editor"));
        QCOMPARE(first.value(QStringLiteral("icon")).toString(), QStringLiteral("editor"));
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a MIME type nobody handles finds nothing") << QStringList({"--mimetype", "image/gif"}) << 1;
        QTest::newRow("an unknown MIME type is a usage error") << QStringList({"--mimetype", "no/such-type"}) << 2;
        QTest::newRow("no question is a usage error") << QStringList() << 2;
        QTest::newRow("an unknown option is a usage error") << QStringList({"--frobnicate"}) << 2;
        QTest::newRow("two questions at once are a usage error")
            << QStringList({"--mimetype", "text/plain", "--preferred", "text/plain"}) << 2;
        QTest::newRow("a constraint that rejects everything finds nothing")
            << QStringList({"--mimetype", "text/plain", "--constraint", "Name == 'Nobody'"}) << 1;
        QTest::newRow("an unknown service finds nothing") << QStringList({"--service", "nobody.desktop"}) << 1;
        QTest::newRow("help answers") << QStringList({"--help"}) << 0;
        QTest::newRow("a search that matches nothing finds nothing") << QStringList({"--search", "nothing-like-it"}) << 1;
        QTest::newRow("a search and another question are a usage error")
            << QStringList({"--search", "edit", "--preferred", "text/plain"}) << 2;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const Run run = query(arguments);
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 2)
            QVERIFY2(run.err.contains("--help"), run.err.constData());
    }

    void constraintFiltersTheRanking()
    {
        const QJsonArray services = queryJson({QStringLiteral("--mimetype"), QStringLiteral("text/plain"),
                                               QStringLiteral("--constraint"), QStringLiteral("'Graphics' in Categories")});
        QCOMPARE(services.count(), 1);
        QCOMPARE(services.at(0).toObject().value(QStringLiteral("storageId")).toString(), QStringLiteral("viewer.desktop"));
    }

    void offersCarryPreferenceLevelAndDefault()
    {
        const QJsonArray offers = queryJson({QStringLiteral("--offers"), QStringLiteral("text/plain")});
        QCOMPARE(offers.count(), 2);
        const QJsonObject editor = offers.at(0).toObject();
        QCOMPARE(editor.value(QStringLiteral("storageId")).toString(), QStringLiteral("editor.desktop"));
        QCOMPARE(editor.value(QStringLiteral("preference")).toInt(), 5);
        QCOMPARE(editor.value(QStringLiteral("level")).toInt(), 0);
        QCOMPARE(editor.value(QStringLiteral("allowAsDefault")).toBool(), true);
    }

    void searchPrintsTheFieldThatMatched()
    {
        const Run run = query({QStringLiteral("--search"), QStringLiteral("EDIT")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\teditor.desktop\tEditor\tName prefix\n"));

        const QJsonArray found = queryJson({QStringLiteral("--search"), QStringLiteral("view")});
        QCOMPARE(found.count(), 1);
        const QJsonObject viewer = found.at(0).toObject();
        QCOMPARE(viewer.value(QStringLiteral("storageId")).toString(), QStringLiteral("viewer.desktop"));
        QCOMPARE(viewer.value(QStringLiteral("field")).toString(), QStringLiteral("Name"));
        QCOMPARE(viewer.value(QStringLiteral("match")).toString(), QStringLiteral("prefix"));
    }

    void oneServiceWithItsProperties()
    {
        const Run run = query({QStringLiteral("--service"), QStringLiteral("viewer.desktop")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("Name=Viewer\n"));
        QVERIFY(run.out.contains("Exec=viewer %U\n"));
    }

    void menuTreeShowsSubMenusAndApplications()
    {
        const Run run = query({QStringLiteral("--menu"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(root.value(QStringLiteral("path")).toString(), QStringLiteral("/"));
        QStringList captions;
        for (const QJsonValue &entry : root.value(QStringLiteral("entries")).toArray())
            captions << entry.toObject().value(QStringLiteral("caption")).toString();
        QCOMPARE(captions, QStringList({"Graphics", "Tools"}));

        const Run tools = query({QStringLiteral("--menu"), QStringLiteral("Tools/")});
        QCOMPARE(tools.exitCode, 0);
        QVERIFY2(tools.out.contains("Editor\t[editor]\teditor.desktop"), tools.out.constData());
        QCOMPARE(query({QStringLiteral("--menu"), QStringLiteral("Nowhere/")}).exitCode, 1);
    }

    // Last: it changes the user's associations.
    void setDefaultChangesThePreferredApplication()
    {
        Run run = query({QStringLiteral("--preferred"), QStringLiteral("text/plain")});
        QVERIFY(run.out.contains("editor.desktop"));
        run = query({QStringLiteral("--set-default"), QStringLiteral("text/plain"), QStringLiteral("viewer.desktop")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFile::exists(VTest::configHome() + QLatin1String("/mimeapps.list")));
        run = query({QStringLiteral("--preferred"), QStringLiteral("text/plain")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("1\tviewer.desktop"), run.out.constData());
    }
};

QTEST_GUILESS_MAIN(ServiceQueryToolTest)
#include "tst_vservicequerytool.moc"
