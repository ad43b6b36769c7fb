/*
 * Turns JSON text into documents, and documents into plain values, weight arrays, curve sets and
 * loaded models. Small helpers convert single numbers and arrays; the curve loaders build their
 * result in a local object and move it out at the end, so a rejected document leaves the caller's
 * object alone. Failures travel upwards as false or as exceptions, which the noexcept loaders
 * catch and turn into a plain result, while readMeta and transpose let them through. The usual
 * path is parseDocument first, then one of the loaders on what it returns.
 */
#include "ModelDocumentLoader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvo::models
{
namespace detail
{
bool isNumberLike (const Json& v) noexcept
{
    return v.is_number() || v.is_boolean();
}

bool readFiniteFloat (const Json& v, float& out) noexcept
{
    if (! isNumberLike (v))
        return false;
    const float f = v.get<float>();
    // Tested after the narrowing, so a finite double such as 1e39, too large for a float, is
    // refused here. The output is written only on success.
    if (! std::isfinite (f))
        return false;
    out = f;
    return true;
}

int toInt (const Json& v)
{
    constexpr auto lo = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto hi = static_cast<double> (std::numeric_limits<int>::max());

    // This test comes first because the library also reports unsigned values as integers, and a
    // huge one read as signed would turn negative. 5000000000 is limited while still unsigned and
    // gives 2147483647.
    if (v.is_number_unsigned())
        return static_cast<int> (std::min<std::uint64_t> (v.get<std::uint64_t>(), static_cast<std::uint64_t> (hi)));
    if (v.is_number_integer())
        return static_cast<int> (std::clamp<std::int64_t> (v.get<std::int64_t>(), static_cast<std::int64_t> (lo),
                                                           static_cast<std::int64_t> (hi)));
    // A fraction is cut toward zero, so 2048.9 gives 2048.
    if (v.is_number_float())
    {
        const double d = v.get<double>();
        if (! std::isfinite (d))
            throw std::domain_error ("integer value out of range");
        // Clamped before the cast: converting an out-of-range double to int is undefined.
        return static_cast<int> (std::clamp (d, lo, hi));
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    throw std::domain_error ("not a number");
}

// Unlike readFiniteFloat this does not test the range: 1e39 comes back as infinity, and the
// loaders refuse such a norm through isUsableNorm.
float toFloat (const Json& v)
{
    if (! isNumberLike (v))
        throw std::domain_error ("not a number");
    return v.get<float>();
}

// The pointer refers into doc and lasts only while doc lives unchanged. A member whose value is
// JSON null is still found, so the result is then a valid pointer to that null.
const Json* member (const Json& doc, const char* key) noexcept
{
    if (! doc.is_object())
        return nullptr;
    const auto it = doc.find (key);
    return it == doc.end() ? nullptr : &*it;
}
} // namespace detail

using detail::member;

namespace
{
// An array of numbers whose float values are all finite.
bool readFloatVector (const Json& v, std::vector<float>& out)
{
    if (! v.is_array())
        return false;
    // Collected in a local, so a bad element halfway leaves the output as it was. An empty array
    // succeeds with an empty vector; callers that need points test for that themselves.
    std::vector<float> values;
    values.reserve (v.size());
    for (const auto& e : v)
    {
        float f = 0.0f;
        if (! detail::readFiniteFloat (e, f))
            return false;
        values.push_back (f);
    }
    out = std::move (values);
    return true;
}

// Keeps double precision and therefore tests the double: 1e39 passes here but not in
// readFloatVector.
bool readDoubleVector (const Json& v, std::vector<double>& out)
{
    if (! v.is_array())
        return false;
    std::vector<double> values;
    values.reserve (v.size());
    for (const auto& e : v)
    {
        if (! detail::isNumberLike (e))
            return false;
        const double d = e.get<double>();
        if (! std::isfinite (d))
            return false;
        values.push_back (d);
    }
    out = std::move (values);
    return true;
}

// An array of arrays of numbers (rows may differ in length here; callers check shapes).
bool readFloatMatrix (const Json& v, std::vector<std::vector<float>>& out)
{
    if (! v.is_array())
        return false;
    std::vector<std::vector<float>> rows;
    rows.reserve (v.size());
    for (const auto& r : v)
    {
        std::vector<float> row;
        if (! readFloatVector (r, row))
            return false;
        rows.push_back (std::move (row));
    }
    out = std::move (rows);
    return true;
}

// Lets parseWeights leave from any array it is reading into the one catch block that empties all
// of them.
struct MalformedWeights : std::runtime_error
{
    MalformedWeights() : std::runtime_error ("malformed weight array") {}
};

std::vector<std::vector<float>> matrixOrThrow (const Json& v)
{
    std::vector<std::vector<float>> m;
    if (! readFloatMatrix (v, m))
        throw MalformedWeights();
    return m;
}

std::vector<float> vectorOrThrow (const Json& v)
{
    std::vector<float> out;
    if (! readFloatVector (v, out))
        throw MalformedWeights();
    return out;
}
} // namespace

// A bare number or string counts as not empty, so a false result does not yet mean that doc is an
// object.
bool isEmptyDocument (const Json& doc) noexcept
{
    if (doc.is_null())
        return true;
    if (doc.is_object() || doc.is_array())
        return doc.empty();
    return false;
}

Json parseDocument (const char* data, std::size_t size) noexcept
{
    // Two bytes hold no more than an empty object or array as a container, so they are answered
    // without parsing.
    if (data == nullptr || size <= 2)
        return Json::object();
    try
    {
        // The true makes the parser throw on bad text, which the catch below relies on; with false
        // it would return a discarded value instead.
        return Json::parse (data, data + size, nullptr, true, false);
    }
    catch (...)
    {
        // Parse errors and allocation failures alike: the resource counts as missing.
    }
    try
    {
        return Json::object();
    }
    catch (...)
    {
        // Even an empty object needs memory, a null value does not. isEmptyDocument and member
        // treat the two alike, so callers need not tell them apart.
        return Json();
    }
}

float readMeta (const Json& doc, const char* key, float defaultValue)
{
    const Json* meta = member (doc, "__metadata__");
    if (meta == nullptr)
        return defaultValue;
    // A metadata entry that is not an object also ends in the default, because member finds
    // nothing in it; loadLstmDocument refuses that same case.
    const Json* value = member (*meta, key);
    if (value == nullptr)
        return defaultValue;
    return detail::toFloat (*value);
}

std::vector<std::vector<float>> transpose (const std::vector<std::vector<float>>& m)
{
    if (m.empty() || m.front().empty())
        return {};

    const std::size_t rows = m.size();
    const std::size_t cols = m.front().size();
    // Checked before the copy, because the loops below read every row up to the width of the
    // first.
    for (const auto& r : m)
        if (r.size() != cols)
            throw std::invalid_argument ("rows of different length");

    // For 32 units and 2 inputs a kernel of 128 rows by 2 becomes 2 rows of 128, and the element
    // at row 5, column 1 moves to row 1, column 5.
    std::vector<std::vector<float>> t (cols, std::vector<float> (rows));
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            t[c][r] = m[r][c];
    return t;
}

void parseWeights (const Json& doc, ParsedLSTMWeights& lstm, ParsedDenseWeights& dense) noexcept
{
    if (! doc.is_object())
        return;

    try
    {
        if (const Json* v = member (doc, "lstm.weight_ih_l0"))
            lstm.Wih = transpose (matrixOrThrow (*v));
        if (const Json* v = member (doc, "lstm.weight_hh_l0"))
            lstm.Whh = transpose (matrixOrThrow (*v));

        const Json* bih = member (doc, "lstm.bias_ih_l0");
        const Json* bhh = member (doc, "lstm.bias_hh_l0");
        if (bih != nullptr && bhh != nullptr)
        {
            auto sum = vectorOrThrow (*bih);
            const auto rec = vectorOrThrow (*bhh);
            // Input bias {1, 2, 3} and recurrent bias {10, 20} give {11, 22, 3}. Surplus recurrent
            // elements are ignored, so the result has the length of the input bias.
            for (std::size_t k = 0; k < sum.size() && k < rec.size(); ++k)
                sum[k] += rec[k];
            lstm.bias = std::move (sum);
        }

        // The dense weights already have one row per output, so unlike the kernels they are not
        // transposed.
        if (const Json* v = member (doc, "linear.weight"))
            dense.weight = matrixOrThrow (*v);
        if (const Json* v = member (doc, "linear.bias"))
            dense.bias = vectorOrThrow (*v);
    }
    catch (...)
    {
        // Arrays read before the failure are dropped too, so the emptiness test in
        // loadLstmDocument rejects a half-read document.
        lstm.Wih.clear();
        lstm.Whh.clear();
        lstm.bias.clear();
        dense.weight.clear();
        dense.bias.clear();
    }
}

// The checks run in order: arrays present, metadata types, usable norm, matching shapes. Only then
// are the models touched. The caller's lstm and dense records keep the parsed weights after a
// successful load.
template <typename Model>
bool loadLstmDocument (const Json& doc, std::unique_ptr<Model> (&models)[2], float& norm, bool& residual,
                       ParsedLSTMWeights& lstm, ParsedDenseWeights& dense) noexcept
{
    if (models[0] == nullptr || models[1] == nullptr || isEmptyDocument (doc))
        return false;

    parseWeights (doc, lstm, dense);
    if (lstm.Wih.empty() || lstm.Whh.empty() || lstm.bias.empty() || dense.weight.empty() || dense.bias.empty())
        return false;

    try
    {
        // Defaults are written first, so a document without metadata does not inherit the norm or
        // the residual flag of an earlier load.
        norm = 1.0f;
        residual = false;
        if (const Json* meta = member (doc, "__metadata__"))
        {
            if (! meta->is_object())
                return false;
            if (const Json* nf = member (*meta, "norm_factor"))
                norm = detail::toFloat (*nf);
            if (const Json* r = member (*meta, "residual"))
            {
                // Stricter than the norm above, which also takes a boolean: here a number such as
                // 1 is refused, not converted.
                if (! r->is_boolean())
                    return false;
                residual = r->get<bool>();
            }
        }
    }
    catch (...)
    {
        return false;
    }

    // The render divides by the norm; the models take exactly their own shapes, so a
    // one-input document (the fallback) never reaches a two-input model.
    if (! isUsableNorm (norm) || ! Model::shapesMatch (lstm, dense))
        return false;

    try
    {
        return models[0]->setWeights (lstm, dense) && models[1]->setWeights (lstm, dense);
    }
    catch (...)
    {
        return false;
    }
}

// The header declares these instances extern and the template body is visible only here, so
// another model size needs a line in both places.
template bool loadLstmDocument<LstmModel32> (const Json&, std::unique_ptr<LstmModel32> (&)[2], float&, bool&,
                                              ParsedLSTMWeights&, ParsedDenseWeights&) noexcept;
template bool loadLstmDocument<LstmModel64> (const Json&, std::unique_ptr<LstmModel64> (&)[2], float&, bool&,
                                              ParsedLSTMWeights&, ParsedDenseWeights&) noexcept;
template bool loadLstmDocument<LstmModel96> (const Json&, std::unique_ptr<LstmModel96> (&)[2], float&, bool&,
                                              ParsedLSTMWeights&, ParsedDenseWeights&) noexcept;

void loadStaticCurves (const Json& doc, StaticCurveSet& set) noexcept
{
    // The const index operator used below requires the key to exist, so its presence has to be
    // established first.
    if (! doc.is_object() || doc.empty() || ! doc.contains ("curves"))
        return;

    try
    {
        StaticCurveSet loaded;
        // The table size is a ceiling that the loop further down lowers to the shortest curve:
        // 4096 with curves of 1024 and 2000 points ends at 1024. A zero or negative value from the
        // document fails the two-point test.
        loaded.tableSize = 2048;
        if (const Json* ts = member (doc, "table_size"))
            loaded.tableSize = detail::toInt (*ts);
        if (const Json* nf = member (doc, "norm_factor"))
            loaded.normFactor = detail::toFloat (*nf);
        if (! isUsableNorm (loaded.normFactor))
            return;

        bool allF1 = true;
        for (const auto& element : doc["curves"])
        {
            const Json* values = member (element, "curve");
            // An entry without a curve is passed over, while a curve with an unreadable element
            // rejects the whole set.
            if (values == nullptr)
                continue;

            StaticCurve c;
            if (const Json* g = member (element, "gain_db"))
                c.gainDb = detail::toFloat (*g);
            if (const Json* g = member (element, "gain_norm"))
                c.gainNorm = detail::toFloat (*g);
            if (! std::isfinite (c.gainNorm) || ! readFloatVector (*values, c.curve))
                return;
            if (const Json* f1 = member (element, "curve_f1"))
            {
                if (! readDoubleVector (*f1, c.curveF1))
                    return;
            }
            else
            {
                allF1 = false;
            }
            loaded.curves.push_back (std::move (c));
        }

        if (loaded.curves.empty())
            return;

        for (const auto& c : loaded.curves)
        {
            // The bound of 1u << 30 keeps the length within int before the cast. Afterwards the
            // table size is no larger than this curve, so an index below it stays inside the
            // array.
            loaded.tableSize = std::min (loaded.tableSize, static_cast<int> (std::min<std::size_t> (c.curve.size(), 1u << 30)));
            if (! c.curveF1.empty())
                loaded.tableSize = std::min (loaded.tableSize, static_cast<int> (std::min<std::size_t> (c.curveF1.size(), 1u << 30)));
        }

        // Interpolation needs a segment: one point (or a short or empty curve anywhere in
        // the set) leaves the set unusable.
        if (loaded.tableSize < 2)
            return;

        loaded.valid = true;
        loaded.hasF1 = allF1;
        // Moved over as a whole after the last test, so curves from an earlier document are
        // replaced and never mixed with new ones.
        set = std::move (loaded);
    }
    catch (...)
    {
        // A value of the wrong type or an allocation failure: the set stays as it was.
    }
}

FilterValues readFilterValues (const Json& doc) noexcept
{
    FilterValues v;
    if (! doc.is_object())
        return v;

    // Each field is judged alone: a tube_hpf entry with fc -3 and Q 0.5 leaves fc at its default
    // of 5.46875 and still sets Q to 0.5.
    const auto field = [] (const Json* entry, const char* key, float& target)
    {
        if (entry == nullptr || ! entry->is_object())
            return;
        const Json* value = member (*entry, key);
        float f = 0.0f;
        // A corner frequency or Q of zero or below would make the filter design degenerate.
        if (value != nullptr && detail::readFiniteFloat (*value, f) && f > 0.0f)
            target = f;
    };

    const Json* lpf = member (doc, "tube_lpf");
    field (lpf, "Q", v.lpfQ);

    const Json* xfmr = member (doc, "xfmr_hpf");
    field (xfmr, "fc", v.xfmrHpfFc);
    field (xfmr, "Q", v.xfmrHpfQ);

    const Json* tube = member (doc, "tube_hpf");
    field (tube, "fc", v.tubeHpfFc);
    field (tube, "Q", v.tubeHpfQ);
    return v;
}

bool readExpansionDiff (const Json& doc, ExpansionDiff& out) noexcept
{
    if (! doc.is_object() || doc.empty())
        return false;
    const Json* curve = member (doc, "diff_curve");
    if (curve == nullptr)
        return false;

    try
    {
        ExpansionDiff loaded;
        loaded.size = 2048;
        if (const Json* ts = member (doc, "table_size"))
            loaded.size = detail::toInt (*ts);
        if (const Json* nf = member (doc, "norm_factor_R"))
            loaded.norm = detail::toFloat (*nf);
        // An empty diff_curve passes this test: the function then returns true with size 0 and
        // valid false, so a caller has to look at valid as well as at the return value.
        if (! isUsableNorm (loaded.norm) || ! readFloatVector (*curve, loaded.curve))
            return false;

        const auto points = static_cast<int> (std::min<std::size_t> (loaded.curve.size(), 1u << 30));
        // With 1000 points a table_size of 4096 gives 1000 and one of 600 stays 600; a negative
        // one is raised to 0.
        loaded.size = std::max (0, std::min (loaded.size, points));
        loaded.valid = ! loaded.curve.empty();
        out = std::move (loaded);
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace tarvo::models
