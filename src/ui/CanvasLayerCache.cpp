#include "ui/CanvasLayerCache.h"

#include "ui/LayeredComponent.h"

#include <cmath>

namespace
{
LayeredComponent* layered (juce::Component& c) { return dynamic_cast<LayeredComponent*> (&c); }
} // namespace

CanvasLayerCache::CanvasLayerCache (juce::Component& canvas) : owner (canvas) {}

bool CanvasLayerCache::invalidateAll()
{
    valid = false;
    return true;
}

bool CanvasLayerCache::invalidate (const juce::Rectangle<int>& area)
{
    // A live display repaints itself every frame: that is the live layer.
    for (auto* child : owner.getChildren())
        if (layered (*child) != nullptr && child->isVisible() && child->getBounds().contains (area))
            return true;

    valid = false;
    return true;
}

void CanvasLayerCache::releaseResources()
{
    image = {};
    valid = false;
}

std::vector<CanvasLayerCache::ChildState> CanvasLayerCache::childStates() const
{
    std::vector<ChildState> states;
    states.reserve ((size_t) owner.getNumChildComponents());
    for (auto* child : owner.getChildren())
        states.push_back ({ child, child->getBounds(), child->isVisible() });
    return states;
}

bool CanvasLayerCache::canUseImage() const
{
    // Live displays drawn over the image must be drawn as JUCE would draw them,
    // and nothing drawn after one of them may cover it.
    const auto& children = owner.getChildren();
    for (int i = 0; i < children.size(); ++i)
    {
        auto& live = *children[i];
        if (layered (live) == nullptr || ! live.isVisible())
            continue;

        if (live.isTransformed() || live.getAlpha() < 1.0f || live.getComponentEffect() != nullptr
            || live.getCachedComponentImage() != nullptr)
            return false;

        for (int j = i + 1; j < children.size(); ++j)
            if (children[j]->isVisible() && children[j]->getBounds().intersects (live.getBounds()))
                return false;
    }

    return true;
}

void CanvasLayerCache::paintPass (juce::Graphics& g, Pass pass)
{
    // The order and clipping of Component::paintComponentAndChildren, with the
    // live displays split into their layers. (The clip is not narrowed around
    // opaque children: they cover what they would have hidden.)
    const auto clipBounds = g.getClipBounds();

    if (pass != Pass::liveLayer)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        owner.paint (g);
    }

    for (auto* child : owner.getChildren())
    {
        if (! child->isVisible())
            continue;

        auto* layers = layered (*child);
        if (pass == Pass::liveLayer && layers == nullptr)
            continue;

        const juce::Graphics::ScopedSaveState saved (g);
        if (child->isTransformed())
        {
            g.addTransform (child->getTransform());
            if (! g.reduceClipRegion (child->getBounds()))
                continue;
        }
        else if (! clipBounds.intersects (child->getBounds()) || ! g.reduceClipRegion (child->getBounds()))
        {
            continue;
        }

        g.setOrigin (child->getPosition());
        if (pass == Pass::everything || layers == nullptr)
            child->paintEntireComponent (g, false);
        else if (pass == Pass::staticLayer)
            layers->paintStaticLayer (g);
        else
            layers->paintLiveLayer (g);
    }

    if (pass != Pass::liveLayer)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        owner.paintOverChildren (g);
    }
}

void CanvasLayerCache::paint (juce::Graphics& g)
{
    if (! canUseImage())
    {
        paintPass (g, Pass::everything);
        return;
    }

    // The canvas's own scale when that is the whole of it, so that the image is
    // drawn with the very transform the canvas would be drawn with.
    float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto t = owner.getTransform();
    if (t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 == t.mat11 && std::abs (t.mat00 - scale) < 1.0e-4f * scale)
        scale = t.mat00;
    const int w = std::max (1, (int) std::ceil ((float) owner.getWidth() * scale));
    const int h = std::max (1, (int) std::ceil ((float) owner.getHeight() * scale));
    auto states = childStates();

    if (! valid || scale != imageScale || image.getWidth() != w || image.getHeight() != h || states != statesDrawn)
    {
        if (image.getWidth() != w || image.getHeight() != h)
            // Without alpha: the canvas is opaque, and an opaque image is copied
            // to the screen rather than blended.
            image = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());

        image.clear (image.getBounds());
        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintPass (imageGraphics, Pass::staticLayer);

        imageScale = scale;
        statesDrawn = std::move (states);
        valid = true;
        ++staticDraws;
    }

    {
        // At the device's pixel grid: a plain copy of the pixels.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setColour (juce::Colours::black);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale), false);
    }

    paintPass (g, Pass::liveLayer);
}
