# Windows (MinGW-w64 cross) specifics: Debian's JUCE has its bundled image
# libraries removed, so libpng, libjpeg and zlib come from static MinGW builds
# (scripts/windows-deps.sh); the C++ runtime is linked in, so the DLL needs
# only Windows system libraries.
if(NOT KAVETA_WIN_DEPS)
    message(FATAL_ERROR "Set KAVETA_WIN_DEPS to the prefix made by scripts/windows-deps.sh")
endif()

# JUCE's jpeg loader reads libjpeg's internals inside a namespace of its own;
# the wrapper gives it the Windows `boolean` before jpeglib.h.
set(kaveta_jpeg_wrapper "${CMAKE_BINARY_DIR}/jpeg-wrapper")
file(WRITE "${kaveta_jpeg_wrapper}/jpeglib.h"
    "#ifndef HAVE_BOOLEAN\ntypedef unsigned char boolean;\n#define HAVE_BOOLEAN\n#endif\n#include_next <jpeglib.h>\n")

target_include_directories(KavetaClip PRIVATE "${kaveta_jpeg_wrapper}" "${KAVETA_WIN_DEPS}/include")
target_link_libraries(KavetaClip PUBLIC
    "${KAVETA_WIN_DEPS}/lib/libpng.a"
    "${KAVETA_WIN_DEPS}/lib/libjpeg.a"
    "/usr/x86_64-w64-mingw32/lib/libz.a")

target_sources(KavetaClip_VST3 PRIVATE "${CMAKE_SOURCE_DIR}/resources/windows/KavetaClip.rc")
target_link_options(KavetaClip_VST3 PRIVATE -static -static-libgcc -static-libstdc++)

# The host that checks the DLL under Wine: VST3 interfaces only, no JUCE.
add_executable(kaveta_win_vst3_host "${CMAKE_SOURCE_DIR}/tests/windows/WineVst3Host.cpp")
target_include_directories(kaveta_win_vst3_host PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_options(kaveta_win_vst3_host PRIVATE -static -static-libgcc -static-libstdc++)
