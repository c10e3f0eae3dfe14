// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A whole database built over the real corpus, with one of its menus or without any menu file:
// every valid application becomes a findable service and every MIME type it names has offers.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vmimetypetrader.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicegroup.h"
#include "vserviceoffer.h"

#include <QDirIterator>
#include <QMimeDatabase>
#include <QTest>

static QString corpusTree()
{
    return QStringLiteral(VSERVICE_CORPUS_DIR "/real");
}

// "none" runs without any menu file; anything else is the XDG_MENU_PREFIX of a corpus menu.
static QByteArray menuChoice()
{
    return qgetenv("VSERVICE_TEST_MENU");
}

// Before anything reads the directory lists, which are cached for the process.
static void pointAtCorpus()
{
    const QByteArray tree = QFile::encodeName(corpusTree());
    qputenv("XDG_DATA_DIRS", tree + "/share:" + QFile::encodeName(VTest::path("sysmime")));
    if (menuChoice() == "none") {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(VTest::configDir()));
    } else {
        qputenv("XDG_CONFIG_DIRS", tree + "/etc/xdg");
        qputenv("XDG_MENU_PREFIX", menuChoice());
    }
}
Q_CONSTRUCTOR_FUNCTION(pointAtCorpus)

class tst_MenuEndToEnd : public QObject
{
    Q_OBJECT

    // Menu id to the service parsed straight from its file, for every file the build should keep.
    QHash<QString, VService::Ptr> m_expected;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(corpusTree() + QLatin1String("/share/applications")))
            QSKIP("the shared corpus is not available");
        QVERIFY2(!menuChoice().isEmpty(), "run through ctest, which sets VSERVICE_TEST_MENU");

        const QString apps = corpusTree() + QLatin1String("/share/applications/");
        QDirIterator it(apps, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const VService::Ptr service(new VService(path));
            if (!service->isValid() || service->isDeleted())
                continue;
            QString id = path.mid(apps.length());
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            m_expected.insert(id, service);
        }
        QVERIFY(m_expected.size() > 300);
        QVERIFY(VBuildCadra().recreate(false));
    }

    void everyApplicationIsFindableByItsMenuId()
    {
        QStringList missing;
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            const VService::Ptr found = VService::serviceByMenuId(it.key());
            if (!found || found->menuId() != it.key() || found->name() != it.value()->name())
                missing << it.key();
            else if (VService::serviceByStorageId(it.key()) != found && !VService::serviceByStorageId(it.key()))
                missing << it.key() + QLatin1String(" (by storage id)");
        }
        missing.sort();
        QCOMPARE(missing, QStringList());
    }

    void everyKnownMimeTypeHasRankedOffers()
    {
        QMimeDatabase mimeDb;
        QHash<QString, QStringList> handlers; // MIME type to the menu ids that name it
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            // A service hidden in this desktop is offered only as an application, for no MIME type.
            if (!it.value()->isApplication() || !it.value()->showInCurrentDesktop())
                continue;
            for (const QString &mimeType : it.value()->mimeTypes()) {
                if (mimeDb.mimeTypeForName(mimeType).isValid())
                    handlers[mimeDb.mimeTypeForName(mimeType).name()] << it.key();
            }
        }
        QVERIFY(handlers.size() > 100);

        QStringList problems;
        QStringList mixedCaseProblems;
        for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
            QStringList &report = it.key() == it.key().toLower() ? problems : mixedCaseProblems;
            const VServiceOffer::List offers = VServiceFactory::mimeTypeOffers(it.key());
            if (offers.isEmpty()) {
                report << it.key() + QLatin1String(": no offers");
                continue;
            }
            for (int i = 1; i < offers.size(); ++i) {
                if (offers.at(i) < offers.at(i - 1))
                    report << it.key() + QLatin1String(": offers out of order");
            }
            QStringList offered;
            for (const VServiceOffer &offer : offers)
                offered << offer.service()->menuId();
            for (const QString &id : it.value()) {
                if (!offered.contains(id))
                    report << it.key() + QLatin1String(": ") + id + QLatin1String(" not offered");
            }
            // What the trader answers is the stored list cut to the applications shown here.
            const VService::List shown = VMimeTypeTrader::self()->query(it.key());
            QStringList answered;
            for (const VService::Ptr &service : shown) {
                answered << service->menuId();
                if (!service->showInCurrentDesktop())
                    report << it.key() + QLatin1String(": trader shows ") + service->menuId();
            }
            for (const QString &id : it.value()) {
                if (!answered.contains(id))
                    report << it.key() + QLatin1String(": trader leaves out ") + id;
            }
        }
        problems.sort();
        if (!problems.isEmpty())
            QFAIL(qPrintable(problems.join(QLatin1Char('\n'))));
        // The MIME type section keys its entries by lower-cased name, which the MIME database does
        // not resolve for a "macroEnabled" type: such types must inherit all the same.
        QCOMPARE(mixedCaseProblems, QStringList());
    }

    void menuHoldsTheCorpusMenusOrNothing()
    {
        const VServiceGroup::Ptr root = VServiceGroup::root();
        QVERIFY(root);
        int groups = 0;
        for (const VServiceGroup::SPtr &entry : root->entries(false)) {
            if (entry->isType(TypeServiceGroup))
                ++groups;
        }
        if (menuChoice() == "none") {
            QCOMPARE(groups, 0);
        } else {
            QVERIFY(groups >= 5);
            QVERIFY(VServiceGroup::group(QStringLiteral("Games/")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_MenuEndToEnd)
#include "tst_menuendtoend.moc"
