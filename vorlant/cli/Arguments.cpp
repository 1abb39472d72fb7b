/*
 * Turns argv into a checked Arguments value in two passes. The first pass splits everything after
 * the command into positionals and table options, applying nothing yet. Once it is known whether
 * --comp was given, the second pass checks each option against the command's scope and lets its
 * table entry write into the result. The positionals and the required output are judged last, and
 * every mistake leaves as a UsageError.
 */
#include "vorlant/cli/Arguments.h"

#include <optional>
#include <string_view>
#include <vector>

#include "refhost/session/NearestName.h"
#include "vorlant/cli/Options.h"
#include "vorlant/run/Errors.h"

namespace vorlant {

Arguments ParseArguments(int argc, const char* const* argv) {
    // Needs argc to be at least 1, since argv[0] is skipped.
    std::vector<std::string> args(argv + 1, argv + argc);
    Arguments a;
    if (args.empty()) throw UsageError("no command given (try vorlant --help)");
    const std::string verb = args.front();
    if (verb == "--help" || verb == "-h" || verb == "help") {
        a.verb = Verb::kHelp;
        return a;
    }
    if (verb == "--version") {
        a.verb = Verb::kVersion;
        return a;
    }
    if (verb == "render") {
        a.verb = Verb::kRender;
    } else if (verb == "demo") {
        a.verb = Verb::kDemo;
    } else if (verb == "info") {
        a.verb = Verb::kInfo;
    } else {
        const std::vector<std::string_view> verbs = {"render", "demo", "info"};
        const std::optional<std::size_t> near = refhost::NearestName(verb, verbs);
        throw UsageError("unknown command '" + verb + "'" +
                         (near ? "; did you mean '" + std::string(verbs[*near]) + "'?" : "") +
                         " (try vorlant --help)");
    }

    // Options first, so the scope check below knows whether --comp is used.
    std::vector<std::string> positional;
    // Keeps the option as typed, without any '=value', so that messages quote the user's own
    // spelling; decisions go by the table entry.
    struct Given {
        const OptionSpec* spec;
        std::string option, value;
    };
    std::vector<Given> given;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as positionals, as does everything after "--".
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // Help wins over any options already gathered, but an unknown option before it has already
        // thrown, and a --help taken as another option's value never gets here.
        if (arg == "--help" || arg == "-h") {
            a.verb = Verb::kHelp;
            return a;
        }
        const std::size_t eq = arg.find('=');
        // Without '=' eq is npos, so the name is the whole argument.
        const std::string name = arg.substr(0, eq);
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr) {
            std::vector<std::string_view> names;
            for (const OptionSpec& option : Options()) names.push_back(option.name);
            const std::optional<std::size_t> near = refhost::NearestName(name, names);
            throw UsageError("unknown option '" + name + "'" +
                             (near ? "; did you mean '" + std::string(names[*near]) + "'?" : "") +
                             " (try vorlant --help)");
        }
        std::string value;
        if (spec->takes_value) {
            // Only the first '=' splits, so the value may contain more of them, and "--transfer="
            // gives an empty value instead of taking the next argument.
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken even if it starts with '-': "-o --quiet" names an
                // output called "--quiet".
                value = args[++i];
            } else {
                throw UsageError(name + ": a value is needed");
            }
        } else if (eq != std::string::npos) {
            throw UsageError(name + " takes no value");
        }
        given.push_back({spec, name, value});
    }
    bool comp = false;
    for (const Given& g : given) comp = comp || std::string(g.spec->name) == "--comp";

    // Help and version have returned by now, so kInfo is what remains when neither test below
    // applies.
    unsigned scope = kInfo;
    if (a.verb == Verb::kRender) scope = comp ? kComp : kSingle;
    if (a.verb == Verb::kDemo) scope = kDemo;
    for (const Given& g : given) {
        // An option's scope is a bit mask, so one entry can serve several commands.
        if ((g.spec->scope & scope) == 0) {
            throw UsageError(g.option + " does not apply to vorlant " + ScopeName(scope) +
                             (scope == kComp ? " (set it per layer in the comp file)" : ""));
        }
        g.spec->apply(a, g.option, g.value);
    }

    if (a.verb == Verb::kRender) {
        if (comp) {
            if (!positional.empty()) {
                throw UsageError("unexpected '" + positional.front() +
                                 "': with --comp the inputs come from the comp file");
            }
        } else {
            if (positional.empty()) throw UsageError("render: no INPUT given (try vorlant --help)");
            if (positional.size() > 1) throw UsageError("render: more than one INPUT ('" +
                                                        positional[1] + "')");
            a.input = positional.front();
            // Must follow the apply loop, which is what fills a.output. With --comp a missing
            // output is not refused here.
            if (a.output.empty()) throw UsageError("render: no output given (-o OUTPUT)");
        }
    } else if (!positional.empty()) {
        throw UsageError("unexpected argument '" + positional.front() + "'");
    }
    return a;
}

}  // namespace vorlant
