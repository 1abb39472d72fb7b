/*
 * Ties one host instance to one joined session and carries that pairing through construction,
 * buffer changes and destruction. Set passes a control's value to the effect or moves the instance
 * to another buffer, then refreshes the stored text that Get hands out. A session is left only
 * after this instance's effect in it is destroyed.
 */
#include "frei0r/PluginInstance.h"

#include <exception>

#include "refhost/pixels/PixelSettings.h"

namespace vorlant_frei0r {
namespace {

// A session joined, left again unless Keep is called.
class Joined {
public:
    explicit Joined(refhost::SharedSession& session) : session_(&session) { session.Join(); }
    ~Joined() {
        if (session_ != nullptr) session_->Leave();
    }
    Joined(const Joined&) = delete;
    Joined& operator=(const Joined&) = delete;
    void Keep() { session_ = nullptr; }

private:
    refhost::SharedSession* session_;
};

// A new effect in session, destroyed under its lock if it must go.
std::unique_ptr<FilterInstance> MakeFilter(Buffers& buffers, refhost::SharedSession& session,
                                           unsigned width, unsigned height,
                                           const FilterInstance* like) {
    // Declared before made, so the lock outlives the effect on every way out.
    auto access = session.Lock();
    std::unique_ptr<FilterInstance> made;
    try {
        made = std::make_unique<FilterInstance>(*access, buffers.Trail(session), width, height);
        if (like != nullptr) made->CopyControls(*access, *like);
    } catch (...) {
        made.reset();
        throw;
    }
    return made;
}

}  // namespace

PluginInstance::PluginInstance(Buffers& buffers, unsigned width, unsigned height)
    : buffers_(buffers), width_(width), height_(height), session_(&buffers.Session("")) {
    // A destructor does not run when its constructor throws, so if MakeFilter fails it is joined
    // that leaves the session.
    Joined joined(*session_);
    filter_ = MakeFilter(buffers_, *session_, width, height, nullptr);
    joined.Keep();
    for (int i = 0; i < kControlCount; ++i) Refresh(i);
}

PluginInstance::~PluginInstance() {
    {
        auto access = session_->Lock();
        filter_.reset();
    }
    session_->Leave();
}

void PluginInstance::Refresh(int index) {
    std::string now;
    if (index == kBufferParameter) {
        now = buffer_;
    } else {
        if (kParameters[index].type != ParamType::kText) return;
        auto access = session_->Lock();
        now = filter_->Text(index);
    }
    std::string& shown = texts_[static_cast<std::size_t>(index)];
    // Assigning could move or rewrite characters the host still points to, so an equal text is not
    // touched.
    if (shown != now) shown = now;
}

void PluginInstance::MoveTo(const std::string& name) {
    refhost::SharedSession& next = buffers_.Session(name);
    // When the new name leads to the same session, the effect and its trail stay and only the name
    // changes.
    if (&next == session_) {
        buffer_ = name;
        return;
    }
    Joined joined(next);
    // Built while the old effect is still in place: if this throws, filter_, session_ and buffer_
    // are unchanged and joined leaves next.
    std::unique_ptr<FilterInstance> made = MakeFilter(buffers_, next, width_, height_, filter_.get());
    joined.Keep();
    std::unique_ptr<FilterInstance> old = std::move(filter_);
    refhost::SharedSession* left = session_;
    filter_ = std::move(made);
    session_ = &next;
    buffer_ = name;
    {
        // The lock on next was released when MakeFilter returned, so this function does not hold
        // two session locks at once.
        auto access = left->Lock();
        old.reset();
    }
    left->Leave();
}

void PluginInstance::Set(int index, const void* param) {
    if (param == nullptr || ParameterAt(index) == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (index == kBufferParameter) {
        const char* text = *static_cast<const char* const*>(param);
        if (text == nullptr) {
            // Nulls in a row warn once; a text in between re-arms the warning.
            if (!buffer_refused_) {
                std::string line = "Buffer: no text; keeping '";
                line.append(buffer_).append("'");
                WarnLine(line);
            }
            buffer_refused_ = true;
            return;
        }
        buffer_refused_ = false;
        if (text != buffer_) MoveTo(text);
    } else {
        auto access = session_->Lock();
        filter_->Set(*access, index, param);
    }
    // The session's lock is already released here, and Refresh takes it itself. After a refused
    // control value, the text shown is the one the effect kept.
    Refresh(index);
}

void PluginInstance::Get(int index, void* param) {
    const Parameter* parameter = ParameterAt(index);
    if (parameter == nullptr || param == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The amount is read from the effect under the session's lock; texts come from texts_, so
    // their pointers outlive this call.
    if (parameter->type == ParamType::kAmount) {
        auto access = session_->Lock();
        *static_cast<double*>(param) = filter_->Amount(index);
    } else {
        *static_cast<char**>(param) = texts_[static_cast<std::size_t>(index)].data();
    }
}

void PluginInstance::Update(double time, const std::uint32_t* in, std::uint32_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    const refhost::PixelSettingsScope pixels(buffers_.Pixels());
    auto access = session_->Lock();
    filter_->Update(*access, time, in, out);
}

}  // namespace vorlant_frei0r
