#include "dsp/AntiAliasedClipper.h"

namespace tarvo::clipper
{
namespace
{
    // Half of each symmetric FIR, outermost tap first. The magnitude follows 1/cos(pi f)
    // up to the host's Nyquist frequency (undoing the ADAA's two-point mean) and is below
    // -60 dB from about 0.344 (2x) or 0.25 (4x) cycles per sample up.
    constexpr FirTable noFir {};

    constexpr FirTable fir2x {
        64,
        { 5.9195489362199866e-06, 3.0925958487722181e-05, -6.2437685097718585e-05, -4.315135027144677e-05,
          0.00023409831115693805, -0.00011166945193169613, -0.00046431719746513512, 0.00067005902833235532,
          0.0003915648903410413, -0.0016759152382735227, 0.00065811688760707696, 0.0025351293425071829,
          -0.0032207925332489729, -0.0017856580066775874, 0.0067903571545808771, -0.002371748716324144,
          -0.0090080789580647361, 0.010575733671786403, 0.0058714571207485059, -0.020437740961762766,
          0.0064090507011277664, 0.025618252203405464, -0.028330419510167588, -0.016993537372804915,
          0.054367570050672755, -0.014411595435339666, -0.072249346106553328, 0.075965086805926618,
          0.063554433951704001, -0.186487844307161, 0.006041447516365912, 0.59794092122626807 }
    };

    constexpr FirTable fir4x {
        32,
        { -0.00036364444061650296, -0.0014243495750469795, -0.00037840202316954285, 0.0035184228994493208,
          0.0053587270031353624, -0.0019057080552410568, -0.013589600034352795, -0.011027812926800719,
          0.014304577244091456, 0.035735023725760526, 0.011655913595270894, -0.053094153778610313,
          -0.080689638101419034, 0.012049357026937955, 0.20760451948902697, 0.3720369722195408 }
    };
} // namespace

const FirTable& firTableForOrder (int order) noexcept
{
    switch (order)
    {
        case 1: return fir2x;
        case 2: return fir4x;
        default: return noFir;
    }
}

double firDcGain (const FirTable& t) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < t.length / 2; ++k)
        sum += t.coeffs[k];
    return 2.0 * sum;
}

Arguments mapControls (const Controls& in) noexcept
{
    const float ceilDb = in.ceiling * 0.24f - 24.0f;
    const float c = ceilDb > -100.0f ? std::pow (10.0f, ceilDb / 20.0f) : 0.0f;

    const float ch = in.muteCharacter ? 0.0f : in.character * 0.6f;
    const float kP = (6.0f - ch) >= 0.01f ? std::pow (10.0f, -(6.0f - ch) / 20.0f) : 1.0f;

    // One float step above 0.001, so that full symmetry gives exactly the ratio the
    // control has always produced.
    const float s = in.muteSymmetry ? 1.0f : 1.0f + in.symmetry * 0.0010000002f;

    const float d = in.driveDb > -100.0f ? std::pow (10.0f, in.driveDb / 20.0f) : 0.0f;

    Arguments a;
    // A ceiling of 0 cannot come from the control's range (-24 dB at most); keep the
    // drive finite anyway.
    a.drive = c > 0.0f ? static_cast<double> (d) / static_cast<double> (c) : 0.0;
    a.gainPos = c;
    a.kneePos = kP;
    if (in.biasMode)
    {
        a.gainNeg = static_cast<double> (c) / static_cast<double> (s);
        a.ceilNeg = 1.0;
        a.kneeNeg = kP;
    }
    else
    {
        a.gainNeg = c;
        a.ceilNeg = 1.0 / static_cast<double> (s);
        a.kneeNeg = std::min (static_cast<double> (kP), 1.0 / static_cast<double> (s));
    }
    return a;
}
} // namespace tarvo::clipper
