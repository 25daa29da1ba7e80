#include "case/Preview.h"

// Implementation pending.
