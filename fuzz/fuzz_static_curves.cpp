// Static curve documents: a loaded set must be usable by everything downstream (make-up
// gains, blending, anti-aliased lookup) without reading past a table.

#include "JsonMutator.h"

#include "models/ModelDocumentLoader.h"

#include <cstdlib>

using namespace tarvo::models;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const Json doc = parseDocument (reinterpret_cast<const char*> (data), size);
    StaticCurveSet set;
    loadStaticCurves (doc, set);

    std::vector<float> gains;
    computeTubeGainComp (set, gains);
    if (set.valid != ! gains.empty() && set.valid)
        std::abort();
    if (! set.valid)
        return 0;
    if (set.tableSize < 2 || set.curves.empty())
        std::abort();

    BlendedCurve blended;
    for (float g : { -0.5f, 0.0f, 0.37f, 1.0f, 2.0f })
    {
        blendCurveSet (set, g, blended);
        if (! blended.valid)
            std::abort();
        float prev = 0.0f;
        for (float x : { -1.5f, -1.0f, -0.3f, 0.0f, 0.12589f, 1.0f, 3.0f })
        {
            (void) blendedLookup (blended, x);
            (void) blendedADAA (blended, x, prev);
            prev = x;
        }
    }
    return 0;
}
