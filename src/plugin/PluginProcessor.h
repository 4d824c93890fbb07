#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "dsp/ClipEngine.h"
#include "dsp/MeterSource.h"
#include "params/ParameterState.h"
#include "presets/ABCompare.h"
#include "presets/PresetRef.h"
#include "presets/UserPresetStore.h"

/** The object the host talks to: parameters, the clipping engine with its
    bypass crossfade, latency reporting, host programs and the saved state. */
class KavetaClipAudioProcessor : public juce::AudioProcessor,
                                 public MeterSource,
                                 public juce::AsyncUpdater,
                                 public juce::ValueTree::Listener
{
public:
    /** The user presets live in the given file; tests pass a temporary one. */
    explicit KavetaClipAudioProcessor (const juce::File& userPresetFile = UserPresetStore::getDefaultFile());
    ~KavetaClipAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** A program chosen by the host (its preset menu, a program change). */
    void setCurrentProgram (int index) override;

    /** A program chosen in the editor: the user's edit, one "Preset" undo
        step, and the host is told the project changed. Message thread. */
    void selectProgram (int index);
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    float getLevel (std::uint8_t meterIndex, std::int32_t channel) const override;

    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Adopts the program recorded in the parameter tree and, unless a state
        is being restored, tells the host that the program changed: later, on
        the message thread, never from inside the call that changed it. */
    void syncProgramFromState();

    /** Loads the named user preset (bypass untouched) and records it as the
        current preset, all in one "Preset" undo step. Message thread. */
    void loadUserPreset (const juce::String& name);

    /** Switches between A and B as one "A/B" undo step. Message thread. */
    void toggleABWithUndo();

    /** Copies the live setting over the slot held aside ("A>B" undo step). */
    void copyABToOther();

    /** One step of the undo history back or forward, under the state lock: a
        host may restore a state, which clears the history, at the same time. */
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;

    /** The preset the parameter tree names, read under the state lock. */
    PresetRef getPresetRef() const;

    /** Names a preset in the parameter tree, without undo, under the state lock. */
    void setPresetRef (const PresetRef& ref);

    /** Guards the parameter tree between the message thread and a host that
        saves or restores the state from a thread of its own (JUCE's VST3
        client on Linux runs a message thread of its own too). Tree listeners
        must not take it: JUCE calls them with its own tree lock held. */
    juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    /** The parameters as the engine sees them for one block. */
    ClipSettings snapshotSettings() const noexcept;

    const ClipEngine& getEngine() const noexcept { return engine; }

private:
    // Before the parameter state, which takes it for the tree's catching up.
    mutable juce::CriticalSection stateLock;

public:
    juce::UndoManager undoManager;
    kaveta::ParameterState apvts;

private:
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;
    /** The largest input and output magnitudes per channel over one block. */
    struct SlicePeaks
    {
        std::array<float, 2> input {}, output {};
    };

    /** One slice of a block, at most the prepared length: `slice` is the
        block itself or a view of part of it. */
    void processSlice (juce::AudioBuffer<float>& slice, bool hostBypassed, SlicePeaks& peaks) noexcept;
    void adoptRestoredParameters (juce::ValueTree params);
    void dropStaleUndoHistory();

    /** What the host is still to be told, sent by handleAsyncUpdate. A host
        that is told from inside its own call (a program change from its
        preset menu) may wait on a lock it holds: Ardour freezes for good. */
    enum HostNotice : int
    {
        programNotice = 1,     // the program and the preset bookkeeping changed
        stateNotice = 2,       // the project changed (A/B, the user's preset choice)
        valuesNotice = 4       // an LV2 host is to hear every value again
    };

    void tellHostLater (int notices);
    void tellHost (int notices);
    void changeProgram (int index, bool chosenByHost);

    /** Sends every parameter's current value to the host again. JUCE's LV2
        client turns each into a patch:Set; nothing else reaches an LV2 host.
        Not for VST3: JUCE 7's client would send them from its own message
        thread as edits, racing with the host's own calls into its controller
        and with automation the host has queued for the audio thread. */
    void announceParameterValues();

    std::atomic<int> pendingLatency { 0 };
    int lastLatency = 0;
    std::atomic<int> pendingProgram { -1 };
    std::atomic<int> pendingNotices { 0 };
    std::atomic<bool> undoHistoryStale { false };
    bool hostChoseProgram = false;      // message thread: the program being recorded came from the host
    bool restoringState = false;

    ClipEngine engine;
    juce::AudioBuffer<float> dryBuffer;
    bool bypassEngaged = false;
    int fadeRemaining = 0;
    int fadeLength = 480;

    // Members stay in construction order; the preset store and the A/B object
    // are reached by the editor.
public:
    UserPresetStore userPresets;

private:
    std::atomic<int> currentProgram { 0 };

public:
    kaveta::ABCompare abCompare;

private:
    std::array<Published<float>, 4> meterPeaks;

    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* shapeValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outGainValue = nullptr;
    std::atomic<float>* autoGainValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* oversampleValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaClipAudioProcessor)
};
