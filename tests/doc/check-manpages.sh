#!/bin/sh
# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Every manual page renders without a warning, and every tool's page describes each long option
# its --help lists.
#
#   check-manpages.sh MANDIR PAGE... -- TOOL...
#
# Exits 77 (reported as skipped) when groff is not installed; scripts/setup --test installs it.
set -eu
mandir=$1
shift
pages=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    pages="$pages $1"
    shift
done
[ $# -gt 0 ] && shift
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed"
    exit 77
fi

status=0
for page in $pages; do
    warnings=$(groff -man -Tutf8 -ww -z "$mandir/$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: groff warns:"
        echo "$warnings"
        status=1
    fi
done
for tool in "$@"; do
    name=$(basename "$tool")
    page="$mandir/man/$name.1"
    if [ ! -f "$page" ]; then
        echo "$name has no manual page: write doc/man/$name.1 and add it to doc/CMakeLists.txt"
        status=1
        continue
    fi
    for option in $("$tool" --help | sed -n 's/^ *\(-[a-zA-Z], \)\{0,1\}\(--[a-zA-Z0-9-]*\).*/\2/p'); do
        escaped=$(printf '%s' "$option" | sed 's/-/\\-/g')
        if ! grep -qF -- "$escaped" "$page"; then
            echo "$name: $option is in --help but not in doc/man/$name.1"
            status=1
        fi
    done
done
exit $status
