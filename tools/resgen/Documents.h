#pragma once

// The table documents: static curve sets (measured from the reference stage models),
// the expansion difference curve, the filter coefficients and the clipper parameters.

#include "TransferCharacteristic.h"

#include <string>
#include <vector>

namespace tarvo::resgen
{
// Gains (dB) at which a stage's static curves are taken, in ascending order.
std::vector<double> curveGainsDb (characteristic::Stage stage);

std::string staticCurvesDocument (characteristic::Stage stage);
std::string expansionDocument();
std::string filterCoefficientsDocument();
std::string clipperParamsDocument();
} // namespace tarvo::resgen
