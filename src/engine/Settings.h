// The eight settings of a deskew job and their command-line form. They live
// for the whole program run and are never saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace deskew {

// Image file name or wildcard pattern; during a run the file being processed.
extern std::string InputPattern;
// Folder that receives the deskewed files.
extern std::string OutputFolder;
// Largest skew angle searched, whole degrees (the window keeps it in 1..89).
extern int32_t MaxAngle;
// Grey level below which a pixel counts as dark (ink).
extern int32_t Threshold;
// When true the pipeline replaces Threshold by Otsu's threshold per image.
extern bool AutoThreshold;
// Background of the uncovered corners as six hex digits RRGGBB.
extern std::string BackgroundColorText;
// Output format name: "PNG", "JPG", "BMP" or "GIF".
extern std::string OutputFormat;
// Close the program after the automatic run a command-line input starts.
extern bool SilentMode;

// Walks the program's arguments (without the program name) and writes the
// settings; an empty output folder is then derived from InputPattern.
void ParseCommandLine(const std::vector<std::string>& args);

// "out" beside the input: "/scans/page1.tif" -> "/scans/out",
// "/a.jpg" -> "/out", "a.jpg" -> "out".
std::string DefaultOutputFolder(const std::string& inputPattern);

// Puts every setting back to its initial value (program start, tests).
void ResetSettings();

}  // namespace deskew
