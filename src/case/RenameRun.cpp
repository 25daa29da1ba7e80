#include "case/RenameRun.h"

// Implementation pending.
