// What module loading does the same way on every platform: decoding the
// record that the platform's reader found in the file.
#include "refhost/module/ModuleLoader.h"

namespace refhost {

Registration ReadRegistration(const std::string& path) {
    std::string error;
    auto registration = ParseRegistration(ReadRegistrationBytes(path), &error);
    if (!registration) {
        throw ModuleLoadError(path + ": " + error);
    }
    return *registration;
}

}  // namespace refhost
