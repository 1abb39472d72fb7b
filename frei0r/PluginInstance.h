// What a frei0r host holds as an instance: the buffer it uses, its effect
// in that buffer's session (FilterInstance), and the parameter texts handed
// to the host.
//
// A text handed out stays valid until the host sets the same parameter
// again or destroys the instance, whatever else it calls meanwhile, from
// whatever thread (frei0r hosts keep the pointer). Changing Buffer moves the
// instance to that buffer's session: a new effect there with the same
// control values, whose trail starts over.
//
// Thread: every member may be called from any thread; calls on one instance
// are serialised by its own lock, taken before the session's (never the
// other way round).
#ifndef VORLANT_FREI0R_PLUGIN_INSTANCE_H
#define VORLANT_FREI0R_PLUGIN_INSTANCE_H

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "frei0r/FilterInstance.h"
#include "frei0r/Parameters.h"
#include "frei0r/TrailBuffer.h"

namespace vorlant_frei0r {

class PluginInstance {
public:
    // Joins the default buffer's session and makes the effect there. Throws
    // what SharedSession::Join and FilterInstance's constructor throw.
    PluginInstance(Buffers& buffers, unsigned width, unsigned height);
    // Destroys the effect and leaves its session.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // As f0r_set_param_value and f0r_get_param_value: param points to a
    // double or a char*; unknown indices and null pointers are ignored.
    void Set(int index, const void* param);
    void Get(int index, void* param);

    // As FilterInstance::Update, under the plugin's pixel settings.
    void Update(double time, const std::uint32_t* in, std::uint32_t* out);

private:
    // Moves to the named buffer; on failure stays and prints one line.
    void MoveTo(const std::string& name);
    // Brings the text handed out for index up to date, leaving it alone
    // when it says the same.
    void Refresh(int index);

    Buffers& buffers_;
    unsigned width_;
    unsigned height_;
    std::mutex mutex_;
    refhost::SharedSession* session_;
    std::unique_ptr<FilterInstance> filter_;
    std::string buffer_;
    bool buffer_refused_ = false;  // a null Buffer text was warned about
    std::array<std::string, kParameterCount> texts_;
};

}  // namespace vorlant_frei0r

#endif
