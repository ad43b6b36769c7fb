// LSTM state dictionaries into the 32-, 64- and 96-unit models: any document either
// loads a model completely or leaves it as it was, and nothing is read past an array.

#include "JsonMutator.h"

#include "models/ModelDocumentLoader.h"

#include <cstdlib>

using namespace tarvo::models;

namespace
{
template <typename Model>
void loadInto (const Json& doc)
{
    std::unique_ptr<Model> models[2] { std::make_unique<Model>(), std::make_unique<Model>() };
    float norm = 1.0f;
    bool residual = false;
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    if (loadLstmDocument (doc, models, norm, residual, lstm, dense))
    {
        if (! isUsableNorm (norm) || ! Model::shapesMatch (lstm, dense))
            std::abort();
        const float in[2] { 0.25f, 0.5f };
        models[0]->forward (in);
        models[1]->warmUp (0.5f, 4);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const Json doc = parseDocument (reinterpret_cast<const char*> (data), size);
    loadInto<LstmModel32> (doc);
    loadInto<LstmModel64> (doc);
    loadInto<LstmModel96> (doc);
    return 0;
}
