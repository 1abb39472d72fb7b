// Everything of the host API in one include.
#ifndef VORLANT_HOST_PF_HOST_H
#define VORLANT_HOST_PF_HOST_H

#include "PF_Basics.h"
#include "PF_Callbacks.h"
#include "PF_Commands.h"
#include "PF_Data.h"
#include "PF_Params.h"
#include "PF_Suites.h"
#include "PF_World.h"

#endif
