# vondrel_layer(<target> [DEPS <targets>...])
# A static library of every .cpp in the calling directory; an interface target while it has none yet.
function(vondrel_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vondrel_test_suite(<target> LABELS <labels>... [DEPS <targets>...])
# One GoogleTest program of every .cpp in the calling directory, its tests registered with CTest
# under the labels given; each links the shared test helpers of tests/support.
# Labels say what a test needs, so a run can pick its part (ctest -L unit):
#   unit  needs no simulator, bus or program of ours: seconds for the whole label
#   sim   starts a simulator, a private bus or one of our programs
#   ui    the window, on Qt's offscreen platform or a real X server
#   slow  builds a tree of its own
function(vondrel_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "vondrel_test_suite(${name}): give its LABELS")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vondrel_test_support GTest::gmock GTest::gtest_main)
  # A parameter without a name of its own is numbered, not printed as its object's raw bytes.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
