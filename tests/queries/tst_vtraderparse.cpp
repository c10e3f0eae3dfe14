// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The constraint scanner and parser: tokens, trees, precedence, errors and their partial results.
#include "vtestenvironment.h"

#include "treeprinter.h"
#include "vmessagecapture.h"
#include "vtraderparse_p.h"

#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace VTraderParse;

namespace
{
// Collects what the parser writes to standard output while it lives.
class StdoutCapture
{
public:
    // Redirection works on the file descriptor, not on a stream object, so it catches whatever
    // stdio sends to standard output. QVERIFY leaves the constructor when the temporary file
    // cannot be opened, before anything has been redirected.
    StdoutCapture()
    {
        QVERIFY(m_file.open());
        // Text already buffered for the test log has to leave before the switch, or it would end
        // up in the captured bytes.
        std::fflush(stdout);
        // dup2() closes the old descriptor behind STDOUT_FILENO, so this duplicate is the only way
        // back to the real output.
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Call this once per object and before any check that may write to the log: it is what puts
    // standard output back, and it closes the saved descriptor.
    QByteArray finish()
    {
        // Output still in the stdio buffer must be written while the descriptor points at the
        // file; after the next call it would go to the test log.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // The duplicated descriptor shares its offset with m_file, so writing has left the
        // position at the end of the data.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    // Stays -1 until the constructor has duplicated the real standard output.
    int m_saved = -1;
};

// The depth counts bracket pairs: nested(2) is "((a))".
QString nested(int depth)
{
    return QString(depth, QLatin1Char('(')) + QStringLiteral("a") + QString(depth, QLatin1Char(')'));
}

// The count is that of the operators, with one operand more: chainedAnd(2) is "a and a and a".
QString chainedAnd(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("a and ");
    return text + QStringLiteral("a");
}
} // namespace

// The warning capture lives for the whole run and is emptied before each data row, so the counts
// the tests check belong to a single row.
class TraderParseTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<VTest::MessageCapture> m_warnings;

private Q_SLOTS:
    void initTestCase()
    {
        // Narrowed to warnings of one category, because the tests compare exact counts and
        // unrelated messages would upset them.
        m_warnings.reset(new VTest::MessageCapture(VTest::MessageCapture::of({QtWarningMsg}, {"vf.service.services"})));
    }
    void cleanupTestCase() { m_warnings.reset(); }
    void init() { m_warnings->clear(); }

    // Trees are written in prefix form: # marks an integer, d: a floating literal, quotes a string
    // and braces a bracket node. A row with both a tree and an error expects a partial result
    // along with the warning.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tree"); // empty for a null result
        QTest::addColumn<QString>("error"); // the reason in the warning, empty for none

        const QString syntax = QStringLiteral("syntax error");
        const QString none;

        // Keywords in any case, identifiers that merely start like keywords.
        QTest::newRow("NOT in capitals is the keyword") << "NOT a" << "(not a)" << none;
        QTest::newRow("AnD in mixed case is the keyword") << "a AnD b" << "(and a b)" << none;
        QTest::newRow("OR in capitals is the keyword") << "a OR b" << "(or a b)" << none;
        QTest::newRow("IN in capitals is the keyword") << "x IN List" << "(in x List)" << none;
        QTest::newRow("TRUE is a boolean") << "TRUE" << "TRUE" << none;
        QTest::newRow("False is a boolean") << "False" << "FALSE" << none;
        // A keyword must be the whole word; here the longer identifier match wins over "not".
        QTest::newRow("nota is an identifier") << "nota" << "nota" << none;
        QTest::newRow("notify is an identifier") << "notify" << "notify" << none;
        QTest::newRow("Maximum is an identifier") << "Maximum" << "Maximum" << none;
        QTest::newRow("inx is an identifier") << "inx" << "inx" << none;
        QTest::newRow("EXIST takes an identifier") << "EXIST Library" << "(exist Library)" << none;
        QTest::newRow("MAX takes an identifier") << "MAX Preference" << "(max Preference)" << none;
        QTest::newRow("Min takes an identifier") << "Min Preference" << "(min Preference)" << none;
        QTest::newRow("SubSeq is the case-sensitive subsequence match") << "'a' SubSeq b" << "(subseq 'a' b)" << none;
        QTest::newRow("~SUBSEQ ignores case") << "'a' ~SUBSEQ b" << "(~subseq 'a' b)" << none;
        // Unlike "nota", the operator does not need the word to end: "~subseq" is taken from
        // "~subseqx" and the remaining x becomes the right operand.
        QTest::newRow("~subseq wins over ~ even before letters") << "'a' ~subseqx" << "(~subseq 'a' x)" << none;
        QTest::newRow("SUBIN builds the same node as in") << "x SUBIN L" << "(in x L)" << none;
        QTest::newRow("~SubIn builds the same node as ~in") << "x ~SubIn L" << "(~in x L)" << none;
        QTest::newRow("~IN ignores case") << "x ~IN L" << "(~in x L)" << none;
        QTest::newRow("~~ is the substring match ignoring case") << "'a' ~~ b" << "(~~ 'a' b)" << none;
        QTest::newRow("~ is the case-sensitive substring match") << "'a' ~ b" << "(~ 'a' b)" << none;

        // Comparison operators.
        QTest::newRow("== is equal") << "a == b" << "(== a b)" << none;
        QTest::newRow("!= is not equal") << "a != b" << "(!= a b)" << none;
        QTest::newRow("=~ is equal ignoring case") << "a =~ b" << "(=~ a b)" << none;
        QTest::newRow("!~ is not equal ignoring case") << "a !~ b" << "(!~ a b)" << none;
        QTest::newRow("<= is less or equal") << "a <= b" << "(<= a b)" << none;
        QTest::newRow(">= is greater or equal") << "a >= b" << "(>= a b)" << none;
        QTest::newRow("< is less") << "a<b" << "(< a b)" << none;
        QTest::newRow("> is greater") << "a>b" << "(> a b)" << none;

        // Identifiers.
        QTest::newRow("the bracket form admits dashes") << "[X-VYN-Library]" << "X-VYN-Library" << none;
        QTest::newRow("exist takes the bracket form") << "exist [X-VYN-Library]" << "(exist X-VYN-Library)" << none;
        QTest::newRow("digits follow the first letter") << "a1b2" << "a1b2" << none;
        // The "[" opens no valid bracket form and is skipped as a stray character. What follows is
        // the integer 1 and then the identifier a, two operands with no operator, so the error
        // comes at a and the 1 is kept.
        QTest::newRow("a bracket form must start with a letter") << "[1a]" << "#1" << syntax;
        // Both "[" and "_" are skipped, which leaves the identifiers a and b side by side.
        QTest::newRow("a bracket form admits no underscore") << "[a_b]" << "a" << syntax;

        // Integers and floating literals.
        QTest::newRow("a-1 is an identifier and a negative integer") << "a-1" << "a" << syntax;
        // A minus belongs to the number only when a digit follows it directly, so the space makes
        // it an operator.
        QTest::newRow("spaced minus subtracts") << "a - 1" << "(- a #1)" << none;
        QTest::newRow("a -1 + 2 stops at the negative literal") << "a -1 + 2" << "a" << syntax;
        // The first minus is followed by another minus and is the operator; the second touches the
        // digit and becomes part of -5.
        QTest::newRow("a--5 subtracts a negative integer") << "a--5" << "(- a #-5)" << none;
        QTest::newRow("a - - 5 has no unary minus") << "a - - 5" << "" << syntax;
        QTest::newRow("1.5 is a floating literal") << "1.5" << "d:1.5" << none;
        QTest::newRow(".5 is a floating literal") << ".5" << "d:0.5" << none;
        // The literal is rounded to a float and then shown as a double, which exposes the digits
        // of the rounding error.
        QTest::newRow("0.1 is held at single precision") << "0.1" << "d:0.10000000149011612" << none;
        QTest::newRow("1.2.3 is 1.2 followed by .3") << "1.2.3" << "d:1.2000000476837158" << syntax;
        // Only integers take a sign, so the scanner ends the number at -1 and .5 starts a second
        // literal.
        QTest::newRow("-1.5 is -1 followed by .5") << "-1.5" << "#-1" << syntax;
        // The point is skipped without a token, so the parser sees just the 5 and there is no
        // syntax error.
        QTest::newRow("5. is 5 and a stray point") << "5." << "#5" << none;
        QTest::newRow("the largest int") << "2147483647" << "#2147483647" << none;
        QTest::newRow("the smallest int") << "-2147483648" << "#-2147483648" << none;
        // Being out of range is not a syntax error: the literal stays in the tree without a value,
        // and no warning is given.
        QTest::newRow("one past the largest int has no value") << "2147483648" << "#overflow" << none;
        QTest::newRow("twenty digits have no value") << "99999999999999999999" << "#overflow" << none;
        // Without the point the digits amount to just 1, so it is the ten decimal places that are
        // too many here, not the size of the number.
        QTest::newRow("ten fraction digits have no value") << "0.0000000001" << "d:overflow" << none;
        // The digits without the point are 2147483647, which still fits an int; the next row's
        // 2147483648 does not. A float of this size moves in steps of 0.25, hence .75 for .647.
        QTest::newRow("ten digits below the largest int still have a value") << "2147483.647" << "d:2147483.75" << none;
        QTest::newRow("ten digits above the largest int have no value") << "21474836.48" << "d:overflow" << none;

        // Strings.
        QTest::newRow("two adjacent strings") << "'it''s'" << "'it'" << syntax;
        // C++ takes one level of backslashes, so the scanner sees a single backslash before the q.
        QTest::newRow("an unknown escape drops both bytes") << "'a\\qb'" << "'ab'" << none;
        QTest::newRow("a doubled backslash is one backslash") << "'a\\\\b'" << "'a\\b'" << none;
        // A backslash cannot escape the quote: the string ends there all the same.
        QTest::newRow("a backslash before the closing quote is dropped") << "'ab\\'" << "'ab'" << none;
        // The scanner gets backslash and letter pairs here, while the next row puts a real line
        // feed into the string.
        QTest::newRow("escapes for line feed, return and tab") << "'\\n\\r\\t'" << "'\n\r\t'" << none;
        QTest::newRow("newlines may stand in a string") << "'a\nb'" << "'a\nb'" << none;
        QTest::newRow("strings are decoded from UTF-8") << QString::fromUtf8("'h\xc3\xa9'") << QString::fromUtf8("'h\xc3\xa9'") << none;
        QTest::newRow("the empty string") << "''" << "''" << none;

        // Precedence and associativity.
        QTest::newRow("or is right-associative") << "a or b or c" << "(or a (or b c))" << none;
        QTest::newRow("and is right-associative") << "a and b and c" << "(and a (and b c))" << none;
        QTest::newRow("and binds tighter than or") << "a or b and c" << "(or a (and b c))" << none;
        QTest::newRow("and on the left of or") << "a and b or c" << "(or (and a b) c)" << none;
        QTest::newRow("comparison binds tighter than and") << "a == b and c" << "(and (== a b) c)" << none;
        // The first comparison is complete when the second < arrives, so it survives as the
        // partial result.
        QTest::newRow("comparisons do not chain") << "a < b < c" << "(< a b)" << syntax;
        QTest::newRow("equalities do not chain") << "a == b == c" << "(== a b)" << syntax;
        QTest::newRow("* binds tighter than +") << "1 + 2 * 3" << "(+ #1 (* #2 #3))" << none;
        QTest::newRow("- is left-associative") << "1 - 2 - 3" << "(- (- #1 #2) #3)" << none;
        QTest::newRow("/ is left-associative") << "8 / 4 / 2" << "(/ (/ #8 #4) #2)" << none;
        QTest::newRow("brackets stay in the tree") << "(1 + 2) * 3" << "(* {(+ #1 #2)} #3)" << none;
        QTest::newRow("not binds tighter than comparison") << "not a == b" << "(== (not a) b)" << none;
        // The operand of not cannot itself be a bare not; the next row shows that brackets make it
        // acceptable.
        QTest::newRow("not not is refused") << "not not a" << "" << syntax;
        QTest::newRow("not of a bracketed not") << "not (not a)" << "(not {(not a)})" << none;
        // A ~ may only come first in a chain of matches, where the other match operators can
        // follow it; the next two rows show it refused in later places.
        QTest::newRow("~ heads a chain of ~~") << "a ~ b ~~ c" << "(~~ (~ a b) c)" << none;
        QTest::newRow("a second ~ is refused") << "a ~ b ~ c" << "(~ a b)" << syntax;
        QTest::newRow("~ after ~~ is refused") << "a ~~ b ~ c" << "(~~ a b)" << syntax;
        QTest::newRow("~~ subseq and ~subseq associate left") << "a ~~ b subseq c ~subseq d" << "(~subseq (subseq (~~ a b) c) d)" << none;
        QTest::newRow("+ binds tighter than ~") << "a + b ~ c" << "(~ (+ a b) c)" << none;
        QTest::newRow("~ binds tighter than in") << "a ~ b in L" << "(in (~ a b) L)" << none;
        QTest::newRow("in binds tighter than ==") << "a in L == true" << "(== (in a L) TRUE)" << none;
        // The right side is at fault: a string is accepted on the left of in, as parallelParses()
        // shows.
        QTest::newRow("membership needs an identifier, not a string") << "'x' in 'y'" << "" << syntax;
        QTest::newRow("membership needs an identifier, not brackets") << "a in (b)" << "" << syntax;
        QTest::newRow("membership does not chain") << "a in L in M" << "(in a L)" << syntax;
        QTest::newRow("a in b c stops after a in b") << "a in b c" << "(in a b)" << syntax;

        // Syntax errors and their partial results.
        QTest::newRow("a lone = ends the constraint") << "a = b" << "a" << syntax;
        QTest::newRow("a comma ends the constraint") << "a, b" << "a" << syntax;
        // A partial result needs a constraint that is complete before the offending token. Here
        // the comparison is finished when the bracket arrives.
        QTest::newRow("a stray closing bracket keeps the constraint before it") << "a == 1 )" << "(== a #1)" << syntax;
        QTest::newRow("two literals keep the first") << "1 2" << "#1" << syntax;
        QTest::newRow("an unclosed bracket gives nothing") << "(a == 1" << "" << syntax;
        // The a alone would be complete, but once the operator has been accepted the whole
        // constraint is unfinished and nothing is left to return.
        QTest::newRow("a dangling and gives nothing") << "a and" << "" << syntax;
        QTest::newRow("exist without a name gives nothing") << "exist" << "" << syntax;
        QTest::newRow("max of a number gives nothing") << "max 1" << "" << syntax;
        QTest::newRow("empty brackets give nothing") << "()" << "" << syntax;
        QTest::newRow("a comparison without right side gives nothing") << "Name ==" << "" << syntax;
        QTest::newRow("a leading operator gives nothing") << ") a" << "" << syntax;

        // No tokens at all, and characters that are skipped.
        QTest::newRow("the empty text") << "" << "" << none;
        // No tokens gives a null result like some errors do, but without a warning.
        QTest::newRow("only whitespace") << " \t\n " << "" << none;
        // Only the quote is skipped, so b is read as an identifier and not as a string.
        QTest::newRow("an unterminated quote is skipped") << "a == 'b" << "(== a b)" << none;
        QTest::newRow("a carriage return is skipped") << "a == b\r\n" << "(== a b)" << none;
        QTest::newRow("only a stray character") << "_" << "" << none;
        // The explicit length of 9 carries the NUL and the bracket after it into the QString. Were
        // the bracket read, the row would fail with a syntax error.
        QTest::newRow("the text ends at a NUL") << QString::fromUtf8("a == 1\0 )", 9) << "(== a #1)" << none;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, tree);
        QFETCH(QString, error);

        StdoutCapture out; // keep the reports of stray characters out of the test log
        const ParseTreeBase::Ptr result = parseConstraint(text);
        // Restored before the checks, since a failing check writes to the log and returns at once.
        out.finish();
        QCOMPARE(TreePrinter::print(result.data()), tree);
        if (error.isEmpty()) {
            QCOMPARE(m_warnings->messages(), QStringList());
        } else {
            // One warning per failed parse, however much text remains after the error.
            QCOMPARE(m_warnings->count(), 1);
            QVERIFY2(m_warnings->messages().constFirst().startsWith(QStringLiteral("Parsing \"")), qPrintable(m_warnings->messages().constFirst()));
            QVERIFY2(m_warnings->messages().constFirst().endsWith(QStringLiteral("\" gave: ") + error), qPrintable(m_warnings->messages().constFirst()));
        }
    }

    // The table test checks only the start and the end of the message; this one pins the quoted
    // text in between.
    void warningQuotesTheText()
    {
        parseConstraint(QStringLiteral("a == 1 )"));
        QCOMPARE(m_warnings->messages(), QStringList{QStringLiteral("Parsing \"a == 1 )\" gave: syntax error")});
    }

    void unrecognizedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("an unterminated quote") << "a == 'b" << QByteArray("Unrecognized character: '\n");
        QTest::newRow("a lone exclamation mark") << "!a" << QByteArray("Unrecognized character: !\n");
        QTest::newRow("an underscore") << "_a" << QByteArray("Unrecognized character: _\n");
        // The scanner works on UTF-8 bytes, so one letter of two bytes gives two reports.
        QTest::newRow("each byte of a non-ASCII letter")
            << QString::fromUtf8("\xc3\xa9") << QByteArray("Unrecognized character: \xc3\nUnrecognized character: \xa9\n");
        // The line feed in the expected output ends the report; the one in the text is plain
        // whitespace and is not reported.
        QTest::newRow("a carriage return") << "a\r\n" << QByteArray("Unrecognized character: \r\n");
        QTest::newRow("an unclosed bracket form") << "[abc" << QByteArray("Unrecognized character: [\n");
        QTest::newRow("a point without digits") << "5." << QByteArray("Unrecognized character: .\n");
        // The error comes at a, so the closing bracket is never scanned and has no report.
        QTest::newRow("scanning stops at a syntax error") << "[1a]" << QByteArray("Unrecognized character: [\n");
        QTest::newRow("characters inside a string are not reported") << "'_!\xc3\xa9'" << QByteArray();
    }

    void unrecognizedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, output);
        StdoutCapture out;
        parseConstraint(text);
        // finish() runs as an argument, so standard output is back before a mismatch is logged.
        QCOMPARE(out.finish(), output);
    }

    void nesting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        // The stack holds the empty stack, one entry per open bracket, the innermost
        // expression and its closing bracket: 9996 brackets fill it to the last entry.
        QTest::newRow("9996 nested brackets fit") << nested(9996) << true;
        // One bracket more needs one stack entry more than there is.
        QTest::newRow("9997 nested brackets exhaust the stack") << nested(9997) << false;
        QTest::newRow("20000 nested brackets exhaust the stack") << nested(20000) << false;
        // The stack runs out before the end of the text is reached, so the reason is memory and
        // not the missing closing brackets.
        QTest::newRow("20000 opening brackets alone exhaust the stack") << QString(20000, QLatin1Char('(')) << false;
        // Nothing can be combined before the last operand is read, so each "a and" leaves two
        // entries waiting: 6000 of them need about 12000.
        QTest::newRow("a long right-associative chain exhausts the stack") << chainedAnd(6000) << false;
        // Each sum is combined before the next + is read, so the stack stays flat whatever the
        // length.
        QTest::newRow("a long left-associative chain needs no stack") << QStringLiteral("1") + QStringLiteral(" + 1").repeated(20000) << true;
    }

    void nesting()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        const ParseTreeBase::Ptr result = parseConstraint(text);
        QCOMPARE(bool(result), parses);
        if (parses) {
            QCOMPARE(m_warnings->messages(), QStringList());
        } else {
            QCOMPARE(m_warnings->count(), 1);
            QVERIFY(m_warnings->messages().constFirst().endsWith(QStringLiteral("gave: memory exhausted")));
        }
    }

    // Parsing and freeing deep trees must not depend on the thread's stack size.
    void deepNestingOnSmallStack()
    {
        // The worker only counts; the checks are made in the test's own thread once it has
        // finished.
        std::atomic<int> parsed{0};
        std::atomic<int> refused{0};
        QThread *thread = QThread::create([&] {
            // The temporary tree is destroyed at the end of the condition, so freeing it happens
            // on the small stack too.
            if (parseConstraint(nested(9996)))
                ++parsed;
            // Each level takes two stack entries, the not and its bracket: 2 * 4997 = 9994, just
            // within the limit, and the tree alternates between both node types.
            if (parseConstraint(QStringLiteral("not (").repeated(4997) + QStringLiteral("a") + QString(4997, QLatin1Char(')'))))
                ++parsed;
            if (!parseConstraint(nested(50000)))
                ++refused;
            if (!parseConstraint(chainedAnd(50000)))
                ++refused;
        });
        // Takes effect only if set before start(). 256 KiB over 9996 levels is about 26 bytes
        // each, too little for a function call per level.
        thread->setStackSize(256 * 1024);
        thread->start();
        QVERIFY(thread->wait(120000));
        delete thread;
        QCOMPARE(parsed.load(), 2);
        QCOMPARE(refused.load(), 2);
    }

    void parallelParses()
    {
        const QStringList texts = {
            QStringLiteral("'text/plain' in MimeTypes and exist Library"),
            QStringLiteral("(a + 2) * 3 >= 4.5 or not b"),
            QStringLiteral("Name =~ 'x' and [X-VYN-Id] ~~ 'y'"),
            QStringLiteral("max Preference > 0"),
        };
        QStringList expected;
        // The reference results come from a single thread, before any worker starts.
        for (const QString &t : texts)
            expected.append(TreePrinter::print(parseConstraint(t).data()));
        std::atomic<int> mismatches{0};
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            // The loop changes i while the thread runs, so it is captured by value; the shared
            // objects are captured by reference.
            threads.append(QThread::create([&, i] {
                for (int n = 0; n < 500; ++n) {
                    // The offset i makes neighbouring threads start with different texts, and in
                    // 500 rounds each thread parses each of the four texts 125 times.
                    const int k = (i + n) % texts.size();
                    if (TreePrinter::print(parseConstraint(texts.at(k)).data()) != expected.at(k))
                        ++mismatches;
                }
            }));
            threads.last()->start();
        }
        // qAsConst keeps the range-for from detaching the list.
        for (QThread *t : qAsConst(threads)) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        QCOMPARE(mismatches.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TraderParseTest)
#include "tst_vtraderparse.moc"
