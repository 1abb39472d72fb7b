#include "entry/About.h"

#include <cstring>

#include "global/EffectVersion.h"

namespace {

constexpr const char* kFamily = "Brennick 1.8.4";
constexpr const char* kEffectName = "Vorlant";
constexpr const char* kPlatform = "Wintel x64";
constexpr const char* kDescription =
    "Echoes and trails through one shared frame.\r"
    "\r"
    "Access a single global accumulation buffer.\r"
    "Reading the manual before using this effect is highly recommended!";

constexpr std::size_t kAboutBufferSize = 1280;
constexpr std::size_t kMessageLimit = PF_RETURN_MSG_SIZE - 1;

}  // namespace

PF_Err AboutText(PF_InData* in_data, PF_OutData* out_data) {
    const PF_ANSICallbacks& ansi = in_data->utils->ansi;
    // The earlier message is appended; take it from a terminated copy so a
    // host buffer without a NUL cannot be read past its end.
    char earlier[PF_RETURN_MSG_SIZE];
    std::memcpy(earlier, out_data->return_msg, sizeof earlier);
    earlier[kMessageLimit] = '\0';

    // Every part is bounded (the earlier message by 255 characters), so the
    // text always fits the buffer.
    char buffer[kAboutBufferSize];
    ansi.sprintf(buffer, "%s\r%s, v%d.%d  (%s)\r%s%s", kFamily, kEffectName, kMajorVersion,
                 kMinorVersion, kPlatform, kDescription, earlier);
    buffer[kMessageLimit] = '\0';
    ansi.sprintf(out_data->return_msg, "%s", buffer);
    return PF_Err_NONE;
}

PF_Err OptionsText(PF_InData* in_data, PF_OutData* out_data) {
    in_data->utils->ansi.sprintf(out_data->return_msg, "No options");
    return PF_Err_NONE;
}
