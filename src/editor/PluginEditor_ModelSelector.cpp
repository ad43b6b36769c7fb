// The model selector (families Standard, Hybrid, Professional; a click on the selected family
// steps through its variants), the one-time Professional Mode warning, and the six
// two-position switches.

#include "editor/PluginEditor.h"

#include "editor/DialogStyle.h"
#include "editor/FixedAlertWindow.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

using namespace tarvo;

namespace
{
// The two Hybrid variants are picked out by name. Any other index is clamped, so one above 2
// counts as family 2 (Professional) and a negative one as family 0. A new Hybrid variant must be
// added to this test, or the clamp would place it by its number alone.
int familyOf (int model)
{
    return (model == modelHybridPlus || model == modelHybridMinus) ? 1 : juce::jlimit (0, 2, model);
}

/** The variant the Professional position lands on: the remembered one while it is loaded. */
int rememberedProfessional (const VantrelEditor& e)
{
    // Only a step within the Professional family updates lastProModel. The availability check
    // covers a remembered variant whose networks are not loaded now; plain Professional is the
    // fallback.
    const int m = e.lastProModel;
    return (m == modelProfessionalPlus || m == modelExtreme) && e.isModelAvailable (m) ? m : (int) modelProfessional;
}

const char* const warningMessage =
    "Dynamic real-time processing performs inference that differs from conventional DSP processing. "
    "Depending on your computer's CPU performance, you may not be able to run multiple instances within the "
    "same session.\n\n"
    "\xe3\x83\xaa\xe3\x82\xa2\xe3\x83\xab\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\xa0\xe3\x81\xae\xe5\x8b\x95\xe7\x9a\x84"
    "\xe5\x87\xa6\xe7\x90\x86\xe3\x81\xaf\xe9\x80\x9a\xe5\xb8\xb8\xe3\x81\xae DSP \xe5\x87\xa6\xe7\x90\x86\xe3\x81"
    "\xa8\xe3\x81\xaf\xe7\x95\xb0\xe3\x81\xaa\xe3\x82\x8b\xe6\x8e\xa8\xe8\xab\x96\xe3\x82\x92\xe8\xa1\x8c\xe3\x81"
    "\x86\xe3\x81\x9f\xe3\x82\x81\xe3\x80\x81\xe3\x81\x8a\xe4\xbd\xbf\xe3\x81\x84\xe3\x81\xae\xe3\x82\xb3\xe3\x83"
    "\xb3\xe3\x83\x94\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xbf\xe3\x81\xae CPU \xe6\x80\xa7\xe8\x83\xbd\xe3\x81\xab"
    "\xe3\x82\x88\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\xaf\xe5\x90\x8c\xe4\xb8\x80\xe3\x82\xbb\xe3\x83\x83\xe3\x82\xb7"
    "\xe3\x83\xa7\xe3\x83\xb3\xe4\xb8\x8a\xe3\x81\xa7\xe8\xa4\x87\xe6\x95\xb0\xe3\x81\xae\xe3\x82\xa4\xe3\x83\xb3"
    "\xe3\x82\xb9\xe3\x82\xbf\xe3\x83\xb3\xe3\x82\xb9\xe3\x82\x92\xe7\xab\x8b\xe3\x81\xa1\xe4\xb8\x8a\xe3\x81\x92"
    "\xe3\x82\x89\xe3\x82\x8c\xe3\x81\xaa\xe3\x81\x84\xe5\x8f\xaf\xe8\x83\xbd\xe6\x80\xa7\xe3\x81\x8c\xe3\x81\x82"
    "\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82";
} // namespace

// One loaded stage, tube or transformer, is enough for a variant to count as available. Models
// without a case here, plain Professional among them, are reported as available without looking at
// any flag.
bool VantrelEditor::isModelAvailable (int model) const
{
    const auto& p = processorRef;
    switch (model)
    {
        case modelHybrid: return p.filmTubeLoaded || p.filmTransLoaded;
        case modelHybridPlus: return p.filmPlusTubeLoaded || p.filmPlusTransLoaded;
        case modelHybridMinus: return p.filmMinusTubeLoaded || p.filmMinusTransLoaded;
        case modelProfessionalPlus: return p.tubeLstm64Loaded || p.transLstm64Loaded;
        case modelExtreme: return p.tubeLstm96Loaded || p.transLstm96Loaded;
        default: return true;
    }
}

void VantrelEditor::writeModelIndex (int model)
{
    auto* parameter = processorRef.apvts.getParameter ("modelMode");
    // Leaving before the transaction is opened keeps the undo history untouched when there is no
    // parameter.
    if (parameter == nullptr)
        return;
    beginOwnUndoTransaction();
    // The host-facing setter takes 0..1, so the model index is converted through the parameter's
    // own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) model));
    closeOwnUndoTransaction();
}

void VantrelEditor::modelToggleSelected (int position, bool secondary)
{
    auto* parameter = processorRef.apvts.getParameter ("modelMode");
    // Adding 0.5 before the cast rounds to the nearest index, so a 2.9999 left by the normalised
    // round trip reads as 3 and not 2. A missing parameter counts as model 0.
    const int m = parameter != nullptr ? (int) (parameter->convertFrom0to1 (parameter->getValue()) + 0.5f) : 0;
    const int current = familyOf (m);
    const bool secret = processorRef.proPlusEnabled.load();

    if (position == current)
    {
        // A click on the selected family steps through its variants.
        int next = m;
        if (position == 2)
        {
            // Without the flag the Professional family has no variants to step through, so the
            // click changes nothing.
            if (! secret)
                return;
            const bool plus = isModelAvailable (modelProfessionalPlus), ext = isModelAvailable (modelExtreme);
            // With both variants loaded, a primary click goes Professional, Professional Plus,
            // Extreme and back to Professional; a secondary click runs the same ring backwards.
            if (m == modelProfessional)
                next = secondary ? (ext ? modelExtreme : modelProfessional)
                                 : (plus ? modelProfessionalPlus : modelProfessional);
            else if (m == modelProfessionalPlus)
                next = secondary ? modelProfessional : (ext ? modelExtreme : modelProfessional);
            else if (m == modelExtreme)
                next = secondary ? (plus ? modelProfessionalPlus : modelProfessional) : modelProfessional;
            lastProModel = next;
            writeModelIndex (next);
        }
        else if (position == 1)
        {
            const bool full = isModelAvailable (modelHybrid);
            // Hybrid Plus joins the ring only when the flag is set as well as its networks loaded.
            // Without it, either button just alternates between Hybrid Minus and Hybrid, provided
            // Hybrid is loaded.
            const bool plus = secret && isModelAvailable (modelHybridPlus);
            if (m == modelHybridMinus)
                next = secondary ? (plus ? modelHybridPlus : (full ? modelHybrid : modelHybridMinus))
                                 : (full ? modelHybrid : modelHybridMinus);
            else if (m == modelHybrid)
                next = secondary ? modelHybridMinus : (plus ? modelHybridPlus : modelHybridMinus);
            else if (m == modelHybridPlus)
                next = secondary ? (full ? modelHybrid : modelHybridMinus) : modelHybridMinus;
            // Remembered so that coming back from another family lands on this variant again.
            lastHybridModel = next;
            writeModelIndex (next);
        }
        return;
    }

    // A click on another family switches to the variant last used there.
    if (position == 2)
    {
        if (! VantrelProcessor::professionalWarningShown.load())
        {
            // The flag is a static member, so one warning serves all editors in the process. It is
            // set before the dialog opens: after Cancel, the next click on Professional switches
            // without asking.
            VantrelProcessor::professionalWarningShown = true;
            // The model has not changed yet, so the thumb goes back to the family still in use
            // until the dialog is answered.
            selectAnimated (modelModeToggle, current);
            openProfessionalWarning();
            return;
        }
        writeModelIndex (rememberedProfessional (*this));
        selectAnimated (modelModeToggle, 2);
    }
    else if (position == 1)
    {
        int next = modelHybrid;
        // A remembered variant is taken only while its networks are loaded; otherwise the choice
        // stays at plain Hybrid.
        if (lastHybridModel == modelHybridMinus && isModelAvailable (modelHybridMinus))
            next = modelHybridMinus;
        else if (lastHybridModel == modelHybridPlus && isModelAvailable (modelHybridPlus))
            next = modelHybridPlus;
        writeModelIndex (next);
        selectAnimated (modelModeToggle, 1);
    }
    else
    {
        writeModelIndex (modelStandard);
        selectAnimated (modelModeToggle, 0);
    }
}

void VantrelEditor::openProfessionalWarning()
{
    // The message holds UTF-8 bytes beyond ASCII, which a juce::String built from a plain char
    // pointer would misread, hence the explicit CharPointer_UTF8.
    auto* dialog = new FixedAlertWindow ("Professional Mode", juce::String (juce::CharPointer_UTF8 (warningMessage)),
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->ownerEditor = this;
    dialog->setLookAndFeel (&lookAndFeel);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialogstyle::apply (*dialog);
    // The size has to be settled before the next line, which centres the dialog by its width and
    // height.
    dialog->fitMessage();
    dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());

    // The answer arrives later, when the editor may already be closed. The SafePointer then yields
    // null and nothing is touched; any result but 1 (OK) leaves the model as it was.
    FixedAlertWindow::launch (dialog, [editor = juce::Component::SafePointer<VantrelEditor> (this)] (int result) {
        auto* e = editor.getComponent();
        if (e == nullptr || result != 1)
            return;
        VantrelProcessor::professionalWarningShown = true;
        e->writeModelIndex (rememberedProfessional (*e));
        // Writing the parameter notifies the host and listeners, which could close the editor, so
        // the pointer is fetched again before the toggle is used.
        if ((e = editor.getComponent()) != nullptr)
            selectAnimated (e->modelModeToggle, 2);
    });
}

//==============================================================================
void VantrelEditor::twoPositionToggleClicked (SlideToggle& toggle, const char* parameterId)
{
    auto* parameter = processorRef.apvts.getParameter (parameterId);
    auto* raw = processorRef.apvts.getRawParameterValue (parameterId);
    if (parameter == nullptr || raw == nullptr)
        return;

    // Either half flips the switch; the thumb then slides to the parameter's new state.
    beginOwnUndoTransaction();
    // The new value is the opposite of the stored one: a raw 0.0 writes 1.0, and anything above
    // 0.5 writes 0.0.
    parameter->setValueNotifyingHost (raw->load() > 0.5f ? 0.0f : 1.0f);
    closeOwnUndoTransaction();
    // The raw value is read again, not reused from before the write, so the thumb shows what the
    // parameter actually holds.
    selectAnimated (toggle, raw->load() > 0.5f ? 1 : 0);
}
