# The Qt tests built for Windows and run under Wine: core tests in one
# program, window tests in another (each a class per ctest entry, started
# as "program ClassName"). Left out: tests of Linux-only ground (local
# sockets for FreeTDS, file-size limits through setrlimit), and the SQL
# Server suite, whose Windows path scripts/test-windows checks end to end.
# Also left out for now: tst_purchasereport (setrlimit for its disk-full
# case), tst_connection (runs past its time under Wine), two of
# tst_settings' functions (they build GBK bytes with QStringEncoder, which a
# Qt without ICU, as the Windows one, does not have; the window tests use the
# platform layer's own code page 936 instead), tst_tavrelexport
# (program names without .exe), tst_startup (starts Xvfb itself).
# scripts/test-windows covers the program's main paths end to end.
set(WINTEST_CORE tst_temporaryfile tst_driverfailure tst_settings tst_odbcdriver tst_gbkcut tst_mdbimport tst_accessdecimal tst_periods tst_recordquery tst_regional tst_valuetext tst_demodb tst_writefailure tst_reportstream)
set(WINTEST_GUI tst_accesssummarize tst_summarize tst_optionform tst_mainform tst_qttranslation)
# Of these, only the test functions named here (the others build their
# expected GBK bytes with QStringEncoder, which a Qt without ICU lacks).
set(WINTEST_ONLY_TestSettings keyDefaults destUserFallsBackToQyId integersAndFlags
    namesIgnoreCaseAndValuesLoseBlanksAndQuotes bytesThatAreNotGbkStillRead textGbkCannotHoldIsRefusedNamingTheKey
    failedWriteSaysUnableToWriteToTheFullPath storedPasswordOfAbcIsThreeGraveAccents hardPasswordsComeBack
    plainTextsKeepTheirEnds)
# Tests with a main of their own.
set(WINTEST_ALONE gui/tst_errordisplay)

# Under Wine the tests run in Chinese regional settings (code page 936),
# as on the users' machines: see tests/platform/CMakeLists.txt.
set(wintest_locale ${PROJECT_BINARY_DIR}/tests/platform/locale)
set(wintest_environment "LOCPATH=${wintest_locale};LC_ALL=zh_CN.UTF-8;WINEQT_QPA_PLATFORM=offscreen")

foreach(kind core gui)
  set(program tst_win${kind})
  set(sources ${CMAKE_CURRENT_LIST_DIR}/combined_main.cpp)
  set(classes)
  string(TOUPPER ${kind} upper)
  file(GLOB_RECURSE kind_tests ${CMAKE_CURRENT_SOURCE_DIR}/${kind}/tst_*.cpp)
  foreach(name ${WINTEST_${upper}})
    set(test_file ${kind_tests})
    list(FILTER test_file INCLUDE REGEX "/${name}\\.cpp$")
    if(NOT test_file)
      message(FATAL_ERROR "Windows tests: no ${kind}/**/${name}.cpp")
    endif()
    # A test file that includes POSIX headers unguarded (process signals,
    # resource limits, sockets) stays out, and configuring says so.
    file(STRINGS ${test_file} posix REGEX "^#include <(sys/|unistd\\.h|signal\\.h)")
    if(posix)
      message(STATUS "Windows tests: ${name} left out (it includes POSIX headers)")
      continue()
    endif()
    list(APPEND sources ${test_file})
    file(STRINGS ${test_file} main_line REGEX "^QTEST_[A-Z_]*MAIN\\(")
    string(REGEX REPLACE "^QTEST_[A-Z_]*MAIN\\(([A-Za-z0-9_]+)\\).*" "\\1" class "${main_line}")
    list(APPEND classes ${class})
  endforeach()
  add_executable(${program} ${sources})
  target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${program} PRIVATE testsupport)
  # Combined.h goes ahead of every source, precompiled: it holds QTest,
  # which brings in most of Qt Widgets. The second program reuses the
  # first one's (their flags are the same).
  if(kind STREQUAL core)
    target_precompile_headers(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Combined.h)
  else()
    target_precompile_headers(${program} REUSE_FROM tst_wincore)
  endif()
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${program}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  tavrel_windows_plugins(${program} Qt6::QOffscreenIntegrationPlugin)
  foreach(class ${classes})
    add_test(NAME ${kind}.${class} COMMAND ${program} ${class} ${WINTEST_ONLY_${class}})
    set_tests_properties(${kind}.${class} PROPERTIES ENVIRONMENT "${wintest_environment}" TIMEOUT 300)
  endforeach()
endforeach()
add_dependencies(tst_wincore tavrel-export tavrel-demo-db)
if(TARGET tavrel-mdb-reader)
  add_dependencies(tst_wincore tavrel-mdb-reader)
endif()

foreach(path ${WINTEST_ALONE})
  get_filename_component(name ${path} NAME)
  get_filename_component(kind ${path} DIRECTORY)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${path}.cpp)
  target_link_libraries(${name} PRIVATE testsupport)
  tavrel_windows_plugins(${name} Qt6::QOffscreenIntegrationPlugin)
  add_test(NAME ${kind}.${name} COMMAND ${name})
  set_tests_properties(${kind}.${name} PROPERTIES ENVIRONMENT "${wintest_environment}" TIMEOUT 300)
endforeach()

# scripts/test-windows' helper inside Wine (SQL Server database, windows).
add_executable(tavrel-wintest-helper ${CMAKE_CURRENT_LIST_DIR}/wintest_helper.cpp)
target_link_libraries(tavrel-wintest-helper PRIVATE testsupport)
tavrel_windows_plugins(tavrel-wintest-helper)

# scripts/test-windows' stand-in Access reader that holds the copy open as
# SQLite does (the copy must still go when the session ends).
add_executable(tavrel-wintest-holding-reader ${CMAKE_CURRENT_LIST_DIR}/wintest_holding_reader.cpp)
target_link_libraries(tavrel-wintest-holding-reader PRIVATE shell32)
