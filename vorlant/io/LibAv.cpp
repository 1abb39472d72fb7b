/*
 * Collects what the FFmpeg libraries log and turns it into text for error messages. Capture,
 * installed once as the log callback, files each message under one mutex: errors go to a short
 * queue of lines, and contexts whose file ended early go to a set. LibAvReason and LibAvSaid read
 * the queue, LibAvEndedEarly the set. ClearLibAvLog empties only the queue; a set entry stays
 * until ForgetLibAvContext.
 */
#include "vorlant/io/LibAv.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <cstring>
#include <mutex>
#include <set>

#include "vorlant/io/FfmpegMessages.h"

namespace vorlant {
namespace {

// Enough lines for a decoder's message and the lines that follow it.
constexpr std::size_t kKeptLines = 32;

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

std::deque<std::string>& LogLines() {
    static std::deque<std::string> lines;
    return lines;
}

// The demuxers that said their file ends early.
std::set<const void*>& EndedEarly() {
    static std::set<const void*> contexts;
    return contexts;
}

void Capture(void* avcl, int level, const char* format, va_list args) {
    // Levels grow as messages matter less, so this drops info and debug output.
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    // Reset for each message, so each line asks for its context's prefix even when it continues an
    // earlier one.
    int print_prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof(line), &print_prefix);
    std::lock_guard<std::mutex> lock(LogMutex());
    // Matroska's demuxer ends a cut file as if it were whole, and only says
    // so here.
    if (avcl != nullptr && std::strstr(line, "File ended prematurely") != nullptr) {
        // Keyed by address, which a later context may reuse once this one is freed; hence
        // ForgetLibAvContext.
        EndedEarly().insert(avcl);
    }
    // Only errors say why something failed; a warning after an error
    // would hide it.
    if (level > AV_LOG_ERROR) return;
    auto& lines = LogLines();
    lines.emplace_back(line);
    if (lines.size() > kKeptLines) lines.pop_front();
}

}  // namespace

void CaptureLibAvLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(Capture);
    });
}

void ClearLibAvLog() {
    CaptureLibAvLog();
    std::lock_guard<std::mutex> lock(LogMutex());
    LogLines().clear();
}

std::string LibAvReason() {
    CaptureLibAvLog();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(LogMutex());
        for (const std::string& line : LogLines()) {
            text += line;
            // Messages may arrive without a newline; adding one keeps two of them from running
            // together.
            if (text.empty() || text.back() != '\n') text += '\n';
        }
    }
    return FfmpegReason(text);
}

std::string LibAvSaid() {
    const std::string reason = LibAvReason();
    return reason.empty() ? std::string() : " (ffmpeg: " + reason + ")";
}

bool LibAvEndedEarly(const void* context) {
    CaptureLibAvLog();
    std::lock_guard<std::mutex> lock(LogMutex());
    return EndedEarly().count(context) > 0;
}

void ForgetLibAvContext(const void* context) {
    std::lock_guard<std::mutex> lock(LogMutex());
    EndedEarly().erase(context);
}

std::string LibAvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(error, text, sizeof(text)) != 0) {
        std::snprintf(text, sizeof(text), "error %d", error);
    }
    return text;
}

std::string LocalFileUrl(const std::string& path) { return "file:" + path; }

void SetLocalOnly(AVDictionary** options) {
    CaptureLibAvLog();
    // Flags of 0 replace an entry already under this key; a null *options gets a new dictionary.
    av_dict_set(options, "protocol_whitelist", "file", 0);
}

}  // namespace vorlant
