// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Configuration files: syntax, localised reads, typed values, round trips, cascading and bad input.
#include "vtestenvironment.h"
#include "vtestvariant.h"

#include "vconfigtext_p.h"

#include <VConfig>
#include <VConfigGroup>
#include <VSharedConfig>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Drives VConfig and VConfigGroup through real files: a case writes raw bytes or lets one
// configuration store its changes, then opens a new one on the same file and compares what it
// reads. The inner braces matter, since a configuration that goes out of scope stores its pending
// changes before the next one reads. Absolute paths lie in the temporary directory, while bare
// names resolve below VTest::configHome() and may cascade over the system directories that
// initTestCase() sets up. Qt Test runs the slots in declaration order, and
// sharedConfigIsOnePerThread() reads the global settings file that
// globalSettingsAreReadOnlyWhenAsked() wrote before it.
class tst_VConfig : public QObject
{
    Q_OBJECT

private:
    // Holds the files that are opened by absolute path. QTemporaryDir removes the directory and
    // its content when the test object is destroyed.
    QTemporaryDir m_dir;
    // Comes after VTest::configDir() in XDG_CONFIG_DIRS, so its values lose to the ones there and
    // to the user's own.
    QString m_secondConfigDir;
    // Counts up for the whole run and is not reset between cases, so a name is unique even when
    // two cases use the same stem.
    int m_counter = 0;

    // A fresh file name for each case, so that rows do not see each other's files.
    QString freshName(const char *stem)
    {
        // The counter rises before it is used: the first call with "tmp" fills %1 to give
        // "tmp%2rc", then %2 to give "tmp1rc".
        return QStringLiteral("%1%2rc").arg(QLatin1String(stem)).arg(++m_counter);
    }
    // The contents go in as bytes, so that rows can hold NUL bytes, carriage returns and invalid
    // UTF-8. The result is the absolute path, ready to be passed to VConfig.
    QString writeTemp(const QByteArray &contents)
    {
        return VTest::writeFile(m_dir.path(), freshName("tmp"), contents);
    }
    // Returns the bytes as stored, with no line-end conversion. A file that cannot be opened gives
    // an empty array, the same as an empty file, so callers compare with text that is not empty.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A second, less important system directory, to check which system file wins.
        m_secondConfigDir = VTest::path("config_dirs2");
        QDir().mkpath(m_secondConfigDir);
        // The order of the entries is their rank: VTest::configDir() first, the second directory
        // last. This has to be set before a case opens a cascading configuration.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(VTest::configDir() + QLatin1Char(':') + m_secondConfigDir));
        // The three are the user's directory and the two system ones. If the variable had no
        // effect, the cascade cases would test something else, so the run stops here.
        QCOMPARE(QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation).size(), 3);
    }

    // The first three rows each take away the winner of the row before, so that the next candidate
    // shows. For sr_RS@latin the order is sr_RS@latin, then sr_RS, then sr@latin; further rows
    // cover the bare language and the plain key.
    void localisedReadsFollowTheMatchingOrder_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");

        const QByteArray all = "[G]\nName=plain\nName[sr]=sr\nName[sr_RS]=sr_RS\nName[sr@latin]=sr@latin\n"
                               "Name[sr_RS@latin]=sr_RS@latin\n";
        QTest::newRow("the full lang_COUNTRY@MODIFIER form wins") << all << "sr_RS@latin"
                                                                  << "sr_RS@latin";
        QTest::newRow("lang_COUNTRY comes before lang@MODIFIER")
            << QByteArray("[G]\nName=plain\nName[sr]=sr\nName[sr@latin]=sr@latin\nName[sr_RS]=sr_RS\n") << "sr_RS@latin"
            << "sr_RS";
        QTest::newRow("lang@MODIFIER comes before lang")
            << QByteArray("[G]\nName=plain\nName[sr]=sr\nName[sr@latin]=sr@latin\n") << "sr_RS@latin"
            << "sr@latin";
        QTest::newRow("the language alone matches a locale with a country")
            << QByteArray("[G]\nName=plain\nName[de]=Deutsch\n") << "de_DE"
            << "Deutsch";
        // Here sr_RS@latin is present and shares language and country, yet it must be passed over
        // because the locale asked for has no modifier.
        QTest::newRow("without a modifier the modifier forms are not used") << all << "sr_RS"
                                                                           << "sr_RS";
        QTest::newRow("another country of the same language does not match")
            << QByteArray("[G]\nName=plain\nName[de_AT]=AT\n") << "de_DE"
            << "plain";
        QTest::newRow("an encoding in the locale is ignored")
            << QByteArray("[G]\nName=plain\nName[de_DE]=DE\n") << "de_DE.UTF-8"
            << "DE";
        QTest::newRow("the C locale reads the plain key") << all << "C"
                                                          << "plain";
        // With the plain key on the later line, a reader that simply let the last match win would
        // return "plain".
        QTest::newRow("a translation before the plain key still wins")
            << QByteArray("[G]\nName[fr]=Nom\nName=plain\n") << "fr_FR"
            << "Nom";
        QTest::newRow("a translation alone is read") << QByteArray("[G]\nName[fr]=Nom\n") << "fr"
                                                     << "Nom";
        // Neither a foreign translation nor an empty string may stand in for the missing text: the
        // caller's default comes back.
        QTest::newRow("a translation of another language alone gives the default")
            << QByteArray("[G]\nName[fr]=Nom\n") << "de"
            << "default";
    }

    void localisedReadsFollowTheMatchingOrder()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        VConfig config(writeTemp(contents), VConfig::SimpleConfig);
        config.setLocale(locale);
        QCOMPARE(config.group("G").readEntry("Name", QStringLiteral("default")), expected);
        // The untranslated read ignores the locale, so its result depends only on whether the file
        // has a plain key. For the row with just Name[fr] and locale fr, the read above gives
        // "Nom" and this one "default".
        QCOMPARE(config.group("G").readEntryUntranslated("Name", QStringLiteral("default")),
                 contents.contains("Name=plain") ? QStringLiteral("plain") : QStringLiteral("default"));
    }

    // The locale is taken when the configuration is constructed, not when a value is read: german
    // still reads "Deutsch" after the default has gone back to C.
    void defaultLocaleComesFromQLocale()
    {
        const QString path = writeTemp("[G]\nName=plain\nName[de]=Deutsch\n");
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        VConfig german(path, VConfig::SimpleConfig);
        // This also leaves C as the default for the cases that follow, which is why a
        // configuration without setLocale() reads plain keys there.
        QLocale::setDefault(QLocale::c());
        VConfig plain(path, VConfig::SimpleConfig);
        QCOMPARE(german.group("G").readEntry("Name"), QStringLiteral("Deutsch"));
        QCOMPARE(plain.group("G").readEntry("Name"), QStringLiteral("plain"));
    }

    void entryMapHoldsLocalisedKeys()
    {
        // Name has a plain form and two translations, Exec only a plain form and Keys only a
        // translation, so the three combinations meet in one group.
        VConfig config(writeTemp("[G]\nName=plain\nName[de]=Deutsch\nName[fr]=Nom\nExec=run\nKeys[de]=only\n"),
                       VConfig::SimpleConfig);
        config.setLocale(QStringLiteral("de"));
        const QMap<QString, QString> map = config.group("G").entryMap();
        QMap<QString, QString> expected;
        expected.insert("Name", "Deutsch"); // the plain key holds the value for the locale
        expected.insert("Name[de]", "Deutsch");
        expected.insert("Name[fr]", "Nom");
        expected.insert("Exec", "run");
        expected.insert("Keys[de]", "only");
        QCOMPARE(map, expected);
        // The key list names each base key once, in file order. Keys is listed on the strength of
        // its translation alone, though the map above has no plain entry for it.
        QCOMPARE(config.group("G").keyList(), (QStringList{"Name", "Exec", "Keys"}));
        QVERIFY(config.group("G").hasKey("Keys"));
        QVERIFY(config.group("G").hasKey("Name[fr]"));
        QVERIFY(!config.group("G").hasKey("Name[it]"));
        // A key that spells out its locale is taken literally, so the French text is read even
        // though the locale is de.
        QCOMPARE(config.group("G").readEntry("Name[fr]"), QStringLiteral("Nom"));
    }

    void groupsAndKeysKeepFileOrder()
    {
        // Zeta has two sections. The second adds to the first instead of replacing it, so c
        // follows b and a, and Zeta keeps its place before Alpha.
        VConfig config(writeTemp("top=1\n[Zeta]\nb=1\na=2\n[Alpha]\nx=1\n[Empty]\n[Zeta]\nc=3\n"), VConfig::SimpleConfig);
        QCOMPARE(config.groupList(), (QStringList{"Zeta", "Alpha", "Empty"}));
        QCOMPARE(config.group("Zeta").keyList(), (QStringList{"b", "a", "c"}));
        // A header without keys is enough for a group to exist. Being valid is a different matter:
        // a handle is valid once it belongs to a configuration, even if the file has no such
        // group, and only the default-constructed one is not.
        QVERIFY(config.group("Empty").exists());
        QVERIFY(!config.group("Missing").exists());
        QVERIFY(config.group("Missing").isValid());
        QVERIFY(!VConfigGroup().isValid());
        // Keys before the first header belong to the group with the empty name.
        QCOMPARE(config.group(QString()).readEntry("top", 0), 1);
        QCOMPARE(config.group("Zeta").name(), QStringLiteral("Zeta"));
    }

    void boolsParseEveryAcceptedSpelling_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 the default
        for (const char *t : {"true", "TRUE", "On", "yes", "1", " true "})
            QTest::newRow(t) << QByteArray(t) << 1;
        for (const char *t : {"false", "False", "OFF", "no", "0"})
            QTest::newRow(t) << QByteArray(t) << 0;
        // The prefix gives the row for the empty text a readable name. "truefalse" makes sure that
        // the whole text is compared and not just its beginning.
        for (const char *t : {"maybe", "2", "", "truefalse"})
            QTest::newRow((QByteArray("unparsable: ") + t).constData()) << QByteArray(t) << -1;
    }

    void boolsParseEveryAcceptedSpelling()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        VConfig config(writeTemp("[G]\nb=" + text + "\n"), VConfig::SimpleConfig);
        const VConfigGroup g = config.group("G");
        // Reading with both defaults tells a parsed value from a fallback. "no" gives false both
        // times, while "maybe" gives true here and false on the next line, following the default.
        QCOMPARE(g.readEntry("b", true), expected == -1 ? true : expected == 1);
        QCOMPARE(g.readEntry("b", false), expected == -1 ? false : expected == 1);
        QCOMPARE(g.readEntry("missing", true), true);
    }

    void typedReadsGiveTheDefaultWhenAbsentOrUnparsable()
    {
        // In the C++ source a\\sb puts a\sb into the file, where \s stands for a space. The bytes
        // read further down are therefore "a b".
        VConfig config(writeTemp("[G]\nnum=42\nneg=-7\nbad=4x\nbig=123456789012\nd=2.5\nbytes=a\\sb\n"), VConfig::SimpleConfig);
        const VConfigGroup g = config.group("G");
        QCOMPARE(g.readEntry("num", 0), 42);
        QCOMPARE(g.readEntry("neg", 0), -7);
        // A number must parse to its end: "4x" gives the default 5, not 4.
        QCOMPARE(g.readEntry("bad", 5), 5);
        QCOMPARE(g.readEntry("missing", 9), 9);
        // The type of the default selects the conversion. This number needs more than 32 bits, so
        // it has to be read as qlonglong from the start.
        QCOMPARE(g.readEntry("big", qlonglong(0)), Q_INT64_C(123456789012));
        // A negative number is refused for an unsigned type. Wrapped around, -7 would have come
        // out as 4294967289 with a 32-bit unsigned int.
        QCOMPARE(g.readEntry("neg", 3u), 3u);
        QCOMPARE(g.readEntry("d", 0.0), 2.5);
        QCOMPARE(g.readEntry("bytes", QByteArray()), QByteArray("a b"));
        QCOMPARE(g.readEntry("missing", QByteArray("dflt")), QByteArray("dflt"));
        QCOMPARE(g.readEntry("missing", QStringList{"x"}), QStringList{"x"});
        QCOMPARE(g.readEntry("missing", QVariant(7)), QVariant(7));
        // With a QVariant the type held by the default decides, so an int inside it turns the text
        // "42" into an int and not a string.
        QCOMPARE(g.readEntry("num", QVariant(0)), QVariant(42));
        QCOMPARE(g.readEntry("num", QLatin1String("x")), QStringLiteral("42"));
        QCOMPARE(g.readEntry("missing"), QString());
        QCOMPARE(g.readEntry("missing", "lit"), QStringLiteral("lit"));
        QCOMPARE(g.readEntry("num", QSize(1, 1)), QSize(1, 1)); // the template form, unparsable
    }

    // Each row gives the raw text, a default whose type selects the conversion, and the expected
    // value. Rows with unparsable text use a default that differs from a default-constructed
    // value, which shows that the default itself was returned.
    void convertToQVariantHandlesTheDeclaredTypes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("aDefault");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("a string stays as written") << QByteArray(" a b ") << nullVariant(QMetaType::QString) << QVariant(QString(" a b "));
        // The comma after a separates, the one behind the backslash belongs to the element: a,b\,c
        // gives "a" and "b,c".
        QTest::newRow("a string list splits at commas")
            << QByteArray("a,b\\,c") << nullVariant(QMetaType::QStringList) << QVariant(QStringList{"a", "b,c"});
        QTest::newRow("a variant list holds strings")
            << QByteArray("1,2") << nullVariant(QMetaType::QVariantList) << QVariant(QVariantList{QVariant("1"), QVariant("2")});
        QTest::newRow("bool") << QByteArray("yes") << QVariant(false) << QVariant(true);
        QTest::newRow("bool unparsable") << QByteArray("perhaps") << QVariant(true) << QVariant(true);
        QTest::newRow("int") << QByteArray("-12") << QVariant(0) << QVariant(-12);
        QTest::newRow("int unparsable") << QByteArray("12abc") << QVariant(3) << QVariant(3);
        // 4000000000 is above 2147483647, the largest 32-bit signed number, so a detour through
        // int would fail.
        QTest::newRow("uint") << QByteArray("4000000000") << QVariant(0u) << QVariant(4000000000u);
        QTest::newRow("uint refuses a negative number") << QByteArray("-1") << QVariant(5u) << QVariant(5u);
        QTest::newRow("qlonglong") << QByteArray("-9000000000") << QVariant(qlonglong(0)) << QVariant(qlonglong(-9000000000LL));
        // This is above the largest signed 64-bit number, about 9.2e18, so it only fits if it is
        // parsed as unsigned.
        QTest::newRow("qulonglong") << QByteArray("18000000000000000000") << QVariant(qulonglong(0))
                                    << QVariant(qulonglong(18000000000000000000ULL));
        QTest::newRow("double") << QByteArray("2.75") << QVariant(0.0) << QVariant(2.75);
        QTest::newRow("double unparsable") << QByteArray("2,75") << QVariant(1.5) << QVariant(1.5);
        // The byte 0xff can never occur in UTF-8. A byte array must therefore be passed through
        // without decoding it to a string.
        QTest::newRow("byte array") << QByteArray("raw\xff") << QVariant(QByteArray()) << QVariant(QByteArray("raw\xff"));
        QTest::newRow("url") << QByteArray("https://example.org/a") << QVariant(QUrl()) << QVariant(QUrl("https://example.org/a"));
        QTest::newRow("date as numbers") << QByteArray("2026,12,22") << QVariant(QDate()) << QVariant(QDate(2026, 12, 22));
        QTest::newRow("date in ISO form") << QByteArray("2026-12-22") << QVariant(QDate()) << QVariant(QDate(2026, 12, 22));
        // The text has three well-formed numbers, but there is no month 13. A date must be checked
        // after parsing, or an invalid QDate would replace the default.
        QTest::newRow("impossible date") << QByteArray("2026,13,40") << QVariant(QDate(2000, 1, 1)) << QVariant(QDate(2000, 1, 1));
        QTest::newRow("date time") << QByteArray("2026,12,22,8,30,5") << QVariant(QDateTime())
                                   << QVariant(QDateTime(QDate(2026, 12, 22), QTime(8, 30, 5)));
        QTest::newRow("point") << QByteArray("3,-4") << QVariant(QPoint()) << QVariant(QPoint(3, -4));
        QTest::newRow("point with a missing part") << QByteArray("3") << QVariant(QPoint(1, 1)) << QVariant(QPoint(1, 1));
        QTest::newRow("size") << QByteArray("640,480") << QVariant(QSize()) << QVariant(QSize(640, 480));
        QTest::newRow("rect") << QByteArray("1,2,30,40") << QVariant(QRect()) << QVariant(QRect(1, 2, 30, 40));
        QTest::newRow("rect unparsable") << QByteArray("1,2,x,40") << QVariant(QRect(0, 0, 1, 1)) << QVariant(QRect(0, 0, 1, 1));
        QTest::newRow("an unknown type gives an invalid value") << QByteArray("5") << QVariant() << QVariant();
    }

    void convertToQVariantHandlesTheDeclaredTypes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, aDefault);
        QFETCH(QVariant, expected);
        // Called directly with the text, so neither the parser's trimming nor its escapes take
        // part. That is why the first row can keep its outer spaces.
        const QVariant result = VConfigGroup::convertToQVariant("key", text, aDefault);
        // The type is compared on its own because QVariants holding different number types can
        // compare equal, which would hide a uint returned for an int.
        QCOMPARE(result.userType(), expected.userType());
        QCOMPARE(result, expected);
    }

    // The values are ones that a careless writer would damage: spaces at the ends, a comma inside
    // an element, a fraction without an exact binary form, and a time with milliseconds.
    void variantsRoundTripThroughTheFile_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("string") << QVariant(QString(" x\\y "));
        QTest::newRow("string list") << QVariant(QStringList{"a,b", "", "c"});
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-3);
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("url") << QVariant(QUrl("file:///tmp/a b"));
        QTest::newRow("date") << QVariant(QDate(1999, 2, 3));
        QTest::newRow("date time") << QVariant(QDateTime(QDate(1999, 2, 3), QTime(4, 5, 6, 7)));
        QTest::newRow("rect") << QVariant(QRect(-1, 2, 3, 4));
        QTest::newRow("size") << QVariant(QSize(5, 6));
    }

    void variantsRoundTripThroughTheFile()
    {
        QFETCH(QVariant, value);
        // Both configurations use the same bare name and thus the same file below the user's
        // directory. The first must be gone before the second is built, since no sync() is called
        // here.
        const QString name = freshName("variant");
        {
            VConfig config(name, VConfig::SimpleConfig);
            config.group("G").writeEntry("v", value);
        }
        VConfig config(name, VConfig::SimpleConfig);
        // The null default carries the type to convert to. If the stored text were lost or
        // unparsable, the null value would come back and the comparison would fail.
        QCOMPARE(config.group("G").readEntry("v", nullVariant(value.userType())), value);
    }

    // Each value contains something that means more than itself in the file: trimmed spaces,
    // escapes, line ends, separators, the equals sign or a comment mark.
    void stringsRoundTripExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain text") << "hello world";
        QTest::newRow("empty") << "";
        QTest::newRow("leading and trailing spaces") << "  padded  ";
        QTest::newRow("tabs at the ends") << "\tx\t";
        QTest::newRow("backslashes") << "C:\\dir\\ and \\s literally";
        QTest::newRow("line breaks") << "one\ntwo\r\nthree";
        QTest::newRow("separators") << "a;b,c\\;d";
        QTest::newRow("equals and brackets") << "=[x]=";
        QTest::newRow("a leading hash") << "#not a comment";
        QTest::newRow("non-ASCII text") << QString::fromUtf8("Grüße, 世界 \xF0\x9F\x98\x80");
    }

    void stringsRoundTripExactly()
    {
        QFETCH(QString, value);
        const QString name = freshName("string");
        {
            VConfig config(name, VConfig::SimpleConfig);
            VConfigGroup g = config.group("G");
            g.writeEntry("s", value);
            // A second entry after the first one shows that nothing of the value spills over. A
            // raw line break in the value, for instance, would start a new line and disturb what
            // follows.
            g.writeEntry("s2", QStringLiteral("after"));
            // The default "x" differs from each value tested, so that the row with the empty
            // string can tell a stored empty value from a missing key.
            QCOMPARE(g.readEntry("s", QString("x")), value); // before the sync
            QVERIFY(config.sync());
        }
        VConfig config(name, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("s", QString("x")), value);
        QCOMPARE(config.group("G").readEntry("s2", QString()), QStringLiteral("after"));
        // The byte form goes through the same unescaping as the string form and ends up as the
        // plain UTF-8 of the value.
        QCOMPARE(config.group("G").readEntry("s", QByteArray()), value.toUtf8());
    }

    void listsRoundTripExactly_data()
    {
        QTest::addColumn<QStringList>("value");
        // The empty list and the list with one empty element are the hardest pair: both hold no
        // text, yet they must be stored differently to come back as they were.
        QTest::newRow("no element") << QStringList();
        QTest::newRow("one empty element") << QStringList{""};
        QTest::newRow("two empty elements") << QStringList{"", ""};
        QTest::newRow("elements holding both separators") << QStringList{"a,b", "c;d", "e"};
        QTest::newRow("a trailing backslash") << QStringList{"a\\", "b"};
        QTest::newRow("an empty element at the end") << QStringList{"a", ""};
        QTest::newRow("spaces around elements") << QStringList{" a ", " b"};
        // These elements look like the format's own escapes. The backslash in them is text and
        // must survive as such.
        QTest::newRow("escape-like text") << QStringList{"\\0", "\\,", "\\;"};
    }

    void listsRoundTripExactly()
    {
        QFETCH(QStringList, value);
        const QString name = freshName("list");
        {
            // The same list is stored with both separators under two keys of one group. Reading
            // with a default of one element then shows that an empty list was stored as present
            // and not just left out.
            VConfig config(name, VConfig::SimpleConfig);
            config.group("G").writeEntry("comma", value);
            config.group("G").writeXdgListEntry("xdg", value);
        }
        VConfig config(name, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("comma", QStringList{"default"}), value);
        QCOMPARE(config.group("G").readXdgListEntry("xdg", QStringList{"default"}), value);
    }

    // Each row splits one text by both rules. A semicolon ends an element, so the last one adds
    // nothing; a comma separates two elements, so a final comma leaves an empty one behind it.
    void listTextIsSplitAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("xdg");
        QTest::addColumn<QStringList>("comma");
        QTest::newRow("a trailing semicolon") << QByteArray("a;b;") << QStringList{"a", "b"} << QStringList{"a;b;"};
        QTest::newRow("no trailing semicolon") << QByteArray("a;b") << QStringList{"a", "b"} << QStringList{"a;b"};
        // Only the rule that splits at semicolons resolves \; here. The comma rule hands the
        // backslash on untouched, just as the semicolon rule does with \, two rows further down.
        QTest::newRow("an escaped semicolon") << QByteArray("a\\;b;c;") << QStringList{"a;b", "c"} << QStringList{"a\\;b;c;"};
        QTest::newRow("an empty element in the middle") << QByteArray("a;;b;") << QStringList{"a", "", "b"} << QStringList{"a;;b;"};
        // By the same rule a lone semicolon ends one empty element, which makes it different from
        // the empty value, a list with no elements.
        QTest::newRow("a lone semicolon") << QByteArray(";") << QStringList{""} << QStringList{";"};
        QTest::newRow("commas") << QByteArray("a,b\\,c,") << QStringList{"a,b\\,c,"} << QStringList{"a", "b,c", ""};
        QTest::newRow("an empty value") << QByteArray("") << QStringList() << QStringList();
        // \s and \n are escapes of the value as a whole and are resolved under both rules,
        // whichever separator is in use.
        QTest::newRow("escapes inside elements") << QByteArray("a\\sb;c\\nd;") << QStringList{"a b", "c\nd"}
                                                  << QStringList{"a b;c\nd;"};
    }

    void listTextIsSplitAsWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, xdg);
        QFETCH(QStringList, comma);
        VConfig config(writeTemp("[G]\nk=" + text + "\n"), VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readXdgListEntry("k"), xdg);
        QCOMPARE(config.group("G").readEntry("k", QStringList()), comma);
    }

    void pathsExpandTheHomeDirectory_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("$HOME") << QByteArray("$HOME/bin") << home + "/bin";
        QTest::newRow("${HOME}") << QByteArray("${HOME}/bin") << home + "/bin";
        QTest::newRow("a leading tilde") << QByteArray("~/bin") << home + "/bin";
        QTest::newRow("a tilde alone") << QByteArray("~") << home;
        // Only a tilde that is alone or followed by a slash means the home directory here. Another
        // user's name is not looked up.
        QTest::newRow("a tilde with a user name stays") << QByteArray("~other/bin") << "~other/bin";
        QTest::newRow("a tilde inside stays") << QByteArray("/a/~/b") << "/a/~/b";
        // The variable name is read to its end before it is compared. Matching just the first five
        // characters would turn this into the home directory followed by DIR/x.
        QTest::newRow("another variable stays") << QByteArray("$HOMEDIR/x") << "$HOMEDIR/x";
        QTest::newRow("a doubled dollar is one") << QByteArray("/a$$b") << "/a$b";
    }

    void pathsExpandTheHomeDirectory()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        VConfig config(writeTemp("[G]\np=" + text + "\n"), VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readPathEntry("p", QString()), expected);
    }

    void pathsRoundTrip()
    {
        const QString name = freshName("path");
        // The path lies in the home directory and also has a part that is literally called $HOME,
        // so one value needs both the symbolic form and an escaped dollar.
        const QString inHome = QDir::homePath() + "/docs/$HOME";
        {
            VConfig config(name, VConfig::SimpleConfig);
            config.group("G").writePathEntry("home", inHome);
            config.group("G").writePathEntry("other", QStringLiteral("/opt/a$b"));
        }
        VConfig config(name, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readPathEntry("home", QString()), inHome);
        QCOMPARE(config.group("G").readPathEntry("other", QString()), QStringLiteral("/opt/a$b"));
        // The home directory is stored symbolically, so that the file moves with the home.
        QVERIFY(readAll(config.fileName()).contains("home=$HOME/docs/$$HOME"));
    }

    void localisedWritesUseTheLocale()
    {
        const QString name = freshName("localized");
        {
            VConfig config(name, VConfig::SimpleConfig);
            config.setLocale(QStringLiteral("de_DE"));
            // Without the Localized flag this goes to the plain key, whatever locale is set. The
            // next write adds the German text beside it and does not replace it.
            config.group("G").writeEntry("Name", QStringLiteral("plain"));
            config.group("G").writeEntry("Name", QStringLiteral("Deutsch"), VConfigBase::Normal | VConfigBase::Localized);
            config.group("G").writeEntry("Name[fr]", QStringLiteral("Nom"));
        }
        VConfig config(name, VConfig::SimpleConfig);
        // The new configuration starts with the default locale, which is C since
        // defaultLocaleComesFromQLocale(). The later setLocale() calls change what is read without
        // opening the file again.
        QCOMPARE(config.group("G").readEntry("Name"), QStringLiteral("plain"));
        config.setLocale(QStringLiteral("de_DE"));
        QCOMPARE(config.group("G").readEntry("Name"), QStringLiteral("Deutsch"));
        config.setLocale(QStringLiteral("fr"));
        QCOMPARE(config.group("G").readEntry("Name"), QStringLiteral("Nom"));
        QCOMPARE(config.group("G").readEntryUntranslated("Name"), QStringLiteral("plain"));
    }

    void writeFlagsDecideWhatReachesTheFile()
    {
        const QString name = freshName("flags");
        {
            VConfig config(name, VConfig::SimpleConfig);
            VConfigGroup g = config.group("G");
            g.writeEntry("kept", 1);
            // Empty flags keep the change in memory only: it can be read through this object, but
            // the file written at the end of the scope does not have it.
            g.writeEntry("transient", 2, VConfigBase::WriteConfigFlags());
            QCOMPARE(g.readEntry("transient", 0), 2);
            config.reparseConfiguration(); // changes survive a reparse, stored or not
            QCOMPARE(g.readEntry("transient", 0), 2);
            QCOMPARE(g.readEntry("kept", 0), 1);
        }
        VConfig config(name, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("kept", 0), 1);
        QVERIFY(!config.group("G").hasKey("transient"));
    }

    void writingTheSameValueChangesNothing()
    {
        const QString path = writeTemp("[G]\nk=v\n# a comment that a rewrite would drop\n");
        VConfig config(path, VConfig::SimpleConfig);
        // A write is compared with the value in effect. Since both are "v", nothing is marked as
        // changed, and sync() succeeds with nothing to store.
        config.group("G").writeEntry("k", QStringLiteral("v"));
        QVERIFY(!config.isDirty());
        QVERIFY(config.sync());
        QVERIFY(readAll(path).contains("# a comment"));
        config.group("G").writeEntry("k", QStringLiteral("w"));
        QVERIFY(config.isDirty());
    }

    void deletingGroupsAndKeys()
    {
        const QString path = writeTemp("[A]\na=1\nb=2\nName[de]=x\n[B]\nc=3\n[C]\nd=4\n");
        {
            VConfig config(path, VConfig::SimpleConfig);
            config.deleteGroup("B");
            config.group("A").deleteEntry("a");
            config.group("A").deleteEntry("Name[de]");
            // Hidden for this object only. The group is missing from the list below but is there
            // again, after A, once the file is reopened.
            config.group("C").deleteGroup(VConfigBase::WriteConfigFlags()); // not stored
            QVERIFY(!config.hasGroup("B"));
            QVERIFY(!config.hasGroup("C"));
            QCOMPARE(config.groupList(), QStringList{"A"});
            QCOMPARE(config.group("A").keyList(), QStringList{"b"});
        }
        VConfig config(path, VConfig::SimpleConfig);
        QCOMPARE(config.groupList(), (QStringList{"A", "C"}));
        // The entry map also shows translated keys, so it proves that Name[de] is gone from the
        // file and not merely left out of a list of base names.
        QCOMPARE(config.group("A").entryMap().keys(), QStringList{"b"});
        // A deleted group can be written again.
        config.deleteGroup("A");
        // The group starts from nothing after its deletion: the old key b must not come back from
        // the file when z is added.
        config.group("A").writeEntry("z", 1);
        QCOMPARE(config.group("A").keyList(), QStringList{"z"});
    }

    void syncKeepsWhatOthersWroteMeanwhile()
    {
        const QString name = freshName("concurrent");
        // Opened before the file exists, so this object knows nothing of what the second one
        // stores later.
        VConfig first(name, VConfig::SimpleConfig);
        first.group("G").writeEntry("mine", 1);
        {
            VConfig second(name, VConfig::SimpleConfig);
            second.group("G").writeEntry("theirs", 2);
            second.group("Other").writeEntry("x", 3);
        }
        // The pending change is applied to the file as it is now. Writing out the state first had
        // when it was opened would lose theirs and the whole group Other.
        QVERIFY(first.sync());
        VConfig check(name, VConfig::SimpleConfig);
        QCOMPARE(check.group("G").readEntry("mine", 0), 1);
        QCOMPARE(check.group("G").readEntry("theirs", 0), 2);
        QCOMPARE(check.group("Other").readEntry("x", 0), 3);
    }

    // What a write leaves of the file: every byte but those of the change itself.
    void untouchedGroupsKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key"); // empty: the group is deleted
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("oddLines"); // lines the parser warns about, once per read

        // The text has uneven spacing, comments and a line that is no entry on purpose. Anything
        // that parsed a group and printed it again would change some of these bytes and fail the
        // comparison.
        const QByteArray file = "# the user's notes\n"
                                "[Default Applications]\n"
                                "# keep this\n"
                                "text/plain = vyedit.desktop\n"
                                "\n"
                                "[Added Associations]\n"
                                "text/plain=old.desktop;\n"
                                "\n"
                                "[Removed Associations]\n"
                                "; an odd line\n"
                                "image/png =  viewer.desktop;\n";
        QTest::newRow("a changed group in the middle is written anew, the others are kept")
            << file << "Added Associations" << "text/plain"
            << QByteArray("# the user's notes\n"
                          "[Default Applications]\n"
                          "# keep this\n"
                          "text/plain = vyedit.desktop\n"
                          "\n"
                          "[Added Associations]\n"
                          "text/plain=new\n"
                          "\n"
                          "[Removed Associations]\n"
                          "; an odd line\n"
                          "image/png =  viewer.desktop;\n")
            << 1;
        // The last line has no newline, so one must be added first, or the new header would be
        // glued to "k = v". A blank line then sets the new group apart.
        QTest::newRow("a new group goes at the end, after a file without its last newline")
            << QByteArray("# notes\n[A]\nk = v") << "B" << "k"
            << QByteArray("# notes\n[A]\nk = v\n\n[B]\nk=new\n") << 0;
        QTest::newRow("a deleted group goes, with nothing else")
            << file << "Added Associations" << ""
            << QByteArray("# the user's notes\n"
                          "[Default Applications]\n"
                          "# keep this\n"
                          "text/plain = vyedit.desktop\n"
                          "\n"
                          "[Removed Associations]\n"
                          "; an odd line\n"
                          "image/png =  viewer.desktop;\n")
            << 1;
        QTest::newRow("a key before any group is written before the first header")
            << QByteArray("[A]\n# kept\nk = v\n") << "" << "top"
            << QByteArray("top=new\n\n[A]\n# kept\nk = v\n") << 0;
        // The file has two places for group A. New keys go to the first section and existing ones
        // are changed where they stand, so no key ends up in both.
        QTest::newRow("a group written twice keeps both sections, a new key goes to the first")
            << QByteArray("[A]\na=1\n[B]\n#b\n[A]\nb=2\n") << "A" << "c"
            << QByteArray("[A]\na=1\nc=new\n[B]\n#b\n[A]\nb=2\n") << 0;
        QTest::newRow("a group written twice changes a key in the section that holds it")
            << QByteArray("[A]\na=1\n[B]\n#b\n[A]\n# about b\nb=2\n") << "A" << "b"
            << QByteArray("[A]\na=1\n[B]\n#b\n[A]\n# about b\nb=new\n") << 0;
        // The changed group itself keeps what the user wrote around its entries.
        const QByteArray commented = "[A]\n# about k\nk = old\n\n# about j\nj = 1\n# trailing\n\n[B]\nx=1\n";
        QTest::newRow("a changed entry keeps its place and the group its comments")
            << commented << "A" << "k"
            << QByteArray("[A]\n# about k\nk=new\n\n# about j\nj = 1\n# trailing\n\n[B]\nx=1\n") << 0;
        // The place is right behind the last entry, j, and before the trailing comment, so the
        // comment stays at the end of the group.
        QTest::newRow("a new key follows the last entry of its group")
            << commented << "A" << "n"
            << QByteArray("[A]\n# about k\nk = old\n\n# about j\nj = 1\nn=new\n# trailing\n\n[B]\nx=1\n") << 0;
        QTest::newRow("a changed group keeps the lines the parser skips")
            << QByteArray("[A]\n; an odd line\nk=old\n") << "A" << "k"
            << QByteArray("[A]\n; an odd line\nk=new\n") << 1;
        QTest::newRow("a new key in a group without entries follows its header")
            << QByteArray("[A]\n# nothing yet\n") << "A" << "k"
            << QByteArray("[A]\nk=new\n# nothing yet\n") << 0;
    }

    void untouchedGroupsKeepTheirText()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QByteArray, after);
        // Each ignoreMessage() takes one warning, and the case fails if an expected one does not
        // come. One odd line is read twice, which makes two.
        QFETCH(int, oddLines);
        // Read when opened, and again as the write applies the change to the file as it is.
        for (int i = 0; i < 2 * oddLines; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line without '='"));
        const QString path = writeTemp(before);
        {
            VConfig config(path, VConfig::SimpleConfig);
            // An empty key selects the deletion of the whole group. No row writes an entry with an
            // empty key, so the two meanings do not clash.
            if (key.isEmpty())
                config.deleteGroup(group);
            else
                config.group(group).writeEntry(key, QStringLiteral("new"));
            QVERIFY(config.sync());
        }
        QCOMPARE(readAll(path), after);
    }

    // A write that fails as on a full disk, after the file was opened: the limit on file sizes
    // makes the kernel refuse the bytes when the buffer is flushed, as a full disk does.
    void aFailedWriteKeepsTheOldFile()
    {
        // With its 64 entries the file is 1551 bytes long, well over the limit of 512 set below.
        // Writing it again with the new entry therefore has to fail part of the way.
        QByteArray before = "# many keys\n[Default Applications]\n";
        for (int i = 0; i < 64; ++i)
            before += "type/x" + QByteArray::number(i) + "=app" + QByteArray::number(i) + ".desktop;\n";
        const QString path = writeTemp(before);
        VConfig config(path, VConfig::SimpleConfig);
        config.group("Default Applications").writeEntry("type/new", QStringLiteral("other.desktop"));

        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Copied so that the hard limit stays as it is. Only the soft limit is lowered, and a
        // process without privileges may raise that again up to the hard one.
        struct rlimit small = old;
        small.rlim_cur = 512;
        // By default SIGXFSZ ends the process. When it is ignored, the write call fails with an
        // error instead, which is what sync() has to handle.
        const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot write %1: File too large$").arg(QRegularExpression::escape(path))));
        const bool synced = config.sync();
        // The limit and the handler are restored before the checks, because a failed QVERIFY
        // leaves the function at once and would hand the small limit to the cases that follow.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);

        QVERIFY(!synced);
        // The change must still be pending after the failure, or the second sync() below would
        // have nothing to write.
        QVERIFY(config.isDirty());
        QCOMPARE(readAll(path), before);
        // Nor is the temporary file left behind.
        const QString name = QFileInfo(path).fileName();
        QCOMPARE(QDir(m_dir.path()).entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList{name});
        // Once the space is there again, the same change is written.
        QVERIFY(config.sync());
        QVERIFY(readAll(path).contains("type/new=other.desktop"));
    }

    void syncCreatesMissingDirectories()
    {
        // Neither sub nor sub/dir is created by the test. Storing the change at the end of the
        // scope has to make both below the user's directory.
        const QString name = QStringLiteral("sub/dir/") + freshName("nested");
        {
            VConfig config(name, VConfig::SimpleConfig);
            config.group("G").writeEntry("k", 1);
        }
        QVERIFY(QFile::exists(VTest::configHome() + "/" + name));
    }

    void syncReportsAnUnwritablePlace()
    {
        // File permissions do not stop root, so the write would succeed and the case would say
        // nothing.
        if (geteuid() == 0)
            QSKIP("root can write anywhere");
        const QString dir = m_dir.path() + "/readonly";
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        VConfig config(dir + "/x", VConfig::SimpleConfig);
        config.group("G").writeEntry("k", 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write"));
        QVERIFY(!config.sync());
        QVERIFY(config.isDirty());
        // Drops the pending change. Otherwise the destructor would try once more to store it in
        // the same place.
        config.markAsClean();
    }

    // A group must keep the data it reads alive by itself, since here the configuration it came
    // from is destroyed before the first read.
    void groupOutlivesItsConfiguration()
    {
        VConfigGroup g;
        {
            VConfig config(writeTemp("[G]\nk=v\n"), VConfig::SimpleConfig);
            g = config.group("G");
        }
        QCOMPARE(g.readEntry("k"), QStringLiteral("v"));
        QVERIFY(g.exists());
    }

    void cascadingTakesTheMostLocalValue()
    {
        const QString name = freshName("cascade");
        // The three files are written from the least to the most important. Each has the key
        // shared and one key of its own, so a merge and a mere replacement of one file by another
        // give different results.
        VTest::writeFile(m_secondConfigDir, name, "[G]\nshared=low\nlowOnly=1\nName[de]=low\n[LowGroup]\nx=1\n");
        VTest::writeFile(VTest::configDir(), name, "[G]\nshared=system\nsystemOnly=2\nName[de]=system\n");
        VTest::writeFile(VTest::configHome(), name, "[G]\nshared=user\nuserOnly=3\n[UserGroup]\ny=2\n");

        VConfig cascading(name, VConfig::NoGlobals);
        cascading.setLocale(QStringLiteral("de"));
        const VConfigGroup g = cascading.group("G");
        QCOMPARE(g.readEntry("shared"), QStringLiteral("user"));
        QCOMPARE(g.readEntry("lowOnly"), QStringLiteral("1"));
        QCOMPARE(g.readEntry("systemOnly"), QStringLiteral("2"));
        QCOMPARE(g.readEntry("userOnly"), QStringLiteral("3"));
        // The user's file has no Name, so the translation comes from the next file in rank: the
        // system directory wins over the second one.
        QCOMPARE(g.readEntry("Name"), QStringLiteral("system"));
        QCOMPARE(g.entryMap().value("Name[de]"), QStringLiteral("system"));
        // The files are merged from the least important up, so LowGroup comes before UserGroup. G
        // keeps the place it got from the first file.
        QCOMPARE(cascading.groupList(), (QStringList{"G", "LowGroup", "UserGroup"}));

        // The same name without cascading finds just the user's file: the values and groups of the
        // two system directories are gone.
        VConfig simple(name, VConfig::SimpleConfig);
        QCOMPARE(simple.group("G").readEntry("shared"), QStringLiteral("user"));
        QVERIFY(!simple.group("G").hasKey("systemOnly"));
        QCOMPARE(simple.groupList(), (QStringList{"G", "UserGroup"}));
        QCOMPARE(simple.fileName(), VTest::configHome() + "/" + name);
    }

    void cascadingWritesOnlyTheUsersFile()
    {
        const QString name = freshName("cascadewrite");
        const QString system = VTest::writeFile(VTest::configDir(), name, "[G]\nsystemOnly=2\nchanged=old\n");
        {
            VConfig config(name, VConfig::NoGlobals);
            config.group("G").writeEntry("changed", QStringLiteral("new"));
            // Equal to the system value, so it is not stored. The user's file then holds one entry
            // only, as the comparison of its bytes shows, and a later change of the system value
            // would still get through.
            config.group("G").writeEntry("systemOnly", QStringLiteral("2")); // the value already in effect
        }
        // The system file is compared byte for byte: changing an inherited value must leave its
        // origin alone and store an override in the user's file.
        QCOMPARE(readAll(system), QByteArray("[G]\nsystemOnly=2\nchanged=old\n"));
        QCOMPARE(readAll(VTest::configHome() + "/" + name), QByteArray("[G]\nchanged=new\n"));
        VConfig config(name, VConfig::NoGlobals);
        QCOMPARE(config.group("G").readEntry("changed"), QStringLiteral("new"));
        QCOMPARE(config.group("G").readEntry("systemOnly"), QStringLiteral("2"));
    }

    // The global settings rank below the application's own file: shared is in both and reads
    // "app", while fromGlobals shows through. With NoGlobals they are not consulted, which is why
    // the cascade cases use that flag.
    void globalSettingsAreReadOnlyWhenAsked()
    {
        VTest::writeFile(VTest::configHome(), "vdeglobals", "[General]\nfromGlobals=yes\nshared=globals\n");
        const QString name = freshName("withglobals");
        VTest::writeFile(VTest::configHome(), name, "[General]\nshared=app\n");
        VConfig full(name, VConfig::FullConfig);
        QCOMPARE(full.group("General").readEntry("fromGlobals"), QStringLiteral("yes"));
        QCOMPARE(full.group("General").readEntry("shared"), QStringLiteral("app"));
        VConfig noGlobals(name, VConfig::NoGlobals);
        QVERIFY(!noGlobals.group("General").hasKey("fromGlobals"));
    }

    void sharedConfigIsOnePerThread()
    {
        // openConfig() without a name takes the application's name with "rc" added. The file must
        // exist before the first call, as later calls in this thread return the same object.
        VTest::writeFile(VTest::configHome(), QCoreApplication::applicationName() + "rc", "[VCadra]\nstrategy=file\n");
        VSharedConfig::Ptr a = VSharedConfig::openConfig();
        VSharedConfig::Ptr b = VSharedConfig::openConfig();
        QCOMPARE(a.data(), b.data());
        QCOMPARE(a->name(), QCoreApplication::applicationName() + "rc");
        QCOMPARE(VConfigGroup(a, "VCadra").readEntry("strategy", QString()), QStringLiteral("file"));
        // The application's own configuration includes the global settings.
        QCOMPARE(a->group("General").readEntry("fromGlobals"), QStringLiteral("yes"));
        // The flags are part of what identifies a shared object, so other flags give a separate
        // one even for the same name.
        QVERIFY(VSharedConfig::openConfig(QString(), VConfig::NoGlobals).data() != a.data());

        // The pointer is only compared and never followed, as its object may be gone when the
        // thread ends. a and b still hold theirs, so the address cannot be one that was used
        // again.
        VSharedConfig *other = nullptr;
        QThread *thread = QThread::create([&other] {
            VSharedConfig::Ptr p = VSharedConfig::openConfig();
            other = p.data();
        });
        thread->start();
        // The wait is limited to ten seconds, so a deadlock between the threads shows as a failure
        // and does not hang the run.
        QVERIFY(thread->wait(10000));
        delete thread;
        QVERIFY(other != a.data());

        // Changes through one reference are seen through the other, and the group keeps it alive.
        VConfigGroup g(a, "Shared");
        a.reset();
        // Empty flags keep the entry out of the file. After both references are reset the value 5
        // exists only in memory, so g can read it only if it still holds the same object.
        b->group("Shared").writeEntry("k", 5, VConfigBase::WriteConfigFlags());
        b.reset();
        QCOMPARE(g.readEntry("k", 0), 5);
    }

    // Each row has ok in group G and good in group Later around or after the bad line, so that the
    // checks show that just this line is lost and parsing goes on.
    void malformedLinesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("warning"); // a pattern, empty for none
        QTest::addColumn<QString>("skippedKey"); // must not be read from group G
        static const char withNul[] = "[G]\nok=1\nbad=a\0b\n[Later]\ngood=yes\n";
        QTest::newRow("a line without '='") << QByteArray("[G]\ngarbage line\nok=1\n[Later]\ngood=yes\n")
                                            << "line without '='" << "garbage line";
        // The keys below a broken header belong to no known group. They must not fall to G, the
        // last group with a good header, so they are hidden until the next one.
        QTest::newRow("an unterminated group header hides its keys")
            << QByteArray("[G]\nok=1\n[Broken\nbad=1\n[Later]\ngood=yes\n") << "unterminated group header"
            << "bad";
        // The length is passed along because a QByteArray built from the bare pointer would stop
        // at the NUL byte. Subtracting one leaves out the terminator that ends the array.
        QTest::newRow("a NUL byte drops its line")
            << QByteArray(withNul, sizeof(withNul) - 1) << "NUL byte" << "bad";
        QTest::newRow("an empty key") << QByteArray("[G]\n=value\nok=1\n[Later]\ngood=yes\n") << "empty key" << "";
        QTest::newRow("an unbalanced locale") << QByteArray("[G]\nbad[de=1\nok=1\n[Later]\ngood=yes\n")
                                              << "malformed localised key" << "bad";
        // A copy writes keys at the start of a line, so a mark there would open the file.
        QTest::newRow("a key starting with a byte order mark")
            << QByteArray("[G]\n\xEF\xBB\xBF" "bad=1\nok=1\n[Later]\ngood=yes\n") << "key starts with a byte-order mark"
            << QString::fromUtf8("\xEF\xBB\xBF" "bad");
        // Written back without its option marker, the key would read as a broken locale.
        QTest::newRow("an option marker after a bracket") << QByteArray("[G]\nbad][$e]=1\nok=1\n[Later]\ngood=yes\n")
                                                       << "malformed localised key" << "bad]";
        QTest::newRow("carriage returns and a byte order mark")
            << QByteArray("\xEF\xBB\xBF[G]\r\nok=1\r\n[Later]\r\ngood=yes\r\n") << "" << "";
        QTest::newRow("no final line break") << QByteArray("[G]\nok=1\n[Later]\ngood=yes") << "" << "";
        QTest::newRow("comments and blank lines") << QByteArray("# c\n\n[G]\n  # indented\nok = 1 \n\n[Later]\ngood=yes\n")
                                                  << "" << "";
    }

    void malformedLinesAreSkipped()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, warning);
        QFETCH(QString, skippedKey);
        const QString path = writeTemp(contents);
        // The path is part of the pattern, so the warning has to name the file. It is escaped
        // since a path can hold characters with a meaning in a regular expression.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path) + ".*" + warning));
        VConfig config(path, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("ok", 0), 1);
        QCOMPARE(config.group("Later").readEntry("good"), QStringLiteral("yes"));
        if (!skippedKey.isEmpty())
            QVERIFY(!config.group("G").hasKey(skippedKey));
    }

    void warningsPerFileAreCapped()
    {
        QByteArray contents = "[G]\n";
        for (int i = 0; i < 1000; ++i)
            contents += "no equals sign here\n";
        // The valid entry comes after the thousand bad lines: once the warnings stop, parsing must
        // still go on to the end.
        contents += "ok=1\n";
        const QString path = writeTemp(contents);
        for (int i = 0; i < 5; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line without"));
        VConfig config(path, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("ok", 0), 1);
    }

    void invalidUtf8IsReplacedWithAWarning()
    {
        const QString path = writeTemp("[G]\nbad=a\xff\xfe b\nok=1\n");
        VConfig config(path, VConfig::SimpleConfig);
        // Set up after the file was opened and before the read, so the warning has to come from
        // decoding the value. Opening a file does not yet look at its encoding.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid UTF-8"));
        const QString value = config.group("G").readEntry("bad");
        QVERIFY(value.startsWith(QLatin1Char('a')));
        QVERIFY(value.endsWith(QLatin1String(" b")));
        QVERIFY(value.contains(QChar::ReplacementCharacter));
        QCOMPARE(config.group("G").readEntry("ok", 0), 1);
    }

    void valuesDecodeAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Each byte that is not part of a valid sequence gives one replacement character. The rows
        // therefore count the bytes: the encoded surrogate has three and gives three characters.
        QTest::newRow("two-byte characters") << QByteArray("Gr\xC3\xBC\xC3\x9F") << QString::fromUtf8("Grüß");
        QTest::newRow("three-byte characters") << QByteArray("\xE4\xB8\x96\xE7\x95\x8C") << QString::fromUtf8("世界");
        // The literal is split before b because b is a hexadecimal digit and would otherwise be
        // read as part of the escape.
        QTest::newRow("a character outside the BMP") << QByteArray("a\xF0\x9F\x98\x80" "b") << QString::fromUtf8("a\xF0\x9F\x98\x80" "b");
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("an overlong encoding") << QByteArray("a\xC0\xAF" "b") << "a" + r + r + "b";
        QTest::newRow("an encoded surrogate") << QByteArray("a\xED\xA0\x80" "b") << "a" + r + r + r + "b";
        QTest::newRow("a sequence cut short") << QByteArray("a\xE2\x82") << "a" + r + r;
        QTest::newRow("a code point above the Unicode range") << QByteArray("\xF4\x90\x80\x80z") << r + r + r + r + "z";
        QTest::newRow("a stray continuation byte") << QByteArray("\x80x") << r + "x";
        QTest::newRow("an overlong three-byte encoding") << QByteArray("\xE0\x9F\xBF") << r + r + r;
        QTest::newRow("an overlong four-byte encoding") << QByteArray("\xF0\x8F\xBF\xBFz") << r + r + r + r + "z";
        // This and the next row sit right at the edge of what is valid. They keep the checks for
        // surrogates and for the upper end of the range from refusing one code point too many.
        QTest::newRow("the last code point below the surrogates") << QByteArray("\xED\x9F\xBF") << QString(QChar(0xD7FF));
        QTest::newRow("the last code point") << QByteArray("\xF4\x8F\xBF\xBF") << QString::fromUtf8("\xF4\x8F\xBF\xBF");
        QTest::newRow("a four-byte sequence cut short") << QByteArray("ab\xF0\x9F\x98") << "ab" + r + r + r;
        QTest::newRow("a byte that never starts a sequence") << QByteArray("\xF5\x80\x80\x80") << r + r + r + r;
        // The first two bytes form a whole character and must be kept. Only the third, left
        // without a lead byte, is replaced.
        QTest::newRow("a continuation byte where a lead is wanted") << QByteArray("\xC3\xBC\xBC") << QString::fromUtf8("ü") + r;
        QTest::newRow("words of two-byte characters")
            << QByteArray("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80 plain ascii text")
            << QString::fromUtf8("Привет, мир plain ascii text");
        // Twelve plain characters come first, so a decoder that skips ahead over ASCII must still
        // stop at the exact byte.
        QTest::newRow("a bad byte after a run of ASCII") << QByteArray("twelve chars\xFF") << "twelve chars" + r;
    }

    void valuesDecodeAsUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        VConfig config(writeTemp("[G]\nk=" + bytes + "\n"), VConfig::SimpleConfig);
        if (expected.contains(QChar::ReplacementCharacter))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid UTF-8"));
        QCOMPARE(config.group("G").readEntry("k"), expected);
        QCOMPARE(config.group("G").entryMap().value("k"), expected); // warned once only
        // The check that spares decoding says the same of the bytes.
        QCOMPARE(VConfigText::isValidUtf8(bytes.constData(), bytes.size()), !expected.contains(QChar::ReplacementCharacter));
    }

    void veryLongLinesAreRead()
    {
        // The line is more than 4 MiB long. It must come back whole, and the entry behind it must
        // still be found, so no fixed line buffer will do.
        const QByteArray value(4 * 1024 * 1024, 'x');
        VConfig config(writeTemp("[G]\nlong=" + value + "\nok=1\n"), VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("long").size(), value.size());
        QCOMPARE(config.group("G").readEntry("ok", 0), 1);
    }

    void hugeGroupsStayLinear()
    {
        // Quadratic lookups would take minutes here and trip the test timeout.
        QByteArray contents = "[G]\n";
        // Each round adds a plain key and a translation of Name, which makes 100000 lines in one
        // group. The same text then goes into two files, so merging has to look up each of them as
        // well.
        for (int i = 0; i < 50000; ++i)
            contents += "key" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\nName[l" + QByteArray::number(i) + "]=n\n";
        const QString name = freshName("huge-group");
        VTest::writeFile(VTest::configHome(), name, contents);
        VTest::writeFile(VTest::configDir(), name, contents);
        VConfig config(name, VConfig::NoGlobals);
        VConfigGroup g = config.group("G");
        QCOMPARE(g.readEntry("key49999"), QStringLiteral("v49999"));
        QVERIFY(g.hasKey("Name[l4242]"));
        QVERIFY(!g.hasKey("key50000"));
        g.writeEntry("Name[l7]", QStringLiteral("changed"));
        g.deleteEntry("key5");
        QVERIFY(config.sync());
        // Read without cascading, because the system file still has key5 and the old Name[l7].
        // Only the user's file shows what was stored.
        VConfig again(name, VConfig::SimpleConfig);
        QCOMPARE(again.group("G").readEntry("Name[l7]"), QStringLiteral("changed"));
        QVERIFY(!again.group("G").hasKey("key5"));
        QCOMPARE(again.group("G").keyList().size(), 50000); // 49999 keys and Name
    }

    void alternatingGroupsStayLinear()
    {
        // Merging a system and a user file that switch groups on every line must not re-index each time.
        QByteArray contents;
        // The group changes with every key, 40000 times in each file. The user's file ends with
        // one more section that overrides a7, which shows that a late value still reaches the
        // right entry.
        for (int i = 0; i < 20000; ++i)
            contents += "[A]\na" + QByteArray::number(i) + "=1\n[B]\nb" + QByteArray::number(i) + "=2\n";
        const QString name = freshName("alternating");
        VTest::writeFile(VTest::configDir(), name, contents);
        VTest::writeFile(VTest::configHome(), name, contents + "[A]\na7=user\n");
        VConfig config(name, VConfig::NoGlobals);
        QCOMPARE(config.groupList(), (QStringList{"A", "B"}));
        QCOMPARE(config.group("A").readEntry("a7"), QStringLiteral("user"));
        // Both files have the same 20000 keys in B. Merged they are still 20000, while a merge
        // that only appended would give 40000.
        QCOMPARE(config.group("B").keyList().size(), 20000);
    }

    void oversizedFilesAreCutAndNeverWrittenBack()
    {
        // Just over the limit: the beginning is read, the user's file is left alone.
        const QString name = freshName("huge");
        const QString path = VTest::configHome() + "/" + name;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[G]\nfirst=1\n");
            const QByteArray line = "filler=" + QByteArray(1017, 'y') + "\n"; // 1 KiB
            // A line has 7 + 1017 + 1 = 1025 bytes, so the loop writes 67174400 bytes. That is
            // past 64 MiB, or 67108864, before the final entry, which puts "last" behind the cut.
            for (int i = 0; i < 64 * 1024; ++i)
                f.write(line);
            f.write("last=1\n");
        }
        const qint64 size = QFileInfo(path).size();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than"));
        VConfig config(name, VConfig::SimpleConfig);
        QCOMPARE(config.group("G").readEntry("first", 0), 1);
        QVERIFY(!config.group("G").hasKey("last"));
        config.group("G").writeEntry("new", 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not writing"));
        // Only the beginning of the file is known, so writing it back would throw away the rest.
        // sync() has to report failure, and the size below shows that the file was not touched.
        QVERIFY(!config.sync());
        // Without this the destructor would still have a change to store in a file that must not
        // be written.
        config.markAsClean();
        QCOMPARE(QFileInfo(path).size(), size);
        QFile::remove(path);
    }

    void specialFilesAreNotRead()
    {
        // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody
        // does here, so the kind of file must be known before it is read.
        const QString fifo = m_dir.path() + "/fifo";
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a regular file"));
        VConfig config(fifo, VConfig::SimpleConfig); // must not block
        QVERIFY(config.groupList().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a regular file"));
        // A directory is refused in the same way and leaves an empty configuration, not an error
        // that the caller has to handle.
        VConfig dir(m_dir.path(), VConfig::SimpleConfig);
        QVERIFY(dir.groupList().isEmpty());
    }

    // Each key would be read back as something else: cut at the first equals sign, taken for a
    // comment or a header, trimmed, or rejected as a broken locale.
    void keysTheFormatCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("an equals sign") << "a=b";
        // Written as it is, this key would spread over three lines, and the middle one would open
        // a new group.
        QTest::newRow("a line break") << "a\n[Injected]\nb";
        QTest::newRow("a leading hash") << "#a";
        QTest::newRow("a leading bracket") << "[a";
        QTest::newRow("a trailing space") << "a ";
        QTest::newRow("an unbalanced bracket") << "a]";
        QTest::newRow("an empty key") << "";
    }

    void keysTheFormatCannotHoldAreRefused()
    {
        QFETCH(QString, key);
        const QString name = freshName("badkey");
        {
            VConfig config(name, VConfig::SimpleConfig);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to write the key"));
            config.group("G").writeEntry(key, QStringLiteral("v"));
            // A refused write leaves nothing pending, so the destructor has nothing to store
            // either. This is why the file must not exist at the end.
            QVERIFY(!config.isDirty());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to write into the group"));
            // Group names are held to the same rule, as a line break would split the header. The
            // key itself is fine, so the refusal can only come from the group.
            config.group("bad\ngroup").writeEntry("k", QStringLiteral("v"));
            QVERIFY(!config.isDirty());
        }
        QVERIFY(!QFile::exists(VTest::configHome() + "/" + name));
    }

    void resourceFilesAreRead()
    {
        // A path that starts with ":/" names a resource built into the program. It is read like a
        // file, and a missing one gives an empty configuration.
        VConfig config(QStringLiteral(":/vconfigtest/resource.desktop"), VConfig::SimpleConfig);
        QCOMPARE(config.group("Desktop Entry").readEntry("Name"), QStringLiteral("From a resource"));
        VConfig missing(QStringLiteral(":/vconfigtest/missing.desktop"), VConfig::SimpleConfig);
        QVERIFY(missing.groupList().isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_VConfig)
#include "tst_vconfig.moc"
