# Writes a C++ source that holds files as byte arrays behind one table function.
#
#   cmake -DMANIFEST=<list file> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -P embed_files.cmake
#
# The list file has one line per entry: the key, a tab, the path of the file. The generated
# function is zelvarion::generated::<name>() returning std::span<const EmbeddedBlob>, in the
# order of the list.

foreach(var MANIFEST OUTPUT FUNCTION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_files.cmake: ${var} is not set")
    endif()
endforeach()

file(STRINGS "${MANIFEST}" entries)

set(arrays "")
set(rows "")
set(index 0)
foreach(entry IN LISTS entries)
    if(entry STREQUAL "")
        continue()
    endif()
    string(FIND "${entry}" "\t" tab)
    if(tab LESS 1)
        message(FATAL_ERROR "embed_files.cmake: malformed entry '${entry}' in ${MANIFEST}")
    endif()
    string(SUBSTRING "${entry}" 0 ${tab} key)
    math(EXPR path_start "${tab} + 1")
    string(SUBSTRING "${entry}" ${path_start} -1 path)
    # Keys go into a string literal as they are, so they may not need escaping.
    if(NOT key MATCHES "^/[A-Za-z0-9._/-]*$")
        message(FATAL_ERROR "embed_files.cmake: key '${key}' must begin with / and use only A-Z a-z 0-9 . _ / -")
    endif()

    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    if(hex_length EQUAL 0)
        string(APPEND rows "        {\"${key}\", {}},\n")
    else()
        # 16 bytes to a line keeps the generated file readable in a diff.
        string(REGEX REPLACE "(................................)" "\\1\n    " bytes "${hex}")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
        string(APPEND arrays "// ${key} <- ${path}\nconstexpr unsigned char blob_${index}[] = {\n    ${bytes}\n};\n\n")
        string(APPEND rows "        {\"${key}\", blob_${index}},\n")
    endif()
    math(EXPR index "${index} + 1")
endforeach()

if(rows STREQUAL "")
    set(body "    return {};\n")
else()
    set(body "    static constexpr EmbeddedBlob table[] = {\n${rows}    };\n    return table;\n")
endif()

set(content "// Generated at build time by cmake/embed_files.cmake; do not edit.
#include \"config/embedded_blob.h\"

namespace zelvarion::config::generated {
namespace {

${arrays}}  // namespace

std::span<const EmbeddedBlob> ${FUNCTION}() {
${body}}

}  // namespace zelvarion::config::generated
")

file(WRITE "${OUTPUT}" "${content}")
