#pragma once

// Readers that turn the parsed embedded documents (LSTM state dictionaries, static
// curve sets, the filter and expansion tables) into models and values. They depend
// only on the JSON library and the model types, so the fuzz targets build them
// without the plug-in framework.
//
// Every reader checks the shapes it is about to copy: a document made for another
// network or a truncated array is refused as a whole, never read past its end.

#include "LstmModel.h"
#include "LstmWeights.h"
#include "StaticCurves.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarvo::models
{
using Json = nlohmann::json;

// Null, an object without members or an array without elements.
bool isEmptyDocument (const Json& doc) noexcept;

// Strict JSON (no comments, nothing but white space after the value). Two bytes or
// fewer, or text that does not parse, give an empty object. Never throws.
Json parseDocument (const char* data, std::size_t size) noexcept;

// A level normalisation the render can divide by.
inline bool isUsableNorm (float norm) noexcept { return std::isfinite (norm) && norm > 0.0f; }

// doc["__metadata__"][key] as float, defaultValue when doc is not an object or either
// member is absent. Throws when the member is present but not a number.
float readMeta (const Json& doc, const char* key, float defaultValue);

// Rows become columns. Throws std::invalid_argument when the rows differ in length.
std::vector<std::vector<float>> transpose (const std::vector<std::vector<float>>& m);

// Fills the records from a state dictionary (kernels transposed, the two biases
// summed; a shorter recurrent bias counts 0 for its missing elements). A value of the
// wrong type or a non-finite number empties all five arrays. Never throws.
void parseWeights (const Json& doc, ParsedLSTMWeights& lstm, ParsedDenseWeights& dense) noexcept;

// Loads one state dictionary into both channel models. False when the document is
// empty, an array is missing or empty, the metadata has the wrong type, the norm is
// not usable, or any shape differs from Model's (2 inputs, H units); then neither model
// has changed. norm and residual may have been written even when it returns false.
template <typename Model>
bool loadLstmDocument (const Json& doc, std::unique_ptr<Model> (&models)[2], float& norm, bool& residual,
                       ParsedLSTMWeights& lstm, ParsedDenseWeights& dense) noexcept;

// Fills set from a static-curve document ("table_size", "norm_factor", "curves").
// The set is replaced only by a complete, usable set: at least one curve, every curve
// at least two points, a usable norm. Otherwise it is left as it was. Never throws.
void loadStaticCurves (const Json& doc, StaticCurveSet& set) noexcept;

// The filter values read from the coefficient table.
struct FilterValues
{
    float lpfQ = 0.707f;
    float xfmrHpfFc = 5.0f;
    float xfmrHpfQ = 0.707f;
    float tubeHpfFc = 5.46875f;
    float tubeHpfQ = 0.707f;
};

// Entries "tube_lpf" (Q), "xfmr_hpf" and "tube_hpf" (fc, Q). A missing entry or field,
// an entry that is not an object, or a field that is not a positive finite number
// keeps its default. Never throws.
FilterValues readFilterValues (const Json& doc) noexcept;

// The expansion difference curve.
struct ExpansionDiff
{
    std::vector<float> curve;
    int size = 0;      // usable points
    float norm = 1.0f;
    bool valid = false; // at least one point
};

// Reads an expansion document into out and returns true; returns false and leaves out
// untouched when the document is not a non-empty object with "diff_curve", when a value
// has the wrong type, or when "norm_factor_R" is not usable. Never throws.
bool readExpansionDiff (const Json& doc, ExpansionDiff& out) noexcept;

extern template bool loadLstmDocument<LstmModel32> (const Json&, std::unique_ptr<LstmModel32> (&)[2], float&, bool&,
                                                     ParsedLSTMWeights&, ParsedDenseWeights&) noexcept;
extern template bool loadLstmDocument<LstmModel64> (const Json&, std::unique_ptr<LstmModel64> (&)[2], float&, bool&,
                                                     ParsedLSTMWeights&, ParsedDenseWeights&) noexcept;
extern template bool loadLstmDocument<LstmModel96> (const Json&, std::unique_ptr<LstmModel96> (&)[2], float&, bool&,
                                                     ParsedLSTMWeights&, ParsedDenseWeights&) noexcept;

namespace detail
{
// Number-reading helpers shared by the loaders. They accept what the JSON library
// converts (numbers and booleans) and refuse values a float cannot hold.
bool isNumberLike (const Json& v) noexcept;
bool readFiniteFloat (const Json& v, float& out) noexcept;
// Throws std::domain_error for anything but a number or boolean; clamps to int's range.
int toInt (const Json& v);
// Throws std::domain_error for anything but a number or boolean.
float toFloat (const Json& v);
// Member of an object, or null.
const Json* member (const Json& doc, const char* key) noexcept;
} // namespace detail
} // namespace tarvo::models
