# Cross-builds the Windows VST3 (and its Wine test host) as a project of its
# own with the MinGW-w64 toolchain, and runs the host under Wine as a test.
include(ExternalProject)

set(KAVETA_WIN_DEPS "${CMAKE_SOURCE_DIR}/build-win-deps/prefix" CACHE PATH "Static MinGW libpng/libjpeg prefix")
set(kaveta_windows_dir "${CMAKE_BINARY_DIR}/windows")
find_program(KAVETA_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
cmake_host_system_information(RESULT kaveta_cores QUERY NUMBER_OF_LOGICAL_CORES)

ExternalProject_Add(kaveta_windows
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${kaveta_windows_dir}"
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DJUCE_DIR=${JUCE_DIR}
        -DKAVETA_WIN_DEPS=${KAVETA_WIN_DEPS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${kaveta_cores} --target KavetaClip_VST3 kaveta_win_vst3_host
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    USES_TERMINAL_BUILD TRUE)

set(kaveta_win_bundle "${kaveta_windows_dir}/KavetaClip_artefacts/Release/VST3/KAVETA CLIP.vst3")

file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-output")
add_test(NAME Windows.Vst3HostUnderWine
    COMMAND "${CMAKE_SOURCE_DIR}/cmake/run-under-wine.sh" "${KAVETA_WINE}" "${kaveta_windows_dir}/kaveta_win_vst3_host.exe"
            "${kaveta_win_bundle}" "${CMAKE_BINARY_DIR}/test-output/windows-editor.bmp")
add_test(NAME Windows.DllDependsOnSystemLibrariesOnly
    COMMAND "${CMAKE_COMMAND}" -DDLL=${kaveta_win_bundle}/Contents/x86_64-win/KAVETA\ CLIP.vst3
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckWindowsDll.cmake")
set_tests_properties(Windows.Vst3HostUnderWine PROPERTIES
    LABELS windows
    RESOURCE_LOCK display
    TIMEOUT 300
    # KAVETA_UPDATE_TEST: the editor answers its update check itself, no request.
    ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDLLOVERRIDES=mscoree,mshtml=;KAVETA_UPDATE_TEST=1.0.0")
set_tests_properties(Windows.DllDependsOnSystemLibrariesOnly PROPERTIES LABELS windows)
