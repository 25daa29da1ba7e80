#include "case/CaseRules.h"

// Implementation pending.
