// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME association files in a real build: the stored offer lists they shape, read back through the database.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vmimetypefactory.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace
{
// "storage id=preference" per stored offer, in stored order; "@L" for a level above 0.
QStringList storedOffers(const QString &mimeType)
{
    VCadraPrivate *db = VCadraPrivate::get(VCadra::self());
    VMimeTypeFactory *mimeTypes = db->mimeTypeFactory();
    const int position = mimeTypes->serviceOffersOffset(mimeType);
    if (position < 0)
        return {};
    const VServiceOffer::List offers = db->serviceFactory()->offers(mimeTypes->entryOffset(mimeType), position);
    QStringList result;
    for (const VServiceOffer &offer : offers) {
        QString text = offer.service()->storageId() + QLatin1Char('=') + QString::number(offer.preference());
        if (offer.mimeTypeInheritanceLevel() > 0)
            text += QLatin1String("@L");
        result.append(text);
    }
    return result;
}
} // namespace

class tst_VMimeAssociationsBuild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void storedOffers_data();
    void storedOffers();
    void associationFilesAreExtraFiles();
};

void tst_VMimeAssociationsBuild::initTestCase()
{
    const QString fixtures = QFINDTESTDATA("data/associationsbuild");
    QVERIFY(!fixtures.isEmpty());
    QDirIterator it(fixtures, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(fixtures.size() + 1);
        const QString target = relative.startsWith(QLatin1String("config/")) ? VTest::configHome() : VTest::dataHome();
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        VTest::writeFile(target, relative.mid(relative.indexOf(QLatin1Char('/')) + 1), source.readAll());
    }
    // The builder's desktop decides which desktop-specific file applies.
    QCOMPARE(qgetenv("XDG_CURRENT_DESKTOP"), QByteArray("TEST"));
    VCadra::self()->ensureCacheValid();
    QVERIFY(QFile::exists(VCadra::absoluteFilePath()));
}

void tst_VMimeAssociationsBuild::storedOffers_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QStringList>("expected");

    // mimeapps.list (base 1000) adds a;nosuch;c for text/plain; test-mimeapps.list (base 1050)
    // only counts with its default b for text/x-csrc; its added b and removed a are ignored.
    QTest::newRow("added ids rank first and an unknown id uses up no step")
        << "text/plain" << QStringList{"a.desktop=1000", "c.desktop=999", "b.desktop=10"};
    QTest::newRow("a desktop-specific default ranks first in the subtype")
        << "text/x-csrc" << QStringList{"b.desktop=1075", "a.desktop=1000@L", "c.desktop=999@L"};
    // text/x-csrc's default is one step nearer than text/plain's offers.
    QTest::newRow("a removed service is not inherited into the type it was removed from")
        << "text/x-c++src" << QStringList{"b.desktop=1075@L", "a.desktop=1000@L"};
    QTest::newRow("a type nobody handles has no offers") << "image/png" << QStringList();
}

void tst_VMimeAssociationsBuild::storedOffers()
{
    QFETCH(QString, mimeType);
    QFETCH(QStringList, expected);

    QCOMPARE(::storedOffers(mimeType), expected);
}

void tst_VMimeAssociationsBuild::associationFilesAreExtraFiles()
{
    const QStringList expected{VTest::configHome() + QLatin1String("/test-mimeapps.list"),
                               VTest::configHome() + QLatin1String("/mimeapps.list")};
    QCOMPARE(VBuildCadra::factoryExtraFiles(), expected);
}

QTEST_GUILESS_MAIN(tst_VMimeAssociationsBuild)
#include "tst_vmimeassociationsbuild.moc"
