/*
 * Publishes the codec table through an atomic pointer, so calls after the first successful load
 * take no lock. The mutex serialises loading and changes of settings, and the settings reach the
 * library before the pointer is published. A failed load throws with the pointer still null, which
 * lets a later call try again.
 */
#include "vorlant/io/ImageCodecLoader.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "vorlant/run/Errors.h"
#include "vorlant/run/Interrupt.h"
#include "vorlant/run/ProgramFiles.h"
#include "vorlant/run/Threads.h"

namespace vorlant {
namespace {

std::mutex loading;
std::atomic<const ImageCodecTable*> loaded{nullptr};
// Guarded by loading.
ImageCodecSettings codec_settings{0, DefaultMemoryBudget(), &InterruptSignal};

// The loader's reason, without the path it starts with.
std::string LoaderError(const std::string& path) {
    const char* why = dlerror();
    std::string text = why ? OneLine(why) : "unknown reason";
    // Load's message already names the path: "/a/x.so: file too short" becomes "file too short".
    if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
    return text;
}

// Loads the library at path and checks that its table is this build's. The
// library stays loaded for the rest of the process.
const ImageCodecTable* Load(const std::string& path) {
    const std::string what = "cannot load the image library " + path + ": ";
    dlerror();
    // RTLD_NOW resolves function symbols here, so a missing one fails the load instead of a later
    // call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throw ModuleError(what + LoaderError(path));
    using Entry = const ImageCodecTable* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, VORLANT_IMAGE_CODECS_ENTRY));
    const ImageCodecTable* table = entry ? entry() : nullptr;
    if (!table) {
        dlclose(library);
        throw ModuleError(what + "it has no " VORLANT_IMAGE_CODECS_ENTRY " table");
    }
    if (table->interface != kImageCodecsInterface || table->layout != kImageCodecsLayout ||
        std::string(table->version) != VORLANT_IMAGE_CODECS_VERSION) {
        // Copied before dlclose, which may unmap the string.
        const std::string version = table->version;
        dlclose(library);
        throw ModuleError(what + "it belongs to another build (version " + version +
                          ", this program is " VORLANT_IMAGE_CODECS_VERSION ")");
    }
    return table;
}

}  // namespace

const ImageCodecTable& ImageCodecs() {
    if (const ImageCodecTable* table = loaded.load(std::memory_order_acquire)) return *table;
    const std::lock_guard<std::mutex> lock(loading);
    // Another thread may have loaded the library while this one waited for the lock.
    if (const ImageCodecTable* table = loaded.load(std::memory_order_relaxed)) return *table;
    const std::string path =
        FindProgramFile(kImageCodecsFile, "VORLANT_IMAGE_IO",
                        "the image library " + std::string(kImageCodecsFile),
                        "reinstall the program or set VORLANT_IMAGE_IO");
    const ImageCodecTable* table = Load(path);
    table->configure(codec_settings);
    // Stored after configure, so the lock-free path cannot return an unconfigured table.
    loaded.store(table, std::memory_order_release);
    return *table;
}

void SetImageCodecSettings(const ImageCodecSettings& settings) {
    const std::lock_guard<std::mutex> lock(loading);
    // Kept even when nothing is loaded yet, for ImageCodecs to pass on; the shared lock stops a
    // change slipping between its configure and store.
    codec_settings = settings;
    if (const ImageCodecTable* table = loaded.load(std::memory_order_relaxed)) {
        table->configure(settings);
    }
}

}  // namespace vorlant
