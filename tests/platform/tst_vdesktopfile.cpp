// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Desktop entry files: standard keys, TryExec, visibility, actions, copies, locations and module locks.
#include "vtestenvironment.h"

#include "vconfig_p.h"
#include "vinputrecorder_p.h"
#include "vmessagecapture.h"

#include <VAuthorized>
#include <VDesktopFile>

#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Exercises desktop entry files through VDesktopFile: an entry is written to disk or taken from a
// fixture, opened, and its answers compared. Table-driven tests pair a _data() method with a body
// run once per row, and writeEntry() turns a row's keys into a numbered file in the shared
// temporary directory. Several bodies change process-wide state such as the environment, the
// default locale, the current directory or the logging rules. They reset it before comparing,
// since a failed QCOMPARE returns at once and would leave the change to later tests. Others write
// into the data and configuration directories that VTest names, where the order of steps is part
// of the check.
class tst_VDesktopFile : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests and removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    // Numbers the entries from writeEntry() and the targets in copyReadsBackAsTheOriginal(), so
    // that no two rows meet in one file.
    int m_counter = 0;

    // The keys are appended to the main group, after Type and Exec, so a row supplies only what it
    // is about. Raw bytes are taken because some rows hold invalid UTF-8, which a QString could
    // not carry unchanged.
    QString writeEntry(const QByteArray &keys)
    {
        return VTest::writeFile(m_dir.path(), QStringLiteral("e%1.desktop").arg(++m_counter),
                                "[Desktop Entry]\nType=Application\nExec=x\n" + keys);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, which would otherwise write to a
        // directory that does not exist.
        QVERIFY(m_dir.isValid());
    }

    // Reads the standard keys twice from one fixture, first with German and then with C as the
    // default locale at construction.
    void standardKeysAreLocalised()
    {
        const QString fixture = QFINDTESTDATA("data/desktop/org.vyn.editor.desktop");
        QVERIFY(!fixture.isEmpty());
        // German is the default only while the object is constructed, yet the reads below must
        // still answer in German: the language belongs to the object and does not follow later
        // changes of the default.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        VDesktopFile file(fixture);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(file.fileName(), fixture);
        QCOMPARE(file.desktopGroup().name(), QStringLiteral("Desktop Entry"));
        QCOMPARE(file.readType(), QStringLiteral("Application"));
        QVERIFY(file.hasApplicationType());
        QVERIFY(!file.hasLinkType());
        QCOMPARE(file.readName(), QStringLiteral("Texteditor"));
        QCOMPARE(file.readGenericName(), QStringLiteral("Bearbeiter"));
        QCOMPARE(file.readComment(), QStringLiteral("Einfache Textdateien bearbeiten"));
        QCOMPARE(file.readIcon(), QStringLiteral("accessories-text-editor"));
        // The path must come back with the home directory filled in, not as a variable.
        QCOMPARE(file.readPath(), QDir::homePath() + QStringLiteral("/work"));
        QCOMPARE(file.readUrl(), QString());
        // The untranslated read bypasses the object's German and gives the plain key's value.
        QCOMPARE(file.desktopGroup().readEntryUntranslated("Name"), QStringLiteral("Text Editor"));
        QCOMPARE(file.desktopGroup().readXdgListEntry("MimeType"), (QStringList{"text/plain", "text/x-csrc"}));
        // A file opened by its path alone reports the applications location;
        // relativePathsResolveInTheLocation() covers one opened with an explicit location.
        QCOMPARE(file.locationType(), QStandardPaths::ApplicationsLocation);

        // A second object on the same file, made after the default went back to C, must not
        // inherit the first one's German.
        VDesktopFile plain(fixture);
        QCOMPARE(plain.readName(), QStringLiteral("Text Editor"));
    }

    // The environment's messages locale picks the translation as the desktop entry texts say:
    // lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the plain key. A language
    // without a territory gets none added.
    void nameFollowsTheMessagesLocale_data()
    {
        QTest::addColumn<QByteArrayList>("environment"); // VAR=value; the others unset, LANG=C
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("locales"); // what processLocale() answers

        // The test file also has Name[de_DE], so completing "de" to a full locale would answer
        // "de_DE" instead.
        QTest::newRow("a language alone prefers its own translation to a territory's")
            << QByteArrayList{"LANG=de.UTF-8"} << "de" << "de";
        QTest::newRow("a territory's translation first") << QByteArrayList{"LANG=de_DE.UTF-8"} << "de_DE" << "de_DE";
        // There is no Name[de_AT], so the lookup drops the territory and finds Name[de]; it must
        // not settle for the sibling Name[de_DE].
        QTest::newRow("an unknown territory falls back to its language") << QByteArrayList{"LANG=de_AT.UTF-8"} << "de" << "de_AT";
        QTest::newRow("Portuguese is not Brazilian") << QByteArrayList{"LANG=pt.UTF-8"} << "pt" << "pt";
        QTest::newRow("Brazilian Portuguese") << QByteArrayList{"LANG=pt_BR.UTF-8"} << "pt_BR" << "pt_BR";
        QTest::newRow("a modifier with a territory") << QByteArrayList{"LANG=sr_RS.UTF-8@latin"} << "sr_RS@latin" << "sr_RS@latin";
        // For sr_ME@latin neither the full name nor sr_ME has a key, so the third candidate,
        // sr@latin, wins before plain sr is tried.
        QTest::newRow("a modifier without its territory's key") << QByteArrayList{"LANG=sr_ME@latin"} << "sr@latin" << "sr_ME@latin";
        QTest::newRow("a territory without the modifier's key") << QByteArrayList{"LANG=sr_RS.UTF-8"} << "sr_RS" << "sr_RS";
        // LC_ALL decides alone. Its fr_FR has no key of its own in the file, so Name[fr] answers,
        // while processLocale() still reports the full fr_FR.
        QTest::newRow("LC_ALL before LC_MESSAGES before LANG")
            << QByteArrayList{"LC_ALL=fr_FR.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LANG=pt.UTF-8"} << "fr" << "fr_FR";
        QTest::newRow("LC_MESSAGES before LANG") << QByteArrayList{"LC_MESSAGES=de.UTF-8", "LANG=pt.UTF-8"} << "de" << "de";
        // The list is tried in order: the file has no Italian name, so the second entry, de,
        // answers. LANG's French is not consulted, although Name[fr] exists.
        QTest::newRow("LANGUAGE's list before the locale")
            << QByteArrayList{"LANG=fr_FR.UTF-8", "LANGUAGE=it:de"} << "de" << "it:de";
        QTest::newRow("LANGUAGE even in C.UTF-8, without a territory added")
            << QByteArrayList{"LANG=C.UTF-8", "LANGUAGE=de"} << "de" << "de";
        // Plain C switches LANGUAGE off, whereas C.UTF-8 in the row above leaves it in force.
        QTest::newRow("not in plain C") << QByteArrayList{"LANG=C", "LANGUAGE=de"} << "plain" << "C";
        QTest::newRow("C.UTF-8 alone reads plain keys") << QByteArrayList{"LANG=C.UTF-8"} << "plain" << "C";
        QTest::newRow("nothing set reads plain keys") << QByteArrayList{"LANG="} << "plain" << "C";
    }

    // Sets up the row's environment, takes both answers while it is in force, and compares them
    // only after the variables have been reset.
    void nameFollowsTheMessagesLocale()
    {
        QFETCH(QByteArrayList, environment);
        QFETCH(QString, expected);
        QFETCH(QString, locales);
        // The four variables the rows may set. They are cleared first so that the environment the
        // test was started from cannot decide a row.
        const char *const variables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
        for (const char *var : variables)
            qunsetenv(var);
        qputenv("LANG", "C");
        for (const QByteArray &assignment : environment) {
            // Splits at the first equals sign: "LANG=de.UTF-8" gives the name LANG and the value
            // de.UTF-8, while "LANG=" gives an empty value that replaces the C set above.
            const int eq = assignment.indexOf('=');
            qputenv(assignment.left(eq).constData(), assignment.mid(eq + 1));
        }
        // Each value repeats the locale of its key, so the name read back tells which key was
        // chosen.
        const QString path = writeEntry("Name=plain\nName[de]=de\nName[de_DE]=de_DE\nName[fr]=fr\nName[pt]=pt\nName[pt_BR]=pt_BR\n"
                                        "Name[sr]=sr\nName[sr_RS]=sr_RS\nName[sr@latin]=sr@latin\nName[sr_RS@latin]=sr_RS@latin\n");
        // Both answers are stored before the variables are reset below; asking later would test
        // LANG=C instead of the row.
        const QString locale = processLocale();
        const QString name = VDesktopFile(path).readName();
        for (const char *var : variables)
            qunsetenv(var);
        qputenv("LANG", "C");
        QCOMPARE(locale, locales);
        QCOMPARE(name, expected);
    }

    // A record is built from the map of plain keys, which leaves the translations undecoded; it
    // must be entryMap() without the localised keys, with the same warnings. A broken
    // translation gets the whole map, so that its warning is the one entryMap() gives.
    void plainEntryMapIsEntryMapWithoutTranslations_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("locale");
        // True where plainEntryMap() is expected to keep the localised keys, because a broken
        // translation makes it return the whole map.
        QTest::addColumn<bool>("whole");
        QTest::newRow("plain keys") << QByteArray("Name=Editor\nComment=Edits\n") << "C" << false;
        QTest::newRow("translations in C") << QByteArray("Name=Editor\nName[de]=Bearbeiter\nName[fr]=Éditeur\n") << "C" << false;
        QTest::newRow("the current language's value") << QByteArray("Name=Editor\nName[de]=Bearbeiter\nGenericName[de]=Nur\n") << "de" << false;
        QTest::newRow("a repeated key, the later wins") << QByteArray("Name=First\nName=Second\nName[de]=A\nName[de]=B\n") << "de" << false;
        // The literal is split because a hexadecimal escape takes in as many hex digits as follow,
        // and "be" would become part of it.
        QTest::newRow("broken UTF-8 in a translation") << QByteArray("Name=Editor\nName[de]=Bear\xff" "beiter\n") << "de" << true;
        QTest::newRow("broken UTF-8 in a plain value") << QByteArray("Name=Edi\xfe" "tor\nName[fr]=\xc3\xa9\n") << "C" << false;
        // The two keys differ as bytes but become the same text once decoded, so one value must
        // give way. Both maps have to keep the same one.
        QTest::newRow("keys that decode alike") << QByteArray("K\xff=one\nK\xfe=two\nM=\xe2\x82\n") << "C" << false;
        QTest::newRow("a translation without a plain key") << QByteArray("Keywords[de]=a;b;\n") << "de" << false;
    }
    // Reads the same keys once through entryMap() and once through plainEntryMap(), removes the
    // localised keys from the first map and expects the second to equal it, warnings included.
    void plainEntryMapIsEntryMapWithoutTranslations()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, locale);
        QFETCH(bool, whole);
        // Each call writes and opens a file of its own, so the two reads gather their warnings
        // separately. The capture is made before the file object, so that warnings given while it
        // is opened are counted too.
        const auto read = [&](bool plain) {
            const VTest::MessageCapture warnings(VTest::MessageCapture::of({QtWarningMsg}));
            VDesktopFile file(writeEntry(keys));
            file.setLocale(locale);
            const QMap<QString, QString> map = plain ? VConfigGroupPrivate::plainEntryMap(file.desktopGroup())
                                                     : file.desktopGroup().entryMap();
            return qMakePair(map, warnings.messages());
        };
        const auto all = read(false);
        const auto plain = read(true);
        QMap<QString, QString> expected = all.first;
        // Matches a bracketed suffix at the very end of a key, so "Name[de]" is dropped and "Name"
        // stays.
        const QRegularExpression localised(QStringLiteral("\\[[^\\]]*\\]$"));
        // With whole set the loop does not run and the translations stay expected. Otherwise
        // erase() already returns the following element, so the iterator is advanced only for keys
        // that are kept.
        for (auto it = expected.begin(); !whole && it != expected.end();)
            it = it.key().contains(localised) ? expected.erase(it) : std::next(it);
        QCOMPARE(plain.first, expected);
        // Comparing the sizes first keeps at(i) below within range, since a mismatch leaves the
        // method here.
        QCOMPARE(plain.second.size(), all.second.size());
        // Section 2 onwards is the text after the second quotation mark: a "f" b leaves only the b
        // part. That cuts out the quoted file name, which differs between the two reads.
        for (int i = 0; i < all.second.size(); ++i) // the file names differ
            QCOMPARE(plain.second.at(i).section(QLatin1Char('"'), 2), all.second.at(i).section(QLatin1Char('"'), 2));
    }

    // The current directory matters only while the object is constructed: it is put back before
    // the reads, which must still reach the file, and fileName() must be absolute.
    void relativeFilePathsAreTakenFromTheCurrentDirectory()
    {
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        VTest::writeFile(m_dir.path(), "here/cwd.desktop", "[Desktop Entry]\nName=here\n");
        VDesktopFile file(QStringLiteral("here/cwd.desktop"));
        QDir::setCurrent(saved);
        QCOMPARE(file.readName(), QStringLiteral("here"));
        QCOMPARE(file.fileName(), m_dir.path() + "/here/cwd.desktop");
    }

    // The Actions key and the action groups are separate sources: "missing" is listed by the key,
    // so readActions() returns it, but it has no group, and hasActionGroup() is what tells the
    // difference.
    void actionsAndTheirGroups()
    {
        VDesktopFile file(QFINDTESTDATA("data/desktop/org.vyn.editor.desktop"));
        QCOMPARE(file.readActions(), (QStringList{"new-window", "new-file", "missing"}));
        QVERIFY(file.hasActionGroup("new-window"));
        QVERIFY(file.hasActionGroup("new-file"));
        QVERIFY(!file.hasActionGroup("missing"));
        const VConfigGroup action = file.actionGroup("new-window");
        QCOMPARE(action.name(), QStringLiteral("Desktop Action new-window"));
        QCOMPARE(action.readEntry("Exec"), QStringLiteral("vyedit --new-window"));
        QVERIFY(action.hasKey("Name"));
        // The main group has an Icon, but an action without one does not inherit it.
        QVERIFY(!file.actionGroup("new-file").hasKey("Icon"));
        QVERIFY(!file.actionGroup("missing").exists());
        // Action keys stay out of the main group.
        QCOMPARE(file.desktopGroup().readEntry("Icon"), QStringLiteral("accessories-text-editor"));
    }

    void tryExecFindsThePrograms_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no TryExec passes") << QByteArray() << true;
        QTest::newRow("an empty TryExec passes") << QByteArray("TryExec=\n") << true;
        QTest::newRow("an executable absolute path passes") << QByteArray("TryExec=/bin/sh\n") << true;
        QTest::newRow("a missing absolute path fails") << QByteArray("TryExec=/nonexistent/vyn-program\n") << false;
        // The marker stands for a path known only at run time; the test body replaces it.
        QTest::newRow("a file that is not executable fails") << QByteArray("TryExec=@PLAIN@\n") << false;
        // A directory usually has its execute bits set, so checking the permission alone would let
        // it pass.
        QTest::newRow("a directory fails") << QByteArray("TryExec=/tmp\n") << false;
        QTest::newRow("a program found in PATH passes") << QByteArray("TryExec=sh\n") << true;
        QTest::newRow("a program missing from PATH fails") << QByteArray("TryExec=vyn-no-such-program\n") << false;
        // The variable is expanded although the key carries no [$e] marker.
        QTest::newRow("a path below the home directory is expanded") << QByteArray("TryExec=$HOME/bin/vyn-tool\n") << true;
    }

    // Creates the files that the rows refer to before asking, one without execute permission and
    // one with it, so a row depends on neither the rows before it nor their order.
    void tryExecFindsThePrograms()
    {
        QFETCH(QByteArray, keys);
        QFETCH(bool, expected);
        const QString plain = VTest::writeFile(m_dir.path(), QStringLiteral("plainfile"), "data");
        const QString tool = VTest::writeFile(QDir::homePath(), QStringLiteral("bin/vyn-tool"), "#!/bin/sh\n");
        QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
        // QFETCH made a local copy, so replacing the marker leaves the row's data as it was.
        keys.replace("@PLAIN@", QFile::encodeName(plain));
        VDesktopFile file(writeEntry(keys));
        QCOMPARE(file.tryExec(), expected);
    }

    void noDisplayFollowsTheCurrentDesktop_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("currentDesktop"); // "<unset>" unsets it
        QTest::addColumn<bool>("expected");
        QTest::newRow("a plain entry is shown") << QByteArray() << QByteArray("A") << false;
        QTest::newRow("NoDisplay=true hides") << QByteArray("NoDisplay=true\n") << QByteArray("A") << true;
        QTest::newRow("NoDisplay=false shows") << QByteArray("NoDisplay=false\n") << QByteArray("A") << false;
        QTest::newRow("OnlyShowIn naming the desktop shows") << QByteArray("OnlyShowIn=B;A;\n") << QByteArray("A") << false;
        QTest::newRow("OnlyShowIn naming another desktop hides") << QByteArray("OnlyShowIn=B;\n") << QByteArray("A") << true;
        QTest::newRow("NotShowIn naming the desktop hides") << QByteArray("NotShowIn=A;\n") << QByteArray("A") << true;
        QTest::newRow("NotShowIn naming another desktop shows") << QByteArray("NotShowIn=B;\n") << QByteArray("A") << false;
        // The variable is a colon-separated list: A:B names two desktops, and a match with B is
        // enough. The next row applies the same rule to hiding.
        QTest::newRow("any of several current desktops counts for OnlyShowIn")
            << QByteArray("OnlyShowIn=B;\n") << QByteArray("A:B") << false;
        QTest::newRow("any of several current desktops counts for NotShowIn")
            << QByteArray("NotShowIn=B;\n") << QByteArray("A:B") << true;
        QTest::newRow("desktop names are case-sensitive") << QByteArray("OnlyShowIn=a;\n") << QByteArray("A") << true;
        // With no desktop named, VYN is assumed, so an entry meant only for VYN is shown; the last
        // row hides one by the same rule.
        QTest::newRow("an unset desktop means VYN") << QByteArray("OnlyShowIn=VYN;\n") << QByteArray("<unset>") << false;
        QTest::newRow("an empty desktop means VYN") << QByteArray("NotShowIn=VYN;\n") << QByteArray("") << true;
    }

    // The answer is taken while the row's desktop is set and compared after the saved value is
    // back, so a failing row cannot influence the next.
    void noDisplayFollowsTheCurrentDesktop()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QByteArray, currentDesktop);
        QFETCH(bool, expected);
        // A variable that was unset comes back as an empty one, which the last two rows expect to
        // mean the same.
        const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
        if (currentDesktop == "<unset>")
            qunsetenv("XDG_CURRENT_DESKTOP");
        else
            qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
        VDesktopFile file(writeEntry(keys));
        const bool result = file.noDisplay();
        qputenv("XDG_CURRENT_DESKTOP", saved);
        QCOMPARE(result, expected);
    }

    // Asks for the same relative path as files appear: first only the system directory has it,
    // then the user's directory as well, and last a name that neither has. The system file must be
    // written and read first, or its lookup would find the user's.
    void relativePathsResolveInTheLocation()
    {
        const QString rel = QStringLiteral("vservices5/relative.desktop");
        const QString system = VTest::writeFile(VTest::dataDir(), rel, "[Desktop Entry]\nName=system\n");
        {
            VDesktopFile file(QStandardPaths::GenericDataLocation, rel);
            QCOMPARE(file.fileName(), system);
            QCOMPARE(file.readName(), QStringLiteral("system"));
            QCOMPARE(file.locationType(), QStandardPaths::GenericDataLocation);
        }
        // The user's file must now hide the system one, even though the same relative path was
        // already resolved to the system file in this process.
        const QString user = VTest::writeFile(VTest::dataHome(), rel, "[Desktop Entry]\nName=user\n");
        {
            VDesktopFile file(QStandardPaths::GenericDataLocation, rel);
            QCOMPARE(file.fileName(), user);
            QCOMPARE(file.readName(), QStringLiteral("user"));
        }
        {
            // Nowhere yet: the writable place, where a write creates it.
            VDesktopFile file(QStandardPaths::GenericDataLocation, QStringLiteral("vservices5/new.desktop"));
            // A path found nowhere still gets a full file name, in the user's data directory and
            // never in the system one.
            QCOMPARE(file.fileName(), VTest::dataHome() + "/vservices5/new.desktop");
            QVERIFY(!file.desktopGroup().exists());
            // No explicit sync follows: the end of the block destroys the object, and by then the
            // file must be on disk.
            file.desktopGroup().writeEntry("Name", QStringLiteral("created"));
        }
        QVERIFY(QFile::exists(VTest::dataHome() + "/vservices5/new.desktop"));
    }

    // Covers three promises of copyTo(): the target's old content is replaced, the copy can be
    // changed before it is written, and the source stays byte for byte the same.
    void copyToWritesTheCopyWhenItIsDestroyed()
    {
        const QString source = QFINDTESTDATA("data/desktop/org.vyn.editor.desktop");
        QFile original(source);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        const QString target = m_dir.path() + "/copies/editor.desktop";
        // The target already exists with a group of its own. The group list checked below has no
        // Stale group, so the copy must replace the file and not merge into it.
        VTest::writeFile(m_dir.path(), "copies/editor.desktop", "[Stale]\nold=1\n");
        {
            VDesktopFile file(source);
            VDesktopFile *copy = file.copyTo(target);
            QCOMPARE(copy->fileName(), target);
            copy->desktopGroup().writeEntry("Exec", QStringLiteral("changed"));
            // The caller owns the copy, and destroying it is what writes the target; the reads
            // below depend on this having happened.
            delete copy;
        }
        VDesktopFile copy(target);
        // Reading in French shows that the translations were copied, not just the value for the
        // language in force at the time.
        copy.setLocale(QStringLiteral("fr"));
        QCOMPARE(copy.readName(), QString::fromUtf8("Éditeur de texte"));
        QCOMPARE(copy.desktopGroup().readEntry("Exec"), QStringLiteral("changed"));
        QCOMPARE(copy.actionGroup("new-window").readEntry("Icon"), QStringLiteral("window-new"));
        QCOMPARE(copy.groupList(), (QStringList{"Desktop Entry", "Desktop Action new-window", "Desktop Action new-file"}));
        QFile again(source);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), before);
    }

    // What a file holds, its copy holds: every key is written back the way it was read.
    void copyReadsBackAsTheOriginal_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::newRow("an option marker after blanks") << QByteArray("Key \t[$e]=value\n");
        // The bracket belongs to the key's name and only [$e] is the option. The second key shows
        // whether the line after such a key survives the copy.
        QTest::newRow("an option marker after a bracket") << QByteArray("Key][$e]=value\nOther=1\n");
        QTest::newRow("an undecodable key before a marker") << QByteArray("\xff\t[$e]=value\n");
    }
    // Compares the entry maps of a file and its copy, so what counts is the decoded keys and
    // values and not the bytes on disk.
    void copyReadsBackAsTheOriginal()
    {
        QFETCH(QByteArray, keys);
        // Silences warnings about the odd keys for both the reading and the copying; the rules are
        // reset before the comparison.
        QLoggingCategory::setFilterRules(QStringLiteral("vf.*.warning=false"));
        const QString target = m_dir.path() + QStringLiteral("/copies/%1.desktop").arg(++m_counter);
        QMap<QString, QString> original;
        {
            VDesktopFile file(writeEntry(keys));
            original = file.desktopGroup().entryMap();
            // The changed nothing copy is deleted at once, which writes it, so that the target can
            // be opened after the block.
            delete file.copyTo(target);
        }
        const QMap<QString, QString> copied = VDesktopFile(target).desktopGroup().entryMap();
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(copied, original);
    }

    void locateLocalGivesTheWritableCounterpart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a system data file") << VTest::dataDir() + "/applications/a.desktop"
                                            << VTest::dataHome() + "/applications/a.desktop";
        QTest::newRow("a system configuration file") << VTest::configDir() + "/autostart/b.desktop"
                                                     << VTest::configHome() + "/autostart/b.desktop";
        QTest::newRow("a file already writable") << VTest::dataHome() + "/applications/c.desktop"
                                                 << VTest::dataHome() + "/applications/c.desktop";
        // A relative path is taken as lying below the user's data directory, with its subdirectory
        // kept.
        QTest::newRow("a relative path") << "vservices5/d.desktop" << VTest::dataHome() + "/vservices5/d.desktop";
        // Outside the known directories there is no relative part to carry over, so only the file
        // name is kept.
        QTest::newRow("an unrelated absolute path") << "/opt/vendor/e.desktop" << VTest::dataHome() + "/e.desktop";
        // The match must end at a directory boundary. A bare prefix test would take "x/f.desktop"
        // as the remainder and keep the x directory; instead the path counts as unrelated and only
        // f.desktop is left.
        QTest::newRow("a directory whose name only starts like a data directory")
            << VTest::dataDir() + "x/f.desktop" << VTest::dataHome() + "/f.desktop";
    }

    void locateLocalGivesTheWritableCounterpart()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(VDesktopFile::locateLocal(path), expected);
    }

    // The suffix has to end the name, so a backup copy with something after it does not count.
    void isDesktopFile()
    {
        QVERIFY(VDesktopFile::isDesktopFile("/a/b.desktop"));
        QVERIFY(!VDesktopFile::isDesktopFile("/a/b.desktop.bak"));
    }

    // Walks through one sequence in which each step builds on the files left by the one before: no
    // lock, a system lock, a user file trying to override it, the lock removed, and a lock that
    // appears during a recording.
    void administratorsLockControlModules()
    {
        QVERIFY(VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
        const QByteArray locks = "[VYN Control Module Restrictions]\norg.vyn.printers.desktop=false\n"
                                 "org.vyn.mouse.desktop=true\n";
        const QString system = VTest::writeFile(VTest::configDir(), "vdeglobals", locks);
        // The same question was answered with yes just above, so a system file that appears later
        // must be noticed within the running process.
        QVERIFY(!VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
        QVERIFY(VAuthorized::authorizeControlModule("org.vyn.mouse.desktop"));
        QVERIFY(VAuthorized::authorizeControlModule("org.vyn.other.desktop"));
        // The list form returns the modules that are allowed and drops the locked one.
        QCOMPARE(VAuthorized::authorizeControlModules({"org.vyn.printers.desktop", "org.vyn.mouse.desktop"}),
                 QStringList{"org.vyn.mouse.desktop"});
        // The user cannot lift the lock, nor is the user's file a place for locks.
        VTest::writeFile(VTest::configHome(), "vdeglobals",
                         "[VYN Control Module Restrictions]\norg.vyn.printers.desktop=true\norg.vyn.other.desktop=false\n");
        QVERIFY(!VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
        QVERIFY(VAuthorized::authorizeControlModule("org.vyn.other.desktop"));
        // A changed system file is read again.
        QFile::remove(system);
        QVERIFY(VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
        // While a build records what it reads, the files are looked at once: the state
        // recorded is the one every answer of the build gave, and the next build sees a change.
        {
            // The recorder's lifetime marks the build. The first question inside it fixes the
            // answer, so the lock written next goes unnoticed until the block ends, and the same
            // question after it is refused.
            VInputRecorder recorder;
            QVERIFY(VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
            VTest::writeFile(VTest::configDir(), "vdeglobals", locks);
            QVERIFY(VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
        }
        QVERIFY(!VAuthorized::authorizeControlModule("org.vyn.printers.desktop"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc include
// below is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_VDesktopFile)
#include "tst_vdesktopfile.moc"
