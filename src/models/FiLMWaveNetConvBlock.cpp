/*
 * Instantiates the block template for three sizes, which the header declares extern so that
 * including files need not.
 */
#include "FiLMWaveNetConvBlock.h"

template class FiLMWaveNetConvBlock<16, 2, 10>;
template class FiLMWaveNetConvBlock<24, 2, 20>;
template class FiLMWaveNetConvBlock<8, 2, 10>;
