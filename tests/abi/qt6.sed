# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Turns the Qt 5 library's symbol list into the Qt 6 library's: the same interface, spelt as Qt 6
# spells it. abi.sh applies it for the Qt 6 build, so that one list is kept, by the Qt 5 build.
# A rule is added here when a public function differs between the two on purpose (the README's
# table of differences).
s/QStringList/QList<QString>/g
s/QVector</QList</g
# Qt 6 has no QVariant::Type; the QMetaType::Type overload stays.
/^VService::property(QString const&, QVariant::Type) const$/d
# Qt 6 hashes take a seed.
s/^qHash(VPluginInfo const&)$/qHash(VPluginInfo const\&, unsigned long)/
# Only the Qt 5 library carries QSharedData's type information.
/^typeinfo \(name \)\{0,1\}for QSharedData$/d
