// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The application search index: how text becomes tokens, and the section that finds them.
// Private: not installed, may change without notice.
#ifndef VSEARCHINDEX_P_H
#define VSEARCHINDEX_P_H

#include "vapplicationmatch.h"
#include "vcadrafactory.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace VSearchText
{
// Appends the tokens of text to out: split at everything but letters and digits, decomposed
// (NFKD) with the marks dropped, case-folded, in UTF-8 and cut to the longest token the index
// stores, so that "Ecran", "écran" and "ÉCRAN" give the same token.
void tokenize(const QString &text, std::vector<QByteArray> &out);
// The base name of the program a command line runs, past a leading "env NAME=VALUE..." and an
// interpreter or wrapper such as "sh -c", "python3" or "flatpak run"; empty for an empty line.
QString programName(const QString &exec);
// Where a query token met an application's token, as a rank: lower is better. Every exact or
// prefix match of any field ranks before every substring match.
int matchRank(VApplicationMatch::Field field, VApplicationMatch::Kind kind);
} // namespace VSearchText

// Decodes the section written by vbuildsearchindex.cpp: a table of the indexed applications in
// the order that breaks ties (case-folded name, then storage id), a sorted table of tokens with
// their posting lists (application and field), and a sorted table of the tokens' inner suffixes
// for substring matches. Queries binary-search the tables in place.
class VSearchIndexFactory : public VCadraFactory
{
public:
    explicit VSearchIndexFactory(VCadra *db);
    ~VSearchIndexFactory() override;

    // The reading index registered with db, created on first use.
    static VSearchIndexFactory *of(VCadra *db);

    VCadraFactoryId sectionId() const override { return FactorySearchIndex; }
    // The section has no entry records of its own.
    VCadraEntry *createEntry(const QString &) const override { return nullptr; }
    VCadraEntry *createEntry(int) const override { return nullptr; }

    struct Hit {
        quint32 application = 0; // index into the application table
        quint8 rank = 0;         // VSearchText::matchRank() of the weakest query token
        VApplicationMatch::Field field = VApplicationMatch::Name;
        VApplicationMatch::Kind kind = VApplicationMatch::Exact;
    };
    // The applications matching every token of text, best first; empty for a text without
    // tokens, without the section, and when it is damaged (which is reported once).
    std::vector<Hit> search(const QString &text) const;
    // The service offset and flags of an application of a hit; false when damaged.
    bool application(quint32 index, qint32 *serviceOffset, qint32 *flags) const;

protected:
    struct Table {
        qint32 count = 0;  // records, or bytes for the text
        qint32 offset = 0; // absolute position in the file
    };
    Table m_applications;
    Table m_tokens;
    Table m_postings;
    Table m_suffixes;
    Table m_text;

private:
    struct Token;
    struct Candidate;
    bool readToken(qint32 index, Token &token, char *text) const;
    bool collect(const QByteArray &query, std::vector<Candidate> &found) const;
    bool addPostings(const Token &token, VApplicationMatch::Kind kind, std::vector<Candidate> &found) const;
    void damaged() const;
    mutable bool m_damaged = false;
};

#endif
