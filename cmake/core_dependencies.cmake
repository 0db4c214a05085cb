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
add_dependencies(zelvarion_icu zelvarion_icu_imports)
target_include_directories(zelvarion_icu SYSTEM INTERFACE ${host_headers}/unicode)
target_compile_definitions(zelvarion_icu INTERFACE U_DISABLE_RENAMING=1)
target_link_libraries(zelvarion_icu INTERFACE ${icu_imports} delayimp)

# Brotli's decoder from Debian's source archive, checked against the known digest.
include(FetchContent)
FetchContent_Declare(brotli
    URL http://deb.debian.org/debian/pool/main/b/brotli/brotli_1.0.9.orig.tar.gz
    URL_HASH SHA256=f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_GetProperties(brotli)
if(NOT brotli_POPULATED)
    FetchContent_Populate(brotli)
endif()
file(GLOB brotli_decoder_sources ${brotli_SOURCE_DIR}/c/common/*.c ${brotli_SOURCE_DIR}/c/dec/*.c)
add_library(brotli_decoder STATIC ${brotli_decoder_sources})
target_include_directories(brotli_decoder SYSTEM PUBLIC ${brotli_SOURCE_DIR}/c/include)
target_compile_options(brotli_decoder PRIVATE -w)
target_link_libraries(zelvarion_brotlidec INTERFACE brotli_decoder)
