// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The tokens of a menu's stored layout list, which menu processing writes and groups read.
// Private: not installed, may change without notice.
#ifndef VMENULAYOUT_P_H
#define VMENULAYOUT_P_H

#include <QLatin1String>

// A layout is a list of items: a menu id places that application, "/" and a name places that
// submenu, and the tokens below place the rest or set options. The list is stored in the
// group's record, so the spellings are part of the file format.
namespace VMenuLayout
{
// Starts every token; a menu id never does.
constexpr QLatin1Char TokenMark(':');
// Starts an item that places a submenu by name.
constexpr QLatin1Char SubmenuMark('/');
constexpr QLatin1String Separator(":S", 2);
// The submenus, the applications, or both in one sorted run, that the layout does not place.
constexpr QLatin1String MergeMenus(":M", 2);
constexpr QLatin1String MergeFiles(":F", 2);
constexpr QLatin1String MergeAll(":A", 2);
// Options for the submenu before it (or for all that remain): the prefix, then words separated
// by spaces.
constexpr QLatin1String Options(":O", 2);
constexpr QLatin1String ShowEmpty("ME", 2);
constexpr QLatin1String HideEmpty("NME", 3);
constexpr QLatin1String Inline("I", 1);
constexpr QLatin1String NoInline("NI", 2);
constexpr QLatin1String InlineHeader("IH", 2);
constexpr QLatin1String NoInlineHeader("NIH", 3);
constexpr QLatin1String InlineAlias("IA", 2);
constexpr QLatin1String NoInlineAlias("NIA", 3);
// "IL[n]": inline at most n entries.
constexpr QLatin1String InlineLimit("IL", 2);
constexpr QLatin1String InlineLimitOpen("IL[", 3);
constexpr QLatin1Char InlineLimitClose(']');
// The options of a group stored without a layout: inline headers, at most four entries inline.
constexpr QLatin1String DefaultOptions(":OIH IL[4]", 10);
} // namespace VMenuLayout

#endif
