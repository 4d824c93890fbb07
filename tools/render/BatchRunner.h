#pragma once

#include "FileRenderer.h"
#include "RenderSettings.h"

#include <functional>
#include <vector>

namespace render
{
/** Renders the jobs on up to `jobCount` threads. Each thread has a processor
    of its own, made and set up on the calling thread (the message thread,
    where presets are applied as in the plug-in) and then used by that thread
    alone, one file after another. Reports come back in job order.
    `onProgress` is called on the calling thread about ten times a second with
    the share of input frames read so far. */
std::vector<FileReport> renderAll (const std::vector<FileJob>& jobs, const std::vector<SettingStep>& settings,
                                   const RenderConfig& config, int jobCount,
                                   const std::function<void (double)>& onProgress = {});
} // namespace render
