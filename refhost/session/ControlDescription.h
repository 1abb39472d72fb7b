// The controls an instance declares, described for people: one line per
// control with its index, name, type, enabled state, default and range or
// menu, all read from what control setup declared. Lines are as the module
// gave them: a host that prints them escapes what its output needs.
//
// Thread: as Session (the instance's session must not be in use elsewhere).
#ifndef VORLANT_REFHOST_SESSION_CONTROL_DESCRIPTION_H
#define VORLANT_REFHOST_SESSION_CONTROL_DESCRIPTION_H

#include <string>
#include <vector>

#include "refhost/session/Session.h"

namespace refhost {

// A popup value with its number: "2 Paste"; only the number for a value
// without a menu entry.
std::string ChoiceText(const PF_ParamDef& def, A_long value);

// Every choosable entry of a popup, numbered: "1 Copy, 2 Paste".
std::string ChoicesText(const PF_ParamDef& def);

// One line per control after the input layer, as
// "1 Instance      popup  enabled  default 1 Copy; 1 Copy, 2 Paste" or
// "3 Accumulation  slider enabled  default 75.0 %; range 0.0 to 100.0 %".
std::vector<std::string> DescribeControls(const EffectInstance& instance);

}  // namespace refhost

#endif
