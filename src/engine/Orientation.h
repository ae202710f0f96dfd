// Which quarter turn makes a page of Latin text upright: text-line direction
// from strip projections, then up or down from the ascenders.
#pragma once

#include <cstdint>

namespace deskew {

// Below this an orientation is better left alone, as for the skew.
constexpr double RecommendedMinOrientationConfidence = 0.15;

struct TOrientation {
  int32_t QuarterTurns = 0;  // clockwise turns that make the page upright, 0..3
  double Confidence = 0;     // 0 (no evidence) towards 1
};

// What the detector measured, for tests and benchmarks.
struct TOrientationDetails {
  double RowEnergy = 0;     // how much ink bunches into rows (lines across)
  double ColumnEnergy = 0;  // the same for columns (lines down the page)
  // Ink before the lines' cores less ink after them, per ink outside the
  // cores, along the rows' and the columns' profiles; > 0 when the letters'
  // tops face up (rows) or left (columns).
  double RowAsymmetry = 0;
  double ColumnAsymmetry = 0;
  int64_t RowLines = 0;  // line pieces that counted (of about a text line's height)
  int64_t ColumnLines = 0;
  // Share of the line pieces' ink in those that counted.
  double RowTextShare = 0;
  double ColumnTextShare = 0;
  // Their ink before and after the cores per their ink: letters that reach
  // out of the x-height band; bars and rules have next to none.
  double RowReach = 0;
  double ColumnReach = 0;
};

// Orientation of width x height grey bytes (row after row, no padding); a
// pixel is dark when below threshold and its ignore byte (FindFrame; null
// ignores nothing) is 0. Only reads the pixels.
TOrientation DetectOrientation(int32_t threshold, int32_t width, int32_t height,
                               const uint8_t* bits, TOrientationDetails* details = nullptr,
                               const uint8_t* ignore = nullptr);

// The same on a copy of the page turned level by angle degrees (the skew
// DetectSkewAngle measures, turned counter-clockwise as RotateByAngle does),
// reduced to about LevelledSide pixels on its shorter side: slanted lines
// smear the x-height bands that tell up from down.
TOrientation DetectLevelledOrientation(int32_t threshold, int32_t width, int32_t height,
                                       const uint8_t* bits, double angle,
                                       TOrientationDetails* details = nullptr,
                                       const uint8_t* ignore = nullptr);

inline constexpr int32_t LevelledSide = 1000;

}  // namespace deskew
