/*
 * Instantiates the LSTM template for 32, 64 and 96 units, matching the header's extern
 * declarations.
 */
#include "LstmModel.h"

template class LstmModelT<32>;
template class LstmModelT<64>;
template class LstmModelT<96>;
