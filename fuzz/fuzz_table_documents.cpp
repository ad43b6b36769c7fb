// The filter coefficient and expansion difference tables: values read are always usable
// (positive finite filter values, a curve size within the curve).

#include "JsonMutator.h"

#include "models/ModelDocumentLoader.h"

#include <cmath>
#include <cstdlib>

using namespace tarvo::models;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const Json doc = parseDocument (reinterpret_cast<const char*> (data), size);

    const auto f = readFilterValues (doc);
    for (float v : { f.lpfQ, f.xfmrHpfFc, f.xfmrHpfQ, f.tubeHpfFc, f.tubeHpfQ })
        if (! std::isfinite (v) || v <= 0.0f)
            std::abort();

    ExpansionDiff e;
    if (readExpansionDiff (doc, e))
    {
        if (e.size < 0 || e.size > (int) e.curve.size() || e.valid == e.curve.empty() || ! isUsableNorm (e.norm))
            std::abort();
        if (e.size >= 2)
            (void) e.curve[(size_t) e.size - 1];
    }
    return 0;
}
