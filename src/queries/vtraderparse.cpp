// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Scanner and table-free bottom-up parser of the constraint language.
// Reads untrusted text: the parser stack is bounded, so nesting cannot exhaust the thread's stack.
#include "vtraderparse_p.h"

#include "vlogging_p.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace VTraderParse
{
namespace
{
enum Symbol {
    // Terminals
    TEnd,
    TCompare,
    TMatchIgnoringCase, // ~~
    TSubseq,
    TSubseqIgnoringCase,
    TNot,
    TAnd,
    TOr,
    TIn,
    TInIgnoringCase,
    TExist,
    TMax,
    TMin,
    TLeftParen,
    TRightParen,
    TStar,
    TPlus,
    TComma,
    TMinus,
    TSlash,
    TEquals,
    TTilde,
    TBool,
    TString,
    TInteger,
    TFloating,
    TIdentifier,
    // The empty stack
    Bottom,
    // Nonterminals, loosest first
    NConstraint,
    NOr,
    NAnd,
    NComparison,
    NMembership,
    NMatch,
    NAdditive,
    NMultiplicative,
    NUnary,
    NPrimary,
};

struct Token {
    Symbol type = TEnd;
    int op = 0; // comparison code for TCompare
    bool boolValue = false;
    bool outOfRange = false; // numeric literal that has no 32-bit value
    int intValue = 0;
    double doubleValue = 0;
    QString text; // string value or identifier name
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether [p, end) starts with the lower-case ASCII word, letters in any case.
bool startsWithKeyword(const char *p, const char *end, const char *word, size_t n)
{
    if (size_t(end - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

template<size_t N>
bool startsWithKeyword(const char *p, const char *end, const char (&word)[N])
{
    return startsWithKeyword(p, end, word, N - 1);
}

class Scanner
{
public:
    Scanner(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
    {
    }

    Token next();

private:
    char peek(ptrdiff_t i) const { return m_p + i < m_end ? m_p[i] : '\0'; }
    Token take(Symbol type, ptrdiff_t length)
    {
        m_p += length;
        Token t;
        t.type = type;
        return t;
    }
    Token compare(int op, ptrdiff_t length)
    {
        Token t = take(TCompare, length);
        t.op = op;
        return t;
    }
    void unrecognized()
    {
        std::fputs("Unrecognized character: ", stdout);
        std::fputc(*m_p, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ++m_p;
    }
    Token integer(const char *begin, const char *end);
    Token floating(const char *begin, const char *point, const char *end);
    Token string(const char *close);
    Token word();

    const char *m_p;
    const char *const m_end;
};

Token Scanner::next()
{
    while (m_p < m_end) {
        const char c = *m_p;
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
            ++m_p;
            continue;
        case '=':
            if (peek(1) == '=')
                return compare(Equal, 2);
            if (peek(1) == '~')
                return compare(EqualIgnoringCase, 2);
            return take(TEquals, 1);
        case '!':
            if (peek(1) == '=')
                return compare(NotEqual, 2);
            if (peek(1) == '~')
                return compare(NotEqualIgnoringCase, 2);
            unrecognized();
            continue;
        case '<':
            return peek(1) == '=' ? compare(LessOrEqual, 2) : compare(Less, 1);
        case '>':
            return peek(1) == '=' ? compare(GreaterOrEqual, 2) : compare(Greater, 1);
        case '~':
            // The longest of ~~, ~subseq, ~subin, ~in and ~ wins, whatever follows it.
            if (peek(1) == '~')
                return take(TMatchIgnoringCase, 2);
            if (startsWithKeyword(m_p + 1, m_end, "subseq"))
                return take(TSubseqIgnoringCase, 7);
            if (startsWithKeyword(m_p + 1, m_end, "subin"))
                return take(TInIgnoringCase, 6);
            if (startsWithKeyword(m_p + 1, m_end, "in"))
                return take(TInIgnoringCase, 3);
            return take(TTilde, 1);
        case '(':
            return take(TLeftParen, 1);
        case ')':
            return take(TRightParen, 1);
        case '*':
            return take(TStar, 1);
        case '+':
            return take(TPlus, 1);
        case ',':
            return take(TComma, 1);
        case '/':
            return take(TSlash, 1);
        case '-':
            // A minus directly followed by digits is always a negative integer literal.
            if (isDigit(peek(1))) {
                const char *e = m_p + 1;
                while (e < m_end && isDigit(*e))
                    ++e;
                return integer(m_p, e);
            }
            return take(TMinus, 1);
        case '\'': {
            const void *close = std::memchr(m_p + 1, '\'', size_t(m_end - (m_p + 1)));
            if (close)
                return string(static_cast<const char *>(close));
            unrecognized(); // an unterminated quote is a stray character
            continue;
        }
        case '[': {
            if (isLetter(peek(1))) {
                const char *e = m_p + 2;
                while (e < m_end && (isLetter(*e) || isDigit(*e) || *e == '-'))
                    ++e;
                if (e < m_end && *e == ']') {
                    Token t;
                    t.type = TIdentifier;
                    t.text = QString::fromUtf8(m_p + 1, int(e - (m_p + 1)));
                    m_p = e + 1;
                    return t;
                }
            }
            unrecognized();
            continue;
        }
        default:
            break;
        }
        if (isDigit(c) || c == '.') {
            const char *e = m_p;
            while (e < m_end && isDigit(*e))
                ++e;
            if (e + 1 < m_end && *e == '.' && isDigit(e[1])) {
                const char *f = e + 1;
                while (f < m_end && isDigit(*f))
                    ++f;
                return floating(m_p, e, f);
            }
            if (e > m_p)
                return integer(m_p, e);
            unrecognized(); // a point without digits after it
            continue;
        }
        if (isLetter(c))
            return word();
        unrecognized();
    }
    Token t;
    t.type = TEnd;
    return t;
}

Token Scanner::integer(const char *begin, const char *end)
{
    m_p = end;
    Token t;
    t.type = TInteger;
    const bool negative = *begin == '-';
    qint64 value = 0;
    for (const char *d = negative ? begin + 1 : begin; d < end; ++d) {
        value = value * 10 + (*d - '0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1) {
            t.outOfRange = true;
            return t;
        }
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max()) {
        t.outOfRange = true;
        return t;
    }
    t.intValue = int(value);
    return t;
}

Token Scanner::floating(const char *begin, const char *point, const char *end)
{
    m_p = end;
    Token t;
    t.type = TFloating;
    // The digits on both sides form one 32-bit numerator over a power of ten, so the value is
    // as exact as those integers; beyond 32 bits there is no such value.
    qint64 numerator = 0;
    qint64 denominator = 1;
    for (const char *d = begin; d < end; ++d) {
        if (d == point)
            continue;
        numerator = numerator * 10 + (*d - '0');
        if (d > point)
            denominator *= 10;
        if (numerator > std::numeric_limits<int>::max() || denominator > std::numeric_limits<int>::max()) {
            t.outOfRange = true;
            return t;
        }
    }
    // Held at single precision, so 0.1 is 0.100000001490116... and 0.5 is exact.
    t.doubleValue = double(float(double(numerator) / double(denominator)));
    return t;
}

Token Scanner::string(const char *close)
{
    QByteArray bytes;
    bytes.reserve(int(close - m_p));
    for (const char *s = m_p + 1; s < close; ++s) {
        if (*s != '\\') {
            bytes.append(*s);
            continue;
        }
        ++s;
        if (s == close)
            break; // a backslash just before the closing quote is dropped
        switch (*s) {
        case '\\':
            bytes.append('\\');
            break;
        case 'n':
            bytes.append('\n');
            break;
        case 'r':
            bytes.append('\r');
            break;
        case 't':
            bytes.append('\t');
            break;
        default:
            break; // an unknown escape drops both bytes
        }
    }
    m_p = close + 1;
    Token t;
    t.type = TString;
    t.text = QString::fromUtf8(bytes);
    return t;
}

Token Scanner::word()
{
    const char *e = m_p + 1;
    while (e < m_end && (isLetter(*e) || isDigit(*e)))
        ++e;
    const char *begin = m_p;
    const ptrdiff_t length = e - begin;
    m_p = e;

    // A keyword wins only when it is the whole word: "notify" and "Maximum" are identifiers.
    struct Keyword {
        const char *word;
        ptrdiff_t length;
        Symbol type;
        bool value;
    };
    static const Keyword keywords[] = {
        {"subseq", 6, TSubseq, false},
        {"not", 3, TNot, false},
        {"and", 3, TAnd, false},
        {"or", 2, TOr, false},
        {"in", 2, TIn, false},
        {"subin", 5, TIn, false},
        {"exist", 5, TExist, false},
        {"max", 3, TMax, false},
        {"min", 3, TMin, false},
        {"true", 4, TBool, true},
        {"false", 5, TBool, false},
    };
    Token t;
    if (length <= 6) {
        for (const Keyword &k : keywords) {
            if (k.length == length && startsWithKeyword(begin, e, k.word, size_t(k.length))) {
                t.type = k.type;
                t.boolValue = k.value;
                return t;
            }
        }
    }
    t.type = TIdentifier;
    t.text = QString::fromUtf8(begin, int(length));
    return t;
}

bool startsPrimary(Symbol s)
{
    switch (s) {
    case TLeftParen:
    case TExist:
    case TIdentifier:
    case TInteger:
    case TFloating:
    case TString:
    case TBool:
    case TMax:
    case TMin:
        return true;
    default:
        return false;
    }
}

struct Entry {
    Symbol symbol = Bottom;
    Token token; // for terminals
    ParseTreeBase::Ptr tree; // for nonterminals
};

thread_local ParsingState *t_parsingState = nullptr;

class Parser
{
public:
    explicit Parser(ParsingState &state)
        : m_state(state)
        , m_scanner(state.buffer.constData(), state.buffer.constData() + qstrnlen(state.buffer.constData(), uint(state.buffer.size())))
    {
        m_stack.reserve(32);
        m_stack.emplace_back();
    }

    void run();

private:
    enum Outcome { Continue, Accept, SyntaxError, Exhausted };

    Outcome step();
    Outcome shift()
    {
        Entry e;
        e.symbol = m_lookahead.type;
        e.token = std::move(m_lookahead);
        m_stack.push_back(std::move(e));
        // The stack holds at most MaxParserDepth - 1 entries, the empty stack included; a
        // text that needs more is refused before the next token is read.
        if (m_stack.size() >= size_t(MaxParserDepth))
            return Exhausted;
        m_lookahead = m_scanner.next();
        return Continue;
    }
    // Replaces the top count entries by one nonterminal holding tree.
    Outcome reduce(size_t count, Symbol symbol, ParseTreeBase *tree)
    {
        return reduce(count, symbol, ParseTreeBase::Ptr(tree));
    }
    Outcome reduce(size_t count, Symbol symbol, ParseTreeBase::Ptr tree)
    {
        m_stack.resize(m_stack.size() - count);
        Entry e;
        e.symbol = symbol;
        e.tree = std::move(tree);
        m_stack.push_back(std::move(e));
        return Continue;
    }
    const Entry &at(size_t fromTop) const { return m_stack[m_stack.size() - 1 - fromTop]; }
    Symbol below(size_t fromTop) const { return m_stack.size() > fromTop ? at(fromTop).symbol : Bottom; }
    // Moves a tree out of an entry that the reduction in progress is about to pop.
    ParseTreeBase::Ptr tree(size_t fromTop) { return std::move(m_stack[m_stack.size() - 1 - fromTop].tree); }
    // A rule with a single symbol on its right: the entry is relabelled in place.
    Outcome relabel(Symbol symbol)
    {
        m_stack.back().symbol = symbol;
        return Continue;
    }
    Outcome relabel(Symbol symbol, ParseTreeBase *node)
    {
        m_stack.back().tree = ParseTreeBase::Ptr(node);
        return relabel(symbol);
    }
    void report(const char *message)
    {
        m_state.error = message;
        qCWarning(lcServices) << "Parsing" << m_state.buffer << "gave:" << message;
    }

    ParsingState &m_state;
    Scanner m_scanner;
    std::vector<Entry> m_stack;
    Token m_lookahead;
};

void Parser::run()
{
    m_lookahead = m_scanner.next();
    for (;;) {
        switch (step()) {
        case Continue:
            break;
        case Accept:
            return;
        case SyntaxError:
            report("syntax error");
            return;
        case Exhausted:
            m_state.result.reset();
            report("memory exhausted");
            return;
        }
    }
}

// One move of the shift-reduce automaton. The top of the stack decides what may come next;
// wherever a rule can be completed, it is completed unless the lookahead continues it, and only
// then is the lookahead judged. So when the tokens before an offending one already form a whole
// constraint, its tree is in the result slot before the error is reported.
Parser::Outcome Parser::step()
{
    const Symbol la = m_lookahead.type;
    const Symbol top = m_stack.back().symbol;
    switch (top) {
    case Bottom:
    case TLeftParen:
    case TNot:
    case TAnd:
    case TOr:
    case TCompare:
    case TTilde:
    case TMatchIgnoringCase:
    case TSubseq:
    case TSubseqIgnoringCase:
    case TPlus:
    case TMinus:
    case TStar:
    case TSlash:
        // An operand must follow; "not" takes a single primary, never another "not".
        if (startsPrimary(la) || (la == TNot && top != TNot))
            return shift();
        if (top == Bottom) {
            m_state.result.reset(); // the empty constraint
            return reduce(0, NConstraint, ParseTreeBase::Ptr());
        }
        return SyntaxError;

    case TExist:
    case TMax:
    case TMin:
    case TIn:
    case TInIgnoringCase:
        return la == TIdentifier ? shift() : SyntaxError;

    case TIdentifier: {
        const QString name = at(0).token.text;
        switch (below(1)) {
        case TExist:
            return reduce(2, NPrimary, new ParseTreeEXIST(name));
        case TMax:
            return reduce(2, NPrimary, new ParseTreeMAX2(name));
        case TMin:
            return reduce(2, NPrimary, new ParseTreeMIN2(name));
        case TIn:
        case TInIgnoringCase:
            return reduce(3, NMembership, new ParseTreeIN(tree(2), ParseTreeBase::Ptr(new ParseTreeID(name)), below(1) == TIn));
        default:
            return relabel(NPrimary, new ParseTreeID(name));
        }
    }
    case TInteger: {
        const Token &t = at(0).token;
        return relabel(NPrimary, t.outOfRange ? ParseTreeNUM::outOfRange() : new ParseTreeNUM(t.intValue));
    }
    case TFloating: {
        const Token &t = at(0).token;
        return relabel(NPrimary, t.outOfRange ? ParseTreeDOUBLE::outOfRange() : new ParseTreeDOUBLE(t.doubleValue));
    }
    case TString:
        return relabel(NPrimary, new ParseTreeSTRING(at(0).token.text));
    case TBool:
        return relabel(NPrimary, new ParseTreeBOOL(at(0).token.boolValue));
    case TRightParen:
        return reduce(3, NPrimary, new ParseTreeBRACKETS(tree(1)));

    case NPrimary:
        if (below(1) == TNot)
            return reduce(2, NUnary, new ParseTreeNOT(tree(0)));
        return relabel(NUnary);
    case NUnary:
        if (below(1) == TStar || below(1) == TSlash)
            return reduce(3, NMultiplicative, new ParseTreeCALC(tree(2), tree(0), below(1) == TStar ? Multiply : Divide));
        return relabel(NMultiplicative);
    case NMultiplicative:
        if (la == TStar || la == TSlash)
            return shift();
        if (below(1) == TPlus || below(1) == TMinus)
            return reduce(3, NAdditive, new ParseTreeCALC(tree(2), tree(0), below(1) == TPlus ? Add : Subtract));
        return relabel(NAdditive);
    case NAdditive:
        if (la == TPlus || la == TMinus)
            return shift();
        switch (below(1)) {
        case TTilde:
            return reduce(3, NMatch, new ParseTreeMATCH(tree(2), tree(0), true));
        case TMatchIgnoringCase:
            return reduce(3, NMatch, new ParseTreeMATCH(tree(2), tree(0), false));
        case TSubseq:
            return reduce(3, NMatch, new ParseTreeSubsequenceMATCH(tree(2), tree(0), true));
        case TSubseqIgnoringCase:
            return reduce(3, NMatch, new ParseTreeSubsequenceMATCH(tree(2), tree(0), false));
        default:
            // At the head of a match chain, where a single "~" may follow.
            if (la == TTilde)
                return shift();
            return relabel(NMatch);
        }
    case NMatch:
        if (la == TIn || la == TInIgnoringCase || la == TMatchIgnoringCase || la == TSubseq || la == TSubseqIgnoringCase)
            return shift();
        return relabel(NMembership);
    case NMembership:
        if (below(1) == TCompare)
            return reduce(3, NComparison, new ParseTreeCMP(tree(2), tree(0), at(1).token.op));
        if (la == TCompare)
            return shift();
        return relabel(NComparison);
    case NComparison:
        if (la == TAnd)
            return shift();
        return relabel(NAnd);
    case NAnd:
        if (below(1) == TAnd)
            return reduce(3, NAnd, new ParseTreeAND(tree(2), tree(0)));
        if (la == TOr)
            return shift();
        return relabel(NOr);
    case NOr:
        if (below(1) == TOr)
            return reduce(3, NOr, new ParseTreeOR(tree(2), tree(0)));
        if (below(1) == TLeftParen)
            return la == TRightParen ? shift() : SyntaxError;
        m_state.result = m_stack.back().tree;
        return relabel(NConstraint);
    case NConstraint:
        return la == TEnd ? Accept : SyntaxError;

    default:
        // Character tokens that no rule accepts ("," and "=") are never shifted.
        return SyntaxError;
    }
}

// Installs a parse state as the thread's current one for the duration of one parse.
class StateScope
{
public:
    explicit StateScope(ParsingState *state)
        : m_previous(t_parsingState)
    {
        t_parsingState = state;
    }
    ~StateScope() { t_parsingState = m_previous; }
    Q_DISABLE_COPY(StateScope)

private:
    ParsingState *m_previous;
};
} // namespace

ParseTreeBase::Ptr parseConstraint(const QString &constraint, QString *error)
{
    auto state = std::make_unique<ParsingState>();
    state->buffer = constraint.toUtf8();
    StateScope scope(state.get());
    {
        Parser parser(*state);
        parser.run();
    }
    if (error)
        *error = state->error ? QString::fromLatin1(state->error) : QString();
    return state->result;
}
} // namespace VTraderParse
