#include <cstdio>
#include <optional>
#include <string>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlDescription.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/ModuleErrors.h"
#include "vorlant/commands/Commands.h"
#include "vorlant/commands/ToolDefaults.h"

namespace vorlant {
namespace {

// The module in this program's words: what it is, which file, and how this
// program runs it. The version is the record's effect version, packed as
// major << 19 | minor << 15 | bug fix << 11 | stage << 9 | build.
void PrintSummary(const refhost::LoadedModule& module) {
    const refhost::Registration& r = module.registration();
    std::printf("%s %u.%u.%u, a video effect module\n", EscapeControls(r.name).c_str(),
                (r.effect_version >> 19) & 0xFu, (r.effect_version >> 15) & 0xFu,
                (r.effect_version >> 11) & 0xFu);
    std::printf("  file        %s\n", EscapeControls(module.path()).c_str());
    std::printf("  loaded as   a Linux shared library, by this program's own host, which calls "
                "its entry point %s\n",
                EscapeControls(r.entry_point).c_str());
}

void PrintRecord(const refhost::Registration& r) {
    std::printf("Registration record: the values the module file stores for a host (%zu "
                "properties)\n",
                r.properties.size());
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

void PrintControls(const refhost::EffectInstance& instance) {
    std::printf("Controls, with the module's defaults (and the enabled state they give)\n");
    for (const std::string& line : refhost::DescribeControls(instance)) {
        std::printf("  %s\n", EscapeControls(line).c_str());
    }
}

// A popup entry named by its menu text, numbered as the module declares it.
std::string ToolChoice(const refhost::EffectInstance& instance, const char* control,
                       const char* text) {
    const PF_ParamDef& def = instance.Control(refhost::RequireControl(instance, control));
    const std::optional<A_long> value = refhost::PopupValue(def, text);
    if (!value) throw refhost::ControlValueError(std::string(control) + ": no entry '" + text + "'");
    return EscapeControls(refhost::ChoiceText(def, *value));
}

// What `vorlant render INPUT` uses when no option sets a control.
void PrintToolDefaults(const refhost::EffectInstance& instance) {
    std::printf("vorlant render's defaults (without --instance, --transfer, --accumulation, "
                "--clear-to)\n");
    std::printf("  Instance %s, Transfer %s, Accumulation %.1f %%, Clear To %s\n",
                ToolChoice(instance, kInstanceControl, kToolInstance).c_str(),
                ToolChoice(instance, kTransferControl, kToolTransfer).c_str(), kToolAccumulation,
                ToolChoice(instance, kClearToControl, kToolClearTo).c_str());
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
    WithModuleErrors(path, [&] {
        refhost::Session session(path);
        PrintSummary(session.module());
        PrintRecord(session.module().registration());
        // The About text names a product family and a platform of the
        // module's own; they describe the module's release, not this machine.
        std::printf("About: the module's own text, as a host shows it (its family line and "
                    "platform label are the module's values, not this machine's)\n%s\n",
                    Lines(session.About()).c_str());
        auto instance = session.NewInstance();
        session.UpdateControlsUi(*instance);
        PrintControls(*instance);
        PrintToolDefaults(*instance);
    });
}

}  // namespace vorlant
