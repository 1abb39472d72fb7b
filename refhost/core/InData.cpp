/*
 * Fills the in-data fields shared by all commands, storing the utils and basic pointers without
 * reading the tables behind them.
 */
#include "refhost/core/InData.h"

namespace refhost::core {

void InitInData(PF_InData& in_data, PF_UtilCallbacks* utils, SPBasicSuite* basic, TimeBase time) {
    in_data.version = kHostApiVersion;
    in_data.utils = utils;
    in_data.pica_basicP = basic;
    in_data.quality = PF_Quality_HI;
    in_data.field = PF_Field_FRAME;
    in_data.time_step = time.time_step;
    in_data.time_scale = time.time_scale;
}

}  // namespace refhost::core
