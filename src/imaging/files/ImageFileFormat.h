// The front door of the image layer for files, in one include: options,
// metadata, the codec base class and the registry with load and save.
#pragma once

#include "imaging/files/FileFormat.h"
#include "imaging/files/Metadata.h"
#include "imaging/files/Options.h"
#include "imaging/files/Registry.h"
