/*
 * Keeps the process-wide settings in atomics, which decoding code reads without a lock, next to
 * the path, error and interrupt helpers.
 */
#include "vorlant/io/ImageCodecCommon.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vorlant::codecs {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Extension(const std::string& path) {
    return Lower(fs::path(path).extension().string());
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw InputError(path + ": " + why);
}

std::atomic<std::uint64_t> memory_budget{0};
std::atomic<int (*)()> interrupt_signal{nullptr};
std::atomic<void (*)(const char*)> clamped_note{nullptr};

void StopIfInterrupted() {
    // Loaded once, so the null test and the call use the same pointer.
    const auto poll = interrupt_signal.load(std::memory_order_relaxed);
    if (poll == nullptr) return;
    if (const int number = poll()) throw Interrupted(number);
}

}  // namespace vorlant::codecs
