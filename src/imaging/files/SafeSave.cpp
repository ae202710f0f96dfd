// Saving without ever leaving a truncated or half-written file under the
// target's name, for writers outside the registry.
#include "imaging/files/Registry.h"

namespace imaging {

bool SaveFileSafely(const std::string& fileName, const std::function<bool(TTarget&)>& write) {
  TFileTarget target(fileName);
  if (!write(target)) return false;
  target.Commit();
  return true;
}

}  // namespace imaging
