# SPDX-FileCopyrightText: 2026 The project's authors
# SPDX-License-Identifier: LGPL-2.1-or-later
# The one list of public headers. Each subsystem names its installed headers as pairs of
# CamelCase class name and header file; the list is the API, so adding to it is a review point.
#
#   vservice_public_headers(VCadraDict vcadradict.h VCadraEntry vcadraentry.h)
#
# A header that declares several public classes is named once per class.
function(vservice_public_headers)
    set(args ${ARGN})
    list(LENGTH args n)
    math(EXPR odd "${n} % 2")
    if(odd)
        message(FATAL_ERROR "vservice_public_headers takes pairs of class name and header")
    endif()
    while(args)
        list(POP_FRONT args camel header)
        get_filename_component(abs "${header}" ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY VSERVICE_FORWARDING "${camel}|${abs}")
        set_property(GLOBAL APPEND PROPERTY VSERVICE_HEADERS "${abs}")
    endwhile()
endfunction()

# Writes one forwarding header per class into the build tree and installs it with the headers.
function(vservice_generate_forwarding_headers)
    get_property(pairs GLOBAL PROPERTY VSERVICE_FORWARDING)
    get_property(headers GLOBAL PROPERTY VSERVICE_HEADERS)
    list(REMOVE_DUPLICATES headers)
    set(outdir "${CMAKE_BINARY_DIR}/include/VService")
    set(forwarding "")
    foreach(pair IN LISTS pairs)
        string(REPLACE "|" ";" parts "${pair}")
        list(GET parts 0 camel)
        list(GET parts 1 abs)
        get_filename_component(name "${abs}" NAME)
        set(content "#include \"${name}\"\n")
        set(out "${outdir}/${camel}")
        if(EXISTS "${out}")
            file(READ "${out}" old)
        else()
            set(old "")
        endif()
        if(NOT old STREQUAL content)
            file(WRITE "${out}" "${content}")
        endif()
        list(APPEND forwarding "${out}")
    endforeach()
    install(FILES ${headers} ${forwarding}
        "${CMAKE_BINARY_DIR}/src/vservice_export.h"
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${VSERVICE_NAME})
endfunction()
