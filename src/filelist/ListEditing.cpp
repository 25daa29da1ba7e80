#include "filelist/ListEditing.h"

// Implementation pending.
