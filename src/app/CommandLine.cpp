// The argument grammar of both programs, as one table of options: which
// program knows each option, whether it takes a value, and how the value
// goes into the job. The window's reading is lenient by design (its
// controls bring numbers into range later); the console's is strict, so a
// typing mistake never starts a run that writes files.
//
// A library such as CLI11 was weighed for this and not taken: it cannot
// express the window's leniency (an unknown option swallowing the next
// argument, non-numbers stored as -1), so the window would have needed this
// walk anyway.
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/ColorText.h"
#include "app/PageSet.h"
#include "app/Paths.h"
#include "app/Text.h"

namespace app {

namespace {

// Decimal integer with an optional sign filling the whole text; -1 otherwise
// (also when it does not fit in 32 bits). The window's reading of -a and -t.
int32_t IntegerOrMinusOne(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return -1;
  }
  int32_t value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return -1;
  return value;
}

// A decimal number with a point, whatever the locale; nullopt for anything
// else (also for inf and nan).
std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || end != last || first == last || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The range a console value must lie in.
struct TRange {
  double Low, High;
  bool Whole;
  const char* Else = "";  // a word also accepted, for the message
};

// value as a number in range, or nullopt with the one-line complaint.
std::optional<double> CheckedNumber(const std::string& name, const std::string& value,
                                    const TRange& range, std::string& error) {
  std::optional<double> number = ParseNumber(value);
  if (number && range.Whole && *number != std::floor(*number)) number.reset();
  if (number && *number >= range.Low && *number <= range.High) return number;
  char text[96];
  std::snprintf(text, sizeof text, "%s from %g to %g%s",
                range.Whole ? "a whole number" : "a number", range.Low, range.High, range.Else);
  error = name + ": \"" + value + "\" is not " + text;
  return std::nullopt;
}

// How one option is read.
struct TOption {
  const char* Name;
  const char* LongName;  // may be null
  bool Window;           // the window's command line knows it too
  bool TakesValue;
  void (*Apply)(TCommandLine& line, const std::string& name, const std::string& value,
                TGrammar grammar);
};

void SetError(TCommandLine& line, const std::string& text) {
  if (line.Error.empty()) line.Error = text;
}

// Applies a console number in range through set.
template <class Set>
void ConsoleNumber(TCommandLine& line, const std::string& name, const std::string& value,
                   const TRange& range, Set set) {
  std::string error;
  if (const std::optional<double> number = CheckedNumber(name, value, range, error))
    set(*number);
  else
    SetError(line, error);
}

const TRange AngleRange{1, 89, true};
const TRange ThresholdRange{0, 255, true, " or a"};
// Far above any machine's processor count; a typo such as 1000000 should not
// start a million threads.
const TRange JobsRange{0, 1024, true};
const TRange MinConfidenceRange{0, 1, false};
const TRange MinAngleRange{0, 89, false};
const TRange FixedAngleRange{-89, 89, false};
const TRange JpegQualityRange{1, 100, true};

// clang-format off
const TOption Options[] = {
  {"-o", nullptr, true, true, [](TCommandLine& l, const std::string&, const std::string& v, TGrammar) {
     l.Job.OutputFolder = v;
   }},
  {"-a", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar g) {
     if (g == TGrammar::Window)
       l.Job.Params.MaxAngle = IntegerOrMinusOne(v);
     else
       ConsoleNumber(l, n, v, AngleRange, [&](double x) { l.Job.Params.MaxAngle = static_cast<int32_t>(x); });
   }},
  {"-c", nullptr, true, true, [](TCommandLine& l, const std::string&, const std::string& v, TGrammar) {
     // "auto": the paper's own colour; the colour text stays as it was.
     l.Job.Params.PaperBackground = IsPaperColorText(v);
     if (!l.Job.Params.PaperBackground) l.ColorText = v;
   }},
  {"-f", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar g) {
     if (g == TGrammar::Window) {
       l.Job.OutputFormat = UpperCaseText(v);
       return;
     }
     const std::string format = ConsoleOutputExtension(v);
     if (format.empty())
       SetError(l, n + ": \"" + v + "\" is not an output format (PNG, JPG, BMP, GIF, TIF, PGM, PPM, PAM or PDF)");
     else
       l.Job.OutputFormat = format;
   }},
  {"-t", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar g) {
     // "a" switches the automatic threshold on and leaves the number alone.
     if (v == "a") {
       l.Job.Params.AutoThreshold = true;
     } else if (g == TGrammar::Window) {
       l.Job.Params.AutoThreshold = false;
       l.Job.Params.Threshold = IntegerOrMinusOne(v);
     } else {
       ConsoleNumber(l, n, v, ThresholdRange, [&](double x) {
         l.Job.Params.AutoThreshold = false;
         l.Job.Params.Threshold = static_cast<int32_t>(x);
       });
     }
   }},
  {"-s", nullptr, true, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Silent = true;
   }},
  {"-j", "--jobs", false, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar) {
     ConsoleNumber(l, n, v, JobsRange, [&](double x) { l.Job.Workers = static_cast<int32_t>(x); });
   }},
  {"-n", "--report", false, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.Params.DetectOnly = true;
   }},
  {"--min-confidence", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar) {
     ConsoleNumber(l, n, v, MinConfidenceRange, [&](double x) { l.Job.Params.MinConfidence = x; });
   }},
  {"--min-angle", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar) {
     ConsoleNumber(l, n, v, MinAngleRange, [&](double x) { l.Job.Params.MinAngle = x; });
   }},
  {"--angle", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar) {
     ConsoleNumber(l, n, v, FixedAngleRange, [&](double x) { l.Job.Params.FixedAngle = x; });
   }},
  {"--keep-size", nullptr, true, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.Params.KeepSize = true;
   }},
  {"--keep-dpi", nullptr, true, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.KeepResolution = true;
   }},
  {"--smooth", nullptr, true, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.Params.Smooth = true;
   }},
  {"--precise", nullptr, true, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.Params.Precise = true;
   }},
  {"--orient", nullptr, true, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.Params.Orient = true;
   }},
  {"--jpeg-quality", nullptr, true, true, [](TCommandLine& l, const std::string& n, const std::string& v, TGrammar) {
     ConsoleNumber(l, n, v, JpegQualityRange, [&](double x) { l.Job.JpegQuality = static_cast<int32_t>(x); });
   }},
  // Runs over archives.
  {"-r", "--recursive", false, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.Recursive = true;
   }},
  {"--skip-existing", nullptr, false, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.SkipExisting = true;
   }},
  {"-k", "--keep-going", false, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Job.KeepGoing = true;
   }},
  {"-q", "--quiet", false, false, [](TCommandLine& l, const std::string&, const std::string&, TGrammar) {
     l.Quiet = true;
   }},
};
// clang-format on

const TOption* FindOption(const std::string& name, TGrammar grammar) {
  for (const TOption& option : Options) {
    if (grammar == TGrammar::Window && !option.Window) continue;
    if (name == option.Name || (option.LongName && name == option.LongName)) return &option;
  }
  return nullptr;
}

// The window's walk: every option but its flags takes the next argument,
// known or not, and a missing one is empty. A page option may also come as
// "--name=value", as on the console; a bad page option value is dropped
// (the window's reading never refuses).
void ParseWindow(const std::vector<std::string>& args, TCommandLine& line) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      line.Job.Patterns = {arg};
      continue;
    }
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    if (equals != std::string::npos) {
      const std::string name = arg.substr(0, equals);
      if (const TOption* known = FindOption(name, TGrammar::Window)) {
        if (known->TakesValue) known->Apply(line, name, arg.substr(equals + 1), TGrammar::Window);
        continue;
      }
    }
    const TOption* option = FindOption(arg, TGrammar::Window);
    if (option && !option->TakesValue) {
      option->Apply(line, arg, {}, TGrammar::Window);
      continue;
    }
    ++i;
    const std::string value = i < args.size() ? args[i] : std::string();
    if (option) option->Apply(line, arg, value, TGrammar::Window);
  }
}

// The console's walk: long options also as "--name=value"; anything it
// does not know, a missing value or a value given to a flag is an error.
void ParseConsole(const std::vector<std::string>& args, TCommandLine& line) {
  line.Job.Workers = 0;  // every online processor unless -j says otherwise
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      line.Job.Patterns.push_back(arg);
      continue;
    }
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const TOption* option = FindOption(name, TGrammar::Console);
    if (!option) {
      SetError(line, "unknown option \"" + arg + "\" (see --help)");
      continue;
    }
    if (!option->TakesValue) {
      if (equals != std::string::npos)
        SetError(line, name + ": takes no value");
      else
        option->Apply(line, name, {}, TGrammar::Console);
      continue;
    }
    std::optional<std::string> value;
    if (equals != std::string::npos)
      value = arg.substr(equals + 1);
    else if (i + 1 < args.size())
      value = args[++i];
    if (value)
      option->Apply(line, name, *value, TGrammar::Console);
    else
      SetError(line, name + ": a value is missing");
  }
}

}  // namespace

std::string DefaultOutputFolder(const std::string& inputPattern) {
  return JoinPath(ExtractFolderPart(inputPattern), "out");
}

std::string CompleteOutputFolder(const std::string& outputFolder, const std::string& input) {
  if (input.empty() || ExtractNamePart(outputFolder) != outputFolder) return outputFolder;
  return JoinPath(ExtractFolderPart(input), outputFolder);
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args, TGrammar grammar) {
  TCommandLine line;
  if (args.empty()) return line;
  if (grammar == TGrammar::Console) {
    for (const std::string& a : args) {
      if (a == "-h" || a == "--help") line.ShowHelp = true;
      if (a == "--version") line.ShowVersion = true;
    }
    if (line.ShowHelp || line.ShowVersion) return line;
    ParseConsole(args, line);
  } else {
    ParseWindow(args, line);
  }
  const std::string input = line.Job.Patterns.empty() ? std::string() : line.Job.Patterns.front();
  // A recursive run without -o writes into "out" in every folder it walks.
  if (line.Job.Recursive && line.Job.OutputFolder.empty()) return line;
  if (line.Job.OutputFolder.empty()) line.Job.OutputFolder = DefaultOutputFolder(input);
  if (grammar == TGrammar::Window)
    line.Job.OutputFolder = CompleteOutputFolder(line.Job.OutputFolder, input);
  return line;
}

}  // namespace app
