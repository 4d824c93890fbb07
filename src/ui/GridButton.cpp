/*
 * Paints a dark rounded tile inset 3 pixels from each edge, lighter while highlighted, with a
 * two-by-two grid of small rounded white squares centred on it.
 */
#include "ui/PluginEditor.h"

void KavetaClipAudioProcessorEditor::GridButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int w = std::max (getWidth() - 6, 0);
    const int h = std::max (getHeight() - 6, 0);

    g.setColour (highlighted ? juce::Colour (0xff2a3140) : juce::Colour (0xff222a37));
    g.fillRoundedRectangle (3.0f, 3.0f, (float) w, (float) h, 4.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 217));
    const float cx = 3.0f + (float) w / 2.0f;
    const float cy = 3.0f + (float) h / 2.0f;
    // Each square is 4 pixels wide at offsets −5.5 and +1.5 from the centre, so the grid spans 11
    // pixels with a 3-pixel gap, centred.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            g.fillRoundedRectangle (cx - 5.5f + 7.0f * (float) col, cy - 5.5f + 7.0f * (float) row, 4.0f, 4.0f, 1.0f);
}
