# Warnings for the project's own targets; third-party headers are included as system headers.
function(ulv_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wformat=2 -Wimplicit-fallthrough)
  if(ULV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The common headers compiled once per target (ULV_PCH): clang reads a precompiled header lazily and
# instantiates its templates once, so with it a sanitizer build's test file compiles in a third less
# time; GCC maps the whole header into every compilation and gained nothing here.
function(ulv_precompile target)
  if(ULV_PCH)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeader.h)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # Without its build time in the header, the compiler cache can serve the files that use it.
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endfunction()

# One library target per source folder.
function(ulv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  ulv_target_warnings(${name})
  ulv_precompile(${name})
endfunction()

# A GoogleTest executable registered with CTest. WIDGETS gives it a QApplication (with the design
# system's typeface and icons) instead of a QGuiApplication. Executables labelled "core" are also
# built by the target ulv_core_tests, which the sanitizer run of CI builds alone, and listed in the
# build folder's core-test-programs.txt (tests/CMakeLists.txt writes it).
if(NOT TARGET ulv_core_tests)
  add_custom_target(ulv_core_tests)
endif()
function(ulv_test name)
  cmake_parse_arguments(ARG "WIDGETS" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(ARG_WIDGETS)
    set(main ulv_widget_testmain)
  else()
    set(main ulv_testmain)
  endif()
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:${main}>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ulv_testsupport GTest::gtest GTest::gmock)
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE ulv_design)
  endif()
  ulv_target_warnings(${name})
  ulv_precompile(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABEL}")
  if(ARG_LABEL STREQUAL "core")
    add_dependencies(ulv_core_tests ${name})
    set_property(GLOBAL APPEND PROPERTY ULV_CORE_TEST_PROGRAMS "$<TARGET_FILE:${name}>")
  endif()
endfunction()
