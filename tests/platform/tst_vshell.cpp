// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Splitting command lines, quoting arguments and expanding "~".
#include "vtestenvironment.h"

#include "vshell.h"

#include <QDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Checks how VShell splits, quotes, joins and expands text by comparing its results with literal
// expectations. A slot ending in _data declares columns and fills rows, and QtTest then calls the
// slot of the same name without that suffix once per row, where QFETCH reads the columns back by
// name and type. Both VShell types are declared as metatypes because test columns are stored by
// metatype. The slots share no state and need no order. Quoting is judged mainly by splitting the
// quoted text again, so those results depend on splitArgs() as well.
Q_DECLARE_METATYPE(VShell::Errors)
Q_DECLARE_METATYPE(VShell::Options)

class tst_VShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitArgs_data();
    void splitArgs();
    void splitArgsExpandsTildeOnlyWhenUnquoted_data();
    void splitArgsExpandsTildeOnlyWhenUnquoted();
    void quoteArgRoundTrips_data();
    void quoteArgRoundTrips();
    void quoteArgLeavesPlainWordsAlone();
    void tildeExpand_data();
    void tildeExpand();
};

void tst_VShell::splitArgs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<VShell::Options>("options");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<VShell::Errors>("error");

    // These typed constants let the row stream receive exactly VShell::Options, the type of the
    // column, whatever type the enumerators themselves have.
    const VShell::Options none = VShell::NoOptions;
    const VShell::Options meta = VShell::AbortOnMeta;
    // Blanks at either end give no empty arguments. Without AbortOnMeta the newline before c is
    // just another blank, while a later row with AbortOnMeta rejects one.
    QTest::newRow("words are separated by any run of blanks")
        << "  prog \t-a   b\n c  " << none << QStringList{"prog", "-a", "b", "c"} << VShell::NoError;
    QTest::newRow("an empty command gives no arguments") << "" << none << QStringList() << VShell::NoError;
    QTest::newRow("single quotes keep blanks and backslashes")
        << R"(echo 'a  b\n "c"')" << none << QStringList{"echo", R"(a  b\n "c")"} << VShell::NoError;
    QTest::newRow("double quotes keep blanks and single quotes")
        << R"(echo "it's a b")" << none << QStringList{"echo", "it's a b"} << VShell::NoError;
    // The four escaped characters lose their backslash, but \n stays as two characters. The result
    // is therefore one argument ending in a backslash and the letter n, not in a line feed.
    QTest::newRow("inside double quotes a backslash escapes only dollar backquote quote and backslash")
        << R"("\$ \` \" \\ \n")" << none << QStringList{R"($ ` " \ \n)"} << VShell::NoError;
    QTest::newRow("an unquoted backslash escapes the next character")
        << R"(a\ b c\"d \'e)" << none << QStringList{"a b", "c\"d", "'e"} << VShell::NoError;
    QTest::newRow("a backslash before a newline joins the lines") << "ab\\\ncd" << none << QStringList{"abcd"} << VShell::NoError;
    // Quotes change how characters are read but do not end a word: --opt=, "a b", 'c d' and e join
    // into the single argument --opt=a bc de.
    QTest::newRow("quoted parts glue to their word") << R"(--opt="a b"'c d'e)" << none << QStringList{"--opt=a bc de"} << VShell::NoError;
    QTest::newRow("empty quotes give an empty argument") << R"(prog '' "")" << none << QStringList{"prog", "", ""} << VShell::NoError;
    QTest::newRow("meta characters are literal unless asked to abort")
        << "a|b $HOME *.txt" << none << QStringList{"a|b", "$HOME", "*.txt"} << VShell::NoError;
    QTest::newRow("non-ASCII text passes unchanged") << QString::fromUtf8("éditeur 'ß ü'") << none
                                                     << QStringList{QString::fromUtf8("éditeur"), QString::fromUtf8("ß ü")} << VShell::NoError;

    // A failed split must give an empty list, even though echo was already complete before the
    // error was met.
    QTest::newRow("an unclosed single quote is bad quoting") << "echo 'abc" << none << QStringList() << VShell::BadQuoting;
    QTest::newRow("an unclosed double quote is bad quoting") << R"(echo "abc)" << none << QStringList() << VShell::BadQuoting;
    QTest::newRow("a trailing backslash is bad quoting") << R"(echo abc\)" << none << QStringList() << VShell::BadQuoting;
    QTest::newRow("an escaped quote does not close a double quote") << R"("abc\")" << none << QStringList() << VShell::BadQuoting;

    QTest::newRow("a pipe aborts when asked") << "a | b" << meta << QStringList() << VShell::FoundMeta;
    QTest::newRow("a variable aborts when asked") << "echo $HOME" << meta << QStringList() << VShell::FoundMeta;
    QTest::newRow("a variable inside double quotes aborts when asked") << R"(echo "$HOME")" << meta << QStringList() << VShell::FoundMeta;
    QTest::newRow("a glob aborts when asked") << "ls *.txt" << meta << QStringList() << VShell::FoundMeta;
    QTest::newRow("a command separator aborts when asked") << "a; b" << meta << QStringList() << VShell::FoundMeta;
    QTest::newRow("a newline aborts when asked") << "a\nb" << meta << QStringList() << VShell::FoundMeta;
    // The position of the hash decides: at the start of a word it is a comment and aborts, inside
    // a#b it is ordinary text.
    QTest::newRow("a comment aborts when asked") << "a #b" << meta << QStringList() << VShell::FoundMeta;
    QTest::newRow("a hash inside a word is no comment") << "a#b" << meta << QStringList{"a#b"} << VShell::NoError;
    // The raw string needs its own delimiter x, because the command contains a parenthesis
    // followed by a double quote, which would end a plain raw string early.
    QTest::newRow("quoted meta characters do not abort")
        << R"x(prog '|;&$*' "<>()" \$x)x" << meta << QStringList{"prog", "|;&$*", "<>()", "$x"} << VShell::NoError;
    QTest::newRow("bad quoting wins over meta characters after it") << "'abc | d" << meta << QStringList() << VShell::BadQuoting;
}

void tst_VShell::splitArgs()
{
    QFETCH(QString, command);
    QFETCH(VShell::Options, options);
    QFETCH(QStringList, expected);
    QFETCH(VShell::Errors, error);

    // Starting from a value other than NoError shows that a successful split really writes the
    // result; an untouched variable would fail the rows that expect NoError.
    VShell::Errors actualError = VShell::FoundMeta;
    QCOMPARE(VShell::splitArgs(command, options, &actualError), expected);
    QCOMPARE(actualError, error);
    // The error pointer is optional.
    QCOMPARE(VShell::splitArgs(command, options), expected);
}

void tst_VShell::splitArgsExpandsTildeOnlyWhenUnquoted_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("expected");
    const QString home = QDir::homePath();
    QTest::newRow("a bare tilde is the home directory") << "ls ~" << QStringList{"ls", home};
    // The command holds a backslash before the blank, so this row also checks that escapes still
    // work in the rest of a word whose tilde was expanded.
    QTest::newRow("a tilde path starts in the home directory") << "ls ~/a\\ b" << QStringList{"ls", home + "/a b"};
    QTest::newRow("a quoted tilde stays") << "ls '~' \"~/x\"" << QStringList{"ls", "~", "~/x"};
    QTest::newRow("a tilde inside a word stays") << "ls a~b" << QStringList{"ls", "a~b"};
    QTest::newRow("an unknown user stays") << "ls ~no-such-user-here/x" << QStringList{"ls", "~no-such-user-here/x"};
}

void tst_VShell::splitArgsExpandsTildeOnlyWhenUnquoted()
{
    QFETCH(QString, command);
    QFETCH(QStringList, expected);
    QCOMPARE(VShell::splitArgs(command, VShell::TildeExpand), expected);
}

void tst_VShell::quoteArgRoundTrips_data()
{
    QTest::addColumn<QString>("argument");
    // An empty argument must be quoted to something visible, since an empty command line splits
    // into no arguments instead of one empty one.
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "a b\tc";
    QTest::newRow("single quotes") << "it's 'quoted'";
    QTest::newRow("double quotes and backslashes") << R"("a\b\\c")";
    QTest::newRow("shell meta characters") << "$(rm -rf ~); `x` | & > < * ? [ ] { } #";
    QTest::newRow("leading tilde") << "~/file";
    QTest::newRow("newline") << "line1\nline2";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Grüße 日本");
}

void tst_VShell::quoteArgRoundTrips()
{
    QFETCH(QString, argument);
    const QString quoted = VShell::quoteArg(argument);
    // The preset failure value must be overwritten. TildeExpand is passed too, so the row ~/file
    // would come back as a home path if its tilde were left unquoted.
    VShell::Errors error = VShell::BadQuoting;
    // AbortOnMeta proves that quoting hides every meta character from a shell.
    QCOMPARE(VShell::splitArgs(quoted, VShell::AbortOnMeta | VShell::TildeExpand, &error), QStringList{argument});
    QCOMPARE(error, VShell::NoError);

    const QStringList list{QStringLiteral("prog"), argument, QStringLiteral("x y")};
    QCOMPARE(VShell::splitArgs(VShell::joinArgs(list)), list);
}

void tst_VShell::quoteArgLeavesPlainWordsAlone()
{
    // These compare the exact text, because a round trip would not notice needless quotes around a
    // plain word.
    QCOMPARE(VShell::quoteArg(QStringLiteral("/usr/bin/prog")), QStringLiteral("/usr/bin/prog"));
    QCOMPARE(VShell::quoteArg(QStringLiteral("--opt=a,b:c@d+e%f")), QStringLiteral("--opt=a,b:c@d+e%f"));
    QCOMPARE(VShell::quoteArg(QStringLiteral("a b")), QStringLiteral("'a b'"));
}

void tst_VShell::tildeExpand_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    // getpwuid() may return null, and its result can be overwritten by a later call, so both
    // fields are copied into strings at once. The account's directory is kept apart from home,
    // which follows the HOME variable and may differ.
    struct passwd *pw = getpwuid(getuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    const QString userHome = pw ? QString::fromLocal8Bit(pw->pw_dir) : QString();

    QTest::newRow("a lone tilde") << "~" << home;
    QTest::newRow("a path below home") << "~/Documents/x" << home + "/Documents/x";
    QTest::newRow("a path without tilde") << "/tmp/~x" << "/tmp/~x";
    QTest::newRow("a relative path") << "dir/~" << "dir/~";
    QTest::newRow("an unknown user") << "~no-such-user-here/x" << "~no-such-user-here/x";
    QTest::newRow("empty") << "" << "";
    // The row is left out when the user has no account entry. For a home directory of "/" the
    // expected path is /x, not //x.
    if (!user.isEmpty())
        QTest::newRow("a named user") << "~" + user + "/x" << (userHome == "/" ? QString("/x") : userHome + "/x");
}

void tst_VShell::tildeExpand()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(VShell::tildeExpand(path), expected);
}

QTEST_GUILESS_MAIN(tst_VShell)
#include "tst_vshell.moc"
