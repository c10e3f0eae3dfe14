// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Every number of the database file format, named once, with the reason it has that value.
// Private: not installed, may change without notice.
#ifndef VCADRAFORMAT_P_H
#define VCADRAFORMAT_P_H

#include "vcadratype.h"

#include <QMetaType>
#include <QtGlobal>

namespace VCadraFormat
{
// QDataStream::Qt_5_2: the stream encoding the file was defined with; both sides must agree.
constexpr int StreamVersion = 15;
// Written into the first four bytes; readers accept this value and anything newer.
constexpr qint32 Version = 305;
// The version word opens the file; the factory table follows it.
constexpr int VersionSize = 4;
// Files older than this lack fields the readers expect.
constexpr qint32 MinimumVersion = 305;
// Position 0 holds the version word, so no entry or table can start there: 0 means "none".
constexpr qint32 NoOffset = 0;
// Ends the factory table, duplicate lists and offer lists.
constexpr qint32 Terminator = 0;
// Offsets are signed 32-bit values, so no file may reach 2 GiB.
constexpr qint64 MaxFileSize = 0x7FFFFFFF;

// Size of one (id, offset) pair of the factory table.
constexpr int FactoryTablePairSize = 8;
// A build registers six factories; a table longer than this is damage, not a newer format.
constexpr int MaxFactories = 64;
// The sections every build of this version writes: a file of this version without one is
// damaged, or was written before the section was added (the search index came later), and is
// built again either way. Newer versions may drop one.
constexpr VCadraFactoryId BuiltSections[] = {FactoryServiceType, FactoryMimeType, FactoryServiceGroup, FactoryService,
                                             FactoryCTime, FactorySearchIndex};

// dictOffset, entriesStart, entriesEnd: the three qint32 that open every section.
constexpr int SectionHeaderSize = 12;

// A QString is a byte count followed by UTF-16 code units; this count marks a null string.
constexpr quint32 NullStringMarker = 0xFFFFFFFF;
// The byte count of a QString or the element count of a list.
constexpr int CountFieldSize = 4;
// Every record starts with its qint32 kind and its path string (at least the count).
constexpr int MinEntryRecordSize = 4 + CountFieldSize;

// Stored values are QDataStream's QVariant form. Nothing a build writes nests deeper than a
// list inside a map; the bound keeps recursion on damaged data finite.
constexpr int MaxValueDepth = 16;
// A value is at least its quint32 type and its qint8 null flag.
constexpr int MinValueSize = 5;
// One map or hash entry: the key's count and a value.
constexpr int MinMapEntrySize = CountFieldSize + MinValueSize;
// The containers the value reader walks itself, checking each count against the bytes left,
// because Qt's readers reserve the count the file announces: QString, QStringList, QVariantList,
// QVariantMap, QVariantHash and QByteArrayList. Besides them, only these types are stored: a
// property's declared type may name any of them, and their stream form has a fixed size or reads
// its bytes in bounded steps, so that Qt's own reader can take them. Anything else is damage.
constexpr int PlainValueTypes[] = {
    QMetaType::UnknownType, QMetaType::Bool,      QMetaType::Int,      QMetaType::UInt,        QMetaType::LongLong,
    QMetaType::ULongLong,   QMetaType::Double,    QMetaType::Float,    QMetaType::Long,        QMetaType::ULong,
    QMetaType::Short,       QMetaType::UShort,    QMetaType::Char,     QMetaType::SChar,       QMetaType::UChar,
    QMetaType::QChar,       QMetaType::QByteArray, QMetaType::QDate,   QMetaType::QTime,       QMetaType::QDateTime,
    QMetaType::QUrl,        QMetaType::QUuid,     QMetaType::QLocale,  QMetaType::QRegularExpression,
    QMetaType::QRect,       QMetaType::QRectF,    QMetaType::QSize,    QMetaType::QSizeF,      QMetaType::QPoint,
    QMetaType::QPointF,     QMetaType::QLine,     QMetaType::QLineF,
};

// Dictionaries: about four slots per key; more than a million slots means the size is damaged.
constexpr quint32 MaxDictTableSize = 0xFFFFF;
// Each pass of the tuning adds one position; a real key set converges long before this.
constexpr quint32 MaxHashPositions = 1024;
// Four slots per key keeps most slots unshared.
constexpr int DictSlotsPerKey = 4;
// Table sizes avoid these small factors, which the position hash tends to share.
constexpr int DictAvoidedFactors[] = {3, 5, 7, 11, 13};
// The position hash: h = (h * HashMultiplier + (c % HashCharModulus)) & mask.
constexpr quint32 HashMultiplier = 13;
constexpr quint32 HashCharModulus = 29;
// The stored hash keeps 26 bits; the tuning passes keep 30 while they accumulate.
constexpr quint32 KeyHashMask = 0x3FFFFFF;
constexpr quint32 TuningHashMask = 0x3FFFFFFF;
// A slot is one qint32.
constexpr int DictSlotSize = 4;
// One duplicate-list pair: a qint32 offset and at least a string's count.
constexpr int MinDuplicatePairSize = 4 + CountFieldSize;

// The application search index. Tokens are UTF-8; a suffix entry keeps a token's byte offset in
// its low 8 bits, so no stored token is longer than this (longer ones are cut at a character).
constexpr int SearchMaxTokenBytes = 255;
// A posting keeps the field a token came from in its low 3 bits and the application above them.
constexpr int SearchFieldBits = 3;
constexpr quint32 SearchMaxApplications = 0x1FFFFFFF;
// Shorter query tokens match only from the start of a token: inside words they find noise.
constexpr int SearchMinSubstringChars = 3;
// Ten qint32 after the common section header: five (count, offset) pairs of tables.
constexpr int SearchHeaderSize = 40;
// Table records: application (offset, flags), token (text, length, first posting, postings),
// posting, suffix.
constexpr int SearchApplicationSize = 8;
constexpr int SearchTokenSize = 16;
constexpr int SearchPostingSize = 4;
constexpr int SearchSuffixSize = 4;
// Application flag: the entry is shown only on some desktops or platforms, which the query checks.
constexpr qint32 SearchFlagDesktopFilter = 1;

// The shared-memory info segment: generation counter, padding, size of the copy.
constexpr int SharedInfoSize = 16;
// The info segment is keyed by this generation number; data segments by the counter.
constexpr int SharedInfoGeneration = -1;
} // namespace VCadraFormat

#endif
