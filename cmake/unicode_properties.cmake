# The Unicode properties the core needs, as tables generated from the build machine's ICU, so
# that no rule of the core depends on the ICU of the machine it runs on (Windows before 10
# version 1903 has none). The generator runs on the build machine, so it is compiled by the
# build machine's own compiler, also in a cross build. Adds the table to zelvarion_core.
find_program(ZELVARION_HOST_CXX NAMES c++ g++ REQUIRED
    DOC "The build machine's C++ compiler, for the Unicode table generator")
if(NOT EXISTS /usr/include/unicode/uchar.h)
    message(FATAL_ERROR "ICU's headers are missing (libicu-dev): run scripts/install-deps")
endif()

set(unicode_generator_source ${PROJECT_SOURCE_DIR}/cmake/unicode_properties_generator.cpp)
set(unicode_generator ${CMAKE_BINARY_DIR}/unicode-properties/generate_unicode_properties)
set(unicode_table ${CMAKE_BINARY_DIR}/unicode-properties/unicode_properties_table.inc)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/unicode-properties)
add_custom_command(OUTPUT ${unicode_generator}
    COMMAND ${ZELVARION_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -o ${unicode_generator}
            ${unicode_generator_source} -licuuc
    DEPENDS ${unicode_generator_source}
    COMMENT "Unicode table generator, for the build machine"
    VERBATIM)
add_custom_command(OUTPUT ${unicode_table}
    COMMAND ${unicode_generator} ${unicode_table}
    DEPENDS ${unicode_generator}
    COMMENT "Unicode properties from the build machine's ICU"
    VERBATIM)
add_custom_target(zelvarion_unicode_table DEPENDS ${unicode_table})
add_dependencies(zelvarion_core zelvarion_unicode_table)
target_include_directories(zelvarion_core PRIVATE ${CMAKE_BINARY_DIR}/unicode-properties)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/config/unicode_properties.cpp
    PROPERTIES OBJECT_DEPENDS ${unicode_table})
