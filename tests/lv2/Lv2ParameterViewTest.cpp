#include <gtest/gtest.h>

#include "Lv2TestHost.h"

#include <chrono>
#include <cmath>
#include <thread>

// The built LV2 bundle in a lilv host of our own that shows parameters the way
// generic LV2 hosts do (jalv, Ardour's and Qtractor's generic panels): a value
// is known only once the plug-in has sent it as patch:Set on its notify port.
namespace
{
const std::string pluginUri = "https://tarvo.audio/plugins/kaveta-clip";

using Values = std::map<std::string, float>;

// The parameters' defaults, in their own units.
const Values defaults {
    { "drive", 6.0f }, { "ceiling", -0.3f }, { "shape", 1.0f }, { "mix", 100.0f },
    { "out_gain", 0.0f }, { "auto_gain", 1.0f }, { "bypass", 0.0f }, { "oversample", 1.0f },
};

Values with (Values base, const Values& changes)
{
    for (const auto& [id, value] : changes)
        base[id] = value;
    return base;
}

std::string describe (const Values& values)
{
    std::string text;
    for (const auto& [id, value] : values)
        text += id + "=" + std::to_string (value) + " ";
    return text;
}

bool sameValues (const Values& a, const Values& b)
{
    if (a.size() != b.size())
        return false;

    for (const auto& [id, value] : a)
    {
        const auto other = b.find (id);
        if (other == b.end() || std::abs (other->second - value) > 1.0e-3f)
            return false;
    }
    return true;
}

struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};
using State = std::unique_ptr<LilvState, StateDeleter>;

class Lv2ParameterView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<Lv2TestHost> (KAVETA_LV2_BUNDLE, pluginUri);
        ASSERT_TRUE (host->hasPlugin()) << "no " << pluginUri << " in " << KAVETA_LV2_BUNDLE;
        ASSERT_TRUE (host->instantiate());
    }

    /** Runs blocks until the host's view equals the expected values; the
        plug-in announces some values from its own message thread, so a
        block may pass before they arrive. Bounded: about 3 s at most. */
    ::testing::AssertionResult viewBecomes (const Values& expected)
    {
        for (int attempt = 0; attempt < 40; ++attempt)
        {
            host->runBlock();
            if (sameValues (host->view(), expected))
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for (std::chrono::milliseconds (75));
        }

        return ::testing::AssertionFailure() << "host sees " << describe (host->view())
                                             << "\nexpected   " << describe (expected);
    }

    std::unique_ptr<Lv2TestHost> host;
};

TEST_F (Lv2ParameterView, DescriptionListsTheEightParametersWithTheirDefaults)
{
    EXPECT_TRUE (sameValues (host->describedDefaults(), defaults)) << describe (host->describedDefaults());
}

TEST_F (Lv2ParameterView, HostSeesEveryDefaultAfterTheFirstBlock)
{
    // Before any block the host knows nothing but its own zeros.
    EXPECT_TRUE (sameValues (host->view(), with (defaults, { { "drive", 0 }, { "ceiling", 0 }, { "shape", 0 }, { "mix", 0 },
                                                             { "auto_gain", 0 }, { "oversample", 0 } })));

    host->runBlock();

    EXPECT_TRUE (sameValues (host->view(), defaults)) << "host sees " << describe (host->view());
    EXPECT_GE (host->patchSetsReceived(), 8);
}

// A saved state restored into a second instance, as a host does when it
// reopens a session. Some restored values equal the defaults, some do not.
struct RestoreCase
{
    const char* name;
    bool runBeforeRestore;   // the host has run the instance (and seen its defaults) before restoring
    Values hostChangesFirst; // values the host sets before restoring
};

class Lv2StateRestore : public Lv2ParameterView,
                        public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P (Lv2StateRestore, HostSeesTheRestoredValues)
{
    const Values saved = with (defaults, { { "drive", 13.5f }, { "shape", 2.0f }, { "mix", 55.0f },
                                           { "out_gain", -4.5f }, { "oversample", 0.0f } });

    // The first instance is given the values and saved.
    host->runBlock();
    for (const auto& [id, value] : saved)
        host->setParameter (id, value);
    host->runBlock();
    const auto state = host->saveState();
    ASSERT_FALSE (state.empty());

    // A second host, as when the session is opened again later.
    host = std::make_unique<Lv2TestHost> (KAVETA_LV2_BUNDLE, pluginUri);
    ASSERT_TRUE (host->instantiate());

    const auto& testCase = GetParam();
    if (testCase.runBeforeRestore)
    {
        host->runBlock();
        for (const auto& [id, value] : testCase.hostChangesFirst)
            host->setParameter (id, value);
        host->runBlock();
    }

    host->restoreState (state);

    EXPECT_TRUE (viewBecomes (saved));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, Lv2StateRestore,
    ::testing::Values (
        RestoreCase { "BeforeTheFirstBlock", false, {} },
        RestoreCase { "AfterTheHostSawTheDefaults", true, {} },
        RestoreCase { "AfterTheHostChangedValues", true,
                      { { "drive", 1.0f }, { "ceiling", -6.0f }, { "auto_gain", 0.0f }, { "bypass", 1.0f }, { "mix", 55.0f } } }),
    [] (const ::testing::TestParamInfo<RestoreCase>& info) { return std::string (info.param.name); });

// The bundle's factory presets (pset:Preset with the program as state), loaded
// as a host's preset menu does. Values a preset does not set stay as they were.
struct PresetCase
{
    const char* label;
    Values presetValues;
};

class Lv2FactoryPreset : public Lv2ParameterView,
                         public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P (Lv2FactoryPreset, HostSeesThePresetsValues)
{
    host->runBlock();
    host->setParameter ("drive", 2.0f);
    host->setParameter ("ceiling", -12.0f);
    host->setParameter ("mix", 75.0f);
    host->setParameter ("auto_gain", 0.0f);
    host->setParameter ("out_gain", 3.0f);
    host->runBlock();

    const State preset { host->presetState (GetParam().label) };
    ASSERT_NE (preset, nullptr) << "no preset " << GetParam().label;
    host->restoreState (preset.get());

    EXPECT_TRUE (viewBecomes (with (with (defaults, { { "out_gain", 3.0f } }), GetParam().presetValues)));
}

INSTANTIATE_TEST_SUITE_P (
    Presets, Lv2FactoryPreset,
    ::testing::Values (
        PresetCase { "Drum Parallel", { { "drive", 18.0f }, { "ceiling", -1.0f }, { "shape", 0.0f }, { "mix", 40.0f }, { "auto_gain", 1.0f } } },
        PresetCase { "Init", { { "drive", 0.0f }, { "ceiling", -0.3f }, { "shape", 1.0f }, { "mix", 100.0f }, { "auto_gain", 1.0f } } },
        PresetCase { "Ceiling Only", { { "drive", 0.0f }, { "ceiling", -1.0f }, { "shape", 0.0f }, { "mix", 100.0f }, { "auto_gain", 0.0f } } }),
    [] (const ::testing::TestParamInfo<PresetCase>& info)
    {
        std::string name;
        for (const char* c = info.param.label; *c != 0; ++c)
            if (*c != ' ')
                name += *c;
        return name;
    });
} // namespace
