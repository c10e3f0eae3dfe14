// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The two logging categories: named as documented, info on, debug only when enabled by rules.
#include "vtestenvironment.h"

#include "vlogging_p.h"

#include <QtTest>

// Each row picks one of the two categories through isServices, and one test body compares that
// category's name and walks it through its levels. Info and warning must be on from the start,
// while debug follows the filter rules.
class LoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void categories_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isServices");
        QTest::newRow("records and queries log as vf.service.services") << "vf.service.services" << true;
        QTest::newRow("database and builder log as vf.service.cadra") << "vf.service.cadra" << false;
    }
    void categories()
    {
        QFETCH(QString, name);
        QFETCH(bool, isServices);
        const QLoggingCategory &cat = isServices ? lcServices() : lcCadra();
        QCOMPARE(QString::fromLatin1(cat.categoryName()), name);
        QVERIFY(cat.isInfoEnabled());
        QVERIFY(cat.isWarningEnabled());
        QVERIFY(!cat.isDebugEnabled());
        // Filter rules apply to the whole process, so the rule names just this row's category, and
        // the empty rules set afterwards turn debug off again before the next row starts.
        QLoggingCategory::setFilterRules(name + QStringLiteral(".debug=true"));
        QVERIFY(cat.isDebugEnabled());
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!cat.isDebugEnabled());
    }
};

QTEST_GUILESS_MAIN(LoggingTest)
#include "tst_logging.moc"
