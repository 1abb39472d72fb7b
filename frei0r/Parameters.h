// The plugin's parameters as frei0r hosts see them, in their frei0r order
// (ffmpeg addresses them by position, MLT and GStreamer by name), and how
// their values map onto the module's declared controls of the same names.
//
//   # name          type    values                                    default
//   0 Instance      string  copy, paste                               paste
//   1 Transfer      string  a Transfer name or number, as the tool's  blend
//   2 Accumulation  double  0 to 1 (1 is 100 %)                       0.5
//   3 Clear To      string  transparent, current                      current
//   4 Buffer        string  any name; empty is the shared default     (empty)
//
// The first four are the module's controls: names are those the module
// declares; menu values are spelled as every host spells them
// (refhost/session/ControlSpellings.h: the menu texts as users type them,
// "current" for "Current Frame"). The defaults are those of `vorlant render`
// with no options (vorlant/commands/ToolDefaults.h), not the module's own:
// an effect dropped on a clip shows a trail at once, from the clip's first
// frame. Buffer is the plugin's: the trail buffer an instance uses.
#ifndef VORLANT_FREI0R_PARAMETERS_H
#define VORLANT_FREI0R_PARAMETERS_H

#include <optional>
#include <string>

#include "refhost/session/Session.h"

namespace vorlant_frei0r {

enum class ParamType { kText, kAmount, kName };

struct Parameter {
    const char* name;         // the frei0r name and the module control's declared name
    ParamType type;
    const char* explanation;  // one line for the host's user interface
    const char* default_text; // kText, kName: the value set at construction
    double default_amount;    // kAmount: the value set at construction
    bool numbers;             // kText: the menu entry's number is accepted too
};

inline constexpr int kParameterCount = 5;
// The parameters from 0 up to this one are the module's controls.
inline constexpr int kControlCount = 4;
inline constexpr int kBufferParameter = 4;
extern const Parameter kParameters[kParameterCount];

// The parameter at a frei0r index, or null outside 0..kParameterCount-1.
const Parameter* ParameterAt(int index);

// The popup value text names for this parameter's control, or nothing.
std::optional<A_long> ParseMenuValue(const Parameter& parameter, const PF_ParamDef& control,
                                     const std::string& text);

// The frei0r spelling of a popup value ("paste", "composite-over",
// "current"), as get_param_value reports it.
std::string MenuValueText(const Parameter& parameter, const PF_ParamDef& control, A_long value);

}  // namespace vorlant_frei0r

#endif
