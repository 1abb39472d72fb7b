// The strict host's callback tables (internal to refhost/strict): every
// callback checks its arguments against the host's records, counts itself as
// a fault position where it can fail, and forwards to the reference host's
// pixel operations.
#ifndef VORLANT_REFHOST_STRICT_STRICT_CALLBACKS_H
#define VORLANT_REFHOST_STRICT_STRICT_CALLBACKS_H

#include "refhost/strict/StrictHost.h"

namespace refhost::strict {

struct StrictCallbacks {
    // Fills the host's callback tables.
    static void Install(StrictHost& host);

    // Makes host the one the callbacks of this thread report to, for the
    // length of one command.
    class Scope {
    public:
        explicit Scope(StrictHost& host);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        StrictHost* previous_;
    };

private:
    struct Callbacks;  // the functions in the tables
};

}  // namespace refhost::strict

#endif
