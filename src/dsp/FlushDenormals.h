#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace kaveta
{
/** Flushes denormals to zero for its lifetime, like juce::ScopedNoDenormals,
    but inline, and without touching the control register when the caller has
    flushed them already (the engine inside the processor's block): writing it
    stalls the pipeline, a fixed cost that small blocks feel. */
class FlushDenormals
{
public:
#if defined(__SSE2__) || defined(_M_X64)
    FlushDenormals() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous | flushBits);
    }

    ~FlushDenormals()
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush-to-zero and denormals-are-zero
    unsigned int previous;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (FlushDenormals)
};
} // namespace kaveta
