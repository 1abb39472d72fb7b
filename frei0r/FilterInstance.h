// One instance's effect in one buffer's session: an effect instance of that
// session, the frame size the host constructed it for, the module controls'
// values as the host last set them, the instance's trail (TrailClock,
// and the accumulation pixels it saw and left), and the worlds its frames
// are converted through.
//
// Thread: every member must be called with the session's lock held (the
// Session& passed in is the locked one), by one thread at a time. It must
// be destroyed, under that lock, before the session ends.
#ifndef VORLANT_FREI0R_FILTER_INSTANCE_H
#define VORLANT_FREI0R_FILTER_INSTANCE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/Parameters.h"
#include "frei0r/TrailBuffer.h"
#include "frei0r/TrailClock.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"

namespace vorlant_frei0r {

class FilterInstance {
public:
    // Makes the effect instance (control setup) and sets every control to
    // its parameter's default. trail is the session's TrailBuffer. Throws
    // refhost::CommandError, refhost::ControlValueError (a module without
    // the plugin's controls), std::invalid_argument or std::bad_alloc (a
    // size the worlds cannot have).
    FilterInstance(refhost::Session& session, std::shared_ptr<TrailBuffer> trail, unsigned width,
                   unsigned height);

    // Gives every control the value it has in other (an instance of the
    // same module in another session).
    void CopyControls(refhost::Session& session, const FilterInstance& other);

    // Sets control parameter index (0 to kControlCount - 1) from what param
    // points to (double* for the amount, char** for text). A value that
    // cannot be used keeps the previous one and prints one line to stderr,
    // once for the same value in a row; other indices and null pointers are
    // ignored.
    void Set(refhost::Session& session, int index, const void* param);

    // A control parameter's value: its frei0r spelling (texts) or its
    // fraction (the amount).
    std::string Text(int index) const;
    double Amount(int index) const;

    // Renders one frame: in and out hold width x height RGBA8888 pixels
    // (straight alpha; they may be the same memory). A time that does not
    // follow the previous frame's (TrailClock) starts the trail over, as
    // time 0 does in other hosts; the previous frame's time again renders
    // from the accumulation that frame saw, so it is not accumulated twice.
    // When the module fails, out gets the input unchanged and one line goes
    // to stderr, once.
    void Update(refhost::Session& session, double time, const std::uint32_t* in,
                std::uint32_t* out);

private:
    struct Value {
        PF_ParamIndex control = 0;  // the module's control this parameter sets
        std::string refused;        // the last value warned about
    };

    void SetText(refhost::Session& session, int index, const char* text);
    void SetAmount(refhost::Session& session, int index, double amount);
    // Prints "vorlant: <line>" unless it is the last one printed for index.
    void WarnOnce(int index, const std::string& value, const std::string& line);
    bool IsCopy() const;
    // What the accumulation must hold before this frame's render, or null
    // for a trail that starts over.
    SharedFrame Wanted(TrailClock::Step step) const;
    // One of worlds_ that nobody else holds and that is not besides, made
    // when there is none.
    SharedFrame Unshared(const SharedFrame& besides);

    unsigned width_;
    unsigned height_;
    std::unique_ptr<refhost::EffectInstance> effect_;
    std::shared_ptr<TrailBuffer> trail_;
    // Worlds of this instance's size; one is written only while nobody else
    // holds it.
    std::vector<SharedFrame> worlds_;
    std::array<Value, kControlCount> values_;
    TrailClock clock_;
    SharedFrame saw_;      // the accumulation before the last render (null: it started over)
    SharedFrame left_;     // the accumulation after it (null: the render failed)
    std::uint64_t copies_seen_ = 0;  // the buffer's Copy writes after the last render
    bool render_warned_ = false;
};

// Prints "vorlant: <line>" to stderr, with control characters in line
// escaped (refhost::EscapeControls) so that it stays one line.
void WarnLine(const std::string& line);

}  // namespace vorlant_frei0r

#endif
