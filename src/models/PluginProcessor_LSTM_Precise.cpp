// Warm-up of the 64- and 96-unit recurrent families ("Professional+", "Extreme"); the
// same settling run as the 32-unit family, each family only when it loaded.
#include "processor/PluginProcessor.h"

#include "models/LstmWarmup.h"

void VantrelProcessor::lstmWarmup64_96 (float tubeKnob, float transKnob) noexcept
{
    if (tubeLstm64Loaded)
        tarvo::warmUpLstmPair (tubeLstm64, tubeKnob);
    if (tubeLstm96Loaded)
        tarvo::warmUpLstmPair (tubeLstm96, tubeKnob);
    if (transLstm64Loaded)
    {
        tarvo::warmUpLstmPair (transALstm64, transKnob);
        tarvo::warmUpLstmPair (transBLstm64, transKnob);
    }
    if (transLstm96Loaded)
    {
        tarvo::warmUpLstmPair (transALstm96, transKnob);
        tarvo::warmUpLstmPair (transBLstm96, transKnob);
    }
}
