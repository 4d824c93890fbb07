// A host's saved state, as untrusted bytes, into a live processor: it must be
// refused or adopted, never crash or hang, and what the processor then saves
// must restore to itself.
#include "FuzzSupport.h"
#include "params/StorableText.h"
#include "plugin/PluginProcessor.h"

namespace
{
KavetaClipAudioProcessor& processor()
{
    static KavetaClipAudioProcessor instance (fuzzsupport::environment().getFolder().getChildFile ("StatePresets.xml"));
    static const bool prepared = [] { instance.prepareToPlay (48000.0, 256); return true; }();
    juce::ignoreUnused (prepared);
    return instance;
}

juce::MemoryBlock saved (KavetaClipAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    const int length = (int) std::min<size_t> (size, 1 << 20);

    // As the host hands it over, and, for plain text, inside the block header
    // JUCE writes, so that the XML behind it is reached too.
    p.setStateInformation (data, length);

    constexpr uint32_t blockMagic = 0x21324356;
    if (length < 4 || juce::ByteOrder::littleEndianInt (data) != blockMagic)
    {
        juce::MemoryOutputStream wrapped;
        wrapped.writeInt ((int) blockMagic);
        wrapped.writeInt (length + 1);
        wrapped.write (data, (size_t) length);
        wrapped.writeByte (0);
        p.setStateInformation (wrapped.getData(), (int) wrapped.getDataSize());
    }

    // A saved state, once restored, is saved the same way again. (The first
    // restore may still fill in what a fresh processor leaves empty: an A/B
    // slot never used is read back as a copy of the live setting.)
    const auto first = saved (p);
    p.setStateInformation (first.getData(), (int) first.getSize());
    const auto second = saved (p);
    p.setStateInformation (second.getData(), (int) second.getSize());
    fuzzsupport::require (saved (p) == second, "a restored state restores to itself");

    // Any text as the name of the current preset: the state still restores,
    // with the name in its stored form.
    const auto name = fuzzsupport::textFromBytes (data, size);
    p.setPresetRef ({ -1, name });
    const auto named = saved (p);
    KavetaClipAudioProcessor reader (fuzzsupport::environment().getFolder().getChildFile ("StateReaderPresets.xml"));
    reader.setStateInformation (named.getData(), (int) named.getSize());
    fuzzsupport::require (reader.getPresetRef() == (PresetRef { -1, kaveta::storableName (name) }), "a preset name survives a save and restore");

    fuzzsupport::processOneBlock (p);
    fuzzsupport::Environment::runMessageLoop();
    return 0;
}
