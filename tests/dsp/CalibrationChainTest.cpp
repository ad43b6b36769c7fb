// Calibration and loudness matching through the host callback, with the results applied by
// the posted message-thread callbacks.
#include "StageChainFixture.h"

using tarvo::test::StageChainFixture;

namespace
{
struct CalibrationChain : StageChainFixture
{
    // Rounds up to whole blocks so the tone lasts at least the time asked for: 3.1 s at 48000 Hz
    // in blocks of 512 is 290.625, so 291 run.
    void runSeconds (double seconds, double amplitude)
    {
        const int blocks = (int) std::ceil (seconds * sampleRate / blockSize);
        for (int k = 0; k < blocks; ++k)
            runTone (amplitude);
    }

    void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }
};
} // namespace

TEST_F (CalibrationChain, CalibrationSetsTheInputTrimThenLoudnessMatchingMovesTheOutputTrim)
{
    prepare (48000.0, 512);
    set ("compensateGain", 1.0f);
    runSeconds (3.1, 0.25);
    EXPECT_EQ (get ("inputTrim"), 0.0f) << "only the message thread changes parameters";
    deliverMessages();
    const float trim = get ("inputTrim");
    // The open range rules out both an untouched trim and one stopped at the -24 dB limit.
    EXPECT_LT (trim, -1.0f);
    EXPECT_GT (trim, -24.0f);
    EXPECT_EQ (get ("compensateGain"), 0.0f);
    EXPECT_EQ (get ("loudnessMatch"), 1.0f);

    runSeconds (3.2, 0.25);
    EXPECT_EQ (proc->loudnessMatcher.getState(), LoudnessMatch::done);
    deliverMessages();
    EXPECT_EQ (get ("loudnessMatch"), 0.0f);
    // The matcher stays done until another callback sees its switch at 0, so one more block is
    // needed to bring it back to idle.
    runTone (0.25);
    EXPECT_EQ (proc->loudnessMatcher.getState(), LoudnessMatch::idle);
    // The trim is the matcher's result on a 0.1 dB grid within plus or minus 24 dB: 3.14 would be
    // stored as 3.1.
    EXPECT_NEAR (get ("outputTrim"), juce::jlimit (-24.0f, 24.0f, std::round (proc->loudnessMatcher.getResultDb() * 10.0f) / 10.0f), 0.051f);
}

TEST_F (CalibrationChain, SilenceLeavesBothTrimsAlone)
{
    prepare (48000.0, 512);
    // A nonzero start shows that silence keeps the trim rather than resetting it to 0.
    set ("inputTrim", 2.0f);
    set ("compensateGain", 1.0f);
    runSeconds (3.1, 0.0);
    deliverMessages();
    EXPECT_NEAR (get ("inputTrim"), 2.0f, 1e-4);
    EXPECT_EQ (get ("compensateGain"), 0.0f);
    EXPECT_EQ (get ("loudnessMatch"), 0.0f);

    set ("outputTrim", -3.0f);
    set ("loudnessMatch", 1.0f);
    runSeconds (3.1, 0.0);
    deliverMessages();
    EXPECT_NEAR (get ("outputTrim"), -3.0f, 1e-4);
    EXPECT_EQ (get ("loudnessMatch"), 0.0f);
    runSeconds (0.1, 0.0);
    EXPECT_EQ (proc->loudnessMatcher.getState(), LoudnessMatch::idle);
}

TEST_F (CalibrationChain, SwitchingOffMidMeasurementCancelsIt)
{
    prepare (48000.0, 512);
    set ("compensateGain", 1.0f);
    runSeconds (1.5, 0.25);
    EXPECT_EQ (proc->inputCalibration.getState(), InputCalibration::measuring);
    set ("compensateGain", 0.0f);
    // With the 1.5 s before it this makes 3.5 s of tone, longer than a measurement needs, so one
    // that ignored the switch would have finished by now.
    runSeconds (2.0, 0.25);
    deliverMessages();
    EXPECT_EQ (proc->inputCalibration.getState(), InputCalibration::idle);
    EXPECT_EQ (get ("inputTrim"), 0.0f);
    EXPECT_EQ (get ("loudnessMatch"), 0.0f);
}
