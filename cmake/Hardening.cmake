# Debian's hardening flags for the packaged build (VARN_DEB_HARDENING):
# what dpkg-buildflags gives with every hardening feature on (fortified C
# library calls, stack protection, full RELRO with immediate binding), less
# its optimisation, debug and path options: the build type's stay, so the
# programs compute what the default build computes. Without dpkg-buildflags
# the same flags are named here.
find_program(VARN_DPKG_BUILDFLAGS dpkg-buildflags)
if(VARN_DPKG_BUILDFLAGS)
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND "${VARN_DPKG_BUILDFLAGS}" --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(deb_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  list(FILTER deb_CXXFLAGS EXCLUDE REGEX "^-O|^-g|prefix-map")
else()
  set(deb_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(deb_CXXFLAGS -fstack-protector-strong -fstack-clash-protection -Wformat
                   -Werror=format-security)
  set(deb_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
message(STATUS "Debian hardening: ${deb_CPPFLAGS} ${deb_CXXFLAGS} ${deb_LDFLAGS}")
add_compile_options(${deb_CPPFLAGS} ${deb_CXXFLAGS})
add_link_options(${deb_LDFLAGS})
