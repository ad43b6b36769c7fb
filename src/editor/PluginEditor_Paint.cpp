// The window's background painting: the cached background image (made at the display's pixel
// density), the header and footer bands with their accent lines, and the two footer value
// bars (ceiling and dry/wet). Every paint is measured for the diagnostic log.

#include "editor/PluginEditor.h"

#include "diagnostics/DiagLogger.h"
#include "editor/BackgroundPainter.h"
#include "editor/EditorGeometry.h"
#include "ui/ThemePalette.h"

namespace
{
using Kind = tarvo::DiagLogger::Kind;

/** Measures one paint: its duration and area, and when it ended (for the post-paint note). */
struct ScopedPaintTimer
{
    tarvo::DiagLogger* logger = nullptr;
    bool active = false;
    double* endStamp = nullptr;
    double startTime = 0.0;
    float areaK = 0.0f;

    ~ScopedPaintTimer()
    {
        if (! active)
            return;
        const double t = logger->now();
        if (logger->enabled.load())
            logger->push (Kind::paint, (float) ((t - startTime) * 1000.0), areaK);
        if (logger->enabled.load())
            logger->push (Kind::paintArea, areaK, 0.0f);
        *endStamp = t;
    }
};
} // namespace

void VantrelEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    // 1-2. The post-paint note and the measurement.
    diagNotePostPaint();
    auto& logger = tarvo::DiagLogger::get();
    ScopedPaintTimer timer { &logger, logger.enabled.load(), &lastPaintEndTime };
    const auto clip = g.getClipBounds();
    const double area = (double) W * (double) H;
    if (area > 0.0 && (double) clip.getWidth() * (double) clip.getHeight() >= 0.9 * area)
        ++paintFullCount;
    if (timer.active)
    {
        timer.startTime = logger.now();
        timer.areaK = ((float) clip.getWidth() * 0.001f) * (float) clip.getHeight();
    }

    // 3-5. The background, made anew only for a new size, display scale or row state.
    const double d = background::displayScaleAt (getScreenBounds().getCentre(),
                                                 juce::Desktop::getInstance().getDisplays().displays);
    const auto size = background::cacheSize (W, H, d);
    if (backgroundDirty || ! backgroundCache.isValid() || backgroundCache.getBounds() != size)
    {
        backgroundCache = background::render (W, H, d, noiseTile);
        backgroundDirty = false;
    }

    // 6. Stretched over the window by the small rounding difference only.
    if (backgroundCache.isValid() && ! clip.isEmpty())
        g.drawImageTransformed (backgroundCache,
                                juce::AffineTransform::scale ((float) W / (float) backgroundCache.getWidth(),
                                                              (float) H / (float) backgroundCache.getHeight()));

    // 7. Header and footer bands with their accent lines.
    const int hb = editorgeom::units (W, 40);
    const int lw = editorgeom::units (W, 1);
    const auto line = theme::kAccent.withAlpha ((juce::uint8) 0x40);
    g.setColour (theme::kPanel);
    g.fillRect (0, 0, W, hb);
    g.setColour (line);
    g.fillRect (0, hb, W, lw);
    g.fillRect (0, H - hb, W, lw);
    g.setColour (theme::kPanel);
    g.fillRect (0, H - hb + lw, W, hb);

    // 8. The two footer bars: background, filled part from the left, outline.
    constexpr float corner = 4.0f;
    const auto drawFooterBar = [&g] (const juce::Rectangle<int>& zone, juce::Colour outline, float fraction,
                                     juce::Colour fill) {
        if (zone.getWidth() < 1 || zone.getHeight() < 1)
            return;
        const auto r = zone.toFloat();
        g.setColour (CustomLookAndFeel::kControlBg);
        g.fillRoundedRectangle (r, corner);
        if (fraction > 0.001f)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (zone);
            g.setColour (fill);
            g.fillRoundedRectangle (r.withWidth (juce::jmax (0.0f, r.getWidth() * juce::jmin (fraction, 1.0f))), corner);
        }
        g.setColour (outline);
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                juce::jmax (0.0f, r.getHeight() - 1.0f), corner, 1.0f);
    };
    const auto& f = footerBars;
    drawFooterBar (f.ceilingZone, juce::Colour (f.ceilingBarColour), f.ceilingBarFraction, juce::Colour (f.ceilingBarGlow));
    drawFooterBar (f.dryWetZone, juce::Colour (f.dryWetBarColour), f.dryWetBarFraction, juce::Colour (f.dryWetBarGlow));
} // 9: the timer's destructor logs the paint
