// The trail buffers of a host that lives inside another program: one
// SharedSession per buffer name, all of the same module file, time base and
// pixel settings. Instances that name the same buffer join the same session
// and so share its accumulation frame; different names never mix. The name
// "" is the default buffer, the one every instance shares unless it names
// another.
//
// Each name's session runs from its first Join to its last Leave
// (SharedSession); a name nobody uses any more holds no module state, only
// its entry here.
//
// Thread: every member may be called from any thread.
#ifndef VORLANT_REFHOST_SESSION_SHARED_SESSIONS_H
#define VORLANT_REFHOST_SESSION_SHARED_SESSIONS_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "refhost/session/SharedSession.h"

namespace refhost {

class SharedSessions {
public:
    // Nothing is loaded until a buffer's first Join.
    SharedSessions(std::string module_path, TimeBase time, PixelSettings pixels = {});
    SharedSessions(const SharedSessions&) = delete;
    SharedSessions& operator=(const SharedSessions&) = delete;

    // The named buffer's shared session, made (not started) the first time
    // a name is asked for. The reference stays valid as long as this object.
    SharedSession& Buffer(const std::string& name);

    // Abandons every running session (SharedSession::Abandon), for an owner
    // destroyed at exit while users remain.
    void Abandon();

private:
    std::string module_path_;
    TimeBase time_;
    PixelSettings pixels_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<SharedSession>> buffers_;
};

}  // namespace refhost

#endif
