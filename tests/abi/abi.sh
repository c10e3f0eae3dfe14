#!/bin/sh
# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Compares the symbols a shared library exports with a committed list, so that a change of the
# ABI is always a deliberate one.
#
#   abi.sh LIBRARY LIST            exits 1 and prints the difference when they disagree
#   abi.sh --update LIBRARY LIST   writes the library's symbols to LIST
#   abi.sh --rules SED LIBRARY LIST
#                                  compares with LIST rewritten by the sed script SED (the Qt 6
#                                  library against the Qt 5 list); LIST is never written this way
#
# Symbols are demangled and sorted, one a line. What belongs to the C++ standard library (its
# templates instantiated here, their type information) is left out: which of those the compiler
# emits depends on its inlining, not on the library's interface.
set -eu
update=false
rules=
if [ "${1-}" = "--update" ]; then
    update=true
    shift
elif [ "${1-}" = "--rules" ] && [ $# -ge 2 ]; then
    rules=$2
    shift 2
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--update | --rules SED] LIBRARY LIST" >&2
    exit 2
fi
library=$1
list=$2

symbols() {
    nm -D --defined-only "$library" | awk '{ print $3 }' \
        | grep -Ev '^_Z(T[VITS]|GVZ?|Z)?N?[rVKRO]*(S[tabsiod]|9__gnu_cxx)' \
        | c++filt | LC_ALL=C sort -u
}

if $update; then
    symbols >"$list"
    echo "wrote $(wc -l <"$list") symbols to $list"
    exit 0
fi
actual=$(mktemp)
expected=$(mktemp)
trap 'rm -f "$actual" "$expected"' EXIT
symbols >"$actual"
if [ -n "$rules" ]; then
    sed -f "$rules" "$list" | LC_ALL=C sort -u >"$expected"
else
    cp "$list" "$expected"
fi
if ! diff -u "$expected" "$actual"; then
    echo "The symbols exported by $library differ from $list${rules:+ as $rules rewrites it} (- lost, + new)." >&2
    if [ -n "$rules" ]; then
        echo "If the change is intended, update the list with the Qt 5 build (its update-abi target), or add a rule to $rules" >&2
    else
        echo "If the change is intended, run: cmake --build <build dir> --target update-abi" >&2
    fi
    exit 1
fi
