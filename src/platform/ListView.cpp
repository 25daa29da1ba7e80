#include "platform/ListView.h"

// Implementation pending.
