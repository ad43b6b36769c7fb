// Value edit: a double click on a footer bar (with "Value Edit" on) or on the read-out over a
// knob opens a small text field in a call-out box; Return applies the typed number, Escape or
// a click outside closes it without a change.

#include "editor/PluginEditor.h"

#include "editor/ValueText.h"
#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

namespace
{
/** Closes the call-out box that holds the field (it deletes itself and the field later). */
void dismissBoxOf (juce::Component* field)
{
    for (auto* c = field != nullptr ? field->getParentComponent() : nullptr; c != nullptr; c = c->getParentComponent())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (c))
        {
            box->dismiss();
            return;
        }
}
} // namespace

void VantrelEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();

    const char* footerId = nullptr;
    juce::Rectangle<int> footerArea;
    if (footerBars.ceilingZone.contains (pos) && footerBars.clipperFooterActive)
    {
        footerId = "analogClipCeil";
        footerArea = footerBars.ceilingZone;
    }
    else if (footerBars.dryWetZone.contains (pos) && footerBars.dryWetFooterActive)
    {
        footerId = "dryWet";
        footerArea = footerBars.dryWetZone;
    }

    const float scale = (float) getWidth() / 1078.0f;
    const auto setUp = [this, scale] (juce::TextEditor& field) {
        using namespace theme;
        field.setSize (juce::roundToInt (80.0f * scale), juce::roundToInt (24.0f * scale));
        field.setFont (hoverValueFont);
        field.setColour (juce::TextEditor::backgroundColourId, kPanel);
        field.setColour (juce::TextEditor::textColourId, kAccent);
        field.setColour (juce::TextEditor::outlineColourId, kAccent.withAlpha ((juce::uint8) 0x80));
        field.setColour (juce::TextEditor::focusedOutlineColourId, kAccent);
        field.setColour (juce::TextEditor::highlightColourId, kAccent.withAlpha ((juce::uint8) 0x4c));
        field.setColour (juce::CaretComponent::caretColourId, kAccent);
        field.setJustification (juce::Justification::centred);
        field.setInputRestrictions (valuetext::maxFieldLength, valuetext::typableCharacters);
    };
    const auto launch = [this] (std::unique_ptr<juce::TextEditor> field, juce::Rectangle<int> area) {
        auto* raw = field.get();
        auto& box = juce::CallOutBox::launchAsynchronously (std::move (field), area, this);
        box.setLookAndFeel (&lookAndFeel);
        if (raw->isShowing())
            raw->grabKeyboardFocus();
    };

    if (footerId != nullptr && processorRef.showValues.load())
    {
        auto* parameter = processorRef.apvts.getParameter (footerId);
        if (parameter == nullptr)
            return;

        // The ceiling is shown and typed in dB, as the footer shows it; dry/wet in percent.
        const bool ceiling = parameter->paramID == "analogClipCeil";
        auto field = std::make_unique<juce::TextEditor>();
        setUp (*field);
        const float plain = parameter->convertFrom0to1 (parameter->getValue());
        field->setText (valuetext::oneDecimal (ceiling ? valuetext::ceilingDbFromPlain (plain) : (double) plain), false);
        field->selectAll();

        auto* raw = field.get();
        field->onReturnKey = [this, parameter, raw, ceiling] {
            if (const auto typed = valuetext::leadingNumber (raw->getText()))
            {
                const double plainValue = ceiling ? valuetext::ceilingPlainFromDb (*typed) : *typed;
                writeParameterAsGesture (*parameter, parameter->convertTo0to1 ((float) plainValue));
            }
            dismissBoxOf (raw);
        };
        field->onEscapeKey = [raw] { dismissBoxOf (raw); };
        launch (std::move (field), footerArea);
        return;
    }

    if (e.eventComponent != &hoverValueLabel || hoveredKnob == nullptr || ! hoveredKnob->isEnabled())
        return;

    auto* knob = hoveredKnob;
    auto field = std::make_unique<juce::TextEditor>();
    setUp (*field);
    field->setText (knob->getTextFromValue (knob->getValue()), false);
    field->selectAll();

    auto* raw = field.get();
    field->onReturnKey = [this, knob, raw] {
        if (const auto typed = valuetext::leadingNumber (raw->getText()))
        {
            beginOwnUndoTransaction();
            knob->setValue (juce::jlimit (knob->getMinimum(), knob->getMaximum(), *typed), juce::sendNotificationSync);
            closeOwnUndoTransaction();
        }
        dismissBoxOf (raw);
    };
    field->onEscapeKey = [raw] { dismissBoxOf (raw); };

    const auto area = knob->getParentComponent() != nullptr
                          ? getLocalArea (knob->getParentComponent(), knob->getBounds())
                          : knob->getBounds();
    launch (std::move (field), area);
}

void VantrelEditor::dismissValueEditors()
{
    // The box is modal: one left behind by a closed window would block every other window
    // of the host. Its owner deletes it (and the field) once the modal state has ended.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (getChildComponent (i)))
        {
            box->exitModalState (0);
            box->setVisible (false);
            box->setLookAndFeel (nullptr);
        }
}
