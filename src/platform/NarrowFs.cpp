#include "platform/NarrowFs.h"

// Implementation pending.
