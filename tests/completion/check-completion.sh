#!/bin/bash
# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Runs the bash (and, when zsh is installed, the zsh) completion against the tools of a build,
# over a data tree of its own: options come from --help, MIME types, application ids and menu
# paths from the database.
#
#   check-completion.sh COMPLETION_DIR TOOLS_DIR
set -eu
completion=$1
bin=$2

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/share/applications" "$root/etc/menus" "$root/home"
cat >"$root/etc/menus/applications.menu" <<'MENU'
<Menu><Name>Applications</Name><DefaultAppDirs/>
<Menu><Name>Tools</Name><Include><All/></Include></Menu></Menu>
MENU
# The system's MIME database only, not its applications.
ln -s /usr/share/mime "$root/share/mime"
cat >"$root/share/applications/vtest-editor.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Test Editor
Exec=vtest-editor %U
MimeType=text/plain;image/png;
ENTRY
export HOME=$root/home XDG_DATA_HOME=$root/home/data XDG_CONFIG_HOME=$root/home/config
export XDG_CACHE_HOME=$root/home/cache XDG_DATA_DIRS=$root/share XDG_CONFIG_DIRS=$root/etc
unset XDG_MENU_PREFIX

status=0
# check SHELL DESCRIPTION WANTED WORD... : the completion of the last word offers WANTED.
check()
{
    local shell=$1 description=$2 wanted=$3
    shift 3
    local offered
    if [ "$shell" = bash ]; then
        offered=$(bash_complete "$@")
    else
        offered=$(zsh_complete "$@")
    fi
    if ! grep -qxF -- "$wanted" <<<"$offered"; then
        echo "$shell: $description: \"$wanted\" not offered for: $*"
        echo "  offered: $(tr '\n' ' ' <<<"$offered")"
        status=1
    fi
}

bash_complete()
{
    (
        # shellcheck source=/dev/null
        source "$completion/vservice.bash"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _vservice_complete
        printf '%s\n' "${COMPREPLY[@]}"
    )
}

zsh_complete()
{
    zsh -f -c '
        compadd() { [[ $1 == -a ]] && print -rl -- ${(P)2} }
        _files() { print -r -- "(files)" }
        words=("$@")
        CURRENT=$#words
        PREFIX=$words[-1]
        source "$COMPLETION_FILE"
    ' zsh "$@"
}

shells=bash
if command -v zsh >/dev/null 2>&1; then
    shells="bash zsh"
fi
export COMPLETION_FILE=$completion/_vservice
for shell in $shells; do
    check "$shell" "options of vservice-query" --mimetype "$bin/vservice-query" --mi
    check "$shell" "options of vservice-query" --mimetypes "$bin/vservice-query" --mi
    check "$shell" "MIME types from the database" text/plain "$bin/vservice-query" --mimetype text/
    check "$shell" "MIME types from the database" image/png "$bin/vservice-query" --preferred ""
    check "$shell" "application ids from the database" vtest-editor.desktop "$bin/vservice-query" --service vt
    check "$shell" "the application of --set-default" vtest-editor.desktop "$bin/vservice-query" --set-default text/plain ""
    check "$shell" "menu paths from the database" Tools/ "$bin/vservice-query" --menu T
    check "$shell" "options after --menu" --json "$bin/vservice-query" --menu --j
    check "$shell" "options of vbuildcadra5" --track "$bin/vbuildcadra5" --tr
    check "$shell" "the menu id of --track" vtest-editor.desktop "$bin/vbuildcadra5" --track ""
    check "$shell" "options of vservice-open" --app "$bin/vservice-open" --a
done
exit $status
