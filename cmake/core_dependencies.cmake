# The libraries the portable core uses: ICU (through its C functions only), the JSON reader and
# the Brotli decoder, as the targets zelvarion::icu, zelvarion::json and zelvarion::brotlidec.
add_library(zelvarion_icu INTERFACE)
add_library(zelvarion_json INTERFACE)
add_library(zelvarion_brotlidec INTERFACE)
add_library(zelvarion::icu ALIAS zelvarion_icu)
add_library(zelvarion::json ALIAS zelvarion_json)
add_library(zelvarion::brotlidec ALIAS zelvarion_brotlidec)

if(NOT WIN32)
    pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
    find_package(nlohmann_json 3.2 REQUIRED)
    pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
    target_link_libraries(zelvarion_icu INTERFACE PkgConfig::ICU)
    target_link_libraries(zelvarion_json INTERFACE nlohmann_json::nlohmann_json)
    target_link_libraries(zelvarion_brotlidec INTERFACE PkgConfig::BROTLIDEC)
    return()
endif()

# Windows. The header-only JSON library and ICU's C headers are the build machine's own; no
# host library is ever linked. Each gets a folder of its own, since adding /usr/include to the
# cross compiler's search would bring the host's C library headers with it.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder nlohmann unicode)
    if(NOT EXISTS /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps")
    endif()
    file(MAKE_DIRECTORY ${host_headers}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder}/${folder} SYMBOLIC)
endforeach()
target_include_directories(zelvarion_json SYSTEM INTERFACE ${host_headers}/nlohmann)

# Windows 10 (1903 and later) ships ICU as icu.dll, with the C functions under their plain
# names. It is loaded on first use: a start-up that needs no Unicode table runs without it, and
# a system without it ends with a clear report instead of the loader's refusal to start.
set(icu_imports ${CMAKE_BINARY_DIR}/libicu_delayed.a)
add_custom_command(OUTPUT ${icu_imports}
    COMMAND ${CMAKE_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/cmake/windows/icu.def
            --dllname icu.dll --output-delaylib ${icu_imports}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/icu.def
    COMMENT "Delay-import library for icu.dll"
    VERBATIM)
add_custom_target(zelvarion_icu_imports DEPENDS ${icu_imports})
# The same names for the Windows layer, which checks that each can be had before the first call
# (os::unicode_library_available).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/windows/icu.def)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/windows/icu.def icu_def_lines)
set(icu_function_names "")
set(icu_in_exports FALSE)
foreach(line IN LISTS icu_def_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
        set(icu_in_exports TRUE)
    elseif(icu_in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        string(APPEND icu_function_names "\"${line}\",\n")
    endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/icu-imports/icu_function_names.inc
    CONTENT "${icu_function_names}")
set(ZELVARION_ICU_NAMES_FOLDER ${CMAKE_BINARY_DIR}/icu-imports)
add_dependencies(zelvarion_icu zelvarion_icu_imports)
target_include_directories(zelvarion_icu SYSTEM INTERFACE ${host_headers}/unicode)
target_compile_definitions(zelvarion_icu INTERFACE U_DISABLE_RENAMING=1)
target_link_libraries(zelvarion_icu INTERFACE ${icu_imports} delayimp)

# Brotli's decoder from Debian's source package, fetched by apt (which checks it against the
# archive's signed index) once per build folder. scripts/install-deps enables source packages.
set(brotli_source_parent ${CMAKE_BINARY_DIR}/brotli-source)
file(GLOB brotli_SOURCE_DIR LIST_DIRECTORIES true ${brotli_source_parent}/brotli-*)
if(NOT brotli_SOURCE_DIR)
    file(MAKE_DIRECTORY ${brotli_source_parent})
    execute_process(COMMAND apt-get source --only-source brotli
        WORKING_DIRECTORY ${brotli_source_parent}
        RESULT_VARIABLE fetched OUTPUT_VARIABLE fetch_output ERROR_VARIABLE fetch_output)
    file(GLOB brotli_SOURCE_DIR LIST_DIRECTORIES true ${brotli_source_parent}/brotli-*)
    if(NOT fetched EQUAL 0 OR NOT brotli_SOURCE_DIR)
        message(FATAL_ERROR "Debian's source package of brotli cannot be had (apt-get source "
            "brotli): run scripts/install-deps, which enables source packages.\n${fetch_output}")
    endif()
endif()
file(GLOB brotli_decoder_sources ${brotli_SOURCE_DIR}/c/common/*.c ${brotli_SOURCE_DIR}/c/dec/*.c)
add_library(brotli_decoder STATIC ${brotli_decoder_sources})
target_include_directories(brotli_decoder SYSTEM PUBLIC ${brotli_SOURCE_DIR}/c/include)
target_compile_options(brotli_decoder PRIVATE -w)
target_link_libraries(zelvarion_brotlidec INTERFACE brotli_decoder)
