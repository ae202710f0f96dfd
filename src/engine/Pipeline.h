// The engine's two global images and DeskewImage over them: the form the
// window's command line and older callers use, kept as a thin layer over
// DeskewPage and the settings.
#pragma once

#include <cstdint>

#include "engine/Deskew.h"
#include "imaging/core/ImageData.h"

namespace deskew {

// Filled by the caller before DeskewImage; afterwards the grey (possibly
// binarised) working copy. The caller releases it.
extern imaging::TImageData InputImage;
// Written by DeskewImage: the rotated result. Released by the caller.
extern imaging::TImageData OutputImage;

// Deskews InputImage into OutputImage with the settings' MaxAngle,
// Threshold and AutoThreshold; writes Threshold when it is automatic.
// backgroundColor is the window system's colour value $00BBGGRR. Returns
// RotateByAngle's result. Image layer errors are not caught here.
bool DeskewImage(const TProgressMessageEvent& onProgressMessage, uint32_t backgroundColor);

}  // namespace deskew
