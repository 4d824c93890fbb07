#pragma once

/** The engine's per-block copy of the parameters. */
struct ClipSettings
{
    float driveDb = 6.0f;
    float ceilingDb = -0.3f;
    int shape = 1;           // 0 Hard, 1 Soft, 2 Round
    float mix = 1.0f;        // wet share 0 ... 1
    float outGainDb = 0.0f;
    bool autoGain = true;
    int oversampling = 1;    // factor is 2 to the power of this index
    float safetyKnee = 0.0f; // knee of the final ceiling stage; no parameter feeds it
};

inline bool operator== (const ClipSettings& a, const ClipSettings& b) noexcept
{
    return a.driveDb == b.driveDb && a.ceilingDb == b.ceilingDb && a.shape == b.shape && a.mix == b.mix
        && a.outGainDb == b.outGainDb && a.autoGain == b.autoGain && a.oversampling == b.oversampling
        && a.safetyKnee == b.safetyKnee;
}

inline bool operator!= (const ClipSettings& a, const ClipSettings& b) noexcept { return ! (a == b); }
