#pragma once

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct StandinCFSet* CFSetRef;

CFTypeID CFSetGetTypeID(void);
CFIndex CFSetGetCount(CFSetRef theSet);
// Fills `values` with the set's members, in no particular order; it must
// have room for CFSetGetCount of them.
void CFSetGetValues(CFSetRef theSet, const void** values);

CF_EXTERN_C_END
