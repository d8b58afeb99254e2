# The C++ library: src/base, src/text and one folder per subsystem, everything but the Python
# face in src/py. Its include path has no Python header, so a stray #include <Python.h> in the
# library fails the build. Included by the module's build (CMakeLists.txt) and by the fuzz
# targets' build (fuzz/CMakeLists.txt), which set their own compile flags on the target.
#
#   set(MORVANE_ROOT ...)                       # the repository root
#   set(MORVANE_LIBRARY_KIND OBJECT)            # or STATIC
#   include(${MORVANE_ROOT}/cmake/library.cmake) # defines the target morvane_lib
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
find_package(TBB REQUIRED)
find_package(absl REQUIRED)
find_package(nlohmann_json REQUIRED)

# libstemmer ships no pkg-config file or CMake package: found by header and library.
find_path(STEMMER_INCLUDE_DIR libstemmer.h REQUIRED)
find_library(STEMMER_LIBRARY stemmer REQUIRED)
add_library(Stemmer::stemmer UNKNOWN IMPORTED)
set_target_properties(Stemmer::stemmer PROPERTIES
  IMPORTED_LOCATION "${STEMMER_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${STEMMER_INCLUDE_DIR}")

file(GLOB_RECURSE MORVANE_LIBRARY_SOURCES CONFIGURE_DEPENDS "${MORVANE_ROOT}/src/*.cpp")
list(FILTER MORVANE_LIBRARY_SOURCES EXCLUDE REGEX "/src/py/")
add_library(morvane_lib ${MORVANE_LIBRARY_KIND} ${MORVANE_LIBRARY_SOURCES})
target_include_directories(morvane_lib PUBLIC "${MORVANE_ROOT}/src")
target_compile_definitions(morvane_lib PUBLIC PCRE2_CODE_UNIT_WIDTH=8)
target_link_libraries(morvane_lib PUBLIC
  PkgConfig::PCRE2 PkgConfig::ICU TBB::tbb
  absl::flat_hash_map absl::flat_hash_set absl::hash absl::inlined_vector
  nlohmann_json::nlohmann_json
  Stemmer::stemmer)
# CLD2 with its full tables: libcld2_full holds only the tables and comes before libcld2 (the
# code, with the smaller default tables) so that its tables are the ones the code finds. Nothing
# of ours names a symbol of it, so it is kept as needed explicitly.
set(CMAKE_LINK_LIBRARY_USING_no_as_needed
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_no_as_needed_SUPPORTED TRUE)
target_link_libraries(morvane_lib PUBLIC "$<LINK_LIBRARY:no_as_needed,cld2_full>" cld2)
