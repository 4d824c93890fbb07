#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** Maps URIs to URIDs for one test host (urid:map and urid:unmap). */
class UridTable
{
public:
    UridTable();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // stable pointers for unmap
};

/** A small LV2 host built on lilv that drives one instance of a plug-in the
    way a generic host does: it connects every port, runs blocks, sends
    parameter changes as patch:Set and keeps its own view of the plug-in's
    parameters from what it sent and from the patch:Set messages the plug-in
    writes to its notify port. The view starts at 0, not at lv2:default: a
    host learns a value only when the plug-in sends it.

    One thread: instantiation, run, state save and restore all happen on the
    caller's thread, never at the same time. */
class Lv2TestHost
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** Loads the bundle (a directory path, blanks allowed) and finds the plug-in. */
    Lv2TestHost (const std::string& bundlePath, const std::string& pluginUri);
    ~Lv2TestHost();

    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    bool hasPlugin() const noexcept { return plugin != nullptr; }

    /** Instantiates with urid:map/unmap, options (block lengths, sequence
        size, sample rate) and bufs:boundedBlockLength, connects every port
        and activates. */
    bool instantiate();

    /** Runs one block of silence and reads the notify port. */
    void runBlock();

    /** Queues a patch:Set for the next block and takes the value into the
        host's view, as a host does for its own changes. */
    void setParameter (const std::string& id, float value);

    /** The host's view: parameter ID -> value, for every patch:writable parameter. */
    const std::map<std::string, float>& view() const noexcept { return hostView; }

    /** The plug-in's own description: lv2:default of each parameter. */
    std::map<std::string, float> describedDefaults() const;

    /** A state snapshot through the plug-in's state:interface, written as
        Turtle the way a host keeps it in a saved session. */
    std::string saveState();

    /** Restores a snapshot written by saveState (of any host) into the instance. */
    void restoreState (const std::string& savedState);

    /** Restores a snapshot of this host's world (a preset) into the instance. */
    void restoreState (const LilvState* state);

    /** The state of the bundle's preset with this label; null when there is none. */
    LilvState* presetState (const std::string& label);

    /** Number of patch:Set messages read from the notify port so far. */
    int patchSetsReceived() const noexcept { return numPatchSets; }

private:
    void connectPorts();
    void writeInputSequence();
    void readOutputSequence();
    std::string parameterIdFor (LV2_URID property) const;

    UridTable urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::string pluginPrefix; // parameter URIs are this prefix + ID

    std::vector<LV2_Options_Option> options;
    int32_t maxBlock = blockSize, minBlock = 0, sequenceSize = 0;
    float rate = (float) sampleRate;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audioBuffers;
    std::vector<float> controlValues;
    std::vector<uint64_t> inputAtoms, outputAtoms; // 8-byte aligned sequences

    std::vector<std::pair<LV2_URID, float>> pendingSets;
    std::map<std::string, float> hostView;
    int numPatchSets = 0;
};
