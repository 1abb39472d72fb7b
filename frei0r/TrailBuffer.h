// What the plugin knows of one buffer's accumulation frame, which lives in
// the module's global state of that buffer's session, out of the host's
// reach: the pixels the last render left in it and how many Copy renders
// have written it. Every render through the module leaves the frame equal
// to one of its worlds (a Copy instance's input, a Paste instance's
// output), so the plugin keeps that world and can put it back later. It
// puts it back through the module itself, with a Copy instance of its own.
//
// This lets an instance render a frame again without accumulating it twice
// (it puts back the frame it saw before), and keeps a Paste instance's
// trail its own when another Paste instance wrote in between (an unrelated
// chain in the same process): Paste instances pair only with Copy
// instances.
//
// Thread and lifetime: every member is called with the buffer's session
// lock held. A TrailBuffer holds an effect instance of its session and must
// go before the session ends; the plugin's instances hold it and go first.
#ifndef VORLANT_FREI0R_TRAIL_BUFFER_H
#define VORLANT_FREI0R_TRAIL_BUFFER_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "refhost/session/Session.h"
#include "refhost/session/SharedSessions.h"
#include "refhost/world/World.h"

namespace vorlant_frei0r {

// A world that several owners may hold: the accumulation's pixels as a
// render left them. Never written once shared.
using SharedFrame = std::shared_ptr<refhost::OwnedWorld>;

class TrailBuffer {
public:
    TrailBuffer() = default;
    TrailBuffer(const TrailBuffer&) = delete;
    TrailBuffer& operator=(const TrailBuffer&) = delete;

    // The pixels the accumulation frame holds now, or null when unknown (no
    // render yet, or the last one failed).
    const SharedFrame& Current() const { return current_; }

    // How many Copy renders have written the frame so far.
    std::uint64_t CopyWrites() const { return copy_writes_; }

    // Records a render that left the frame equal to frame (null: a failed
    // render, the frame unknown).
    void Wrote(SharedFrame frame, bool by_copy);

    // Makes the module's accumulation frame hold frame's pixels (a world the
    // frame held before), by a render of the buffer's own Copy instance.
    // Returns the module's code; on failure the frame is unknown.
    PF_Err Restore(refhost::Session& session, const SharedFrame& frame);

private:
    SharedFrame current_;
    std::uint64_t copy_writes_ = 0;
    std::unique_ptr<refhost::EffectInstance> copier_;
    refhost::OwnedWorld scratch_;  // the Copy instance's output, unused
};

// The plugin's buffers: each name's shared session (SharedSessions) and the
// TrailBuffer of each running session.
//
// Thread: Session from any thread; Trail with that session's lock held.
class Buffers {
public:
    Buffers(std::string module_path, refhost::TimeBase time, refhost::PixelSettings pixels);

    refhost::SharedSession& Session(const std::string& name) { return sessions_.Buffer(name); }

    // The running session's TrailBuffer, made when its first holder asks.
    std::shared_ptr<TrailBuffer> Trail(refhost::SharedSession& session);

    // The pixel settings of every session and of the plugin's own
    // conversions.
    const refhost::PixelSettings& Pixels() const { return pixels_; }

    // As SharedSessions::Abandon.
    void Abandon() { sessions_.Abandon(); }

private:
    refhost::PixelSettings pixels_;
    refhost::SharedSessions sessions_;
    std::mutex mutex_;
    std::map<const refhost::SharedSession*, std::weak_ptr<TrailBuffer>> trails_;
};

}  // namespace vorlant_frei0r

#endif
