#!/bin/sh
# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Build code asks the file system only through VInputFiles (src/platform/vinputfiles_p.h), which
# records every answer it gives: the next build rewrites the same database only while all of
# them still hold, so an answer had any other way makes an incremental build write a stale one.
# This fails on any call in build code that asks the file system itself.
#
#   check-input-files.sh SOURCEDIR
#
# Build code: every file below src/builder, src/menu, src/services and src/platform, since any of
# them may run inside a database build, except these, which no build runs:
#   builder/vcadrawatcher.cpp          the watcher: it watches directories and compares the kept
#                                      inputs, then starts a build that asks through VInputFiles
#   builder/vofferexplanation.cpp      explains a query's offers, from the built database
#   platform/vinputfiles.cpp           the interface itself
#   platform/vinputrecorder.cpp        the recorder, which takes the state of what it records
#   platform/vdirwatch.cpp             change notification for applications
#   platform/vfilelock.cpp             the lock files a build and its readers take
#   platform/vlocalizedstring.cpp      message catalogs for what is shown to people
#   platform/vplugindesktopreader.cpp  plugin metadata, read when a plugin is looked up
#   platform/vpluginloader.cpp
#   platform/vpluginmetadata.cpp
#   platform/vsandbox.cpp              sandbox detection for launching
# Other directories (database/, queries/, launch/, ...) are the reading side and are not checked.
#
# What is matched, outside comments: QFileInfo, QDirIterator, opendir() and scandir(), the
# QStandardPaths::locate functions, QFile::exists and QFile::symLinkTarget, QDir listings and
# canonical paths, stat(), lstat(), fstatat(), statx(), ::open(), ::openat(), fopen() and
# ifstream, and QIODevice::ReadOnly (a file opened for reading). fstat() of a descriptor
# VInputFiles opened, and access() of a path whose status VInputFiles has just given, ask
# nothing new and are not matched. Neither is exists() of a QDir held in a variable (it reads
# like the answers VInputFiles gives), nor what Qt reads on the build's behalf (QMimeDatabase):
# the strace audit of a real build (tests/builder/tst_buildinputsaudit.cpp) catches those.
#
# A line that asks on purpose about something that is not an input of the database (the
# database itself, its lock, its kept inputs, a name made absolute) says so with a comment
# "not a build input: <why>" on that line or on the line above it.
set -eu
top=$1
cd "$top/src"
excluded="builder/vcadrawatcher.cpp builder/vofferexplanation.cpp platform/vinputfiles.cpp
platform/vinputrecorder.cpp platform/vdirwatch.cpp platform/vfilelock.cpp platform/vlocalizedstring.cpp
platform/vplugindesktopreader.cpp platform/vpluginloader.cpp platform/vpluginmetadata.cpp platform/vsandbox.cpp"

files=""
for file in builder/*.cpp builder/*.h menu/*.cpp menu/*.h services/*.cpp services/*.h platform/*.cpp platform/*.h; do
    case " $(echo $excluded) " in
        *" $file "*) continue ;;
    esac
    [ "$file" = platform/vinputfiles_p.h ] && continue
    files="$files $file"
done
for file in $excluded; do
    [ -f "$file" ] || { echo "check-input-files.sh: $file is excluded but no longer exists; update the list"; exit 1; }
done

# shellcheck disable=SC2086
awk '
    FNR == 1 { previous = "" }
    {
        line = $0
        code = line
        comment = ""
        at = index(code, "//")
        if (at > 0) { comment = substr(code, at); code = substr(code, 1, at - 1) }
        if (code ~ /^[ \t]*(\/\*|\*)/) code = ""
        # The interface itself is the way to ask.
        gsub(/VInputFiles::[A-Za-z_]+/, "", code)
        asks = code ~ /QFileInfo|QDirIterator|QStandardPaths::locate|QFile::exists|symLinkTarget|QIODevice::ReadOnly|ifstream/ ||
               code ~ /(^|[^A-Za-z0-9_])(opendir|fdopendir|scandir)[ \t]*\(/ ||
               code ~ /(^|[^A-Za-z0-9_.>:])(::)?(stat|lstat|fstatat|statx|fopen)[ \t]*\(/ ||
               code ~ /(^|[^A-Za-z0-9_])::(open|openat)[ \t]*\(/ ||
               code ~ /QDir[ \t]*\(.*\)[ \t]*\.[ \t]*(exists|entryList|entryInfoList|canonicalPath)[ \t]*\(/ ||
               code ~ /[.>](entryList|entryInfoList|canonicalPath)[ \t]*\(/
        if (asks && comment !~ /not a build input:/ && previous !~ /\/\/.*not a build input:/) {
            printf "%s:%d: asks the file system without recording: %s\n", FILENAME, FNR, line
            found++
        }
        previous = line
    }
    END {
        if (found) {
            printf "%d calls in build code bypass VInputFiles (src/platform/vinputfiles_p.h), so the next incremental build cannot tell when their answers change; ask through it, or mark what is not an input with \"// not a build input: why\"\n", found
            exit 1
        }
    }
' $files
echo "build code asks the file system only through VInputFiles"
