// Help mode and the hover read-out: the mouse's enter, exit and move tracking on the window
// and its listened controls, the value read-out over a hovered knob, and the help box that
// fades in at the top of the window after the mouse has rested on a control for 15 ticks.

#include "editor/PluginEditor.h"

#include <algorithm>

#include "editor/EditorGeometry.h"
#include "editor/TextWrap.h"
#include "processor/PluginProcessor.h"
#include "ui/HelpTexts.h"
#include "ui/ThemePalette.h"

namespace
{
bool isOrContains (const juce::Component* outer, const juce::Component* c)
{
    return outer != nullptr && c != nullptr && (outer == c || outer->isParentOf (c));
}

juce::Font faceAt (const juce::Typeface::Ptr& typeface, float height)
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
}

/** How far the taller glyphs of a text rise above the baseline: the 90th percentile of the
    glyphs' ink tops, which in running text is where capitals, ascenders and ideographs reach. */
float inkTop (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    std::vector<float> tops;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path outline;
        glyphs.getGlyph (i).createPath (outline);
        if (! outline.isEmpty())
            tops.push_back (-outline.getBounds().getY());
    }
    if (tops.empty())
        return 0.0f;
    std::sort (tops.begin(), tops.end());
    return tops[(size_t) (0.9 * (double) (tops.size() - 1))];
}

/** Japanese glyphs fill more of their font height than Latin ones: at the same height they
    look about 1.4 times as large. The Japanese paragraph is set at the height whose ideographs
    rise as high above the line as the Latin capitals and ascenders. */
float japaneseHeightMatching (const CustomLookAndFeel& lf, float latinHeight)
{
    static juce::Typeface* measuredLatin = nullptr;
    static juce::Typeface* measuredJapanese = nullptr;
    static float ratio = 13.0f / 15.0f;
    if (lf.latinTypeface.get() != measuredLatin || lf.japaneseTypeface.get() != measuredJapanese)
    {
        measuredLatin = lf.latinTypeface.get();
        measuredJapanese = lf.japaneseTypeface.get();
        const float latin = inkTop (faceAt (lf.latinTypeface, 100.0f),
                                    "Sets how strongly the stage shapes the signal while the section is on.");
        const float japanese = inkTop (faceAt (lf.japaneseTypeface, 100.0f),
                                          juce::String (juce::CharPointer_UTF8 ("æ¼¢å­èªé³")));
        ratio = latin > 0.0f && japanese > 0.0f ? latin / japanese : 13.0f / 15.0f;
    }
    return latinHeight * ratio;
}

/** The width the help box lays its text out at: the panel inside the shadow margin, less the
    text's side margins. Measuring and drawing use this one width, so both break the lines
    alike and the box keeps its margin below the last line. */
float helpTextWidth (float boxWidth, float s)
{
    return juce::jmax (0.0f, juce::jmax (0.0f, boxWidth - 36.0f * s) - 24.0f * s);
}

/** The help text as the box shows it: the English paragraph (with the blank line after it) in
    the Latin face, the Japanese paragraph in the Japanese face at the same visual size. */
juce::AttributedString helpAttributedText (const juce::String& text, const CustomLookAndFeel& lf, float s,
                                           juce::Colour colour, float width)
{
    const auto english = faceAt (lf.latinTypeface, 13.0f * s);
    const auto japanese = faceAt (lf.japaneseTypeface, japaneseHeightMatching (lf, 13.0f * s));

    juce::AttributedString a;
    a.setJustification (juce::Justification::topLeft);
    a.setWordWrap (juce::AttributedString::byWord);
    const int i = text.indexOf ("\n");
    if (i < 0)
    {
        a.append (text, english, colour);
    }
    else
    {
        a.append (text.substring (0, i) + "\n\n", english, colour);
        a.append (textwrap::wrapped (text.substring (i + 2), japanese, width), japanese, colour);
    }
    return a;
}
} // namespace

//==============================================================================
void VantrelEditor::helpClicked()
{
    const bool on = helpButton.getToggleState();
    timerCache.helpModeOn = on;
    processorRef.helpMode = on;
    if (! on)
        helpLabel.setVisible (false);
}

void VantrelEditor::followHelpMode()
{
    // Help mode restored with the host's state while the window is open.
    const bool on = processorRef.helpMode.load();
    if (on == timerCache.helpModeOn)
        return;
    timerCache.helpModeOn = on;
    helpButton.setToggleState (on, juce::dontSendNotification);
    helpButton.repaint();
    if (! on)
        helpLabel.setVisible (false);
}

//==============================================================================
void VantrelEditor::mouseEnter (const juce::MouseEvent& e)
{
    const auto* c = e.eventComponent;
    if (c == &hoverValueLabel && hoveredKnob != nullptr)
        return; // the mouse moved from a knob onto its own read-out

    for (auto* knob : knobsInBitOrder())
        if (isOrContains (knob, c))
        {
            hoveredKnob = knob;
            updateHoverValueText();
            hoverValueLabel.toFront (false);
            return;
        }

    for (const auto& [target, text] : componentHelpKeys)
        if (isOrContains (target, c))
        {
            helpHoverTarget = target;
            return;
        }
}

void VantrelEditor::mouseMove (const juce::MouseEvent& e)
{
    ++mouseEventCount;
    diagNotePostPaint();
    if (! timerCache.helpModeOn)
        return;

    // The footer's areas have help of their own; the texts are entered on first use.
    const auto p = e.getEventRelativeTo (this).getPosition();
    const std::tuple<juce::Rectangle<int>, const char*, juce::Component*> zones[] = {
        { footerBars.ceilingZone, "footerCeiling", &footerCeilingLabel },
        { footerBars.grZone, "footerGR", &footerGrValueLabel },
        { footerBars.dryWetZone, "footerDryWet", &footerDryWetLabel },
        { footerBars.cpuZone, "cpu", &cpuLabel },
        { lpfScaleBox.getBounds(), "lpfScale", &lpfScaleBox },
        // The preset box takes no mouse events itself (the window opens its list), so it is
        // found by its bounds like the zones.
        { presetBox.getBounds(), "factoryPreset", &presetBox },
    };
    for (const auto& [zone, key, target] : zones)
        if (zone.contains (p))
        {
            const auto& table = HelpTexts::get();
            if (auto it = table.find (juce::String (key)); it != table.end())
            {
                componentHelpKeys[target] = it->second;
                helpHoverTarget = target;
            }
            return;
        }

    for (const auto& [zone, key, target] : zones)
        if (helpHoverTarget == target)
            helpHoverTarget = nullptr;
}

void VantrelEditor::mouseExit (const juce::MouseEvent& e)
{
    const auto* c = e.eventComponent;
    if (helpHoverTarget != nullptr && isOrContains (helpHoverTarget, c))
        if (! helpHoverTarget->getLocalBounds().contains (e.getEventRelativeTo (helpHoverTarget).getPosition()))
            helpHoverTarget = nullptr;

    if (hoveredKnob == nullptr)
        return;

    auto* k = hoveredKnob;
    const auto inEditor = e.getEventRelativeTo (this).getPosition();
    bool keep = true;
    if (c == &hoverValueLabel)
    {
        keep = getLocalArea (k->getParentComponent(), k->getBoundsInParent()).contains (inEditor);
    }
    else if (isOrContains (k, c))
    {
        keep = k->getLocalBounds().contains (e.getEventRelativeTo (k).getPosition())
               || (hoverValueLabel.isVisible() && hoverValueLabel.getBounds().contains (inEditor));
    }

    // Leaving the knob for anything but its own read-out ends the read-out, "Value Edit" on
    // or off: a read-out left on a knob the mouse is no longer over would follow the mouse
    // from knob to knob and hold the help box on that knob's text.
    if (! keep)
        hoveredKnob = nullptr;
}

//==============================================================================
void VantrelEditor::updateHoverValueText()
{
    auto* k = hoveredKnob;
    if (k == nullptr)
        return;

    if (hoverValueLabel.getFont() != hoverValueFont)
    {
        hoverValueLabel.setFont (hoverValueFont);
        hoverValueLabel.repaint();
    }

    // The value text with its unit: parameters whose unit is reported apart from the number
    // (the trims and shelves in dB, the filter resonances in %) get it appended.
    const double value = k->getValue();
    auto text = k->getTextFromValue (value);
    if (auto* parameter = processorRef.apvts.getParameter (knobParameterId (*k)))
        if (const auto unit = parameter->getLabel(); unit.isNotEmpty() && ! text.endsWith (unit))
            text << " " << unit;
    hoverValueLabel.setText (text, juce::dontSendNotification);

    // The text takes the colour of what the knob acts on.
    const auto clamp01 = [] (double v) { return (float) juce::jlimit (0.0, 1.0, v); };
    const auto levelDb = [] (const std::atomic<float>* rms) {
        const float a = rms[0].load (std::memory_order_relaxed), b = rms[1].load (std::memory_order_relaxed);
        const float level = juce::jmax (std::isfinite (a) ? a : 0.0f, std::isfinite (b) ? b : 0.0f);
        return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -100.0f) : -100.0f;
    };
    juce::Colour colour = theme::kAccent;
    const int type = (int) k->getProperties().getWithDefault ("knobType", 0);
    if (k == &lowShelfGainKnob || k == &highShelfGainKnob)
        colour = RmsMeter::getColourForDB (clamp01 (std::abs (value) / 6.0) * 36.0f - 36.0f);
    else if (type == 2)
        colour = RmsMeter::getColourForDB (levelDb (k == &inputTrimKnob ? processorRef.inputMeterRms
                                                                        : processorRef.outputMeterRms));
    else if (k == &analogClipToneKnob)
        colour = RmsMeter::getColourForDB (clamp01 (overlayAnalysis::gainReductionDb (clipGainReduction) / 6.0) * 36.0f
                                           - 36.0f);
    else if (type == 1)
    {
        const double v = value / k->getMaximum();
        colour = RmsMeter::getColourForDB (v < 0.0 ? -36.0f : (float) juce::jmin (v, 1.0) * 36.0f - 36.0f);
    }
    hoverValueLabel.setColour (juce::Label::textColourId, colour);

    // Over the knob's caption, all of it: a long caption ("Clip Character") is wider than the
    // 70 units of the box, and so may be the value.
    const int W = getWidth();
    const auto kb = getLocalArea (k->getParentComponent(), k->getBoundsInParent());
    const int pad = 2 * editorgeom::units (W, 6);
    int w = juce::jmax (editorgeom::units (W, 70), (int) std::ceil (hoverValueFont.getStringWidthFloat (text)) + pad);
    if (auto it = knobCaptions.find (k); it != knobCaptions.end())
    {
        auto& caption = *it->second;
        w = juce::jmax (w, (int) std::ceil (lookAndFeel.getLabelFont (caption).getStringWidthFloat (caption.getText())) + pad);
    }
    const int h = editorgeom::units (W, 18);
    hoverValueLabel.setBounds (kb.getX() + kb.getWidth() / 2 - w / 2, kb.getBottom() + editorgeom::units (W, 8), w, h);
}

void VantrelEditor::stepHoverReadout()
{
    const float target = hoveredKnob != nullptr ? 1.0f : 0.0f;
    hoverValueAlpha = hoverValueAlpha < target ? juce::jmin (hoverValueAlpha + 0.1f, target)
                                               : juce::jmax (hoverValueAlpha - 0.1f, target);
    if (hoverValueAlpha > 0.001f)
    {
        hoverValueLabel.setAlpha (hoverValueAlpha);
        hoverValueLabel.setVisible (true);
        updateHoverValueText();
    }
    else
    {
        hoverValueLabel.setVisible (false);
    }
}

void VantrelEditor::stepHelpOverlay()
{
    // A hovered knob's text wins over any other target's.
    const juce::String* text = nullptr;
    if (timerCache.helpModeOn)
    {
        if (hoveredKnob != nullptr)
        {
            if (auto it = sliderHelpKeys.find (hoveredKnob); it != sliderHelpKeys.end())
                text = &it->second;
        }
        else if (helpHoverTarget != nullptr)
        {
            if (auto it = componentHelpKeys.find (helpHoverTarget); it != componentHelpKeys.end())
                text = &it->second;
        }
    }

    float targetAlpha = 0.0f;
    if (text == nullptr)
        helpHoverTicks = 0;
    else if (helpHoverTicks < 15)
        ++helpHoverTicks;
    else
        targetAlpha = 1.0f;

    constexpr float step = 1.0f / 6.0f;
    helpOverlayAlpha = helpOverlayAlpha < targetAlpha ? juce::jmin (helpOverlayAlpha + step, targetAlpha)
                                                      : juce::jmax (helpOverlayAlpha - step, targetAlpha);

    if (targetAlpha >= 1.0f && text != nullptr)
    {
        const int W = getWidth();
        const float s = editorgeom::scaleOf (W);
        helpLabel.setText (*text, juce::dontSendNotification);

        const int boxWidth = editorgeom::units (W, 300) + 2 * editorgeom::units (W, 18);
        const float width = helpTextWidth ((float) boxWidth, s);
        juce::TextLayout layout;
        layout.createLayout (helpAttributedText (*text, lookAndFeel, s, juce::Colours::white, width), width);
        const int textHeight = (int) std::ceil (layout.getHeight());
        // The rounded unit margins can come out a pixel short of the drawn ones (36 + 16 s):
        // the box is never lower than its text with the margin below it.
        const int boxHeight = juce::jmax (textHeight + 2 * (editorgeom::units (W, 18) + editorgeom::units (W, 8)),
                                          (int) std::ceil (layout.getHeight() + 52.0f * s));
        const int y = inLeftDbLabel.getY() - editorgeom::units (W, 18) + inLeftDbLabel.getHeight();
        helpLabel.setBounds ((W - boxWidth) / 2, y, boxWidth, boxHeight);
    }

    if (helpOverlayAlpha > 0.001f)
        helpLabel.setAlpha (helpOverlayAlpha);
    helpLabel.setVisible (helpOverlayAlpha > 0.001f);
}

void VantrelEditor::drawHelpBox (juce::Graphics& g)
{
    if (! helpLabel.isVisible())
        return;

    const float s = editorgeom::scaleOf (getWidth());
    const auto box = helpLabel.getBounds().toFloat();
    const float a = juce::jlimit (0.0f, 1.0f, helpOverlayAlpha);
    const float w = juce::jmax (0.0f, box.getWidth() - 36.0f * s), h = juce::jmax (0.0f, box.getHeight() - 36.0f * s);
    const juce::Rectangle<float> panel (box.getX() + 18.0f * s, box.getY() + 18.0f * s, w, h);

    g.setColour (juce::Colour (0xff12122a).withAlpha (0.85f * a));
    g.fillRoundedRectangle (panel, 6.0f);

    const auto textArea = helpBoxTextArea();
    helpBoxLayout (juce::Colour (0xffddddee).withAlpha (a)).draw (g, textArea);

    g.setColour (theme::kAccent.withAlpha (0.3f * a));
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, w - 1.0f),
                            juce::jmax (0.0f, h - 1.0f), 6.0f, 1.0f);
}

juce::Rectangle<float> VantrelEditor::helpBoxTextArea() const
{
    const float s = editorgeom::scaleOf (getWidth());
    const auto box = helpLabel.getBounds().toFloat();
    const float h = juce::jmax (0.0f, box.getHeight() - 36.0f * s);
    return { box.getX() + 30.0f * s, box.getY() + 26.0f * s, helpTextWidth (box.getWidth(), s),
             juce::jmax (0.0f, h - 16.0f * s) };
}

juce::TextLayout VantrelEditor::helpBoxLayout (juce::Colour colour) const
{
    const float s = editorgeom::scaleOf (getWidth());
    const float width = helpTextWidth ((float) helpLabel.getWidth(), s);
    juce::TextLayout layout;
    layout.createLayout (helpAttributedText (helpLabel.getText(), lookAndFeel, s, colour, width), width);
    return layout;
}
