// The reference host's errors about the module, as the tool reports them:
// one ModuleError line (exit 1) for a module that cannot be loaded, refuses
// a command or lacks a control the tool sets.
#ifndef VORLANT_TOOL_RUN_MODULE_ERRORS_H
#define VORLANT_TOOL_RUN_MODULE_ERRORS_H

#include <string>
#include <utility>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "vorlant/run/Errors.h"

namespace vorlant {

// Runs f() and returns what it returns; ModuleLoadError, CommandError and
// ControlValueError become ModuleError (the last one prefixed with
// module_path, which it does not name itself).
template <typename F>
decltype(auto) WithModuleErrors(const std::string& module_path, F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const refhost::ModuleLoadError& e) {
        throw ModuleError(OneLine(e.what()));
    } catch (const refhost::CommandError& e) {
        throw ModuleError(OneLine(e.what()));
    } catch (const refhost::ControlValueError& e) {
        throw ModuleError(module_path + ": " + OneLine(e.what()));
    }
}

}  // namespace vorlant

#endif
