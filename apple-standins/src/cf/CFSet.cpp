#include <CoreFoundation/CFSet.h>

#include <algorithm>
#include <vector>

#include "apple-standins/src/cf/CFObject.h"
#include "apple-standins/src/cf/CFSetInternal.h"

// A set promises no order. This one gives its members back newest first, the
// reverse of the order they were added in, so that a caller who takes the
// order it happens to get for a meaningful one shows it in its tests.
struct StandinCFSet : StandinCFObject {
  explicit StandinCFSet(std::vector<CFTypeRef> m) : StandinCFObject(kStandinSetTypeID), members(std::move(m)) {
    for (CFTypeRef member : members) CFRetain(member);
  }
  ~StandinCFSet() override {
    for (CFTypeRef member : members) CFRelease(member);
  }
  const std::vector<CFTypeRef> members;
};

CFSetRef standinCFSetCreate(const std::vector<CFTypeRef>& members) { return new StandinCFSet(members); }

CFTypeID CFSetGetTypeID(void) { return kStandinSetTypeID; }

CFIndex CFSetGetCount(CFSetRef theSet) { return static_cast<CFIndex>(theSet->members.size()); }

void CFSetGetValues(CFSetRef theSet, const void** values) {
  std::reverse_copy(theSet->members.begin(), theSet->members.end(), values);
}
