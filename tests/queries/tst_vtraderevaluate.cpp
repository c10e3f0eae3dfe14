// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Constraint evaluation: the type rules of every node, extrema for max and min, failing verdicts.
#include "vtestenvironment.h"

#include "vtraderparse_p.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <limits>

using namespace VTraderParse;

namespace
{
// Candidates given as plain property maps.
class MapCandidates : public CandidateProperties
{
public:
    // current is an index into all and picks the candidate being judged; the default 0 suits the
    // tests that have a single candidate.
    explicit MapCandidates(const QList<QVariantMap> &all, int current = 0)
        : m_all(all)
        , m_current(current)
    {
    }
    // Both value() calls fall back to a default, so an absent name or an index outside the list
    // gives an invalid QVariant instead of an assertion. That invalid value is how a constraint
    // sees a missing property.
    QVariant property(const QString &name) const override { return m_all.value(m_current).value(name); }
    // Keeps one entry per candidate in list order, with an invalid QVariant where a candidate
    // lacks the property. For "Partial" in extrema() the list is 1, invalid, 3, so the evaluator
    // has to cope with gaps when it looks for the smallest and largest value.
    QVariantList allValues(const QString &name) const override
    {
        QVariantList values;
        for (const QVariantMap &m : m_all)
            values.append(m.value(name));
        return values;
    }
    // Moves the point of view without touching the set: property() changes with it, allValues()
    // does not. This lets one object be judged once per candidate.
    void setCurrent(int current) { m_current = current; }

private:
    QList<QVariantMap> m_all;
    int m_current;
};

// The C++ type of a value matters as much as the value: 4 is an int, 0.1 a double, MimeTypes a
// QStringList and Ints a QVariantList, and rows rely on these differences. "Nope" must stay out of
// this map, because many rows use it as the absent property.
QVariantMap sampleProperties()
{
    return {
        {QStringLiteral("Name"), QStringLiteral("foo")},
        {QStringLiteral("Long"), QStringLiteral("xfooy")},
        {QStringLiteral("Foobar"), QStringLiteral("foobar")},
        {QStringLiteral("Library"), QStringLiteral("libfoo")},
        {QStringLiteral("Count"), 4},
        {QStringLiteral("X"), 0.1},
        {QStringLiteral("Half"), 0.5},
        {QStringLiteral("Flag"), true},
        {QStringLiteral("MimeTypes"), QStringList{QStringLiteral("text/plain"), QStringLiteral("image/png")}},
        {QStringLiteral("Ints"), QVariantList{1, 2, 3}},
        {QStringLiteral("Doubles"), QVariantList{0.5, 2.25}},
        {QStringLiteral("Mixed"), QVariantList{QStringLiteral("a"), 1}},
        {QStringLiteral("Empty"), QVariantList{}},
        {QStringLiteral("Big"), QVariant::fromValue<qint64>(1)},
        {QStringLiteral("Unsigned"), QVariant::fromValue<uint>(1)},
        {QStringLiteral("Bytes"), QByteArray("foo")},
    };
}

// The temporary returned by parseConstraint() lives until the end of the full expression, so the
// raw pointer stays valid for the whole evaluation.
int verdict(const QString &constraint, const CandidateProperties &candidates)
{
    return matchesConstraint(parseConstraint(constraint).data(), candidates);
}
} // namespace

// Qt Test runs the private slots as test functions and pairs each with the slot of the same name
// plus _data, which supplies its rows. Renaming one of a pair means renaming the other.
class TraderEvaluateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows are judged against the single candidate from sampleProperties(). The difference
    // between 0 and -1 matters: 0 means the constraint was evaluated and does not hold, -1 that it
    // has no verdict.
    void evaluate_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 evaluation failure

        QTest::newRow("exist of a present property") << "exist Library" << 1;
        QTest::newRow("exist of an absent property") << "exist Nope" << 0;
        QTest::newRow("not exist of a present property") << "not exist Library" << 0;
        QTest::newRow("not exist of an absent property") << "not exist Nope" << 1;

        // The outermost result has to be a bool. A string or a number there gives -1 and is not
        // read as true or false.
        QTest::newRow("a bool property alone") << "Flag" << 1;
        QTest::newRow("a string property alone is no verdict") << "Name" << -1;
        QTest::newRow("arithmetic alone is no verdict") << "1 + 2" << -1;
        // Reading an absent property is a failure, while exist turns the same absence into a plain
        // 0.
        QTest::newRow("an absent property fails") << "Nope == 1" << -1;
        // Big and Unsigned both hold 1 and Bytes holds foo, so a silent conversion would make
        // these rows 1. The expected -1 pins down that the type itself is refused.
        QTest::newRow("a 64-bit property fails") << "Big == 1" << -1;
        QTest::newRow("an unsigned property fails") << "Unsigned == 1" << -1;
        QTest::newRow("a byte array property fails") << "Bytes == 'foo'" << -1;
        QTest::newRow("brackets pass the value through") << "(Flag)" << 1;

        QTest::newRow("string equality is case-sensitive") << "Name == 'Foo'" << 0;
        QTest::newRow("equal strings") << "Name == 'foo'" << 1;
        QTest::newRow("=~ ignores case") << "Name =~ 'Foo'" << 1;
        QTest::newRow("!= of strings differing in case") << "Name != 'Foo'" << 1;
        QTest::newRow("!~ of strings differing in case") << "Name !~ 'FOO'" << 0;
        // Operands of different kinds are simply unequal: != gives 1 and == gives 0, with no
        // failure.
        QTest::newRow("!= across kinds is true") << "Name != 3" << 1;
        QTest::newRow("== across kinds is false") << "Name == 3" << 0;
        // Ordering two strings gives 0 whichever way it is asked, although "foo" sorts before "z"
        // and after "a". It is an ordinary false, not a failure.
        QTest::newRow("strings are not ordered") << "Name < 'z'" << 0;
        QTest::newRow("strings are not ordered either way") << "Name >= 'a'" << 0;
        QTest::newRow("integers compare as integers") << "Count >= 2" << 1;
        QTest::newRow("ordering reads left to right") << "Count > 3" << 1;
        QTest::newRow("less than itself is false") << "Count < 4" << 0;
        QTest::newRow("less or equal to itself") << "Count <= 4" << 1;
        QTest::newRow("an integer equals the same double") << "3 == 3.0" << 1;
        QTest::newRow("a double equals the same integer") << "3.0 == 3" << 1;
        QTest::newRow("an integer is ordered against a double") << "Count > 3.5" << 1;
        // The property holds the double 0.1. A value that has passed through a float is about
        // 0.1000000015, so the two sides differ. 0.5 is a power of two and is the same in both
        // widths, which is why the next row holds.
        QTest::newRow("0.1 is held at single precision") << "X == 0.1" << 0;
        QTest::newRow("0.5 is exact") << "Half == 0.5" << 1;
        QTest::newRow("only 0 equals 0") << "0.0 == 0" << 1;
        QTest::newRow("=~ of doubles is fuzzy equality") << "Half =~ 0.5" << 1;
        QTest::newRow("doubles are ordered") << "X > 0.09" << 1;
        QTest::newRow("equal bools") << "Flag == true" << 1;
        QTest::newRow("different bools") << "Flag != false" << 1;
        QTest::newRow("bools are not ordered") << "Flag > false" << 0;
        QTest::newRow("a bool is no integer") << "Count == Flag" << 0;
        // Two lists of the same kind have no equality, so both == and != fail. Lists of different
        // kinds fall under the rule for mixed kinds and are unequal, and ordering lists gives 0 as
        // it does for strings.
        QTest::newRow("lists cannot be tested for equality") << "MimeTypes == MimeTypes" << -1;
        QTest::newRow("variant lists cannot be tested for equality") << "Ints != Ints" << -1;
        QTest::newRow("lists of different kinds differ") << "MimeTypes != Ints" << 1;
        QTest::newRow("lists are not ordered") << "Ints > Ints" << 0;

        QTest::newRow("in a string list") << "'text/plain' in MimeTypes" << 1;
        QTest::newRow("in is case-sensitive") << "'TEXT/PLAIN' in MimeTypes" << 0;
        QTest::newRow("~in ignores case") << "'TEXT/PLAIN' ~in MimeTypes" << 1;
        // 'text' is a prefix of the element 'text/plain', yet the verdict is 0: subin matches
        // entire elements, not parts of them.
        QTest::newRow("subin needs a whole element") << "'text' subin MimeTypes" << 0;
        QTest::newRow("~subin ignores case") << "'TEXT/PLAIN' ~subin MimeTypes" << 1;
        QTest::newRow("an integer in a list of integers") << "2 in Ints" << 1;
        QTest::newRow("an integer missing from a list of integers") << "5 in Ints" << 0;
        QTest::newRow("a double in a list of doubles") << "2.25 in Doubles" << 1;
        QTest::newRow("a double missing from a list of doubles") << "2.0 in Doubles" << 0;
        // An empty list has no first element whose kind could clash with the operand, so the
        // answer is 0 and not a failure.
        QTest::newRow("an integer in an empty list") << "1 in Empty" << 0;
        // Mixed does begin with "a", but it is a QVariantList; the string rows that succeed look
        // in MimeTypes, a QStringList.
        QTest::newRow("a string in a variant list fails") << "'a' in Mixed" << -1;
        // The first element decides the kind of the list. Mixed is "a", 1, so looking for an
        // integer fails even though 1 is in it.
        QTest::newRow("an integer in a list headed by a string fails") << "1 in Mixed" << -1;
        // Membership does not convert between int and double, unlike ==, where 3 equals 3.0.
        QTest::newRow("an integer in a list of doubles fails") << "2 in Doubles" << -1;
        QTest::newRow("a double in a list of integers fails") << "2.0 in Ints" << -1;
        QTest::newRow("an integer in an integer fails") << "1 in Count" << -1;
        QTest::newRow("a string in a string fails") << "'a' in Name" << -1;
        QTest::newRow("in an absent property fails") << "'a' in Nope" << -1;

        // The text to look for stands on the left and the text searched on the right; Long is
        // "xfooy".
        QTest::newRow("~ finds a substring") << "'foo' ~ Long" << 1;
        QTest::newRow("~ is case-sensitive") << "'FOO' ~ Long" << 0;
        QTest::newRow("~~ ignores case") << "'FOO' ~~ Long" << 1;
        QTest::newRow("the empty string is in every string") << "'' ~ Name" << 1;
        QTest::newRow("~ of a number fails") << "1 ~ Name" << -1;
        QTest::newRow("~ in a number fails") << "'a' ~ Count" << -1;
        // "f" is found at index 0 of "foobar" and "b" at index 3, so the order holds despite the
        // gap.
        QTest::newRow("subseq with gaps") << "'fb' subseq Foobar" << 1;
        QTest::newRow("subseq is case-sensitive") << "'FB' subseq Foobar" << 0;
        QTest::newRow("~subseq ignores case") << "'FB' ~subseq Foobar" << 1;
        QTest::newRow("subseq keeps the order") << "'bf' subseq Foobar" << 0;
        // This differs from ~ above, where the empty string is found in "foo".
        QTest::newRow("the empty pattern is no subsequence") << "'' subseq Foobar" << 0;
        QTest::newRow("subseq of a list fails") << "'a' subseq MimeTypes" << -1;

        QTest::newRow("true counts as 1") << "true + 1 == 2" << 1;
        // false is -1 and not 0, so false + 1 is 0, and 2.5 + false below is 1.5.
        QTest::newRow("false counts as -1") << "false + 1 == 0" << 1;
        QTest::newRow("a bool on the right counts too") << "1 + true == 2" << 1;
        QTest::newRow("a bool with a double") << "true + 1.5 == 2.5" << 1;
        QTest::newRow("a double with a bool") << "2.5 + false == 1.5" << 1;
        // A bool is turned into a number only next to a number; with a bool on both sides there is
        // none to go by.
        QTest::newRow("two bools cannot be added") << "true + true == 2" << -1;
        QTest::newRow("a string cannot be added") << "'a' + 1 == 1" << -1;
        QTest::newRow("integer division truncates") << "7 / 2 == 3" << 1;
        // -3.5 becomes -3; rounding down would give -4.
        QTest::newRow("integer division truncates toward zero") << "-7 / 2 == -3" << 1;
        QTest::newRow("double division") << "7.0 / 2 == 3.5" << 1;
        QTest::newRow("a property in arithmetic") << "Count - 1 == 3" << 1;
        QTest::newRow("an integer property times a double") << "Count * 2.5 == 10" << 1;
        // 3 * 4 is taken first, giving 2 + 12 = 14; working strictly left to right would give 20.
        QTest::newRow("multiplication before addition") << "2 + 3 * 4 == 14" << 1;
        // One double operand makes the division floating-point, so the result is infinity and
        // exceeds 1000. With two integers, as in the next row, there is no such value and the
        // evaluation fails.
        QTest::newRow("double division by zero is infinite") << "1.0 / 0 > 1000" << 1;
        QTest::newRow("integer division by zero fails") << "1 / 0 == 1" << -1;
        QTest::newRow("integer addition overflow fails") << "2147483647 + 1 > 0" << -1;
        QTest::newRow("integer subtraction overflow fails") << "-2147483648 - 1 < 0" << -1;
        // 65536 * 65536 is 2 to the power 32, which wraps to 0 in 32 bits. Wrapping arithmetic
        // would make this row 1, so -1 shows that the overflow is detected.
        QTest::newRow("integer multiplication overflow fails") << "65536 * 65536 == 0" << -1;
        // The quotient would be 2147483648, one more than the largest int, so division needs a
        // range check besides the one for zero.
        QTest::newRow("dividing the smallest int by -1 fails") << "-2147483648 / -1 > 0" << -1;
        QTest::newRow("the largest int still adds") << "2147483646 + 1 == 2147483647" << 1;
        // evaluate() requires a non-null tree for each row, so a literal out of range has to get
        // through parsing and show up as an evaluation failure.
        QTest::newRow("an integer literal out of range fails") << "2147483648 == 0" << -1;
        QTest::newRow("a floating literal out of range fails") << "0.0000000001 == 0" << -1;

        QTest::newRow("and of two truths") << "Flag and Count > 3" << 1;
        // Nope would give -1 if it were read, so the 0 proves that the right side was skipped. The
        // or row with Flag on the left works the same way.
        QTest::newRow("and does not evaluate its right side after false") << "not Flag and Nope" << 0;
        QTest::newRow("and evaluates its right side after true") << "Flag and Nope" << -1;
        QTest::newRow("or does not evaluate its right side after true") << "Flag or Nope" << 1;
        QTest::newRow("or evaluates its right side after false") << "not Flag or Nope" << -1;
        // Count is 4, but a nonzero number does not stand for true; and, or and not accept bools
        // alone.
        QTest::newRow("and needs a bool on the left") << "Count and Flag" << -1;
        QTest::newRow("and needs a bool on the right") << "Flag and Count" << -1;
        QTest::newRow("or needs a bool on the right") << "not Flag or Count" << -1;
        QTest::newRow("not needs a bool") << "not Count" << -1;
        QTest::newRow("not of a bracketed comparison") << "not (Count > 5)" << 1;
    }

    void evaluate()
    {
        QFETCH(QString, constraint);
        QFETCH(int, expected);
        const ParseTreeBase::Ptr tree = parseConstraint(constraint);
        // A null tree evaluates to 1, as nullTreeMatchesEverything() shows, so without this check
        // a row expecting 1 could pass with nothing parsed.
        QVERIFY(tree);
        const MapCandidates candidates({sampleProperties()});
        QCOMPARE(matchesConstraint(tree.data(), candidates), expected);
        // Trees are not changed by evaluation.
        QCOMPARE(matchesConstraint(tree.data(), candidates), expected);
    }

    // No tree means no constraint, so the verdict is 1 and not a failure.
    void nullTreeMatchesEverything()
    {
        const MapCandidates candidates({sampleProperties()});
        QCOMPARE(matchesConstraint(nullptr, candidates), 1);
    }

    // max places the candidate's value linearly between the smallest (-1) and the largest (1) of
    // all candidates; min is the same with the sign turned. Preference is 1, 2, 3, so max gives
    // -1, 0, 1 and min gives 1, 0, -1.
    void extrema_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<QList<int>>("verdicts"); // one per candidate

        // max applies to the property before the addition: the first candidate gets -1 + 1 = 0. If
        // it ranked the whole sum, the middle candidate would match instead.
        QTest::newRow("max gives -1 to the smallest") << "max Preference + 1 == 0.0" << QList<int>{1, 0, 0};
        QTest::newRow("max gives 0 to the middle") << "max Preference == 0.0" << QList<int>{0, 1, 0};
        QTest::newRow("max gives 1 to the largest") << "max Preference == 1.0" << QList<int>{0, 0, 1};
        QTest::newRow("min gives 1 to the smallest") << "min Preference == 1.0" << QList<int>{1, 0, 0};
        QTest::newRow("min gives -1 to the largest") << "min Preference + 1 == 0.0" << QList<int>{0, 0, 1};
        QTest::newRow("max Preference > 0 keeps only the largest") << "max Preference > 0" << QList<int>{0, 0, 1};
        QTest::newRow("max over doubles") << "max Weight == 1.0" << QList<int>{0, 0, 1};
        // The two ranks cancel for each candidate: -1 + 1, 0 + 0 and 1 - 1.
        QTest::newRow("max and min of one property in one verdict") << "max Preference + min Preference == 0.0" << QList<int>{1, 1, 1};
        QTest::newRow("max of an absent property fails") << "max Nope > 0" << QList<int>{-1, -1, -1};
        QTest::newRow("max of a string property fails") << "max Name > 0" << QList<int>{-1, -1, -1};
        // With 7 everywhere the range is zero and the rank is not a number. Comparisons with that
        // are false, so both halves of the or are false and the verdict is 0, not -1.
        QTest::newRow("max of equal values is not a number") << "max Same > 0 or max Same <= 0" << QList<int>{0, 0, 0};
        // The middle candidate has no Partial and fails by itself. The other two are ranked over 1
        // and 3 and get -1 and 1.
        QTest::newRow("a candidate without the property fails, the others are ranked")
            << "max Partial == 1.0" << QList<int>{0, -1, 1};
        // The values are 1, 2.5 and 3. For the middle one, (2.5 - 1) / (3 - 1) is 0.75 of the
        // range, which is 0.5 on the scale from -1 to 1.
        QTest::newRow("the candidate's own kind chooses the extrema kind")
            << "max Mixed == 0.5" << QList<int>{0, 1, 0};
    }

    void extrema()
    {
        QFETCH(QString, constraint);
        QFETCH(QList<int>, verdicts);
        const auto make = [](const QVariant &pref, const QVariant &weight, const QVariant &partial, const QVariant &mixed) {
            QVariantMap m{{QStringLiteral("Preference"), pref},
                          {QStringLiteral("Weight"), weight},
                          {QStringLiteral("Same"), 7},
                          {QStringLiteral("Mixed"), mixed},
                          {QStringLiteral("Name"), QStringLiteral("n")}};
            // An invalid argument leaves the key out altogether, so the candidate really lacks the
            // property.
            if (partial.isValid())
                m.insert(QStringLiteral("Partial"), partial);
            return m;
        };
        MapCandidates candidates({make(1, 0.5, 1, 1), make(2, 1.5, QVariant(), 2.5), make(3, 2.5, 3, 3)});
        const ParseTreeBase::Ptr tree = parseConstraint(constraint);
        QVERIFY(tree);
        QList<int> actual;
        // One tree serves all three candidates. The bound must match the number of maps in
        // candidates and of verdicts in each row.
        for (int i = 0; i < 3; ++i) {
            candidates.setCurrent(i);
            actual.append(matchesConstraint(tree.data(), candidates));
        }
        QCOMPARE(actual, verdicts);
    }

    // The distance between the two values is 4294967295, which does not fit in an int. Ranks of
    // exactly 1 and -1 therefore need the range to be worked out in a wider type.
    void extremaSpanningTheIntRange()
    {
        const int lo = std::numeric_limits<int>::min();
        const int hi = std::numeric_limits<int>::max();
        MapCandidates candidates({{{QStringLiteral("P"), lo}}, {{QStringLiteral("P"), hi}}}, 1);
        QCOMPARE(verdict(QStringLiteral("max P == 1.0"), candidates), 1);
        candidates.setCurrent(0);
        QCOMPARE(verdict(QStringLiteral("max P + 1 == 0.0"), candidates), 1);
    }

    void isSubsequence_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("expected");
        QTest::newRow("fb in foobar") << "fb" << "foobar" << true << true;
        QTest::newRow("fb in foobar ignoring case") << "fb" << "foobar" << false << true;
        QTest::newRow("FB in foobar only ignoring case") << "FB" << "foobar" << true << false;
        QTest::newRow("FB in foobar ignoring case") << "FB" << "foobar" << false << true;
        QTest::newRow("bf is out of order") << "bf" << "foobar" << true << false;
        QTest::newRow("the empty pattern matches nothing") << "" << "foobar" << true << false;
        QTest::newRow("the empty pattern in the empty text") << "" << "" << true << false;
        QTest::newRow("a pattern in the empty text") << "a" << "" << true << false;
        QTest::newRow("a pattern longer than the text") << "foobarx" << "foobar" << true << false;
        QTest::newRow("the whole text") << "foobar" << "foobar" << true << true;
        // Each pattern character uses up one text character, so the single "o" of "fob" cannot
        // serve twice.
        QTest::newRow("a repeated unit needs as many in the text") << "oo" << "fob" << true << false;
    }

    void isSubsequence()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, expected);
        // The qualification is needed: inside the class the plain name finds this slot, which
        // hides the free function.
        QCOMPARE(VTraderParse::isSubsequence(pattern, text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), expected);
    }

    // Long and deeply nested constraints, with rows for true, false and failure so that a result
    // lost on the way through many levels is noticed.
    void deepTrees_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<int>("expected");
        QTest::newRow("a sum of a hundred terms")
            << QStringLiteral("1") + QStringLiteral(" + 1").repeated(99) + QStringLiteral(" == 100") << 1;
        QTest::newRow("a hundred nested brackets")
            << QString(100, QLatin1Char('(')) + QStringLiteral("Flag") + QString(100, QLatin1Char(')')) << 1;
        QTest::newRow("a sum of twenty thousand terms")
            << QStringLiteral("1") + QStringLiteral(" + 1").repeated(19999) + QStringLiteral(" == 20000") << 1;
        QTest::newRow("a sum of twenty thousand terms that does not hold")
            << QStringLiteral("1") + QStringLiteral(" + 1").repeated(19999) + QStringLiteral(" == 19999") << 0;
        QTest::newRow("nine thousand nested brackets")
            << QString(9000, QLatin1Char('(')) + QStringLiteral("Flag") + QString(9000, QLatin1Char(')')) << 1;
        QTest::newRow("nine thousand nested brackets around a failing operand")
            << QString(9000, QLatin1Char('(')) + QStringLiteral("Nope") + QString(9000, QLatin1Char(')')) << -1;
        // 3000 is even, so the negations cancel and Flag comes out unchanged. An odd count would
        // turn the expected verdict to 0.
        QTest::newRow("three thousand nested negations")
            << QStringLiteral("not (").repeated(3000) + QStringLiteral("Flag") + QString(3000, QLatin1Char(')')) << 1;
        // Here the nesting grows on the right: 3000 ones are added around the innermost 0.
        QTest::newRow("nested comparisons and arithmetic")
            << QStringLiteral("(1 + ").repeated(3000) + QStringLiteral("0") + QString(3000, QLatin1Char(')')) + QStringLiteral(" == 3000") << 1;
        QTest::newRow("a long chain of and is walked, not recursed")
            << QStringLiteral("Flag and ").repeated(4000) + QStringLiteral("Flag") << 1;
        // The 2000 true conditions are followed by a false one, and the Nope conditions after it
        // would give -1 if they were reached.
        QTest::newRow("a long chain of and stops at the first false")
            << QStringLiteral("Flag and ").repeated(2000) + QStringLiteral("not Flag and ") + QStringLiteral("Nope and ").repeated(2000) + QStringLiteral("Flag") << 0;
        QTest::newRow("a long chain of and fails at a failing condition")
            << QStringLiteral("Flag and ").repeated(2000) + QStringLiteral("Nope and Flag") << -1;
        QTest::newRow("a long chain of alternatives is walked, not recursed")
            << QStringLiteral("Name == 'x' or ").repeated(4000) + QStringLiteral("Name == 'foo'") << 1;
        QTest::newRow("a long chain of alternatives none of which holds")
            << QStringLiteral("Name == 'x' or ").repeated(4000) + QStringLiteral("Name == 'y'") << 0;
        QTest::newRow("an alternative chain needs a bool at its end")
            << QStringLiteral("Name == 'x' or ").repeated(10) + QStringLiteral("Count") << -1;
        // The hundred alternatives before the bracket are false, so the verdict comes from the and
        // chain inside it, which ends with 4 == 4.
        QTest::newRow("a chain of and inside brackets inside a chain of or")
            << QStringLiteral("Name == 'x' or ").repeated(100) + QStringLiteral("(") + QStringLiteral("Flag and ").repeated(100) + QStringLiteral("Count == 4)") << 1;
    }

    // Whatever the parser accepts evaluates to its value, also on a thread with a small stack.
    void deepTrees()
    {
        QFETCH(QString, constraint);
        QFETCH(int, expected);
        const ParseTreeBase::Ptr tree = parseConstraint(constraint);
        QVERIFY(tree);
        // -2 is none of the three verdicts, so a thread that stored nothing cannot pass for a
        // result.
        std::atomic<int> result{-2};
        // The lambda refers to tree and result on this function's stack, so both have to outlive
        // the thread. Parsing is already done by now; just the evaluation runs on the small stack.
        QThread *thread = QThread::create([&] {
            const MapCandidates candidates({sampleProperties()});
            result = matchesConstraint(tree.data(), candidates);
        });
        // The stack size has to be set before start(), as it has no effect on a thread that is
        // already running.
        thread->setStackSize(256 * 1024); // evaluation takes the same stack for any depth
        thread->start();
        // The wait has to come before the delete, since destroying a QThread that is still running
        // is fatal, and before result is read. The limit is one minute.
        QVERIFY(thread->wait(60000));
        delete thread;
        QCOMPARE(result.load(), expected);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TraderEvaluateTest)
#include "tst_vtraderevaluate.moc"
