# What the configuration in src/config needs from the build: the generated tables of the
# embedded pages and of the window icon. Included by src/CMakeLists.txt once the core exists.

# The build machine's compressor, also when building for Windows.
find_program(BROTLI_EXECUTABLE brotli REQUIRED)

set(ZELVARION_EMBED_DIR ${CMAKE_CURRENT_BINARY_DIR}/embedded)
set(ZELVARION_EMBED_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake)
file(MAKE_DIRECTORY ${ZELVARION_EMBED_DIR}/pages)

# zelvarion_embed_files(<target> <function> <output.cpp> <key> <file> [<key> <file>]...)
# Adds to <target> a generated source whose zelvarion::generated::<function>() lists the
# files' bytes under their keys.
function(zelvarion_embed_files target function output)
    set(pairs ${ARGN})
    list(LENGTH pairs count)
    math(EXPR odd "${count} % 2")
    if(count EQUAL 0 OR odd)
        message(FATAL_ERROR "zelvarion_embed_files(${function}): give key and file in pairs")
    endif()
    set(manifest_content "")
    set(files "")
    while(pairs)
        list(POP_FRONT pairs key file)
        string(APPEND manifest_content "${key}\t${file}\n")
        list(APPEND files ${file})
    endwhile()
    # Rewritten only when the list changes, e.g. when the test pages are switched on or off.
    set(manifest ${output}.list)
    file(GENERATE OUTPUT ${manifest} CONTENT "${manifest_content}")
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${output}
                -DFUNCTION=${function} -P ${ZELVARION_EMBED_SCRIPT}
        DEPENDS ${files} ${manifest} ${ZELVARION_EMBED_SCRIPT}
        COMMENT "Embedding ${function}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()

# Pages are stored as Brotli streams and decoded on every request. The shipped program links
# zelvarion_pages, which holds the start page alone; the test program zelvarion-test-pages links
# zelvarion_pages_with_tests, which adds the pages of tests/gui/pages under "/<name>".
function(zelvarion_compress_pages out_pairs)
    set(pairs ${ARGN})
    set(compressed_pairs "")
    while(pairs)
        list(POP_FRONT pairs key page)
        set(compressed ${ZELVARION_EMBED_DIR}/pages${key}.br)
        add_custom_command(OUTPUT ${compressed}
            COMMAND ${BROTLI_EXECUTABLE} --quality=11 --lgwin=22 --force --no-copy-stat
                    --output=${compressed} ${page}
            DEPENDS ${page}
            COMMENT "Compressing ${key}"
            VERBATIM)
        list(APPEND compressed_pairs ${key} ${compressed})
    endwhile()
    set(${out_pairs} ${compressed_pairs} PARENT_SCOPE)
endfunction()

set(start_page "/index.html" ${PROJECT_SOURCE_DIR}/dist/index.html)
set(test_pages "")
file(GLOB test_page_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/gui/pages/*.html)
foreach(page IN LISTS test_page_files)
    get_filename_component(name ${page} NAME)
    if(name STREQUAL "index.html")
        message(FATAL_ERROR "tests/gui/pages/index.html would replace the start page")
    endif()
    list(APPEND test_pages "/${name}" ${page})
endforeach()

zelvarion_compress_pages(shipped_pairs ${start_page})
zelvarion_compress_pages(test_pairs ${test_pages})

add_library(zelvarion_pages STATIC)
zelvarion_embed_files(zelvarion_pages embedded_page_table
    ${ZELVARION_EMBED_DIR}/embedded_pages_data.cpp ${shipped_pairs})
target_link_libraries(zelvarion_pages PUBLIC zelvarion_core)

# The test pages are for the GUI tests on Linux.
if(NOT WIN32)
    add_library(zelvarion_pages_with_tests STATIC)
    zelvarion_embed_files(zelvarion_pages_with_tests embedded_page_table
        ${ZELVARION_EMBED_DIR}/embedded_pages_with_tests_data.cpp ${shipped_pairs} ${test_pairs})
    target_link_libraries(zelvarion_pages_with_tests PUBLIC zelvarion_core)
    # Both compress the start page; ordering them keeps two builds of one file from racing.
    add_dependencies(zelvarion_pages_with_tests zelvarion_pages)
endif()

zelvarion_embed_files(zelvarion_core embedded_icon_table
    ${ZELVARION_EMBED_DIR}/embedded_icon_data.cpp
    "/icon-256.png" ${PROJECT_SOURCE_DIR}/resources/icon-256.png)
