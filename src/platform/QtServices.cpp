#include "platform/Services.h"

// Implementation pending.
