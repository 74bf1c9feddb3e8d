# The Windows build (mingw-w64 with the static Qt from ../shared/qt6-mingw,
# see scripts/windows-deps): Qt without its Xml module, SQLite and libmdb
# as static libraries, every program one .exe needing only Windows' DLLs.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Sql Test)

# Static Qt: without these, g++ still imports libstdc++, libgcc and
# winpthread DLLs.
add_link_options(-static)
set(CMAKE_LINK_SEARCH_START_STATIC ON)
set(CMAKE_LINK_SEARCH_END_STATIC ON)
# Smaller, faster-to-link programs: no debug information in the Windows build.
add_compile_options(-g0)
add_link_options(-s)

# SQLite is the one compiled into Qt's QSQLITE plugin (same version as
# Debian's libsqlite3-dev, whose header we use): the plugin's archive keeps it
# in its own object, so linking the archive brings in SQLite alone.
get_target_property(qsqlite_location Qt6::QSQLiteDriverPlugin IMPORTED_LOCATION_RELEASE)
if(NOT qsqlite_location)
  get_target_property(qsqlite_location Qt6::QSQLiteDriverPlugin IMPORTED_LOCATION)
endif()
file(COPY /usr/include/sqlite3.h DESTINATION ${PROJECT_BINARY_DIR}/sqlite3/include)
add_library(PkgConfig::SQLITE3 INTERFACE IMPORTED)
set_target_properties(PkgConfig::SQLITE3 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/sqlite3/include
  INTERFACE_LINK_LIBRARIES ${qsqlite_location})

# libmdb for the Access reader, cross-built by scripts/windows-deps.
set(TAVREL_LIBMDB_PREFIX "" CACHE PATH "libmdb built for Windows (include/, lib/libmdb.a)")
if(EXISTS "${TAVREL_LIBMDB_PREFIX}/lib/libmdb.a")
  add_library(PkgConfig::LIBMDB STATIC IMPORTED)
  set_target_properties(PkgConfig::LIBMDB PROPERTIES
    IMPORTED_LOCATION ${TAVREL_LIBMDB_PREFIX}/lib/libmdb.a
    INTERFACE_INCLUDE_DIRECTORIES ${TAVREL_LIBMDB_PREFIX}/include)
  set(LIBMDB_FOUND TRUE)
endif()

# Qt plugins the programs take in: the platform plugin comes by itself;
# SQL drivers, the Windows style and, for tests, the offscreen platform are
# named.
function(tavrel_windows_plugins target)
  qt_import_plugins(${target} INCLUDE Qt6::QSQLiteDriverPlugin Qt6::QODBCDriverPlugin
                    Qt6::QWindowsVistaStylePlugin ${ARGN})
endfunction()

# The version, for scripts/package-windows (the zip's and installer's names).
file(WRITE ${PROJECT_BINARY_DIR}/version.txt "${PROJECT_VERSION}\n")
