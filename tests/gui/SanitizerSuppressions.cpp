// Leak reports of the address sanitizer that are not ours: fontconfig keeps
// a few blocks of its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
