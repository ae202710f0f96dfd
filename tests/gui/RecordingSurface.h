// A batch-run surface for tests: records what the run shows, holds the
// control values, and runs a scripted action at every message pump (where
// a real window would deliver a Stop click).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/WindowRun.h"

namespace app_test {

class TRecordingSurface : public gui::TBatchSurface {
 public:
  // Control values.
  std::string Input;
  std::string OutputFolder;
  std::string Color = "000000";
  uint32_t ColorValue = 0;
  std::string Format = "BMP";
  int32_t Angle = 10;
  int32_t ThresholdSpin = 128;
  bool Auto = true;
  std::string Caption = gui::CaptionDeskew;
  gui::TCursorId Cursor = gui::crDefault;

  // What the run showed.
  std::vector<std::string> Panel0, Panel1, Boxes;
  std::string Panel0Now, Panel1Now, Hint;
  std::vector<int32_t> Progress;
  bool ProgressVisible = false;
  int Pumps = 0;
  int ColorFocus = 0;
  std::vector<std::string> Log;  // every call, in order

  // Runs at every pump; may change controls or click the button.
  std::function<void(TRecordingSurface&)> OnPump;

  // Files processed at once by a click.
  int32_t Workers = 1;

  // The window's run over this surface.
  gui::TWindowRun Run{*this};

  // The button click, as the window delivers it.
  gui::TClickResult Click() { return Run.Click(Workers); }

  std::string InputText() override { return Input; }
  std::string OutputFolderText() override { return OutputFolder; }
  void SetOutputFolderText(const std::string& text) override {
    OutputFolder = text;
    Log.push_back("output:" + text);
  }
  std::string ColorText() override { return Color; }
  void FocusColorEdit() override { ++ColorFocus; }
  uint32_t BackgroundColor() override { return ColorValue; }
  std::string OutputFormatText() override { return Format; }
  int32_t MaxAngleValue() override { return Angle; }
  int32_t ThresholdValue() override { return ThresholdSpin; }
  bool AutoThresholdChecked() override { return Auto; }
  void SetButtonCaption(const std::string& caption) override {
    Caption = caption;
    Log.push_back("caption:" + caption);
  }
  void SetStatusPanel(int32_t panel, const std::string& text) override {
    (panel == 0 ? Panel0 : Panel1).push_back(text);
    (panel == 0 ? Panel0Now : Panel1Now) = text;
    Log.push_back("panel" + std::to_string(panel) + ":" + text);
  }
  void SetStatusHint(const std::string& hint) override { Hint = hint; }
  void SetProgress(int32_t position) override {
    Progress.push_back(position);
    Log.push_back("progress:" + std::to_string(position));
  }
  void SetProgressVisible(bool visible) override {
    ProgressVisible = visible;
    Log.push_back(visible ? "bar:shown" : "bar:hidden");
  }
  gui::TCursorId ScreenCursor() override { return Cursor; }
  void SetScreenCursor(gui::TCursorId cursor) override {
    Cursor = cursor;
    Log.push_back("cursor:" + std::to_string(cursor));
  }
  void ShowMessageBox(const std::string& text) override {
    Boxes.push_back(text);
    Log.push_back("box:" + text);
  }
  void ProcessMessages() override {
    ++Pumps;
    if (OnPump) OnPump(*this);
  }
};

}  // namespace app_test
