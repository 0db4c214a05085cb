# zelvarion.exe: the portable core over the Windows layers, with its resources. Included by
# src/CMakeLists.txt when building for Windows.
enable_language(RC)

# The Windows layer of the operating system (os.h).
file(GLOB OS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/windows/*.cpp)
# The delay-load failure hook replaces the C runtime's empty one, so it is linked as an object
# of the program: from a library it would never be pulled in.
set(DELAY_LOAD_HOOK ${PROJECT_SOURCE_DIR}/src/platform/windows/delay_load_win32.cpp)
list(REMOVE_ITEM OS_SOURCES ${DELAY_LOAD_HOOK})
add_library(zelvarion_os STATIC ${OS_SOURCES})
target_include_directories(zelvarion_os PUBLIC ${PROJECT_SOURCE_DIR}/src
    ${ZELVARION_GENERATED_HEADERS})
target_include_directories(zelvarion_os PRIVATE ${ZELVARION_ICU_NAMES_FOLDER})
# The core calls the layer through platform/os.h; the layer links nothing of the core.
target_link_libraries(zelvarion_core INTERFACE $<LINK_ONLY:zelvarion_os>)
# Every user of the layer's headers sees the same Windows headers.
target_compile_definitions(zelvarion_os PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00)
# Processes are started with the command line quoted by the rule the core's launcher uses.
target_link_libraries(zelvarion_os PUBLIC zelvarion_command_line ws2_32 bcrypt shell32 advapi32)

# The window shell and web view (webview.h): Win32 windows and WebView2.
include(${PROJECT_SOURCE_DIR}/cmake/webview2_sdk.cmake)
file(GLOB WEBVIEW2_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/webview2/*.cpp)
add_library(zelvarion_webview2 STATIC ${WEBVIEW2_SOURCES})
target_link_libraries(zelvarion_webview2 PUBLIC zelvarion_core zelvarion_os shell32 shlwapi user32
    ole32 uuid dwmapi comctl32 shcore
    PRIVATE zelvarion::webview2_sdk)

# The version record carries the version from project(); the icon group holds the PNG as it is.
file(SIZE ${PROJECT_SOURCE_DIR}/resources/icon-256.png ZELVARION_ICON_BYTES)
set(ZELVARION_ICON_FILE ${PROJECT_SOURCE_DIR}/resources/icon-256.png)
set(ZELVARION_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/resources/zelvarion.manifest)
configure_file(${PROJECT_SOURCE_DIR}/resources/zelvarion.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/zelvarion.rc @ONLY)

add_executable(zelvarion WIN32 main/main.cpp ${DELAY_LOAD_HOOK} ${CMAKE_CURRENT_BINARY_DIR}/zelvarion.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/zelvarion.rc PROPERTIES
    OBJECT_DEPENDS "${ZELVARION_ICON_FILE};${ZELVARION_MANIFEST_FILE}")
target_link_libraries(zelvarion PRIVATE zelvarion_core zelvarion_pages zelvarion_webview2)
# Nothing but system libraries (and icu.dll, loaded when first needed) beside the program.
target_link_options(zelvarion PRIVATE -static)

# What a user copies: the program, the WebView2 loader and the stand-in timing server.
add_custom_command(TARGET zelvarion POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${PROJECT_SOURCE_DIR}/timing-server/server.js $<TARGET_FILE_DIR:zelvarion>/server.js
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:zelvarion>/WebView2Loader.dll)
