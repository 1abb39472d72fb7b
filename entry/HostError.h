// A host error code raised inside a command. MainEntry is the only place
// that catches it; it returns the code to the host unchanged.
#ifndef VORLANT_ENTRY_HOST_ERROR_H
#define VORLANT_ENTRY_HOST_ERROR_H

#include "host/PF_Basics.h"

struct HostError {
    PF_Err code;
};

#endif
