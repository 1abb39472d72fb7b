// The trail buffers of a render: one load of the module (one
// refhost::Session, its own global setup and accumulation frame) per buffer
// name the layers' effects give. Layers that name the same buffer share its
// frame, and no other layer sees it.
#ifndef VORLANT_TOOL_JOB_TRAIL_BUFFERS_H
#define VORLANT_TOOL_JOB_TRAIL_BUFFERS_H

#include <memory>
#include <string>
#include <vector>

#include "refhost/core/InData.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/session/Session.h"

namespace vorlant {

class TrailBuffers {
public:
    // Nothing is loaded until a buffer is asked for. Every session runs its
    // pixel operations with pixels.
    TrailBuffers(std::string module_path, refhost::TimeBase time, refhost::PixelSettings pixels);

    // The named buffer's session, loading the module for it the first time.
    // Throws what refhost::Session's constructor throws. The session lives
    // as long as this object.
    refhost::Session& Get(const std::string& name);

    // The first buffer's session, or one made for the name "" when there is
    // none yet: a render without effects still loads the module, so that a
    // module that cannot be loaded is always reported.
    refhost::Session& First();

private:
    struct Buffer {
        std::string name;
        std::unique_ptr<refhost::Session> session;
    };

    std::string module_path_;
    refhost::TimeBase time_;
    refhost::PixelSettings pixels_;
    std::vector<Buffer> buffers_;
};

}  // namespace vorlant

#endif
