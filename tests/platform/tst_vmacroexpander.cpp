// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Expanding escape-character macros.
#include "vtestenvironment.h"

#include "vmacroexpander.h"

#include <QTest>

// One table of texts is run through the hash, map and Latin-1 escape forms of expandMacros(),
// which must all give the same result.
class tst_VMacroExpander : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void expandMacros_data();
    void expandMacros();
};

void tst_VMacroExpander::expandMacros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("escape");
    QTest::addColumn<QString>("expected");

    const QChar percent = QLatin1Char('%');
    QTest::newRow("a key is replaced") << "-s %s" << percent << "-s Subject";
    QTest::newRow("several keys in one word") << "%t,%c" << percent << "to@x,cc@x";
    QTest::newRow("an empty value removes the macro") << "[%b]" << percent << "[]";
    // A pair of escapes is consumed together: in "%%s" the first two characters give "%", and the
    // "s" left over is plain text, not a key.
    QTest::newRow("a doubled escape gives one") << "100%% %%s" << percent << "100% %s";
    // Both the key that is not in the table and the escape with nothing after it are kept as
    // written.
    QTest::newRow("an unknown key stays") << "%x %" << percent << "%x %";
    QTest::newRow("an escape at the end stays") << "a%" << percent << "a%";
    QTest::newRow("a replacement is not expanded again") << "%u" << percent << "mailto:a?subject=%s";
    QTest::newRow("keys are case-sensitive") << "%B/%b" << percent << "Body/";
    QTest::newRow("text without escapes is unchanged") << "plain text" << percent << "plain text";
    // With "$" as the escape, "%s" is ordinary text.
    QTest::newRow("another escape character") << "$s and %s and $$" << QChar('$') << "Subject and %s and $";
}

void tst_VMacroExpander::expandMacros()
{
    QFETCH(QString, text);
    QFETCH(QChar, escape);
    QFETCH(QString, expected);

    // 'b' is present with an empty value, which removes the macro; a key that is absent, such as
    // 'x', leaves it in place.
    const QHash<QChar, QString> hash{
        {'s', "Subject"}, {'t', "to@x"}, {'c', "cc@x"}, {'b', ""}, {'B', "Body"}, {'u', "mailto:a?subject=%s"},
    };
    QCOMPARE(VMacroExpander::expandMacros(text, hash, escape), expected);

    // The same pairs in a QMap, so the expected text is the same too.
    QMap<QChar, QString> map;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        map.insert(it.key(), it.value());
    QCOMPARE(VMacroExpander::expandMacros(text, map, escape), expected);
    // A plain character literal picks the Latin-1 overload.
    QCOMPARE(VMacroExpander::expandMacros(text, hash, char(escape.toLatin1())), expected);
}

QTEST_GUILESS_MAIN(tst_VMacroExpander)
#include "tst_vmacroexpander.moc"
