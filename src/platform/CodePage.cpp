#include "platform/CodePage.h"

// Implementation pending.
