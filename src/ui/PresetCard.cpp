/*
 * Draws one preset tile and turns pointer events on it into the panel's callbacks. paint chooses
 * colours from the add-card, hover and delete-hover flags. The mouse handlers keep those flags
 * current and repaint only when a flag changes. A release inside the card calls onDelete when the
 * card is deletable and the point is in the top-right corner, and onClick otherwise.
 */
#include "ui/PresetPanel.h"

namespace
{
// Side of the square that both the delete hit test and the painted cross use, in card pixels.
constexpr int deleteCornerSize = 34;

} // namespace

bool PresetPanel::Card::isInDeleteCorner (juce::Point<int> position) const
{
    // Both tests are strict. On a 200-wide card, x must be above 166 and y below 34, so a release
    // at x == 166 or y == 34 counts as a plain click.
    return position.x > getWidth() - deleteCornerSize && position.y < deleteCornerSize;
}

void PresetPanel::Card::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    // The body keeps a 4-pixel margin on every side. The clamp gives a card under 8 pixels an
    // empty body instead of a negative one.
    const float bodyW = (float) std::max (W - 8, 0);
    const float bodyH = (float) std::max (H - 8, 0);

    auto base = isAddCard ? juce::Colour (28, 36, 49) : juce::Colour (35, 42, 56);
    if (hover)
        base = base.brighter (0.1f);

    g.setColour (base);
    g.fillRoundedRectangle (4.0f, 4.0f, bodyW, bodyH, 8.0f);

    if (isAddCard)
    {
        g.setColour (juce::Colour (0xff7f8a9c));
        // The half-pixel offset and the one-pixel shrink keep the 1-pixel outline inside the
        // filled body.
        g.drawRoundedRectangle (4.5f, 4.5f, std::max (bodyW - 1.0f, 0.0f), std::max (bodyH - 1.0f, 0.0f), 8.0f, 1.0f);
    }
    else
    {
        g.setColour (accent);
        g.fillRoundedRectangle (4.0f, 4.0f, bodyW, 4.0f, 2.0f);
        g.fillEllipse (14.0f, 20.0f, 12.0f, 12.0f);
    }

    g.setColour (isAddCard ? juce::Colours::white.withAlpha ((juce::uint8) 217) : juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (text, juce::Rectangle<int> (10, 8, std::max (W - 20, 0), std::max (H - 16, 0)),
                juce::Justification::centredBottom, true);

    if (! deletable)
        return;

    // The corner cell shrinks to the card when the card is under 34 pixels on a side.
    const int s = std::min (W, deleteCornerSize);
    const int sh = std::min (H, deleteCornerSize);
    const int sx = W - s;

    if (hoverDelete)
    {
        g.setColour (juce::Colour (0xffe0565f));
        // The red disc is inset 6 pixels into the corner cell and the cross 12 pixels. On a 200 x
        // 86 card, sx = 166, so the disc spans x 172..194 and the cross spans x 178..188, y
        // 12..22.
        g.fillEllipse ((float) (sx + 6), 6.0f, (float) std::max (s - 12, 0), (float) std::max (sh - 12, 0));
    }

    g.setColour (hoverDelete ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 140));
    const float x0 = (float) (sx + 12);
    const float x1 = x0 + (float) std::max (s - 24, 0);
    const float y0 = 12.0f;
    const float y1 = y0 + (float) std::max (sh - 24, 0);
    g.drawLine (x0, y0, x1, y1, 2.0f);
    g.drawLine (x0, y1, x1, y0, 2.0f);
}

void PresetPanel::Card::mouseMove (const juce::MouseEvent& e)
{
    // A card that is not deletable never gets the delete highlight.
    const bool overCorner = deletable && isInDeleteCorner (e.getPosition());
    if (overCorner != hoverDelete)
    {
        hoverDelete = overCorner;
        repaint();
    }
}

void PresetPanel::Card::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PresetPanel::Card::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    // Both flags are cleared, so a card left through its corner does not keep its red disc.
    hoverDelete = false;
    repaint();
}

void PresetPanel::Card::mouseUp (const juce::MouseEvent& e)
{
    // A press dragged off the card and released elsewhere chooses nothing.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    const auto& callback = deletable && isInDeleteCorner (e.getPosition()) ? onDelete : onClick;
    if (callback)
        callback();
}
