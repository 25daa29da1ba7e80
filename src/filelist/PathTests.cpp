#include "filelist/PathTests.h"

// Implementation pending.
