// Replacing the live state (a restore, a preset load, the A/B switch) notifies the host,
// whose callbacks may take the state lock; and a save made while a replacement runs must
// store a session whose current slot and live values agree.
#include "StateTestSupport.h"

#include <thread>

using namespace statetest;

namespace
{
// The member order matters: the preset folder is set up before the processor is constructed,
// because construction already reads and writes presets.
struct StateReplacement : ::testing::Test
{
    CleanPresetFolder clean;
    VantrelProcessor proc;
};

/** A host-side listener that tries the state lock on every parameter notification. */
struct LockProbe : juce::AudioProcessorListener
{
    explicit LockProbe (VantrelProcessor& p) : proc (p) { proc.addListener (this); }
    ~LockProbe() override { proc.removeListener (this); }

    // Tries the lock instead of waiting for it, so a lock that is held is counted in refused and
    // the test doesn't hang inside the callback. A successful try must be paired with exit(), or
    // the probe itself would keep the lock.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        ++calls;
        if (proc.stateLock.tryEnter())
            proc.stateLock.exit();
        else
            ++refused;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    VantrelProcessor& proc;
    // Plain integers without synchronisation, so the notifications have to arrive on the thread
    // that later reads the counts.
    int calls = 0, refused = 0;
};

float blobValue (const juce::XmlElement& tree, const char* id)
{
    for (auto* child : tree.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return (float) child->getDoubleAttribute ("value");
    // Far from the 10 and 90 the test compares with, so a parameter missing from the saved tree
    // counts as a disagreement.
    return -12345.0f;
}
} // namespace

TEST_F (StateReplacement, HostCallbacksCanTakeTheStateLockDuringPresetLoadAndRestore)
{
    // The blob holds 20 and 1, the preset below 80 and 0. Both replacements thus change both
    // parameters and cause notifications.
    setPlain (proc, "tubeDrive", 20.0f);
    setPlain (proc, "invertPolarity", 1.0f);
    const auto blob = saveState (proc);

    juce::TemporaryFile presetFile (".zvpd");
    auto preset = proc.apvts.copyState();
    preset.getChildWithProperty ("id", "tubeDrive").setProperty ("value", 80.0, nullptr);
    preset.getChildWithProperty ("id", "invertPolarity").setProperty ("value", 0.0, nullptr);
    ASSERT_TRUE (preset.createXml()->writeTo (presetFile.getFile()));

    struct Case
    {
        const char* what;
        std::function<void()> replace;
        float tubeDriveAfter;
    };
    // The order matters: the preset load moves Tube Drive from 20 to 80, and the restore then
    // brings it back to 20. Restoring first would find the values already in place.
    const Case cases[] = {
        { "preset load", [&] { ASSERT_TRUE (proc.loadPresetFromPath (presetFile.getFile())); }, 80.0f },
        { "state restore", [&] { restoreState (proc, blob); }, 20.0f },
    };
    for (const auto& c : cases)
    {
        // A new probe for each case starts the counts at 0 and unregisters itself before the next
        // one.
        LockProbe probe (proc);
        c.replace();
        EXPECT_NEAR (plain (proc, "tubeDrive"), c.tubeDriveAfter, 1.0e-3f) << c.what;
        // Without any notification, the count of refused locks would be 0 for no good reason.
        EXPECT_GT (probe.calls, 0) << c.what;
        EXPECT_EQ (probe.refused, 0) << c.what << ": " << probe.refused << " of " << probe.calls << " notifications";
    }
}

TEST_F (StateReplacement, SavesDuringAbSwitchesAgreeWithTheCurrentSlot)
{
    // Slot A holds Tube Drive 10, slot B Tube Drive 90.
    setPlain (proc, "tubeDrive", 10.0f);
    // Leaving slot A stores the live 10 in it. The second swap stores 90 in slot B and makes A
    // current again.
    proc.swapAbSlots();
    setPlain (proc, "tubeDrive", 90.0f);
    proc.swapAbSlots();
    ASSERT_NEAR (plain (proc, "tubeDrive"), 10.0f, 1.0e-3f);

    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 }, disagreements { 0 };
    // Written by the saver thread alone and read after join(), so it needs no lock.
    std::string firstDisagreement;
    std::thread saver ([&]
    {
        while (! done.load())
        {
            const auto blob = saveState (proc);
            // Skips the 8-byte header and leaves out the closing zero byte: a blob of 109 bytes
            // holds 100 bytes of text.
            const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                                                     (int) blob.getSize() - 9));
            ++saves;
            if (xml == nullptr)
            {
                ++disagreements;
                continue;
            }
            const bool slotB = xml->getBoolAttribute ("abSlotBActive");
            const float live = blobValue (*xml, "tubeDrive");
            auto* a = xml->getChildByName ("abSlotA");
            auto* b = xml->getChildByName ("abSlotB");
            // A slot element wraps a whole parameter tree, so the value sits one level deeper than
            // the live one. A slot that is absent or empty reads as -1 and disagrees.
            const float inA = a != nullptr && a->getFirstChildElement() != nullptr ? blobValue (*a->getFirstChildElement(), "tubeDrive") : -1.0f;
            const float inB = b != nullptr && b->getFirstChildElement() != nullptr ? blobValue (*b->getFirstChildElement(), "tubeDrive") : -1.0f;
            // The live value must belong to the slot marked as current, and both slots must keep
            // their own. Slot B marked current with a live value of 10 would be a save that caught
            // a switch halfway.
            const bool agrees = std::abs (live - (slotB ? 90.0f : 10.0f)) < 1.0e-3f && std::abs (inA - 10.0f) < 1.0e-3f
                                && std::abs (inB - 90.0f) < 1.0e-3f;
            // The increment runs only for a disagreement, and its old value is 0 just once, so the
            // text describes the first one found here.
            if (! agrees && disagreements++ == 0)
                firstDisagreement = "slot " + std::string (slotB ? "B" : "A") + " current, live " + std::to_string (live)
                                    + ", A " + std::to_string (inA) + ", B " + std::to_string (inB);
        }
    });

    // An even number of swaps ends on slot A, which is why Tube Drive must be 10 at the end.
    for (int i = 0; i < 1000; ++i)
        proc.swapAbSlots();
    done = true;
    saver.join();

    EXPECT_GT (saves.load(), 0);
    EXPECT_EQ (disagreements.load(), 0) << "of " << saves.load() << " saves; first: " << firstDisagreement;
    EXPECT_NEAR (plain (proc, "tubeDrive"), 10.0f, 1.0e-3f);
}
