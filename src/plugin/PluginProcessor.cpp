#include "plugin/PluginProcessor.h"
#include "params/StateIDs.h"
#include "params/Parameters.h"
#include "params/UntrustedXml.h"
#include "dsp/FlushDenormals.h"
#include "dsp/PeakOps.h"
#include "presets/FactoryPresets.h"
#include "presets/StoredValues.h"

namespace
{
using kaveta::StateIDs::paramType;
using kaveta::StateIDs::idProperty;
using kaveta::StateIDs::valueProperty;
const juce::Identifier stateType { "KavetaState" };
const juce::Identifier currentProgramID { "currentProgram" };

} // namespace

KavetaClipAudioProcessor::KavetaClipAudioProcessor (const juce::File& userPresetFile)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "PARAMS", createParameterLayout(), stateLock),
      userPresets (apvts, userPresetFile),
      abCompare (apvts, { kaveta::ParamIDs::bypass })
{
    using namespace kaveta;
    driveValue = apvts.getRawParameterValue (ParamIDs::drive);
    ceilingValue = apvts.getRawParameterValue (ParamIDs::ceiling);
    shapeValue = apvts.getRawParameterValue (ParamIDs::shape);
    mixValue = apvts.getRawParameterValue (ParamIDs::mix);
    outGainValue = apvts.getRawParameterValue (ParamIDs::outGain);
    autoGainValue = apvts.getRawParameterValue (ParamIDs::autoGain);
    bypassValue = apvts.getRawParameterValue (ParamIDs::bypass);
    oversampleValue = apvts.getRawParameterValue (ParamIDs::oversample);

    // Sized like the engine's defaults, for a host that processes before preparing.
    dryBuffer.setSize (2, engine.getBlockSize());

    // Written before listening, so construction sends the host nothing.
    writePresetRef ({ 0, {} }, apvts.state, nullptr);
    apvts.state.addListener (this);

    abCompare.onSlotsChanged = [this] { tellHostLater (stateNotice); };
}

KavetaClipAudioProcessor::~KavetaClipAudioProcessor()
{
    apvts.state.removeListener (this);
    cancelPendingUpdate();
}

const juce::String KavetaClipAudioProcessor::getName() const { return "KAVETA CLIP"; }

ClipSettings KavetaClipAudioProcessor::snapshotSettings() const noexcept
{
    ClipSettings s;
    s.driveDb = driveValue->load (std::memory_order_relaxed);
    s.ceilingDb = ceilingValue->load (std::memory_order_relaxed);
    s.shape = juce::jlimit (0, 2, (int) shapeValue->load (std::memory_order_relaxed));
    s.mix = juce::jlimit (0.0f, 1.0f, mixValue->load (std::memory_order_relaxed) * 0.01f);
    s.outGainDb = outGainValue->load (std::memory_order_relaxed);
    s.autoGain = autoGainValue->load (std::memory_order_relaxed) > 0.5f;
    s.oversampling = juce::jlimit (0, 1, (int) oversampleValue->load (std::memory_order_relaxed));
    s.safetyKnee = 0.0f;
    return s;
}

void KavetaClipAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int outputChannels = getTotalNumOutputChannels();

    engine.settings = snapshotSettings();
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, outputChannels);
    engine.settings = snapshotSettings();

    lastLatency = engine.getLatency();
    pendingLatency.store (lastLatency);
    setLatencySamples (lastLatency);

    const int channels = std::max (1, outputChannels);
    const int samples = std::max (1, maximumExpectedSamplesPerBlock);
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != samples)
        dryBuffer.setSize (channels, samples);

    fadeLength = std::max (1, (int) std::lround (sampleRate * 0.01));
    fadeRemaining = 0;
    bypassEngaged = bypassValue != nullptr && bypassValue->load() > 0.5f;

    // JUCE's LV2 client sends a value only when it changes and does not answer
    // patch:Get, so a host that has just activated the plug-in would show 0
    // for every value never moved. Its listener only marks the values, so this
    // is safe inside the host's call.
    if (wrapperType == wrapperType_LV2)
        announceParameterValues();
}

void KavetaClipAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void KavetaClipAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass button: the same delayed dry signal and crossfade
    // as the bypass parameter, so the track stays aligned with the latency the
    // host still compensates and switches without a click.
    process (buffer, true);
}

void KavetaClipAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    const kaveta::FlushDenormals flushDenormals;

    auto main = getBusBuffer (buffer, false, 0);
    const int channels = main.getNumChannels();
    const int samples = main.getNumSamples();

    // The meters' peaks come out of the passes that copy the input and write
    // the output, not from passes of their own.
    SlicePeaks peaks;

    // The engine and the dry copy are sized for the prepared block length; a
    // host that sends more is served in slices, as if it had sent shorter blocks.
    const int sliceLength = std::max (1, std::min (dryBuffer.getNumSamples(), engine.getBlockSize()));
    if (samples > 0 && samples <= sliceLength)
    {
        processSlice (main, hostBypassed, peaks);
    }
    else
    {
        for (int start = 0; start < samples; start += sliceLength)
        {
            juce::AudioBuffer<float> slice (main.getArrayOfWritePointers(), channels, start, std::min (sliceLength, samples - start));
            processSlice (slice, hostBypassed, peaks);
        }
    }

    for (int i = 0; i < 2; ++i)
    {
        const auto c = (size_t) std::max (0, std::min (channels - 1, i));
        meterPeaks[(size_t) i].store (channels > 0 ? peaks.input[c] : 0.0f);
        meterPeaks[(size_t) i + 2].store (channels > 0 && ! main.hasBeenCleared() ? peaks.output[c] : 0.0f);
    }
}

void KavetaClipAudioProcessor::processSlice (juce::AudioBuffer<float>& slice, bool hostBypassed, SlicePeaks& peaks) noexcept
{
    const int channels = slice.getNumChannels();
    const int n = slice.getNumSamples();

    engine.settings = snapshotSettings();
    const bool bypassRequested = hostBypassed || (bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f);

    if (dryBuffer.getNumChannels() < channels || dryBuffer.getNumSamples() < n)
        dryBuffer.setSize (std::max (channels, dryBuffer.getNumChannels()), std::max (n, dryBuffer.getNumSamples()), false, false, true);

    for (int c = 0; c < channels; ++c)
    {
        const float peak = kaveta::peakops::copyWithPeak (dryBuffer.getWritePointer (c), slice.getReadPointer (c), n);
        if (c < (int) peaks.input.size())
            peaks.input[(size_t) c] = std::max (peaks.input[(size_t) c], peak);
    }

    const int engineChannels = std::min ({ engine.getNumChannels(), dryBuffer.getNumChannels(), ClipEngine::maxChannels });

    if (engineChannels > 0 && n > 0)
    {
        if (engine.settings.oversampling != engine.getActiveOversamplingIndex())
            engine.setOversampling (engine.settings.oversampling);

        if (engine.getLatency() > 0)
            engine.delayBypassDry (dryBuffer, engineChannels, n);
    }

    if (bypassRequested != bypassEngaged)
    {
        if (! bypassRequested)
            engine.resetKeepingAutoGain();

        fadeRemaining = fadeLength;
        bypassEngaged = bypassRequested;
    }

    const int dryChannels = std::min (channels, dryBuffer.getNumChannels());
    bool engineWroteOutput = false;

    if (! bypassEngaged || fadeRemaining > 0)
    {
        engine.process (slice);
        engineWroteOutput = fadeRemaining == 0;

        if (fadeRemaining > 0)
        {
            const float length = (float) fadeLength;

            for (int c = 0; c < dryChannels; ++c)
            {
                float* out = slice.getWritePointer (c);
                const float* dry = dryBuffer.getReadPointer (c);

                for (int j = 0; j < n; ++j)
                {
                    float w = (float) std::max (0, fadeRemaining - j) / length;
                    if (! bypassEngaged)
                        w = 1.0f - w;
                    out[j] = (1.0f - w) * dry[j] + w * out[j];
                }
            }

            fadeRemaining = std::max (0, fadeRemaining - n);
        }
    }
    else
    {
        for (int c = 0; c < dryChannels; ++c)
            slice.copyFrom (c, 0, dryBuffer, c, 0, n);
    }

    const int meteredChannels = std::min (channels, (int) peaks.output.size());
    for (int c = 0; c < meteredChannels; ++c)
    {
        const float peak = engineWroteOutput && c < engineChannels ? engine.getOutputPeak (c)
                                                                   : kaveta::peakops::peak (slice.getReadPointer (c), n);
        peaks.output[(size_t) c] = std::max (peaks.output[(size_t) c], peak);
    }

    if (engine.getLatency() != lastLatency)
    {
        lastLatency = engine.getLatency();
        pendingLatency.store (lastLatency);
        triggerAsyncUpdate();
    }
}

void KavetaClipAudioProcessor::handleAsyncUpdate()
{
    const int latency = pendingLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    {
        // Under the state lock, so that a restore either comes after this
        // (and wins) or has already dropped the program handed over before it.
        const juce::ScopedLock lock (stateLock);
        dropStaleUndoHistory();
        const int program = pendingProgram.exchange (-1);
        if (program >= 0)
        {
            const juce::ScopedValueSetter<bool> fromHost (hostChoseProgram, true);
            writePresetRef ({ program, {} }, apvts.state, nullptr);
        }
    }

    // The host is called without our lock held: it may save the state from
    // another thread while it handles the notice.
    tellHost (pendingNotices.exchange (0));
}

void KavetaClipAudioProcessor::tellHostLater (int notices)
{
    pendingNotices.fetch_or (notices);
    triggerAsyncUpdate();
}

void KavetaClipAudioProcessor::tellHost (int notices)
{
    if ((notices & valuesNotice) != 0 && wrapperType == wrapperType_LV2)
        announceParameterValues();

    // A program the host chose itself is no change to its project (Ardour
    // would mark the preset it just loaded as modified): only the program.
    if ((notices & (programNotice | stateNotice)) != 0)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                               .withProgramChanged ((notices & programNotice) != 0)
                               .withNonParameterStateChanged ((notices & stateNotice) != 0));
}

void KavetaClipAudioProcessor::announceParameterValues()
{
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool KavetaClipAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

float KavetaClipAudioProcessor::getLevel (std::uint8_t meterIndex, std::int32_t channel) const
{
    // Only meters 0 (input) and 1 (output) exist; anything else reads the output
    // rather than past the end of the table.
    const int meter = std::min<int> (meterIndex, 1);
    return meterPeaks[(size_t) (2 * meter + juce::jlimit (0, 1, (int) channel))].load();
}

//==============================================================================
int KavetaClipAudioProcessor::getNumPrograms() { return (int) getFactoryPresets().size(); }
int KavetaClipAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

const juce::String KavetaClipAudioProcessor::getProgramName (int index)
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void KavetaClipAudioProcessor::setCurrentProgram (int index)
{
    changeProgram (index, true);
}

void KavetaClipAudioProcessor::selectProgram (int index)
{
    changeProgram (index, false);
}

void KavetaClipAudioProcessor::changeProgram (int index, bool chosenByHost)
{
    const auto& presets = getFactoryPresets();
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    currentProgram.exchange (index);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        // Values not yet flushed into the tree belong to the step before, so
        // that undoing the preset returns to what was heard before it.
        const juce::ScopedLock lock (stateLock);
        const juce::ScopedValueSetter<bool> fromHost (hostChoseProgram, chosenByHost);
        apvts.flushChangedParameters();
        undoManager.beginNewTransaction ("Preset");
        writePresetRef ({ index, {} }, apvts.state, &undoManager);
        applyFactoryPreset (apvts, presets[(size_t) index]);
        apvts.flushChangedParameters (true); // the new values, inside the same transaction
    }
    else
    {
        applyFactoryPreset (apvts, presets[(size_t) index]);
        pendingProgram.store (index);
        triggerAsyncUpdate();
    }
}

void KavetaClipAudioProcessor::syncProgramFromState()
{
    const auto ref = readPresetRef (apvts.state);

    // A number past the last program (a damaged state or slot) is no program
    // the host could be shown.
    if (juce::isPositiveAndBelow (ref.program, getNumPrograms()))
        currentProgram.exchange (ref.program);

    if (! restoringState)
        tellHostLater (hostChoseProgram ? programNotice | valuesNotice : programNotice | stateNotice);
}

void KavetaClipAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == apvts.state && (property == PresetRefIDs::presetProgram || property == PresetRefIDs::presetUser))
        syncProgramFromState();
}

void KavetaClipAudioProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == apvts.state)
        syncProgramFromState();
}

//==============================================================================
void KavetaClipAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    juce::ValueTree state (stateType);
    state.setProperty (currentProgramID, currentProgram.load(), nullptr);
    state.appendChild (apvts.copyCurrentState(), nullptr);
    abCompare.writeState (state);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KavetaClipAudioProcessor::adoptRestoredParameters (juce::ValueTree params)
{
    // A value that is no finite number counts as missing: the parameter
    // takes its default, as one missing from the state altogether does.
    for (auto child : params)
    {
        float value = 0.0f;
        if (child.hasType (paramType) && ! kaveta::readStoredValue (child.getProperty (valueProperty), value))
            child.removeProperty (valueProperty, nullptr);
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Adopts this very tree and clears the undo history.
        apvts.replaceState (params);
        return;
    }

    // The undo manager belongs to the message thread: the editor's controls
    // open transactions there without any lock. A host thread swaps the tree
    // alone (under the state lock, held by the caller) and leaves the history
    // to be cleared there; until then it counts as empty.
    apvts.state = params;
    undoHistoryStale.store (true);
    triggerAsyncUpdate();
}

void KavetaClipAudioProcessor::dropStaleUndoHistory()
{
    if (undoHistoryStale.exchange (false))
        undoManager.clearUndoHistory();
}

void KavetaClipAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Whatever the host hands over is untrusted: JUCE 7's own reader can hang
    // or overrun its buffer on damaged input.
    auto xml = kaveta::parseUntrustedStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Taken before the tree is first read: another thread may be replacing it.
    const juce::ScopedLock lock (stateLock);
    const auto paramsType = apvts.state.getType();
    const bool isState = xml->getTagName().equalsIgnoreCase (stateType.toString());

    if (! isState && ! xml->getTagName().equalsIgnoreCase (paramsType.toString()))
        return;

    const juce::ScopedValueSetter<bool> restoring (restoringState, true);

    // What the host asked for before the restore must not land after it: a
    // program handed over from another thread whose bookkeeping is still to
    // be written, and the notices about it (the restored state is what the
    // host sees now).
    pendingProgram.store (-1);
    pendingNotices.store (0);

    if (isState)
    {
        auto root = juce::ValueTree::fromXml (*xml);
        auto params = root.getChildWithName (paramsType);

        if (params.isValid())
        {
            root.removeChild (params, nullptr);
            adoptRestoredParameters (params);
        }

        const int lastProgram = std::max (0, getNumPrograms() - 1);
        currentProgram.exchange (juce::jlimit (0, lastProgram, (int) root.getProperty (currentProgramID, 0)));

        if (! hasPresetRef (apvts.state))
            writePresetRef ({ currentProgram.load(), {} }, apvts.state, nullptr);

        abCompare.readState (root);
    }
    else
    {
        auto params = juce::ValueTree::fromXml (*xml);

        // A root spelt in another letter case is renamed: the tree must keep
        // the live type, or the next save would write a parameter tree that
        // no later restore finds.
        if (! params.hasType (paramsType))
        {
            juce::ValueTree renamed (paramsType);
            renamed.copyPropertiesAndChildrenFrom (params, nullptr);
            params = renamed;
        }

        adoptRestoredParameters (params);
        currentProgram.exchange (0);

        if (! hasPresetRef (apvts.state))
            writePresetRef ({ 0, {} }, apvts.state, nullptr);

        abCompare.resetToLive();
    }

    syncProgramFromState();

    // A VST3 host reads the restored values back itself; an LV2 host only
    // hears of values the plug-in sends.
    if (wrapperType == wrapperType_LV2)
        tellHostLater (valuesNotice);
}

//==============================================================================
void KavetaClipAudioProcessor::loadUserPreset (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock);
    if (userPresets.applyPreset (name, { kaveta::ParamIDs::bypass }))
        writePresetRef ({ -1, name }, apvts.state, &undoManager);
}

void KavetaClipAudioProcessor::toggleABWithUndo()
{
    const juce::ScopedLock lock (stateLock);
    if (apvts.undoManager == nullptr)
    {
        abCompare.toggle();
        return;
    }

    undoManager.beginNewTransaction ("A/B");
    undoManager.perform (new kaveta::ABCompare::ToggleAction (abCompare));
}

void KavetaClipAudioProcessor::copyABToOther()
{
    const juce::ScopedLock lock (stateLock);
    abCompare.copyToOther();
}

bool KavetaClipAudioProcessor::undo()
{
    const juce::ScopedLock lock (stateLock);
    dropStaleUndoHistory();
    return undoManager.undo();
}

bool KavetaClipAudioProcessor::redo()
{
    const juce::ScopedLock lock (stateLock);
    dropStaleUndoHistory();
    return undoManager.redo();
}

bool KavetaClipAudioProcessor::canUndo() const
{
    const juce::ScopedLock lock (stateLock);
    return ! undoHistoryStale.load() && undoManager.canUndo();
}

bool KavetaClipAudioProcessor::canRedo() const
{
    const juce::ScopedLock lock (stateLock);
    return ! undoHistoryStale.load() && undoManager.canRedo();
}

PresetRef KavetaClipAudioProcessor::getPresetRef() const
{
    const juce::ScopedLock lock (stateLock);
    return readPresetRef (apvts.state);
}

void KavetaClipAudioProcessor::setPresetRef (const PresetRef& ref)
{
    const juce::ScopedLock lock (stateLock);
    writePresetRef (ref, apvts.state, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KavetaClipAudioProcessor();
}
