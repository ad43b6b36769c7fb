// Warm-up of the 32-unit recurrent family ("Professional"): every loaded model is reset
// and run on silence at the current knob, so its state has settled before it is heard.
#include "processor/PluginProcessor.h"

#include "models/LstmWarmup.h"

void VantrelProcessor::lstmWarmup32 (float tubeKnob, float transKnob) noexcept
{
    if (tubeLstm32Loaded)
        tarvo::warmUpLstmPair (tubeLstm32, tubeKnob);
    if (transLstm32Loaded)
    {
        // Both patterns, whichever is selected: a pattern switch must not start cold.
        tarvo::warmUpLstmPair (transALstm32, transKnob);
        tarvo::warmUpLstmPair (transBLstm32, transKnob);
    }
}
