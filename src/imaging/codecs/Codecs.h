// Start-up of the image layer with its codecs: the one explicit call that
// every program and test makes before it loads or saves an image.
#pragma once

namespace imaging {

// Brings up the format descriptions (InitImaging), the core
// options and the codecs, registered in their fixed order (Registration.cpp).
// Safe to call more than once: codecs are registered only while the list is
// empty.
void InitImageFiles();

}  // namespace imaging
