#pragma once

#include "FileRenderer.h"

#include <optional>
#include <vector>

namespace render
{
/** A few lines per file for people. */
juce::String formatTextReport (const FileReport& report);

/** One JSON array with an object per file, in input order; a failed file has
    "error" instead of figures, and levels of silence are null. */
juce::String formatJsonReport (const std::vector<FileReport>& reports);
} // namespace render
