#include "filelist/AddFolder.h"

// Implementation pending.
