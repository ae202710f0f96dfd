// The per-image deskew pipeline over the engine's two global images:
// copy, grey working copy, threshold, detection, rotation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/core/ImageData.h"

namespace deskew {

// Filled by the batch run before DeskewImage; afterwards the grey (possibly
// binarised) working copy. The batch run releases it after every file.
extern imaging::TImageData InputImage;
// Written by DeskewImage: the rotated result. Released by the batch run.
extern imaging::TImageData OutputImage;

// Receives the pipeline's status texts; an empty function means no callback.
using TProgressMessageEvent = std::function<void(const std::string& message)>;

// Deskews InputImage into OutputImage. backgroundColor is the window
// system's colour value $00BBGGRR. Returns RotateByAngle's result. Image
// layer errors are not caught here.
bool DeskewImage(const TProgressMessageEvent& onProgressMessage, uint32_t backgroundColor);

// The angle as shown after "Skew angle found: ": 15 significant digits, no
// trailing zeros, the locale's decimal separator, no thousands separator,
// scientific only below 0.0001 in magnitude (5E-5), zero as "0".
std::string FormatAngleText(double angle);

}  // namespace deskew
