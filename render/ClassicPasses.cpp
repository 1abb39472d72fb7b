#include "render/ClassicPasses.h"
