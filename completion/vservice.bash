# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
# bash completion for vservice-query, vbuildcadra5 and vservice-open: their options (read from
# --help, so that they never fall behind), and the MIME types, application ids and menu paths of
# the service database (asked of vservice-query). Installed once per command name for bash-completion's loader.

# The vservice-query beside the tool being completed, or the one on PATH.
_vservice_query_program()
{
    local dir=${1%/*}
    if [[ $dir != "$1" && -x $dir/vservice-query ]]; then
        printf '%s\n' "$dir/vservice-query"
    else
        printf '%s\n' vservice-query
    fi
}

_vservice_options()
{
    "$1" --help 2>/dev/null | sed -n 's/^ *\(-[a-zA-Z], \)\{0,1\}\(--[a-zA-Z0-9-]*\).*/\2/p'
}

_vservice_mimetypes()
{
    "$(_vservice_query_program "$1")" --mimetypes 2>/dev/null
}

_vservice_applications()
{
    "$(_vservice_query_program "$1")" --service-type Application 2>/dev/null | cut -f2
}

# The menu paths (by name, as --menu takes them) below the root.
_vservice_menus()
{
    "$(_vservice_query_program "$1")" --menu --json 2>/dev/null | sed -n 's|^ *"path": "\(.*/\)",\{0,1\}$|\1|p' | grep -vx /
}

_vservice_complete()
{
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words
    COMPREPLY=()
    case $prev in
    --mimetype | --preferred | --offers | --why | --set-default)
        words=$(_vservice_mimetypes "$tool")
        ;;
    --service | --track | --app)
        words=$(_vservice_applications "$tool")
        ;;
    --menu)
        if [[ $cur == -* ]]; then
            words=$(_vservice_options "$tool")
        else
            words=$(_vservice_menus "$tool")
        fi
        ;;
    --service-type | --constraint | --plugins | --search | --action)
        return 0 # free text
        ;;
    *)
        if [[ $cur == -* ]]; then
            words=$(_vservice_options "$tool")
        elif [[ ${tool##*/} == vservice-query && " ${COMP_WORDS[*]} " == *" --set-default "* ]]; then
            words=$(_vservice_applications "$tool")
        else
            return 0 # files and URLs: bash's own completion (complete -o default)
        fi
        ;;
    esac
    local IFS=$'\n'
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

complete -o default -F _vservice_complete vservice-query vbuildcadra5 vservice-open
