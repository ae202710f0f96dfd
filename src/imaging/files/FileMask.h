// File-name masks ("*.png", "page?.tif"): the one matcher behind a format's
// name test (TImageFileFormat::TestFileName) and the run's file patterns.
#pragma once

#include <string>

namespace imaging {

// True when the name matches the wildcard mask: `*` takes any run of
// characters (none too), `?` exactly one, ASCII letters match either case
// whatever the locale. A mask ending in ".*" also admits names without a
// dot ("*.*" takes "README"). An empty mask matches only the empty name.
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace imaging
