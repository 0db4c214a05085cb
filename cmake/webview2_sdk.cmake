# The WebView2 SDK, restored from NuGet by the .NET SDK's client into the build tree: its header
# as a system include folder (target zelvarion::webview2_sdk), and WEBVIEW2_LOADER_DLL, the
# loader that ships beside the program. Nothing of the SDK is kept in the repository.
set(WEBVIEW2_VERSION 1.0.4402.50)

find_program(DOTNET dotnet)
if(NOT DOTNET)
    message(FATAL_ERROR "the Windows build needs the .NET SDK (dotnet) to restore the WebView2 "
        "SDK (NuGet package Microsoft.Web.WebView2 ${WEBVIEW2_VERSION})")
endif()

set(webview2_restore ${CMAKE_BINARY_DIR}/webview2-sdk)
set(webview2_packages ${webview2_restore}/packages)
set(webview2_native ${webview2_packages}/microsoft.web.webview2/${WEBVIEW2_VERSION}/build/native)
if(NOT EXISTS ${webview2_native}/include/WebView2.h)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/webview2_sdk.csproj.in
        ${webview2_restore}/webview2_sdk.csproj @ONLY)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1
                DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
                ${DOTNET} restore ${webview2_restore}/webview2_sdk.csproj --packages ${webview2_packages}
        RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
    if(NOT restored EQUAL 0 OR NOT EXISTS ${webview2_native}/include/WebView2.h)
        message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${WEBVIEW2_VERSION} failed:\n"
            "${restore_output}")
    endif()
endif()

# The header includes "EventToken.h"; mingw-w64 spells it eventtoken.h. Written only when its
# text differs, so that configuring again leaves every file that includes it up to date.
set(webview2_shims ${webview2_restore}/shims)
file(CONFIGURE OUTPUT ${webview2_shims}/EventToken.h CONTENT "#include <eventtoken.h>\n")

add_library(zelvarion_webview2_sdk INTERFACE)
add_library(zelvarion::webview2_sdk ALIAS zelvarion_webview2_sdk)
target_include_directories(zelvarion_webview2_sdk SYSTEM INTERFACE
    ${webview2_native}/include ${webview2_shims})
set(WEBVIEW2_LOADER_DLL ${webview2_native}/x64/WebView2Loader.dll)

# The runtime version the SDK was made for, the default TargetCompatibleBrowserVersion of the
# environment's options; read from the SDK's options header, which itself needs WRL.
file(STRINGS ${webview2_native}/include/WebView2EnvironmentOptions.h webview2_target_line
    REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT webview2_target_line MATCHES "L\"([0-9.]+)\"")
    message(FATAL_ERROR "the WebView2 SDK ${WEBVIEW2_VERSION} names no "
        "CORE_WEBVIEW_TARGET_PRODUCT_VERSION in WebView2EnvironmentOptions.h")
endif()
target_compile_definitions(zelvarion_webview2_sdk INTERFACE
    ZELVARION_WEBVIEW2_TARGET_VERSION="${CMAKE_MATCH_1}")
