#include "filelist/AddFiles.h"

// Implementation pending.
