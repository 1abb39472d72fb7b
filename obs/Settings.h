// The filter's settings as OBS stores them in scene collections, and how
// they map onto the module's declared controls. The keys and value
// spellings are fixed, so that saved collections stay readable:
//
//   key           type    values                                  default
//   instance      string  "copy", "paste"                         "paste"
//   transfer      string  a Transfer spelling, as the frei0r       "blend"
//                         plugin's ("screen", "composite-over",
//                         "blend-classic", ...)
//   accumulation  double  0 to 100 (percent)                      75
//   clear_to      string  "transparent", "current"               "transparent"
//   buffer        string  a trail buffer's name; "" is the shared ""
//
// A spelling is the menu entry's text as ControlValues.h compares it
// (MenuKey: "Composite Over" is "composite-over"), except "current" for
// "Current Frame". Reading accepts any text that compares the same.
//
// Nothing here needs libobs: the filter reads the strings from obs_data and
// hands them over.
#ifndef VORLANT_OBS_SETTINGS_H
#define VORLANT_OBS_SETTINGS_H

#include <string>
#include <vector>

#include "refhost/session/PopupMenu.h"
#include "refhost/session/Session.h"

namespace vorlant_obs {

inline constexpr const char* kInstanceKey = "instance";
inline constexpr const char* kTransferKey = "transfer";
inline constexpr const char* kAccumulationKey = "accumulation";
inline constexpr const char* kClearToKey = "clear_to";
inline constexpr const char* kBufferKey = "buffer";

inline constexpr const char* kDefaultInstance = "paste";
inline constexpr const char* kDefaultTransfer = "blend";
inline constexpr double kDefaultAccumulation = 75.0;
inline constexpr const char* kDefaultClearTo = "transparent";

// The module's three menus, read once from a fresh instance's controls.
struct Menus {
    refhost::PopupMenu instance;
    refhost::PopupMenu transfer;
    refhost::PopupMenu clear_to;
};

// Reads the menus from an instance (control setup done). Throws
// refhost::ControlValueError for a module without these controls.
Menus ReadMenus(const refhost::EffectInstance& instance);

// The settings as stored: what obs_data holds under the keys.
struct StoredSettings {
    std::string instance = kDefaultInstance;
    std::string transfer = kDefaultTransfer;
    double accumulation = kDefaultAccumulation;
    std::string clear_to = kDefaultClearTo;
    std::string buffer;
};

// The settings as the module's control values.
struct ControlSettings {
    A_long instance = 0;      // popup values (1-based menu positions)
    A_long transfer = 0;
    double accumulation = kDefaultAccumulation;  // percent, 0 to 100
    A_long clear_to = 0;
    std::string buffer;
    friend bool operator==(const ControlSettings&, const ControlSettings&) = default;
};

// The defaults as control values.
ControlSettings DefaultControls(const Menus& menus);

// The stored settings as control values. A value that names no entry, or an
// accumulation that is not a number, keeps the one in previous and adds one
// line to warnings ("transfer: 'scren' is not a value; keeping 'blend'");
// an accumulation outside 0 to 100 is clamped (with a line too). The
// buffer's name is kept as given, less spaces at either end.
ControlSettings ParseSettings(const StoredSettings& stored, const Menus& menus,
                              const ControlSettings& previous,
                              std::vector<std::string>& warnings);

// The stored spelling of a menu value ("composite-over", "current").
std::string Spelling(const refhost::PopupMenu& menu, A_long value);

// Sets the instance's controls to these values, sending only those that
// differ from the instance's current ones. Throws what Session::SetControl
// and refhost::RequireControl throw.
void ApplyControls(refhost::Session& session, refhost::EffectInstance& instance,
                   const ControlSettings& settings);

// Which of the settings the module enables for the instance's current
// control values (it greys out what a Copy instance does not use, and
// Clear To for modes other than the Blend ones).
struct EnabledSettings {
    bool transfer = true;
    bool accumulation = true;
    bool clear_to = true;
};

// Asks the module: sends PF_Cmd_UPDATE_PARAMS_UI and reads the controls'
// UI flags. Throws what Session::UpdateControlsUi and
// refhost::RequireControl throw.
EnabledSettings ReadEnabled(refhost::Session& session, refhost::EffectInstance& instance);

}  // namespace vorlant_obs

#endif
