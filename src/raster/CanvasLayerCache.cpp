#include "raster/CanvasLayerCache.h"

#include "raster/LayeredComponent.h"
#include "raster/SoftwareCanvas.h"

#include <cmath>
#include <cstring>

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

bool CanvasLayerCache::childrenAsDrawn() const
{
    const auto& children = owner.getChildren();
    if ((size_t) children.size() != statesDrawn.size())
        return false;

    for (size_t i = 0; i < statesDrawn.size(); ++i)
        if (! (statesDrawn[i] == ChildState { children[(int) i], children[(int) i]->getBounds(), children[(int) i]->isVisible() }))
            return false;
    return true;
}

void CanvasLayerCache::rememberChildren()
{
    statesDrawn.clear();
    for (auto* child : owner.getChildren())
        statesDrawn.push_back ({ child, child->getBounds(), child->isVisible() });
}

bool CanvasLayerCache::canUseImage() const
{
    // Live displays drawn over the image must be drawn as JUCE would draw them,
    // and no other child may share their pixels (a repaint there would be
    // taken for the display's own).
    const auto& children = owner.getChildren();
    for (int i = 0; i < children.size(); ++i)
    {
        auto& live = *children[i];
        if (layered (live) == nullptr || ! live.isVisible())
            continue;

        if (live.isTransformed() || live.getAlpha() < 1.0f || live.getComponentEffect() != nullptr
            || live.getCachedComponentImage() != nullptr)
            return false;

        for (int j = 0; j < children.size(); ++j)
            if (j != i && children[j]->isVisible() && children[j]->getBounds().intersects (live.getBounds()))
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
        else if (! clipBounds.intersects (child->getBounds())
                 || (! child->isPaintingUnclipped() && ! g.reduceClipRegion (child->getBounds())))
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

bool CanvasLayerCache::copyImageDirectly (juce::Graphics& g, float scale) const
{
    // The renderer's own blit of an image drawn at its pixel grid, row by row
    // with memcpy where it would blend opaque pixel after opaque pixel. Left
    // to the renderer when the clip has soft edges or the formats differ.
    using Rectangles = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

    auto* state = kaveta::softwareState (g);
    if (state == nullptr || state->clip == nullptr)
        return false;

    auto* rectangles = dynamic_cast<Rectangles*> (state->clip.get());
    const auto t = state->transform.getTransformWith (juce::AffineTransform::scale (1.0f / scale));
    if (rectangles == nullptr || std::abs (t.mat01) >= 0.002f || std::abs (t.mat10) >= 0.002f
        || std::abs (t.mat00 - 1.0f) >= 0.002f || std::abs (t.mat11 - 1.0f) >= 0.002f)
        return false;

    int tx = (int) (t.getTranslationX() * 256.0f);
    int ty = (int) (t.getTranslationY() * 256.0f);
    if (state->interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return false;
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    const juce::Image::BitmapData dest (state->image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    if (dest.pixelFormat != source.pixelFormat || dest.pixelStride != source.pixelStride)
        return false;

    const auto area = juce::Rectangle<int> (tx, ty, image.getWidth(), image.getHeight()).getIntersection (state->image.getBounds());
    for (auto r : rectangles->clip)
    {
        r = r.getIntersection (area);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy (dest.getPixelPointer (r.getX(), y), source.getPixelPointer (r.getX() - tx, y - ty),
                         (size_t) (r.getWidth() * dest.pixelStride));
    }
    return true;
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

    // In the screen's pixel format where it can be copied as it is; the canvas
    // is opaque, so the format changes no pixel.
    auto* state = kaveta::softwareState (g);
    const auto format = state != nullptr && state->image.getFormat() == juce::Image::ARGB ? juce::Image::ARGB : juce::Image::RGB;
    if (! valid || scale != imageScale || image.getWidth() != w || image.getHeight() != h || image.getFormat() != format
        || ! childrenAsDrawn())
    {
        if (image.getWidth() != w || image.getHeight() != h || image.getFormat() != format)
            image = juce::Image (format, w, h, false, juce::SoftwareImageType());

        image.clear (image.getBounds());
        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintPass (imageGraphics, Pass::staticLayer);

        imageScale = scale;
        rememberChildren();
        valid = true;
        ++staticDraws;
    }

    if (! copyImageDirectly (g, scale))
    {
        // At the device's pixel grid: a plain copy of the pixels.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setColour (juce::Colours::black);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale), false);
    }

    paintPass (g, Pass::liveLayer);
}
