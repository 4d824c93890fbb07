# The field's validators on the built bundles, as users' hosts and stores run
# them: Steinberg's VST3 validator (extensive mode) on the Linux bundle and,
# under Wine, on the Windows bundle; pluginval at its strictest, editor tests
# included, on a virtual display. They come built for these machines in the
# shared tools folder beside the checkout; without it they are left out.
set(KAVETA_VALIDATOR_DIR "${CMAKE_SOURCE_DIR}/../shared/tools" CACHE PATH "Folder holding validator, validator.exe and pluginval")
set(kaveta_linux_bundle "${CMAKE_BINARY_DIR}/KavetaClip_artefacts/Release/VST3/KAVETA CLIP.vst3")

if(EXISTS "${KAVETA_VALIDATOR_DIR}/validator")
    add_test(NAME Validator.Vst3Linux
        COMMAND "${KAVETA_VALIDATOR_DIR}/validator" -e "${kaveta_linux_bundle}")
    set_tests_properties(Validator.Vst3Linux PROPERTIES
        LABELS validators
        TIMEOUT 600
        PASS_REGULAR_EXPRESSION "tests passed, 0 tests failed"
        ENVIRONMENT "KAVETA_UPDATE_TEST=1.0.0")
else()
    message(STATUS "No VST3 validator in ${KAVETA_VALIDATOR_DIR}: its test is left out")
endif()

if(EXISTS "${KAVETA_VALIDATOR_DIR}/pluginval")
    # Its editor tests open windows: one run at a time on the shared display.
    add_test(NAME Validator.PluginvalStrictness10
        COMMAND "${KAVETA_VALIDATOR_DIR}/pluginval" --strictness-level 10 --validate-in-process
                --output-dir "${CMAKE_BINARY_DIR}/test-output/pluginval" --validate "${kaveta_linux_bundle}")
    set_tests_properties(Validator.PluginvalStrictness10 PROPERTIES
        LABELS validators
        RESOURCE_LOCK display
        TIMEOUT 1200
        PASS_REGULAR_EXPRESSION "SUCCESS"
        FAIL_REGULAR_EXPRESSION "FAILED|\\*\\*\\* FAILED"
        ENVIRONMENT "KAVETA_UPDATE_TEST=1.0.0")
else()
    message(STATUS "No pluginval in ${KAVETA_VALIDATOR_DIR}: its test is left out")
endif()

if(KAVETA_WINDOWS_CROSS AND EXISTS "${KAVETA_VALIDATOR_DIR}/validator.exe")
    # Wine reaches the Linux file system as drive Z:.
    string(REPLACE "/" "\\" kaveta_win_bundle_path "Z:${kaveta_win_bundle}")
    add_test(NAME Validator.Vst3WindowsUnderWine
        COMMAND "${CMAKE_SOURCE_DIR}/cmake/run-under-wine.sh" "${KAVETA_WINE}" "${KAVETA_VALIDATOR_DIR}/validator.exe"
                -e "${kaveta_win_bundle_path}")
    set_tests_properties(Validator.Vst3WindowsUnderWine PROPERTIES
        LABELS "validators;windows"
        RESOURCE_LOCK display
        TIMEOUT 900
        PASS_REGULAR_EXPRESSION "tests passed, 0 tests failed"
        ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDLLOVERRIDES=mscoree,mshtml=;KAVETA_UPDATE_TEST=1.0.0")
endif()
