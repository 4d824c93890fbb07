#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kaveta
{
/** Reads XML that comes from outside the plug-in (a host's saved state, the
    user preset file) with expat, which is iterative and bounded: malformed
    bytes, entities, document type declarations and nesting deeper than the
    stored formats ever use are refused with null, never a hang or a crash.
    Text content is dropped: the stored formats keep everything in attributes. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t size);

/** The XML of a state block written by juce::AudioProcessor::copyXmlToBinary
    (a magic number, a length, then the UTF-8 text), or null. */
std::unique_ptr<juce::XmlElement> parseUntrustedStateBlock (const void* data, int sizeInBytes);

/** Deepest element nesting accepted: the stored formats need four levels. */
inline constexpr int maxXmlDepth = 32;
} // namespace kaveta
