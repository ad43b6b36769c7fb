/*
 * Builds JSON model documents in memory for a recurrent model, a FiLM convolution block and a set
 * of static curves, so a loader can be run without files on disk. The two weight documents take
 * nearly all their tensor entries from one formula over the element's position, so a transposed
 * tensor tends to show as other numbers. Array nesting carries the tensor shapes, and separate
 * size fields repeat the main dimensions.
 */
#pragma once

// Small, deterministic model documents in the embedded formats, for loader tests.

#include "models/ModelDocumentLoader.h"

#include <string>

namespace tarvo::testdocs
{
using Json = nlohmann::json;

// A distinct, exactly representable value per position.
inline float valueAt (int a, int b = 0, int c = 0)
{
    // For arguments that are not negative the remainder is 0 to 96, so results run from -0.75 to
    // 0.75 in steps of 1/64, which float holds exactly. Example: (1, 1, 1) gives 53, then 5 / 64 =
    // 0.078125.
    return static_cast<float> (((a * 37 + b * 11 + c * 5) % 97) - 48) / 64.0f;
}

// LSTM state dictionary with `inputs` inputs and `hidden` units.
inline Json lstmDocument (int hidden, int inputs = 2, float norm = 0.75f, bool residual = true)
{
    Json wih = Json::array(), whh = Json::array(), bih = Json::array(), bhh = Json::array();
    // Four rows per unit, as in a PyTorch LSTM state dictionary: 8 units give 32 rows.
    for (int r = 0; r < 4 * hidden; ++r)
    {
        Json row = Json::array();
        for (int i = 0; i < inputs; ++i)
            row.push_back (valueAt (r, i, 1));
        wih.push_back (row);

        Json rec = Json::array();
        for (int u = 0; u < hidden; ++u)
            rec.push_back (valueAt (r, u, 2));
        whh.push_back (rec);

        bih.push_back (valueAt (r, 0, 3));
        bhh.push_back (valueAt (r, 0, 4));
    }
    Json lin = Json::array();
    for (int u = 0; u < hidden; ++u)
        lin.push_back (valueAt (u, 0, 5));

    Json doc;
    doc["lstm.weight_ih_l0"] = wih;
    doc["lstm.weight_hh_l0"] = whh;
    doc["lstm.bias_ih_l0"] = bih;
    doc["lstm.bias_hh_l0"] = bhh;
    // The explicit array keeps the outer dimension, so the weight is one row of `hidden` values
    // and not a flat list.
    doc["linear.weight"] = Json::array ({ lin });
    doc["linear.bias"] = Json::array ({ 0.125f });
    doc["__metadata__"] = { { "norm_factor", norm }, { "residual", residual }, { "hidden_size", hidden } };
    return doc;
}

// FiLM model file for a block of Ch channels and L layers.
inline Json filmDocument (int ch, int layers, float norm = 0.5f)
{
    Json doc;
    for (int l = 0; l < layers; ++l)
    {
        // The first layer reads two inputs per frame; each later layer reads the ch outputs of the
        // one before it.
        const int in = l == 0 ? 2 : ch;
        Json w = Json::array();
        for (int o = 0; o < ch; ++o)
        {
            Json perIn = Json::array();
            for (int j = 0; j < in; ++j)
                perIn.push_back ({ valueAt (l, o, j), valueAt (l + 1, o, j), valueAt (l + 2, o, j) });
            w.push_back (perIn);
        }
        Json b = Json::array();
        for (int o = 0; o < ch; ++o)
            b.push_back (valueAt (l, o, 7));
        doc["conv" + std::to_string (l) + ".weight"] = w;
        doc["conv" + std::to_string (l) + ".bias"] = b;
    }

    Json rw = Json::array(), rb = Json::array();
    for (int c = 0; c < ch; ++c)
    {
        rw.push_back ({ Json::array ({ valueAt (c, 0, 8) }), Json::array ({ valueAt (c, 1, 8) }) });
        rb.push_back (valueAt (c, 0, 9));
    }
    doc["res_proj.weight"] = rw;
    doc["res_proj.bias"] = rb;

    Json fw = Json::array(), fb = Json::array();
    // Two outputs per channel and layer from a single condition input: 2 layers of 8 channels give
    // 32 rows of one weight.
    for (int i = 0; i < 2 * layers * ch; ++i)
    {
        fw.push_back (Json::array ({ valueAt (i, 0, 10) }));
        fb.push_back (valueAt (i, 0, 11));
    }
    doc["film.weight"] = fw;
    doc["film.bias"] = fb;

    Json lw = Json::array();
    for (int c = 0; c < ch; ++c)
        lw.push_back (valueAt (c, 0, 12));
    doc["linear.weight"] = Json::array ({ lw });
    doc["linear.bias"] = Json::array ({ -0.25f });
    doc["__metadata__"] = { { "architecture", "FiLMHybrid" }, { "conv_channels", ch }, { "num_layers", layers },
                            { "norm_factor", norm }, { "residual", true } };
    return doc;
}

// Static curve set of `count` curves of `points` points each (tanh shapes of rising drive).
inline Json curveDocument (int count, int points, bool withF1 = true, float norm = 0.8f)
{
    Json curves = Json::array();
    for (int k = 0; k < count; ++k)
    {
        const double drive = 1.0 + k;
        Json y = Json::array(), f1 = Json::array();
        double integral = 0.0, prev = 0.0;
        for (int i = 0; i < points; ++i)
        {
            // Needs at least two points, since the divisor is points - 1. Five points give -1,
            // -0.5, 0, 0.5 and 1.
            const double x = -1.0 + 2.0 * i / (points - 1);
            const double v = std::tanh (drive * x);
            // Trapezoid rule with a step of 1 / (points - 1), so the integral runs over the
            // table's length scaled to 1. The first entry stays 0.
            if (i > 0)
                integral += 0.5 * (prev + v) / (points - 1);
            prev = v;
            y.push_back (v);
            f1.push_back (integral);
        }
        // Three curves get -12, -6 and 0 dB with norms 0, 0.5 and 1; a single curve takes norm 0
        // to avoid dividing by zero.
        Json c = { { "gain_db", -12.0 + 6.0 * k }, { "gain_norm", count > 1 ? (double) k / (count - 1) : 0.0 }, { "curve", y } };
        if (withF1)
            c["curve_f1"] = f1;
        curves.push_back (c);
    }
    return { { "table_size", points }, { "norm_factor", norm }, { "amp_min", -1.0 }, { "amp_max", 1.0 }, { "curves", curves } };
}
} // namespace tarvo::testdocs
