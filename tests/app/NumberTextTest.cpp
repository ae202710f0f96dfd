// Tests of the number text: grouped numbers in the user's locale, plurals
// and the console's angles.
#include "app/NumberText.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cmath>

#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

namespace app {
namespace {

TEST(FormatNumber, PlainLocale) {
  testing_support::ScopedLocaleEnv locale("C");
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // A value below one drops its leading zero, so 0.5 with two decimals gives ".50"; zero prints
  // "0" whatever the decimals; 2.25 at one decimal is expected as "2.3".
  const Case cases[] = {
      {0, 0, "0"},     {0, 3, "0"},      {7, 0, "7"},     {1234567, 0, "1,234,567"},
      {0.5, 2, ".50"}, {2.25, 1, "2.3"}, {-12, 0, "-12"}, {1.005e3, 2, "1,005.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.decimals), c.text) << c.value;
}

TEST(FormatNumber, UserLocaleSeparators) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes the separators from the user's regional settings, which a "
                  "test cannot switch as LC_ALL does";
#else
  // The probe only checks that de_DE.UTF-8 exists, so a machine without it skips rather than
  // fails; it is freed at once, and ScopedLocaleEnv makes the actual switch.
  locale_t probe = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!probe) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh adds it)";
  freelocale(probe);
  testing_support::ScopedLocaleEnv locale("de_DE.UTF-8");
  // German groups with points and marks decimals with a comma, so 1234.5 at two decimals reads
  // "1.234,50".
  EXPECT_EQ(FormatNumber(1234567, 0), "1.234.567");
  EXPECT_EQ(FormatNumber(123, 0), "123");
  EXPECT_EQ(FormatNumber(1234.5, 2), "1.234,50");
  EXPECT_EQ(FormatNumber(0.25, 2), ",25");
#endif
}

TEST(Pluralize, Table) {
  struct Case {
    int count;
    const char* singular;
    const char* plural;
    const char* result;
  };
  // Only a count of exactly one takes the singular; 0, 2 and -1 take the plural, which is added to
  // the singular for "s" but stands alone for "children".
  const Case cases[] = {
      {1, "", "s", ""},
      {0, "", "s", "s"},
      {2, "", "s", "s"},
      {2, "file", "s", "files"},
      {1, "file", "s", "file"},
      {-1, "file", "s", "files"},
      {2, "child", "children", "children"},
      {1, "child", "children", "child"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pluralize(c.count, c.singular, c.plural), c.result) << c.count << c.singular;
}

// The detector's values are means of twenty 0.1-degree steps, so they sit
// on a 0.005 grid up to binary rounding in either direction.
TEST(FormatConsoleAngle, ThreeDecimalsAtMost) {
  struct Case {
    double angle;
    const char* text;
  };
  // Rounding is to three decimals with trailing zeros dropped: 0.0004999 falls to "0" and
  // 0.0005001 rises to "0.001", and a negative value that rounds to zero prints "0", never "-0".
  const Case cases[] = {
      {0.0400000000000003, "0.04"},
      {-5.0200000000000005, "-5.02"},
      {3.7049999999999996, "3.705"},
      {3.705, "3.705"},
      {-0.005, "-0.005"},
      {10, "10"},
      {-89.9, "-89.9"},
      {0.1 + 0.2, "0.3"},
      {0.0, "0"},
      {-0.0, "0"},
      {-0.0004, "0"},
      {0.0004999, "0"},
      {0.0005001, "0.001"},
      {1e300, nullptr},
      {std::nan(""), "nan"},
      {-HUGE_VAL, "-inf"},
  };
  for (const Case& c : cases) {
    const std::string text = FormatConsoleAngle(c.angle);
    // 1e300 is written out in full, 301 digits beginning with 1000, so only its start and length
    // are checked.
    if (c.text == nullptr) {
      EXPECT_EQ(text.substr(0, 4), "1000") << c.angle;
      EXPECT_EQ(text.size(), 301u) << c.angle;
    } else {
      EXPECT_EQ(text, c.text) << c.angle;
    }
  }
}

// A comma locale for the program's numbers leaves the console's angle alone.
TEST(FormatConsoleAngle, PointWhateverTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the next setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << testing_support::NoCommaLocale;
  const std::string text = FormatConsoleAngle(-1.25);
  // The previous numeric locale comes back before the check, so later tests do not run under the
  // comma locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "-1.25");
}

}  // namespace
}  // namespace app
