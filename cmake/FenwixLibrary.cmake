# fenwix_library(NAME DEPENDS lib...) builds the static library of the folder
# that calls it from every .cpp beside its CMakeLists.txt, and one GoogleTest
# program per tests/*.cpp file.
function(fenwix_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SYSTEM_LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
  else()
    # A folder whose code is all in headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
  endif()
  if(FENWIX_TESTS)
    fenwix_tests(${name} ${ARG_TEST_LIBS})
  endif()
endfunction()

# One test program per source so that a slow or crashing file never hides
# the others, and ctest can run them in parallel.
function(fenwix_tests lib)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(target ${lib}_${base})
    add_executable(${target} ${test} ${helpers})
    target_link_libraries(${target} PRIVATE ${lib} ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      FENWIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      FENWIX_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      FENWIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()
