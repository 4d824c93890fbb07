/*
 * Implements the lilv-based LV2 test host and its URID table. The constructor loads the bundle and
 * seeds the host's view with 0 for every patch:writable parameter. `instantiate` then wires
 * features, options and ports, and must succeed before `runBlock`, `saveState` or `restoreState`,
 * which all use the instance. Each `runBlock` writes the queued patch:Set messages into the input
 * sequence, runs one block and folds the plug-in's patch:Set replies back into the view. State
 * save and restore read and write the same `controlValues` array that the control ports are
 * connected to.
 */
#include "Lv2TestHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Sizes both atom port buffers and is also announced to the plug-in as bufsz:sequenceSize.
constexpr size_t atomBufferBytes = 64 * 1024;

struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

struct NodesDeleter
{
    void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

// Keeps the text after the last colon, so "urn:x:drive" gives "drive"; text with no colon is
// returned whole.
std::string idFromUri (const std::string& uri)
{
    const auto colon = uri.rfind (':');
    return colon == std::string::npos ? uri : uri.substr (colon + 1);
}
} // namespace

//==============================================================================
UridTable::UridTable()
{
    // Captureless lambdas convert to the C function pointers LV2 expects and reach the table
    // through `handle`, so the table must keep its address while the plug-in holds these features.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridTable*> (handle)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridTable*> (handle)->unmap (urid); };
}

// Numbers follow insertion order starting at 1, leaving 0 unused; for example, the first new URI
// gets 1, the second gets 2, and asking for the first again returns 1.
LV2_URID UridTable::map (const char* uri)
{
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;

    // Each string sits behind its own pointer, so `c_str()` results handed out by `unmap` stay
    // valid when the vector grows.
    uris.push_back (std::make_unique<std::string> (uri));
    const auto urid = (LV2_URID) uris.size();
    ids.emplace (uri, urid);
    return urid;
}

const char* UridTable::unmap (LV2_URID urid) const
{
    // A URID of 0 or one never handed out gives null; URID n is stored at index n - 1.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
Lv2TestHost::Lv2TestHost (const std::string& bundlePath, const std::string& pluginUri)
{
    world = lilv_world_new();

    // lilv wants a directory URI with its trailing slash; blanks are escaped.
    const auto dir = bundlePath.back() == '/' ? bundlePath : bundlePath + "/";
    // The null host argument makes a plain local file URI.
    const Node bundle { lilv_new_file_uri (world, nullptr, dir.c_str()) };
    lilv_world_load_specifications (world);
    lilv_world_load_bundle (world, bundle.get());

    const Node uri { lilv_new_uri (world, pluginUri.c_str()) };
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
    // Without the plug-in, `hostView` and `pluginPrefix` stay empty and `instantiate` returns
    // false.
    if (plugin == nullptr)
        return;

    const Node writable { lilv_new_uri (world, LV2_PATCH__writable) };
    const Nodes parameters { lilv_plugin_get_value (plugin, writable.get()) };
    LILV_FOREACH (nodes, i, parameters.get())
        hostView[idFromUri (lilv_node_as_uri (lilv_nodes_get (parameters.get(), i)))] = 0.0f;

    // Shared by `setParameter`, `parameterIdFor` and `describedDefaults` to turn IDs into
    // parameter URIs and back.
    pluginPrefix = pluginUri + ":";
}

Lv2TestHost::~Lv2TestHost()
{
    // The instance is null when `instantiate` was never called or failed; it is deactivated before
    // being freed.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    lilv_world_free (world);
}

bool Lv2TestHost::instantiate()
{
    if (plugin == nullptr)
        return false;

    // The options point at member variables, so those members must outlive the instance; the
    // all-zero last entry ends the list.
    sequenceSize = (int32_t) atomBufferBytes;
    const auto intType = urids.map (LV2_ATOM__Int);
    const auto floatType = urids.map (LV2_ATOM__Float);
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    mapFeature = { LV2_URID__map, &urids.mapFeature };
    unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Kept as a member because `saveState` and `restoreState` pass the same null-terminated
    // feature list again.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
        return false;

    connectPorts();
    lilv_instance_activate (instance);
    return true;
}

void Lv2TestHost::connectPorts()
{
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // Every port index gets a block-sized buffer, though only audio ports are connected to one;
    // the buffers stay zero, so each run processes silence.
    audioBuffers.assign (numPorts, std::vector<float> ((size_t) blockSize, 0.0f));
    controlValues.assign (numPorts, 0.0f);
    // Using `uint64_t` elements keeps the atom buffers 8-byte aligned: 64 KiB gives 8192 elements.
    inputAtoms.assign (atomBufferBytes / sizeof (uint64_t), 0);
    outputAtoms.assign (atomBufferBytes / sizeof (uint64_t), 0);

    std::vector<float> defaults (numPorts, 0.0f);
    // Null min and max arrays ask lilv for defaults only; a port without a default comes back as
    // NaN.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    const Node audioClass { lilv_new_uri (world, LV2_CORE__AudioPort) };
    const Node controlClass { lilv_new_uri (world, LV2_CORE__ControlPort) };
    const Node atomClass { lilv_new_uri (world, LV2_ATOM__AtomPort) };
    const Node inputClass { lilv_new_uri (world, LV2_CORE__InputPort) };

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);

        if (lilv_port_is_a (plugin, port, audioClass.get()))
        {
            lilv_instance_connect_port (instance, index, audioBuffers[index].data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass.get()))
        {
            // A NaN default is replaced by 0 so the plug-in never reads NaN from a control port.
            controlValues[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
            lilv_instance_connect_port (instance, index, &controlValues[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass.get()))
        {
            // Ports that are not audio, control or atom ports are left unconnected.
            auto& buffer = lilv_port_is_a (plugin, port, inputClass.get()) ? inputAtoms : outputAtoms;
            lilv_instance_connect_port (instance, index, buffer.data());
        }
    }
}

void Lv2TestHost::setParameter (const std::string& id, float value)
{
    // The view takes the value at once, before the plug-in has seen it, just as a host trusts its
    // own changes.
    pendingSets.emplace_back (urids.map ((pluginPrefix + id).c_str()), value);
    hostView[id] = value;
}

// Rebuilds the input sequence from the start each block, with every queued set at frame 0;
// clearing the queue means each set is sent exactly once.
void Lv2TestHost::writeInputSequence()
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputAtoms.data()), atomBufferBytes);

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& [property, value] : pendingSets)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
    pendingSets.clear();
}

void Lv2TestHost::runBlock()
{
    writeInputSequence();

    // The output port gets an empty chunk of the whole buffer's capacity.
    auto* out = reinterpret_cast<LV2_Atom*> (outputAtoms.data());
    // Before each run the output header must again describe an empty Chunk of the whole capacity,
    // because the previous run overwrote it with a sequence.
    out->size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    out->type = urids.map (LV2_ATOM__Chunk);

    // Runs a full block of 512 frames on whatever the connected buffers hold.
    lilv_instance_run (instance, blockSize);
    readOutputSequence();
}

std::string Lv2TestHost::parameterIdFor (LV2_URID property) const
{
    const char* uri = urids.unmap (property);
    // URIs outside the plug-in's prefix map to an empty ID, which matches no view entry.
    return uri != nullptr && std::strncmp (uri, pluginPrefix.c_str(), pluginPrefix.size()) == 0
               ? std::string (uri + pluginPrefix.size())
               : std::string();
}

void Lv2TestHost::readOutputSequence()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outputAtoms.data());
    // If the plug-in wrote no sequence, the view is left unchanged.
    if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
        return;

    const auto objectType = urids.map (LV2_ATOM__Object);
    const auto floatType = urids.map (LV2_ATOM__Float);
    const auto uridType = urids.map (LV2_ATOM__URID);
    const auto setType = urids.map (LV2_PATCH__Set);

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != objectType)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != setType)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);

        // Only sets whose property is a URID and whose value is a float are read; all other
        // messages are skipped.
        if (property == nullptr || value == nullptr || property->type != uridType || value->type != floatType)
            continue;

        const auto id = parameterIdFor (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        // Only patch:writable parameters already in the view are updated and counted, so
        // `numPatchSets` ignores any other properties.
        if (hostView.count (id) != 0)
        {
            hostView[id] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            ++numPatchSets;
        }
    }
}

// Looks up lv2:default on each viewed parameter's URI; a parameter without one is left out of the
// result.
std::map<std::string, float> Lv2TestHost::describedDefaults() const
{
    std::map<std::string, float> result;
    const Node defaultKey { lilv_new_uri (world, LV2_CORE__default) };

    for (const auto& entry : hostView)
    {
        const Node parameter { lilv_new_uri (world, (pluginPrefix + entry.first).c_str()) };
        const Node value { lilv_world_get (world, parameter.get(), defaultKey.get(), nullptr) };
        if (value != nullptr)
            result[entry.first] = lilv_node_as_float (value.get());
    }

    return result;
}

std::string Lv2TestHost::saveState()
{
    // Reports each control port's current value as a float; an unknown symbol returns null, which
    // leaves that port out of the state.
    const auto getPortValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& host = *static_cast<Lv2TestHost*> (self);
        const Node sym { lilv_new_string (host.world, symbol) };
        const auto* port = lilv_plugin_get_port_by_symbol (host.plugin, sym.get());
        if (port == nullptr)
            return nullptr;

        *size = sizeof (float);
        *type = host.urids.map (LV2_ATOM__Float);
        return &host.controlValues[lilv_port_get_index (host.plugin, port)];
    };

    // The null directory arguments mean no files are written; the features passed here give the
    // plug-in's save call access to urid:map and the options.
    auto* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    if (state == nullptr)
        return {};

    // Serialises the state under a fixed subject URI; a failure anywhere yields an empty string,
    // which callers can check for.
    char* text = lilv_state_to_string (world, &urids.mapFeature, &urids.unmapFeature, state, "urn:kaveta:test-state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

void Lv2TestHost::restoreState (const std::string& savedState)
{
    // Text that lilv cannot parse is dropped silently and the instance is left as it was.
    if (auto* state = lilv_state_new_from_string (world, &urids.mapFeature, savedState.c_str()))
    {
        restoreState (state);
        lilv_state_free (state);
    }
}

void Lv2TestHost::restoreState (const LilvState* state)
{
    // Writes only float values of the right size into `controlValues`; the plug-in reads them on
    // its next run.
    const auto setPortValue = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& host = *static_cast<Lv2TestHost*> (self);
        const Node sym { lilv_new_string (host.world, symbol) };
        const auto* port = lilv_plugin_get_port_by_symbol (host.plugin, sym.get());
        if (port != nullptr && size == sizeof (float) && type == host.urids.map (LV2_ATOM__Float))
            host.controlValues[lilv_port_get_index (host.plugin, port)] = *static_cast<const float*> (value);
    };

    // Restored values reach `hostView` only through later `runBlock` calls, once the plug-in
    // announces them as patch:Set.
    lilv_state_restore (state, instance, setPortValue, this, 0, features.data());
}

// Each related preset is loaded so its rdfs:label can be read, and the first exact match wins; the
// returned state belongs to the caller and must be freed with `lilv_state_free`.
LilvState* Lv2TestHost::presetState (const std::string& label)
{
    const Node presetClass { lilv_new_uri (world, LV2_PRESETS__Preset) };
    const Node labelKey { lilv_new_uri (world, LILV_NS_RDFS "label") };
    const Nodes presets { lilv_plugin_get_related (plugin, presetClass.get()) };

    LILV_FOREACH (nodes, i, presets.get())
    {
        const auto* preset = lilv_nodes_get (presets.get(), i);
        lilv_world_load_resource (world, preset);
        const Node name { lilv_world_get (world, preset, labelKey.get(), nullptr) };

        if (name != nullptr && label == lilv_node_as_string (name.get()))
            return lilv_state_new_from_world (world, &urids.mapFeature, preset);
    }

    return nullptr;
}
