// One Session shared by several users in one process, behind one lock: a
// host that lives inside another program (a plugin) has many instances of
// the effect, created, driven and destroyed from whatever threads the
// program uses, and all of them must share the module's one global state,
// as instances do in any host.
//
// The session starts (module loaded, global setup) when the first user
// joins and ends (global setdown, module unloaded) when the last one
// leaves; a later Join starts a new one. Every command goes through an
// Access, which holds the lock for as long as it lives, so the module is
// never entered from two threads at once.
//
// Thread: every member may be called from any thread. An Access must not be
// held by the thread that calls Join or Leave (the lock is not recursive).
#ifndef VORLANT_REFHOST_SESSION_SHARED_SESSION_H
#define VORLANT_REFHOST_SESSION_SHARED_SESSION_H

#include <memory>
#include <mutex>
#include <string>

#include "refhost/session/Session.h"

namespace refhost {

class SharedSession {
public:
    // Nothing is loaded until the first Join. Each session started runs its
    // pixel operations with pixels (by default on the calling thread alone,
    // as suits a plugin whose program runs its own threads), whatever the
    // process-wide settings.
    SharedSession(std::string module_path, TimeBase time, PixelSettings pixels = {});
    // Ends the session if users are left (global setdown).
    ~SharedSession();
    SharedSession(const SharedSession&) = delete;
    SharedSession& operator=(const SharedSession&) = delete;

    // The lock and the running session, while the object lives.
    class Access {
    public:
        Session& operator*() const { return *session_; }
        Session* operator->() const { return session_; }

    private:
        friend class SharedSession;
        Access(std::unique_lock<std::mutex> lock, Session* session)
            : lock_(std::move(lock)), session_(session) {}
        std::unique_lock<std::mutex> lock_;
        Session* session_;
    };

    // Adds a user, starting the session if there is none. Throws what
    // Session's constructor throws (ModuleLoadError, CommandError); the user
    // is then not added.
    void Join();

    // Removes a user; the last one ends the session. Extra calls are ignored.
    void Leave();

    // Waits for the lock. Throws std::logic_error when no session is running
    // (no user has joined).
    Access Lock();

    // Lets a running session go without global setdown and without
    // unloading the module: for an owner destroyed while users remain, as a
    // plugin is when its host program exits without ending it (unloading a
    // library from its own exit-time destructors is not safe). The memory
    // is left to the exiting process. Afterwards no session runs.
    void Abandon();

    // Users now (for tests and diagnostics).
    int Users();

private:
    std::string module_path_;
    TimeBase time_;
    PixelSettings pixels_;
    std::mutex mutex_;
    int users_ = 0;
    std::unique_ptr<Session> session_;
};

}  // namespace refhost

#endif
