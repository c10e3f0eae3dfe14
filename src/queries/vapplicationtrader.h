// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Applications only: filtered by a function, by MIME type, and the user's default per MIME type.
#ifndef VAPPLICATIONTRADER_H
#define VAPPLICATIONTRADER_H

#include "vapplicationmatch.h"
#include "vservice.h"
#include "vservice_export.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace VApplicationTrader
{
// A test on a candidate; an empty function accepts every application.
using ServiceFilter = std::function<bool(const VService::Ptr &)>;

// Every application shown in the current desktop that filter accepts.
VSERVICE_EXPORT VService::List query(ServiceFilter filter);
// The applications associated with mimeType that filter accepts, in stored order, whether or not
// they are shown in the current desktop; empty (with a warning) for an unknown MIME type.
VSERVICE_EXPORT VService::List queryByMimeType(const QString &mimeType, ServiceFilter filter = {});
// The first application of queryByMimeType(mimeType); null when there is none.
VSERVICE_EXPORT VService::Ptr preferredService(const QString &mimeType);
// Makes service the user's default application for mimeType in the user's "mimeapps.list" (and
// "filetypesrc"), as storePreferredService() does; does nothing for an empty type or an invalid
// service.
VSERVICE_EXPORT void setPreferredService(const QString &mimeType, const VService::Ptr service);
// Makes service the user's default application for each of mimeTypes, as setPreferredService()
// does (a default, the service first among the added associations, and no removal of the same
// type and service left), and says whether that reached the user's files: false when nothing could be written (with
// the file and the system's error in *errorString; the files are then as they were), or for no
// type, an empty one or an invalid service.
VSERVICE_EXPORT bool storePreferredService(const QStringList &mimeTypes, const VService::Ptr &service,
                                           QString *errorString = nullptr);
// The applications shown in the current desktop whose Name, GenericName, Keywords, X-GNOME-FullName,
// program or Comment match every word of text, best first, at most limit of them (0: all).
// A word matches a word of the application it equals or starts, or, from three letters on, one
// it lies inside, which ranks lower; case and accents do not count. Empty when nothing matches.
VSERVICE_EXPORT VApplicationMatch::List search(const QString &text, int limit = 0);
// Whether the characters of pattern appear in text in order, possibly with gaps; false for an
// empty pattern.
VSERVICE_EXPORT bool isSubsequence(const QString &pattern, const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive);
} // namespace VApplicationTrader

#endif
