// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes the constraint scanner and parser, and evaluates whatever tree comes out.
// The scanner writes a line to standard output for every stray character, as it should; run the
// fuzzer with -close_fd_mask=1, or its log grows by gigabytes and the rate halves.
#include "vtraderparse_p.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

namespace
{
// One candidate with a property of every kind the language knows.
class Candidate : public VTraderParse::CandidateProperties
{
public:
    QVariant property(const QString &name) const override { return m_properties.value(name); }
    QVariantList allValues(const QString &name) const override { return {m_properties.value(name), QVariant(7), QVariant(0.25)}; }

private:
    const QVariantMap m_properties{
        {QStringLiteral("Name"), QStringLiteral("fuzz")},
        {QStringLiteral("Count"), 3},
        {QStringLiteral("Ratio"), 0.5},
        {QStringLiteral("Flag"), true},
        {QStringLiteral("List"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("Ints"), QVariantList{1, 2}},
    };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("vf.service.services.warning=false"));
        return true;
    }();
    Q_UNUSED(quiet)
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const VTraderParse::ParseTreeBase::Ptr tree = VTraderParse::parseConstraint(text);
    const Candidate candidate;
    VTraderParse::matchesConstraint(tree.data(), candidate);
    return 0;
}
