#include "filelist/Samples.h"

// Implementation pending.
