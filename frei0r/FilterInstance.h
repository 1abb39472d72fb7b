// One frei0r instance: one effect instance of the plugin's shared session,
// the frame size the host constructed it for, its parameters' values as the
// host last set them, and the worlds its frames are converted through.
//
// Thread: every member must be called with the shared session's lock held
// (the Session& passed in is the locked one); the instance is then used by
// one thread at a time. It must be destroyed before the session ends.
#ifndef VORLANT_FREI0R_FILTER_INSTANCE_H
#define VORLANT_FREI0R_FILTER_INSTANCE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "frei0r/Parameters.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"

namespace vorlant_frei0r {

class FilterInstance {
public:
    // Makes the effect instance (control setup) and sets every parameter to
    // its default. Throws refhost::CommandError, refhost::ControlValueError
    // (a module without the plugin's controls), std::invalid_argument or
    // std::bad_alloc (a size the worlds cannot have).
    FilterInstance(refhost::Session& session, unsigned width, unsigned height);

    // Sets parameter index from what param points to (double* for the
    // amount, char** for text). A value that cannot be used keeps the
    // previous one and prints one line to stderr, once for the same value
    // in a row; unknown indices and null pointers are ignored.
    void Set(refhost::Session& session, int index, const void* param);

    // Writes parameter index's value to param (double* or char**). A text
    // stays valid until the next Set of the same parameter or until the
    // instance goes, whatever else is called meanwhile.
    void Get(int index, void* param);

    // Renders one frame: in and out hold width x height RGBA8888 pixels
    // (straight alpha; they may be the same memory). When the module fails,
    // out gets the input unchanged and one line goes to stderr, once.
    void Update(refhost::Session& session, double time, const std::uint32_t* in,
                std::uint32_t* out);

private:
    struct Value {
        PF_ParamIndex control = 0;  // the module's control this parameter sets
        std::string text;           // the text Get hands out, set by SetText
        std::string refused;        // the last value warned about
    };

    void SetText(refhost::Session& session, int index, const char* text);
    void SetAmount(refhost::Session& session, int index, double amount);
    // Prints "vorlant: <line>" unless it is the last one printed for index.
    void WarnOnce(int index, const std::string& value, const std::string& line);

    unsigned width_;
    unsigned height_;
    std::unique_ptr<refhost::EffectInstance> effect_;
    refhost::OwnedWorld input_;
    refhost::OwnedWorld output_;
    std::array<Value, kParameterCount> values_;
    bool render_warned_ = false;
};

// Prints "vorlant: <line>" to stderr, with control characters in line made
// spaces so that it stays one line.
void WarnLine(const std::string& line);

}  // namespace vorlant_frei0r

#endif
