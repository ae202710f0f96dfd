// The front door of the image layer for files, in one include: options,
// metadata, the codec base class, the registry with load and save, and
// file-name masks.
#pragma once

#include "imaging/files/FileFormat.h"
#include "imaging/files/FileMask.h"
#include "imaging/files/Metadata.h"
#include "imaging/files/Options.h"
#include "imaging/files/Registry.h"
