// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules that decide which application opens a type, one small tree of files per rule, each
// built into a real database and asked through it.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"

#include <QDir>
#include <QTest>

namespace
{
// The trees of the test environment that a fixture may fill, by the name of its subdirectory.
const char *const Trees[] = {"data_home", "data_dirs", "config_home", "config_dirs"};

// "storage id/preference/level" per stored offer, in stored order.
QStringList describe(const VServiceOffer::List &offers)
{
    QStringList out;
    for (const VServiceOffer &offer : offers)
        out << QStringLiteral("%1/%2/%3").arg(offer.service()->storageId()).arg(offer.preference()).arg(offer.mimeTypeInheritanceLevel());
    return out;
}
} // namespace

class tst_OfferRules : public QObject
{
    Q_OBJECT

    QString m_installed;

    // Empties the trees, copies the fixture's into them and builds the database from them; a
    // fixture already in place is kept, with its database.
    bool install(const QString &fixture)
    {
        if (fixture == m_installed)
            return true;
        const QString source = QFINDTESTDATA("data/offerrules/" + fixture);
        if (source.isEmpty())
            return false;
        for (const char *tree : Trees) {
            const QString path = VTest::path(tree);
            QDir(path).removeRecursively();
            QDir().mkpath(path);
            if (QFileInfo::exists(source + QLatin1Char('/') + QLatin1String(tree)))
                VTest::copyTree(source + QLatin1Char('/') + QLatin1String(tree), path);
        }
        VCadra::clearCaches();
        if (!VBuildCadra().recreate(false))
            return false;
        VCadra::clearCaches();
        m_installed = fixture;
        return true;
    }

private Q_SLOTS:
    void storedOffers_data()
    {
        QTest::addColumn<QString>("fixture"); // below data/offerrules
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("equal offers go by data directory, then by desktop file id")
            << "equal-offers" << "text/plain"
            << QStringList{"zeta.desktop/1/0", "alpha.desktop/1/0", "beta.desktop/1/0", "vendor-gamma.desktop/1/0"};

        // The parent's handler before the grandparent's default.
        QTest::newRow("the level counts the steps to the ancestor that offers the application")
            << "nearest" << "application/vnd.ms-excel.sheet.macroEnabled.12"
            << QStringList{"sheets.desktop/1/1", "archiver.desktop/1075/2"};
        QTest::newRow("one step up is level 1")
            << "nearest" << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
            << QStringList{"sheets.desktop/1/0", "archiver.desktop/1075/1"};
        // text/plain is a parent of application/x-csh and of its other parent
        // application/x-shellscript; through two parents at one distance the preferences merge.
        QTest::newRow("a type reached two ways takes the nearest, merging offers of one level")
            << "nearest" << "application/x-csh" << QStringList{"scripts.desktop/1000/1", "plain.desktop/1/1"};

        QTest::newRow("a parent's default does not raise an application's own offer for the subtype")
            << "lower-level" << "text/x-csrc" << QStringList{"ide.desktop/1025/0", "editor.desktop/1/0"};
        QTest::newRow("the parent keeps its default")
            << "lower-level" << "text/plain" << QStringList{"editor.desktop/1075/0"};

        // writer lists text/plain, text/x-csrc and application/rtf; the user removes it from
        // text/plain only.
        QTest::newRow("a removed ancestor leaves the application its own subtypes")
            << "removed-ancestor" << "text/x-csrc" << QStringList{"writer.desktop/1/0", "notes.desktop/1/1"};
        QTest::newRow("every subtype it lists")
            << "removed-ancestor" << "application/rtf" << QStringList{"writer.desktop/1/0", "notes.desktop/1/1"};
        QTest::newRow("a subtype it does not list inherits from the nearest one it does")
            << "removed-ancestor" << "text/x-c++src" << QStringList{"writer.desktop/1/1", "notes.desktop/1/2"};
        QTest::newRow("the removed type itself stays without it")
            << "removed-ancestor" << "text/plain" << QStringList{"notes.desktop/1/0"};

        // local.desktop lies in the user's data directory, system.desktop in the system's, whose
        // applications directory has a mimeapps.list (base preference 1000; the user's 1050).
        QTest::newRow("a data directory's additions skip the desktop files of more important ones")
            << "datadir-scope" << "text/plain" << QStringList{"system.desktop/1000/0"};
        QTest::newRow("and so do its removals")
            << "datadir-scope" << "image/png" << QStringList{"local.desktop/1/0"};
        QTest::newRow("its defaults speak for every desktop file")
            << "datadir-scope" << "text/csv" << QStringList{"local.desktop/1025/0", "system.desktop/1000/1"};
        QTest::newRow("the user's data directory comes first, so its file speaks for all")
            << "datadir-scope" << "text/html" << QStringList{"local.desktop/1050/0", "system.desktop/1049/0"};

        // The MIME database gives a name it does not know application/octet-stream as its parent.
        QTest::newRow("a scheme handler inherits the handlers of any file")
            << "scheme-handler" << "x-scheme-handler/chrome" << QStringList{"browser.desktop/1/0", "hexviewer.desktop/1/1"};
    }

    void storedOffers()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, mimeType);
        QFETCH(QStringList, expected);

        QVERIFY2(install(fixture), qPrintable(fixture));
        QCOMPARE(describe(VServiceFactory::mimeTypeOffers(mimeType)), expected);
    }
};

QTEST_GUILESS_MAIN(tst_OfferRules)
#include "tst_offerrules.moc"
