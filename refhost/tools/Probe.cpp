// vorlant-probe: loads a module file the way a host does and prints its
// registration record, its About text and the controls it declares.
//
//   vorlant-probe [MODULE]      (default: the Vorlant.so the build made)
#include <cstdio>
#include <exception>
#include <string>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"

namespace {

const char* TypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FIX_SLIDER: return "fixed slider";
        default: return "other";
    }
}

void PrintRecord(const refhost::Registration& r) {
    std::printf("Registration record (%zu properties)\n", r.properties.size());
    std::printf("  kind  %s\n", refhost::FourCCText(r.kind).c_str());
    std::printf("  name  %s\n", r.name.c_str());
    std::printf("  catg  %s\n", r.category.c_str());
    std::printf("  8664  %s\n", r.entry_point.c_str());
    std::printf("  ePVR  %u\n  eSVR  %u\n", r.pipl_version, r.spec_version);
    std::printf("  eVER  0x%08X\n  eINF  %u\n", r.effect_version, r.info_flags);
    std::printf("  eGLO  0x%08X\n", r.global_out_flags);
    std::printf("  eMNA  %s\n  aeFL  %u\n", r.match_name.c_str(), r.reserved_info);
}

void PrintControls(const refhost::EffectInstance& instance) {
    std::printf("Controls\n");
    // Starts at 1 because control 0 is the input layer, not a control the module declared.
    for (std::size_t i = 1; i < instance.ControlCount(); ++i) {
        const auto index = static_cast<PF_ParamIndex>(i);
        const PF_ParamDef& def = instance.Control(index);
        // The space after "enabled" makes both words eight characters wide, so what follows lines
        // up.
        std::printf("  %zu %-13s %-12s %s", i, def.name, TypeName(def.param_type),
                    instance.Enabled(index) ? "enabled " : "disabled");
        if (def.param_type == PF_Param_POPUP) {
            // A null namesptr is printed as empty text, because passing null to %s is undefined.
            std::printf("  default %d of %d: %s\n", def.u.pd.dephault, def.u.pd.num_choices,
                        def.u.pd.namesptr ? def.u.pd.namesptr : "");
        } else if (def.param_type == PF_Param_FIX_SLIDER) {
            // The values are 16.16 fixed point with 65536 as 1.0, so dividing by 655.36 gives
            // percent: 32768 prints as 50.0 %.
            std::printf("  default %.1f %%, range %.1f-%.1f %%\n",
                        def.u.fd.dephault / 655.36, def.u.fd.valid_min / 655.36,
                        def.u.fd.valid_max / 655.36);
        } else {
            std::printf("\n");
        }
    }
}

// return_msg uses carriage returns between lines.
std::string Lines(std::string text) {
    // Works on its own copy, one character for one, so "\r\n" would become two line breaks.
    for (char& c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : refhost::DefaultModulePath();
    // Help is recognised only as the sole argument; two or more arguments get the same usage text
    // and exit code 2. Nothing has been loaded yet, so taking "-h" as the path above has no
    // effect.
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" ||
                                   std::string(argv[1]) == "--help"))) {
        std::fprintf(stderr, "usage: vorlant-probe [MODULE]\n");
        return 2;
    }
    try {
        refhost::Session session(path);
        std::printf("Module %s\n", session.module().path().c_str());
        // Printed before any call to About, so the record is still shown if that throws.
        PrintRecord(session.module().registration());
        std::printf("About\n%s\n", Lines(session.About()).c_str());
        // Declared after session, so it is destroyed first, while the session still exists.
        auto instance = session.NewInstance();
        PrintControls(*instance);
        return 0;
    } catch (const std::exception& e) {
        // Failures thrown as standard exceptions while loading or talking to the module end here
        // with exit code 1, distinct from the 2 for wrong usage.
        std::fprintf(stderr, "vorlant-probe: %s\n", e.what());
        return 1;
    }
}
