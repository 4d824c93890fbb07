# Every source of the product; compiled once into the shared code library.
set(KAVETA_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../src/params/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/params/SnappedParameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/plugin/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/dsp/ClipEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/dsp/HalfBandOversampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/presets/FactoryPresets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/presets/ABCompare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/presets/UserPresetStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/ui/ScaledEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/ui/KnobLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/ui/LabeledKnob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/ui/ClipGraph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/ui/LevelMeter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/ui/PluginEditor.cpp
)
