#include <algorithm>
#include <cstdio>
#include <string>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"
#include "vorlant/cli/Errors.h"
#include "vorlant/commands/Commands.h"
#include "vorlant/commands/ToolDefaults.h"
#include "controls/ParamIndex.h"

namespace vorlant {
namespace {

const char* TypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FIX_SLIDER: return "slider";
        default: return "other";
    }
}

double Percent(PF_Fixed value) { return static_cast<double>(value) / 655.36; }

void PrintRecord(const refhost::Registration& r) {
    std::printf("Registration record (%zu properties)\n", r.properties.size());
    std::printf("  kind        %s\n", refhost::FourCCText(r.kind).c_str());
    std::printf("  name        %s\n", EscapeControls(r.name).c_str());
    std::printf("  category    %s\n", EscapeControls(r.category).c_str());
    std::printf("  match name  %s\n", EscapeControls(r.match_name).c_str());
    std::printf("  entry point %s\n", EscapeControls(r.entry_point).c_str());
    std::printf("  versions    record %u, API %u, effect 0x%08X\n", r.pipl_version,
                r.spec_version, r.effect_version);
    std::printf("  flags       info %u, global out 0x%08X, reserved %u\n", r.info_flags,
                r.global_out_flags, r.reserved_info);
}

// The popup's choices, numbered: "1 Copy, 2 Paste".
std::string Choices(const PF_ParamDef& def) {
    const std::string names = def.u.pd.namesptr ? def.u.pd.namesptr : "";
    std::string out;
    std::size_t start = 0;
    for (int n = 1; start <= names.size(); ++n) {
        std::size_t end = names.find('|', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        if (name != "(-") out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + name;
        start = end + 1;
    }
    return EscapeControls(out);
}

// One choice of a popup, numbered: "2 Paste".
std::string Choice(const PF_ParamDef& def, A_long value) {
    const std::string names = def.u.pd.namesptr ? def.u.pd.namesptr : "";
    std::size_t start = 0;
    for (A_long n = 1; n < value && start <= names.size(); ++n) {
        const std::size_t bar = names.find('|', start);
        start = bar == std::string::npos ? names.size() + 1 : bar + 1;
    }
    if (value < 1 || start > names.size()) return std::to_string(value);
    const std::size_t end = std::min(names.find('|', start), names.size());
    return std::to_string(value) + " " + EscapeControls(names.substr(start, end - start));
}

void PrintControls(const refhost::EffectInstance& instance) {
    std::printf("Controls, with the module's defaults (and the enabled state they give)\n");
    for (std::size_t i = 1; i < instance.ControlCount(); ++i) {
        const auto index = static_cast<PF_ParamIndex>(i);
        const PF_ParamDef& def = instance.Control(index);
        std::printf("  %zu %-13s %-6s %-8s", i, def.name, TypeName(def.param_type),
                    instance.Enabled(index) ? "enabled" : "disabled");
        if (def.param_type == PF_Param_POPUP) {
            std::printf(" default %s; %s\n", Choice(def, def.u.pd.dephault).c_str(),
                        Choices(def).c_str());
        } else if (def.param_type == PF_Param_FIX_SLIDER) {
            std::printf(" default %.1f %%; range %.1f to %.1f %%\n", Percent(def.u.fd.dephault),
                        Percent(def.u.fd.valid_min), Percent(def.u.fd.valid_max));
        } else {
            std::printf("\n");
        }
    }
}

// What `vorlant render INPUT` uses when no option sets a control.
void PrintToolDefaults(const refhost::EffectInstance& instance) {
    std::printf("vorlant render's defaults (without --instance, --transfer, --accumulation, "
                "--clear-to)\n");
    std::printf("  Instance %s, Transfer %s, Accumulation %.1f %%, Clear To %s\n",
                Choice(instance.Control(kParamInstance), kToolInstance).c_str(),
                Choice(instance.Control(kParamTransfer), kToolTransfer).c_str(), kToolAccumulation,
                Choice(instance.Control(kParamClearTo), kToolClearTo).c_str());
}

// The module's text as lines ('\r' ends a line too), control characters
// escaped.
std::string Lines(const std::string& text) {
    std::string lines, line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            lines += EscapeControls(line) + (i == text.size() ? "" : "\n");
            line.clear();
        } else {
            line += text[i];
        }
    }
    return lines;
}

}  // namespace

void RunInfoCommand(const Arguments& args) {
    const std::string path = ModulePath(args);
    try {
        refhost::Session session(path);
        std::printf("Module %s\n", EscapeControls(session.module().path()).c_str());
        PrintRecord(session.module().registration());
        std::printf("About (the module's own text)\n%s\n", Lines(session.About()).c_str());
        auto instance = session.NewInstance();
        session.UpdateControlsUi(*instance);
        PrintControls(*instance);
        PrintToolDefaults(*instance);
    } catch (const refhost::ModuleLoadError& e) {
        throw ModuleError(OneLine(e.what()));
    } catch (const refhost::CommandError& e) {
        throw ModuleError(OneLine(e.what()));
    }
}

}  // namespace vorlant
