# Version information for executables on a platform without version resources.
#
# kelmo_add_version_info(TARGET <target>
#     ORIGINAL_FILENAME <file name>
#     TRANSLATION <language> <code page> [<language> <code page>...]
#     [FILE_VERSION <text>] [PRODUCT_VERSION <text>]
#     [COMPANY_NAME <text>] [FILE_DESCRIPTION <text>] [INTERNAL_NAME <text>]
#     [LEGAL_COPYRIGHT <text>] [LEGAL_TRADEMARKS <text>] [PRODUCT_NAME <text>]
#     [COMMENTS <text>]
#     [OMIT <string name>...])
#
# Generates a version block and compiles it into <target>, in the ELF section
# ".kelmo.version", where kelmo::GetVersionInfoText (src/core/system/VersionBlock.h, which
# also describes the block's layout) finds it by the file's path. The first translation is
# the one that is read; every translation gets the same strings. Strings left out default
# to the program's own values; FILE_VERSION defaults to PROJECT_VERSION and PRODUCT_VERSION
# to KELMO_PRODUCT_VERSION. A string given as "" is stored empty; OMIT leaves the named
# strings (for example InternalName) out of the block. The fixed part always carries
# PROJECT_VERSION as both file and product version, so a release changes one number.
#
# The block is written when CMake configures; a changed version in CMakeLists.txt makes
# the build configure again and so regenerate it. Texts must not contain ";".

include_guard(GLOBAL)

# Appends `value` to the hex text in `var` as `bytes` little-endian bytes.
function(_kelmo_vi_append_le var value bytes)
    # Locals carry a prefix: `var` names a variable of the caller, which they must not hide.
    math(EXPR _le_number "${value}")
    math(EXPR _le_width "${bytes} * 2")
    if(_le_number LESS 0)
        message(FATAL_ERROR "kelmo_add_version_info: ${value} is negative")
    endif()
    math(EXPR _le_number "${_le_number}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${_le_number}" 2 -1 _le_digits)
    string(LENGTH "${_le_digits}" _le_length)
    if(_le_length GREATER _le_width)
        message(FATAL_ERROR "kelmo_add_version_info: ${value} does not fit in ${bytes} bytes")
    endif()
    while(_le_length LESS _le_width)
        string(PREPEND _le_digits "0")
        math(EXPR _le_length "${_le_length} + 1")
    endwhile()
    set(_le_bytes "")
    math(EXPR _le_last "${bytes} - 1")
    foreach(_le_i RANGE ${_le_last})
        math(EXPR _le_at "${_le_i} * 2")
        string(SUBSTRING "${_le_digits}" ${_le_at} 2 _le_pair)
        string(PREPEND _le_bytes "${_le_pair}")
    endforeach()
    set(${var} "${${var}}${_le_bytes}" PARENT_SCOPE)
endfunction()

# Appends one entry (query path, value given as hex text) to the block in `var` and counts
# it in `count_var`.
function(_kelmo_vi_append_entry var count_var key value_hex)
    string(HEX "${key}" _entry_key_hex)
    string(LENGTH "${_entry_key_hex}" _entry_key_digits)
    string(LENGTH "${value_hex}" _entry_value_digits)
    math(EXPR _entry_key_bytes "${_entry_key_digits} / 2")
    math(EXPR _entry_value_bytes "${_entry_value_digits} / 2")
    set(_entry_lengths "")
    _kelmo_vi_append_le(_entry_lengths ${_entry_key_bytes} 2)
    _kelmo_vi_append_le(_entry_lengths ${_entry_value_bytes} 2)
    set(${var} "${${var}}${_entry_lengths}${_entry_key_hex}${value_hex}" PARENT_SCOPE)
    math(EXPR _entry_count "${${count_var}} + 1")
    set(${count_var} ${_entry_count} PARENT_SCOPE)
endfunction()

# Four hex digits, upper case, of a number given in any form `math` reads (0x0411, 1041).
function(_kelmo_vi_hex4 var value)
    set(_hex4_le "")
    _kelmo_vi_append_le(_hex4_le "${value}" 2)
    # Little-endian puts the low byte first; the name wants the high byte first.
    string(SUBSTRING "${_hex4_le}" 0 2 _hex4_low)
    string(SUBSTRING "${_hex4_le}" 2 2 _hex4_high)
    string(TOUPPER "${_hex4_high}${_hex4_low}" _hex4_digits)
    set(${var} "${_hex4_digits}" PARENT_SCOPE)
endfunction()

function(kelmo_add_version_info)
    set(strings
        COMPANY_NAME CompanyName
        FILE_DESCRIPTION FileDescription
        FILE_VERSION FileVersion
        INTERNAL_NAME InternalName
        LEGAL_COPYRIGHT LegalCopyright
        LEGAL_TRADEMARKS LegalTrademarks
        ORIGINAL_FILENAME OriginalFilename
        PRODUCT_NAME ProductName
        PRODUCT_VERSION ProductVersion
        COMMENTS Comments
    )
    set(keywords "")
    set(names "")
    set(index 0)
    list(LENGTH strings string_items)
    while(index LESS string_items)
        list(GET strings ${index} keyword)
        math(EXPR next "${index} + 1")
        list(GET strings ${next} name)
        list(APPEND keywords ${keyword})
        list(APPEND names ${name})
        math(EXPR index "${index} + 2")
    endwhile()
    cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;${keywords}" "TRANSLATION;OMIT")

    # cmake_parse_arguments drops a value given as "" without a trace; find those by hand.
    set(given_empty "")
    math(EXPR last_argument "${ARGC} - 1")
    foreach(i RANGE ${last_argument})
        math(EXPR next "${i} + 1")
        if("${ARGV${i}}" IN_LIST keywords AND next LESS ARGC AND "${ARGV${next}}" STREQUAL "")
            list(APPEND given_empty "${ARGV${i}}")
        endif()
    endforeach()

    if(NOT ARG_TARGET OR NOT TARGET "${ARG_TARGET}")
        message(FATAL_ERROR "kelmo_add_version_info: TARGET must name an existing target")
    endif()
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kelmo_add_version_info: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT DEFINED ARG_ORIGINAL_FILENAME OR ARG_ORIGINAL_FILENAME STREQUAL "")
        message(FATAL_ERROR "kelmo_add_version_info: ORIGINAL_FILENAME is required")
    endif()
    foreach(name IN LISTS ARG_OMIT)
        if(NOT name IN_LIST names)
            message(FATAL_ERROR "kelmo_add_version_info: OMIT ${name} names no string (${names})")
        endif()
    endforeach()
    list(LENGTH ARG_TRANSLATION translation_items)
    math(EXPR odd "${translation_items} % 2")
    if(translation_items EQUAL 0 OR odd)
        message(FATAL_ERROR "kelmo_add_version_info: TRANSLATION needs language and code page pairs")
    endif()

    # The program's own values.
    set(tweak "${PROJECT_VERSION_TWEAK}")
    if(tweak STREQUAL "")
        set(tweak 0)
    endif()
    set(default_COMPANY_NAME "Brindlecraft")
    set(default_FILE_DESCRIPTION "KELMO - relabels the codec FourCCs of AVI files")
    set(default_FILE_VERSION "${PROJECT_VERSION}")
    set(default_INTERNAL_NAME "KELMO")
    set(default_LEGAL_COPYRIGHT "Copyright (C) Brindlecraft")
    set(default_LEGAL_TRADEMARKS "Brindlecraft")
    set(default_PRODUCT_NAME "KELMO")
    set(default_PRODUCT_VERSION "${KELMO_PRODUCT_VERSION}")
    set(default_COMMENTS "At your own risk!")

    set(block "")
    set(count 0)

    # The fixed part, laid out as a Windows VS_FIXEDFILEINFO: signature, structure version,
    # file and product version (most significant half first), flags mask, flags, operating
    # system (0: none of Windows' values applies), file type (1: application), subtype, date.
    set(fixed "")
    _kelmo_vi_append_le(fixed 0xFEEF04BD 4)
    _kelmo_vi_append_le(fixed 0x00010000 4)
    foreach(twice RANGE 1)
        _kelmo_vi_append_le(fixed "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}" 4)
        _kelmo_vi_append_le(fixed "(${PROJECT_VERSION_PATCH} << 16) | ${tweak}" 4)
    endforeach()
    foreach(value 0x3F 0 0 1 0 0 0)
        _kelmo_vi_append_le(fixed ${value} 4)
    endforeach()
    _kelmo_vi_append_entry(block count "\\" "${fixed}")

    set(translations "")
    set(tables "")
    set(index 0)
    while(index LESS translation_items)
        list(GET ARG_TRANSLATION ${index} language)
        math(EXPR next "${index} + 1")
        list(GET ARG_TRANSLATION ${next} codepage)
        _kelmo_vi_append_le(translations "${language}" 2)
        _kelmo_vi_append_le(translations "${codepage}" 2)
        _kelmo_vi_hex4(language_hex "${language}")
        _kelmo_vi_hex4(codepage_hex "${codepage}")
        list(APPEND tables "${language_hex}${codepage_hex}")
        math(EXPR index "${index} + 2")
    endwhile()
    _kelmo_vi_append_entry(block count "\\VarFileInfo\\Translation" "${translations}")

    foreach(table IN LISTS tables)
        foreach(keyword name IN ZIP_LISTS keywords names)
            if(name IN_LIST ARG_OMIT)
                continue()
            endif()
            if(DEFINED ARG_${keyword})
                set(value "${ARG_${keyword}}")
            elseif(keyword IN_LIST given_empty OR keyword IN_LIST ARG_KEYWORDS_MISSING_VALUES)
                set(value "")
            else()
                set(value "${default_${keyword}}")
            endif()
            string(HEX "${value}" value_hex)
            _kelmo_vi_append_entry(block count "\\StringFileInfo\\${table}\\${name}" "${value_hex}")
        endforeach()
    endforeach()

    set(header "")
    string(HEX "KELMOVI1" header)
    _kelmo_vi_append_le(header ${count} 2)
    set(block "${header}${block}")
    string(LENGTH "${block}" digits)
    if(digits GREATER 131072)
        message(FATAL_ERROR "kelmo_add_version_info: the version block exceeds 64 KiB")
    endif()

    string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," bytes "${block}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_version_block.cpp")
    file(WRITE "${source}.new"
"// Generated by kelmo_add_version_info (cmake/VersionInfo.cmake) for ${ARG_TARGET}.
// Edit the call in CMakeLists.txt, not this file.
namespace {
[[gnu::used, gnu::retain, gnu::section(\".kelmo.version\")]] const unsigned char versionBlock[] = {
    ${bytes}
};
}  // namespace
")
    # Copying only when the text differs keeps the object file from being rebuilt each time
    # CMake configures.
    configure_file("${source}.new" "${source}" COPYONLY)
    file(REMOVE "${source}.new")
    target_sources(${ARG_TARGET} PRIVATE "${source}")
endfunction()
