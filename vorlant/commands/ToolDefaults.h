// The effect settings of `vorlant render INPUT` when no option sets them.
// They differ from the module's own defaults (Copy, Accumulation 75 %, Clear
// To Transparent): a render with no options is meant to show a trail on
// ordinary opaque footage, so it pastes, and its Blend starts from the first
// frame instead of fading in from transparent black, at an Accumulation
// that keeps a moving subject readable. Comp files keep their own documented
// defaults (EffectSettings: Paste, Blend, 75 %, Transparent).
#ifndef VORLANT_TOOL_COMMANDS_TOOL_DEFAULTS_H
#define VORLANT_TOOL_COMMANDS_TOOL_DEFAULTS_H

namespace vorlant {

// Menu texts, as the module declares them (comp/ControlNames.h).
inline constexpr const char* kToolInstance = "Paste";
inline constexpr const char* kToolTransfer = "Blend";
inline constexpr double kToolAccumulation = 50.0;  // percent
inline constexpr const char* kToolClearTo = "Current Frame";

}  // namespace vorlant

#endif
