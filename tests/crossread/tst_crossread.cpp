// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// This build's tools against those of a build with the other Qt (5 or 6): from the same files both
// write the same database bytes, apart from the build time, and each answers from the other's
// database as from its own.
#include "vtestdatabase.h"
#include "vtestenvironment.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace
{
struct Tools {
    QString builder;
    QString query;
};

Tools toolsIn(const QString &dir)
{
    return {dir + QLatin1String("/vbuildcadra5"), dir + QLatin1String("/vservice-query")};
}

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// A tree is laid out as share/ (data), etc/xdg/ (configuration) and config/ (the user's).
QProcessEnvironment environmentFor(const QString &tree, const QString &menuPrefix, const QString &database)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), VTest::root().path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("TEST"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), tree + QLatin1String("/share:") + VTest::path("sysmime"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), tree + QLatin1String("/etc/xdg"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tree + QLatin1String("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), VTest::dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), VTest::cacheHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), VTest::path("runtime"));
    if (!menuPrefix.isEmpty())
        env.insert(QStringLiteral("XDG_MENU_PREFIX"), menuPrefix);
    // Each side's database in a file of its own, where the other side's tools can be sent.
    env.insert(QStringLiteral("VYNCADRA"), database);
    return env;
}

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.code = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class tst_CrossRead : public QObject
{
    Q_OBJECT

    Tools m_own;
    Tools m_other;

private Q_SLOTS:
    void initTestCase()
    {
        m_own = toolsIn(QStringLiteral(VSERVICE_TOOLS_DIR));
        m_other = toolsIn(QStringLiteral(VSERVICE_OTHER_TOOLS_DIR));
        QVERIFY2(QFile::exists(m_own.builder), qPrintable(m_own.builder));
        QVERIFY2(QFile::exists(m_other.builder), qPrintable(m_other.builder + QLatin1String(" (VSERVICE_CROSS_TOOLS_DIR)")));
        QVERIFY(QFile::exists(m_other.query));
    }

    void bothWriteTheSameBytesAndReadEachOther_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("menuPrefix");
        QTest::addColumn<QList<QStringList>>("questions");

        // Property types of every kind a service type declares (a GUI type among them), typed
        // and untyped properties, actions with keys of their own, translations, a sub-directory id,
        // a scheme handler, the user's associations and a menu.
        QTest::newRow("a tree of every kind of record")
            << QFINDTESTDATA("data/tree") << QString()
            << QList<QStringList>{{"--service", "org.example.Editor", "--json"},
                                  {"--service", "example-plugin.desktop", "--json"},
                                  {"--service", "vendor-tool.desktop", "--json"},
                                  {"--service-type", "Example/Plugin", "--json"},
                                  {"--mimetype", "text/plain", "--json"},
                                  {"--preferred", "image/png"},
                                  {"--offers", "text/plain"},
                                  {"--offers", "x-scheme-handler/example"},
                                  {"--menu", "--json"}};
        const QString corpus = QStringLiteral(VSERVICE_CORPUS_DIR "/real");
        if (QFile::exists(corpus + QLatin1String("/share/applications")))
            QTest::newRow("the real corpus")
                << corpus << QStringLiteral("gnome-")
                << QList<QStringList>{{"--mimetype", "text/plain", "--json"},
                                      {"--mimetype", "image/png", "--json"},
                                      {"--preferred", "text/html"},
                                      {"--offers", "application/zip"},
                                      {"--service-type", "Application", "--json"},
                                      {"--menu", "--json"}};
    }

    void bothWriteTheSameBytesAndReadEachOther()
    {
        QFETCH(QString, tree);
        QFETCH(QString, menuPrefix);
        QFETCH(QList<QStringList>, questions);
        QVERIFY(!tree.isEmpty());
        const QString ownDatabase = VTest::path("own-database");
        const QString otherDatabase = VTest::path("other-database");
        const QProcessEnvironment ownEnv = environmentFor(tree, menuPrefix, ownDatabase);
        const QProcessEnvironment otherEnv = environmentFor(tree, menuPrefix, otherDatabase);

        const Run ownBuild = run(m_own.builder, {QStringLiteral("--noincremental")}, ownEnv);
        QVERIFY2(ownBuild.code == 0, ownBuild.err.constData());
        const Run otherBuild = run(m_other.builder, {QStringLiteral("--noincremental")}, otherEnv);
        QVERIFY2(otherBuild.code == 0, otherBuild.err.constData());
        const QByteArray own = readAll(ownDatabase);
        const QByteArray other = readAll(otherDatabase);
        QVERIFY(VTest::buildTimeOffset(own) > 0);
        QCOMPARE(own.size(), other.size());
        if (VTest::withoutBuildTime(own) != VTest::withoutBuildTime(other)) {
            int at = 0;
            while (own.at(at) == other.at(at) || (at >= VTest::buildTimeOffset(own) && at < VTest::buildTimeOffset(own) + 8))
                ++at;
            QFAIL(qPrintable(QStringLiteral("the databases differ first at byte %1 of %2").arg(at).arg(own.size())));
        }

        // Each program answers alike from its own database and from the other side's, and
        // neither database is written again (the question does not start a build).
        for (const QStringList &question : questions) {
            const QByteArray asked = question.join(QLatin1Char(' ')).toUtf8();
            for (const Tools *tools : {&m_own, &m_other}) {
                const Run fromOwn = run(tools->query, question, tools == &m_own ? ownEnv : otherEnv);
                const Run fromOther = run(tools->query, question, tools == &m_own ? otherEnv : ownEnv);
                QVERIFY2(fromOwn.code == 0, asked + ": " + fromOwn.err);
                QVERIFY2(fromOwn.out == fromOther.out, asked + " from " + tools->query.toUtf8());
                QCOMPARE(fromOther.code, fromOwn.code);
            }
        }
        QCOMPARE(readAll(ownDatabase), own);
        QCOMPARE(readAll(otherDatabase), other);
    }
};

QTEST_GUILESS_MAIN(tst_CrossRead)
#include "tst_crossread.moc"
