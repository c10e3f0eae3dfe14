// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Translated messages: placeholders and catalogs found in the data directories.
#include "vtestenvironment.h"

#include "vlocalizedstring.h"

#include <QDataStream>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

// Lets a message be stored in a QVariant, which the test tables need for their VLocalizedString
// columns. It has to stand outside any namespace and before the first use of such a column.
Q_DECLARE_METATYPE(VLocalizedString)

namespace
{
// One entry of a catalog to be written. An empty context stands for a message that was given none.
struct CatalogMessage {
    QByteArray context;
    QByteArray source;
    QString translation;
};

// The hash that Qt's catalogs are indexed by.
quint32 elfHash(const QByteArray &text)
{
    // Each byte shifts the hash by four bits and is added. "Open" runs through 0x4F, 0x560 and
    // 0x5665 to 0x566BE.
    quint32 h = 0;
    for (const char c : text) {
        h = (h << 4) + uchar(c);
        // The top four bits would be lost in the next shift, so they are folded into bits 4 to 7
        // and then cleared. The hash therefore stays below 2^28.
        const quint32 g = h & 0xf0000000;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    // Zero is not used as a hash, so a text that hashes to it, such as the empty one, gets 1.
    return h ? h : 1;
}

// Writes a Qt message catalog (.qm) in its binary form, so that the test needs no translation tools.
QByteArray makeCatalog(const QVector<CatalogMessage> &messages)
{
    QByteArray messageBlock;
    QVector<std::pair<quint32, quint32>> hashes;
    {
        // QDataStream writes big-endian numbers by default, as the format requires. The stream
        // lives only in this block, so it is finished before the bytes are used.
        QDataStream out(&messageBlock, QIODevice::WriteOnly);
        for (const CatalogMessage &m : messages) {
            // The offset is the size of the block before the message is written, so it points to
            // the message's first byte. The context is not part of the hash; it is stored in the
            // message, where the lookup compares it.
            hashes.append({elfHash(m.source), quint32(messageBlock.size())});
            out << quint8(3); // translation, UTF-16 big-endian
            // The length is in bytes, two for each UTF-16 unit: the six letters of "Öffnen" give
            // 12.
            out << quint32(m.translation.size() * 2);
            for (const QChar c : m.translation)
                out << quint16(c.unicode());
            // writeRawData() adds neither a length nor a terminating zero, so the size goes in
            // front by hand.
            out << quint8(6) << quint32(m.source.size());
            out.writeRawData(m.source.constData(), m.source.size());
            out << quint8(7) << quint32(m.context.size());
            out.writeRawData(m.context.constData(), m.context.size());
            out << quint8(1); // end of message
        }
    }
    // Qt finds a hash by binary search, so the entries must be in ascending order. The pairs
    // compare by hash first and by offset when hashes are equal.
    std::sort(hashes.begin(), hashes.end());
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    const uchar magic[16] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95, 0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    // Qt rejects a file that does not start with these 16 bytes.
    out.writeRawData(reinterpret_cast<const char *>(magic), sizeof magic);
    // The section's length is in bytes: a hash and an offset take 4 each, so three messages give
    // 24.
    out << quint8(0x42) << quint32(hashes.size() * 8);
    for (const auto &h : qAsConst(hashes))
        out << h.first << h.second;
    // The offsets in the hash table count from the start of this section's data, not from the
    // start of the file.
    out << quint8(0x69) << quint32(messageBlock.size());
    out.writeRawData(messageBlock.constData(), messageBlock.size());
    return file;
}
} // namespace

// The catalogs are written once, before the first test. The messages are then turned into text
// under the default locale that a test has set.
class tst_VLocalizedString : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void subsFillsPlaceholdersInOrder_data();
    void subsFillsPlaceholdersInOrder();
    void catalogTranslatesForTheLanguage_data();
    void catalogTranslatesForTheLanguage();
    void userCatalogWinsOverSystemCatalog();
    void emptyMessage();
};

void tst_VLocalizedString::initTestCase()
{
    // The user's German catalog shares one text with the system's, under another translation, and
    // holds "Open" only with the context "menu". The tests for precedence and for contexts depend
    // on both.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("locale/vtestdomain_de.qm"),
                     makeCatalog({{"", "The service '%1' provides no library", QString::fromUtf8("Der Dienst '%1' hat keine Bibliothek")},
                                  {"", "Only in the user's catalog", QStringLiteral("Nur beim Benutzer")},
                                  {"menu", "Open", QStringLiteral("Öffnen")}}));
    VTest::writeFile(VTest::dataDir(), QStringLiteral("locale/vtestdomain_de.qm"),
                     makeCatalog({{"", "Only in the user's catalog", QStringLiteral("Vom System")},
                                  {"", "Only in the system catalog", QStringLiteral("Nur beim System")}}));
    // There is deliberately just the Canadian catalog and none for plain French, so that fr_FR has
    // nothing to fall back to.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("locale/vtestdomain_fr_CA.qm"),
                     makeCatalog({{"", "Open", QStringLiteral("Ouvrir (Canada)")}}));
    // The damaged file has a domain of its own, so its warning does not turn up in tests of the
    // good catalogs.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("locale/vtestdomain_garbage_de.qm"), QByteArray("not a catalog"));
    // A catalog without a language in its name serves no language.
    VTest::writeFile(VTest::dataHome(), QStringLiteral("locale/vtestdomain.qm"),
                     makeCatalog({{"", "Open", QStringLiteral("Without language")}, {"", "The service '%1' provides no library", QStringLiteral("x")}}));
}

void tst_VLocalizedString::cleanup()
{
    // The default locale belongs to the whole process; left as it is, one row's language would
    // carry over into the next test.
    QLocale::setDefault(QLocale::c());
}

void tst_VLocalizedString::subsFillsPlaceholdersInOrder_data()
{
    QTest::addColumn<VLocalizedString>("message");
    QTest::addColumn<QString>("expected");

    const char *domain = "vtestdomain";
    QTest::newRow("a string fills %1") << vi18nd(domain, "Could not launch:\n\n%1").subs(QStringLiteral("why")) << "Could not launch:\n\nwhy";
    QTest::newRow("arguments fill placeholders by number, not by position")
        << vi18nd(domain, "%2 before %1").subs(QStringLiteral("one")).subs(QStringLiteral("two")) << "two before one";
    // Arguments are filled in during a single pass: the "%2" that came in as the first argument is
    // kept as text, and only the original %2 becomes "x".
    QTest::newRow("an argument holding a placeholder is not filled again")
        << vi18nd(domain, "%1 and %2").subs(QStringLiteral("%2")).subs(QStringLiteral("x")) << "%2 and x";
    QTest::newRow("placeholders without an argument stay") << vi18nd(domain, "%1 %2 %3").subs(7) << "7 %2 %3";
    QTest::newRow("a percent sign that is no placeholder stays") << vi18nd(domain, "100% of %1").subs(QStringLiteral("it")) << "100% of it";
    QTest::newRow("two-digit placeholders")
        << vi18nd(domain, "%10%1").subs(1).subs(2).subs(3).subs(4).subs(5).subs(6).subs(7).subs(8).subs(9).subs(10) << "101";
    // The last call passes a value, a field width and a base: 255 in base 16 is "ff", and a width
    // of 0 adds no padding. The two long numbers do not fit in 32 bits.
    QTest::newRow("numbers of every width") << vi18nd(domain, "%1 %2 %3 %4 %5")
                                                   .subs(-3)
                                                   .subs(4u)
                                                   .subs(Q_INT64_C(-9000000000))
                                                   .subs(Q_UINT64_C(18000000000))
                                                   .subs(255, 0, 16)
                                            << "-3 4 -9000000000 18000000000 ff";
    // A positive width aligns to the right and a negative one to the left: 5 in width 3 gets two
    // spaces before it, "ab" in width -4 gets two dots after it.
    QTest::newRow("a field width pads") << vi18nd(domain, "[%1][%2]").subs(5, 3).subs(QStringLiteral("ab"), -4, QLatin1Char('.')) << "[  5][ab..]";
    QTest::newRow("a double") << vi18nd(domain, "%1").subs(2.5) << "2.5";
    // The C string is read as UTF-8, so the two bytes of "ü" become one character.
    QTest::newRow("a character and a C string") << vi18nd(domain, "%1%2").subs(QLatin1Char('x')).subs("ü") << QString::fromUtf8("xü");
    // The inner message is turned into text with its own argument, so its %1 is not confused with
    // the outer one.
    QTest::newRow("a nested message") << vi18nd(domain, "outer %1").subs(vi18nd(domain, "inner %1").subs(1)) << "outer inner 1";
    QTest::newRow("a text without catalog entry is the source") << vi18nd(domain, "Nothing translates this") << "Nothing translates this";
    QTest::newRow("an unknown domain gives the source") << vi18nd("no-such-domain", "Open") << "Open";
}

void tst_VLocalizedString::subsFillsPlaceholdersInOrder()
{
    QFETCH(VLocalizedString, message);
    QFETCH(QString, expected);
    QCOMPARE(message.toString(), expected);
}

void tst_VLocalizedString::catalogTranslatesForTheLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<VLocalizedString>("message");
    QTest::addColumn<QString>("expected");

    const char *domain = "vtestdomain";
    // Built here, before any row sets its locale. The translation must therefore be looked up in
    // toString() and not when the message is made, or these rows could not share one message.
    const auto noLibrary = vi18nd(domain, "The service '%1' provides no library").subs(QStringLiteral("/x.desktop"));
    QTest::newRow("German falls back from de_DE to the de catalog")
        << "de_DE" << noLibrary << QString::fromUtf8("Der Dienst '/x.desktop' hat keine Bibliothek");
    QTest::newRow("the C locale keeps the source text") << "C" << noLibrary << "The service '/x.desktop' provides no library";
    QTest::newRow("a language without catalog keeps the source text") << "it_IT" << noLibrary << "The service '/x.desktop' provides no library";
    QTest::newRow("a context selects its own entry") << "de_DE" << vi18ndc(domain, "menu", "Open") << QString::fromUtf8("Öffnen");
    // The German catalog does have "Open", but only under "menu", so a lookup without a context
    // must not find it.
    QTest::newRow("without the context the entry does not apply") << "de_DE" << vi18nd(domain, "Open") << "Open";
    QTest::newRow("a country catalog is found for its locale") << "fr_CA" << vi18nd(domain, "Open") << "Ouvrir (Canada)";
    // The fallback goes from a country to its language, not across to another country of the same
    // language.
    QTest::newRow("a country catalog does not serve another country") << "fr_FR" << vi18nd(domain, "Open") << "Open";
    QTest::newRow("a damaged catalog is ignored") << "de_DE" << vi18nd("vtestdomain_garbage", "Open") << "Open";
}

void tst_VLocalizedString::catalogTranslatesForTheLanguage()
{
    QFETCH(QString, locale);
    QFETCH(VLocalizedString, message);
    QFETCH(QString, expected);
    // Announced for this row alone, because QTest fails a test whose expected message does not
    // appear.
    if (QByteArray(QTest::currentDataTag()) == "a damaged catalog is ignored")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot read the message catalog .*vtestdomain_garbage_de\\.qm")));
    // Must come before toString(), which picks the catalog by the default locale.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(message.toString(), expected);
}

void tst_VLocalizedString::userCatalogWinsOverSystemCatalog()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // Both catalogs translate this text; the system's "Vom System" must not come through.
    QCOMPARE(vi18nd("vtestdomain", "Only in the user's catalog").toString(), QStringLiteral("Nur beim Benutzer"));
    // A text the user's catalog lacks is still found in the system's.
    QCOMPARE(vi18nd("vtestdomain", "Only in the system catalog").toString(), QStringLiteral("Nur beim System"));
}

void tst_VLocalizedString::emptyMessage()
{
    const VLocalizedString empty;
    QVERIFY(empty.isEmpty());
    QVERIFY(empty.toString().isEmpty());
    QVERIFY(!vi18nd("vservice5", "x").isEmpty());
    // The source text is returned with its placeholder still unfilled.
    QCOMPARE(vi18nd("vservice5", "x %1").untranslatedText(), QByteArray("x %1"));
}

QTEST_GUILESS_MAIN(tst_VLocalizedString)
#include "tst_vlocalizedstring.moc"
