#include <gtest/gtest.h>

#include "dsp/FlushDenormals.h"

#include <limits>

namespace
{
// A denormal made at run time in a call of its own, so the compiler can
// neither fold the arithmetic nor move it across the guard.
__attribute__ ((noinline)) float halvedSmallest (float smallest)
{
    volatile float value = smallest;
    return value * 0.5f;
}

// Inside the guard denormal results flush to zero; afterwards the thread's
// floating-point state is the caller's again, whether the caller had flushing
// off (a host's thread) or already on (the processor around the engine).
TEST (FlushDenormals, FlushesInsideAndLeavesTheCallersStateAsItWas)
{
    const float smallest = std::numeric_limits<float>::min();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    ASSERT_GT (halvedSmallest (smallest), 0.0f) << "denormals should survive with flushing off";

    {
        const kaveta::FlushDenormals outer;
        EXPECT_EQ (halvedSmallest (smallest), 0.0f);
        {
            const kaveta::FlushDenormals inner;
            EXPECT_EQ (halvedSmallest (smallest), 0.0f);
        }
        EXPECT_EQ (halvedSmallest (smallest), 0.0f) << "the inner guard must not undo the outer one";
    }
    EXPECT_GT (halvedSmallest (smallest), 0.0f) << "the caller's state must come back";

    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
    {
        const kaveta::FlushDenormals guard;
        EXPECT_EQ (halvedSmallest (smallest), 0.0f);
    }
    EXPECT_EQ (halvedSmallest (smallest), 0.0f) << "a caller that flushes keeps flushing";
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
}
} // namespace
