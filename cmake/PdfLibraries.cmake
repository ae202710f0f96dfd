# The libraries under PDF, found once for the whole tree: qpdf for the file
# structure (reader and writer), and jbig2dec and OpenJPEG for the page
# codings our own codecs do not cover (reader only). Found through
# pkg-config and the library path, so a cross build points them at its own
# folder with PKG_CONFIG_LIBDIR and CMAKE_FIND_ROOT_PATH (scripts/windows.sh).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
find_library(JBIG2DEC_LIBRARY jbig2dec REQUIRED)
find_path(JBIG2DEC_INCLUDE_DIR jbig2.h REQUIRED)

# qpdf with the setting its headers ask for: which of its pointer-holder
# transitions the code is at; 4 is the last one, the standard smart
# pointers only. Everything that includes qpdf's headers gets it from here.
add_library(varn::qpdf INTERFACE IMPORTED)
target_link_libraries(varn::qpdf INTERFACE PkgConfig::QPDF)
target_compile_definitions(varn::qpdf INTERFACE POINTERHOLDER_TRANSITION=4)

add_library(varn::openjpeg INTERFACE IMPORTED)
target_link_libraries(varn::openjpeg INTERFACE PkgConfig::OPENJP2)
add_library(varn::jbig2dec INTERFACE IMPORTED)
target_link_libraries(varn::jbig2dec INTERFACE ${JBIG2DEC_LIBRARY})
target_include_directories(varn::jbig2dec INTERFACE ${JBIG2DEC_INCLUDE_DIR})

# clang 14 with libstdc++ 12 cannot compile qpdf 11.3's JSON.hh as C++20 (a
# vector of the class being defined); sources that include qpdf's headers
# need nothing newer than C++17 and build so under clang (the fuzz build).
function(varn_qpdf_sources)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-std=c++17")
  endif()
endfunction()
