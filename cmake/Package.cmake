# Manual pages, shell completion and the Debian packages made by
# `cpack -G DEB` (run in the build folder):
#   varndeskew      both programs, help page, desktop entry, icon, manual
#                   pages, completion (component "full")
#   varndeskew-cli  the console program alone, without Qt (component "cli")
# The full package carries the console program too, so `apt install` of it
# alone gives both; the two packages therefore conflict and replace each
# other instead of sharing files. The version is the project's.

set(man_src "${PROJECT_SOURCE_DIR}/doc/man")
set(man_out "${PROJECT_BINARY_DIR}/doc/man")
set(man_dir "${CMAKE_INSTALL_MANDIR}/man1")
set(completion_dir "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# Pages get the version filled in, then gzip -n (no name or time stamp, so
# the package's bytes do not depend on when it was built).
set(man_pages varndeskew-cli)
if(VARN_GUI)
  list(APPEND man_pages varndeskew)
endif()
set(man_gz "")
foreach(page ${man_pages})
  configure_file("${man_src}/${page}.1" "${man_out}/${page}.1" @ONLY)
  add_custom_command(OUTPUT "${man_out}/${page}.1.gz"
    COMMAND gzip -9nf -k "${man_out}/${page}.1"
    DEPENDS "${man_out}/${page}.1"
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND man_gz "${man_out}/${page}.1.gz")
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_gz})

set(VARN_PACKAGE_MAINTAINER "Varnel's Deskew developers <varndeskew@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(VARN_PACKAGE_HOMEPAGE "https://example.org/varndeskew/" CACHE STRING
    "Homepage field of the Debian packages")
# The date of the packages' changelog entry: fixed with the version, so the
# package's bytes do not depend on when it was built.
set(VARN_RELEASE_DATE "Mon, 14 Dec 2026 00:00:00 +0000" CACHE STRING
    "Date of the Debian changelog entry (RFC 5322)")

# Each package's changelog (a native package's changelog.gz), made from the
# version.
set(changelog_gz "")
foreach(package varndeskew varndeskew-cli)
  configure_file("${PROJECT_SOURCE_DIR}/doc/changelog.in" "${PROJECT_BINARY_DIR}/doc/${package}/changelog"
                 @ONLY)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/doc/${package}/changelog.gz"
    COMMAND gzip -9nf -k "${PROJECT_BINARY_DIR}/doc/${package}/changelog"
    DEPENDS "${PROJECT_BINARY_DIR}/doc/${package}/changelog"
    COMMENT "Compressing the changelog of ${package}")
  list(APPEND changelog_gz "${PROJECT_BINARY_DIR}/doc/${package}/changelog.gz")
endforeach()
add_custom_target(changelogs ALL DEPENDS ${changelog_gz})

foreach(component full cli)
  install(FILES "${man_out}/varndeskew-cli.1.gz" DESTINATION ${man_dir} COMPONENT ${component})
  install(FILES "${PROJECT_SOURCE_DIR}/doc/completion/varndeskew-cli"
          DESTINATION ${completion_dir} COMPONENT ${component})
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/doc/copyright"
              "${PROJECT_BINARY_DIR}/doc/varndeskew-cli/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varndeskew-cli COMPONENT cli)
if(VARN_GUI)
  install(FILES "${man_out}/varndeskew.1.gz" DESTINATION ${man_dir} COMPONENT full)
  install(FILES "${PROJECT_SOURCE_DIR}/doc/copyright"
                "${PROJECT_BINARY_DIR}/doc/varndeskew/changelog.gz"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varndeskew COMPONENT full)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varndeskew)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VARN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "straightens scanned page images in batches")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders made by the package get the usual mode whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(VARN_GUI)
  set(CPACK_COMPONENTS_ALL full cli)
else()
  set(CPACK_COMPONENTS_ALL cli)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARN_PACKAGE_HOMEPAGE}")
# Depends is computed by dpkg-shlibdeps from what the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_FULL_PACKAGE_NAME varndeskew)
set(CPACK_COMPONENT_FULL_DESCRIPTION
    "straightens scanned page images in batches (window and console)
Varnel's Deskew finds the slant of the text lines of scanned or photographed
pages and turns them level, a whole folder at a time. This package holds the
Qt window varndeskew and the console program varndeskew-cli, the help page,
the manual pages and the bash completion.")
set(CPACK_DEBIAN_FULL_PACKAGE_CONFLICTS varndeskew-cli)
set(CPACK_DEBIAN_FULL_PACKAGE_REPLACES varndeskew-cli)
set(CPACK_DEBIAN_FULL_PACKAGE_PROVIDES "varndeskew-cli (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME varndeskew-cli)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "straightens scanned page images in batches (console only)
Varnel's Deskew finds the slant of the text lines of scanned or photographed
pages and turns them level, a whole folder at a time. This package holds only
the console program varndeskew-cli, its manual page and the bash completion,
for machines without a desktop: it needs no Qt or display libraries.")
set(CPACK_DEBIAN_CLI_PACKAGE_CONFLICTS varndeskew)
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES varndeskew)

include(CPack)
