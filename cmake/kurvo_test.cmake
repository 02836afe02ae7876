# Helpers shared by the test folders.
find_package(GTest REQUIRED)
include(GoogleTest)

# A test's timeout only guards against a hang: it is never shorter than
# this floor, so that a slow or busy machine (two cores, sanitizers) does
# not fail a test that is merely slow.
set(KURVO_TIMEOUT_FLOOR 600 CACHE STRING "Least timeout in seconds of the Python and oracle tests")
function(kurvo_timeout out given)
  if(NOT given OR given LESS KURVO_TIMEOUT_FLOOR)
    set(given ${KURVO_TIMEOUT_FLOOR})
  endif()
  set(${out} ${given} PARENT_SCOPE)
endfunction()

# Python with Debian's scientific packages, used as an outside oracle.
set(KURVO_PYTHON /usr/bin/python3 CACHE FILEPATH "Python interpreter that sees Debian's python3-* packages")

# kurvo_gtest(<target> SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest executable and registers its tests with CTest.
function(kurvo_gtest target)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${KT_SOURCES})
  target_link_libraries(${target} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    KURVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KURVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KURVO_PYTHON="${KURVO_PYTHON}")
  # Parameterised cases are named by their generator, without the printed
  # parameter bytes.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES NO_PRETTY_TYPES
    PROPERTIES ENVIRONMENT "KURVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# kurvo_pytests(<prefix> <module> CASES <classes...> [TIMEOUT <s>] [SANITIZED]
#               [LABELS <labels...>] [ENV <VAR=value>...])
# One CTest test <prefix>.<class> per test class of a Python unittest module
# of the calling folder. These tests drive programs under a private X
# server: they carry the label "x", which the sanitizer run leaves out,
# unless SANITIZED is given (the label is then "x-sanitized": such tests
# look for the sanitizers' reports and run in both builds).
function(kurvo_pytests prefix module)
  cmake_parse_arguments(P "SANITIZED" "TIMEOUT" "CASES;ENV;LABELS" ${ARGN})
  kurvo_timeout(P_TIMEOUT "${P_TIMEOUT}")
  if(P_SANITIZED)
    list(APPEND P_LABELS x-sanitized)
  else()
    list(APPEND P_LABELS x)
  endif()
  list(APPEND P_ENV PYTHONDONTWRITEBYTECODE=1)
  foreach(t ${P_CASES})
    add_test(NAME ${prefix}.${t}
      COMMAND ${KURVO_PYTHON} -m unittest -v ${module}.${t}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${prefix}.${t} PROPERTIES TIMEOUT ${P_TIMEOUT} ENVIRONMENT "${P_ENV}"
      LABELS "${P_LABELS}")
  endforeach()
endfunction()

# kurvo_oracle(<test> SCRIPT <script.py> [SOURCES <files...>] [LIBS <libs...>]
#              [DRIVER <target>] [MODES <words...>] [TIMEOUT <s>])
# An outside oracle: the Python script, run by ${KURVO_PYTHON} with the path
# of the program DRIVER (default <test>), drives that program and checks its
# answers. With SOURCES the program is built here from them and linked to
# LIBS; without, DRIVER names a target built elsewhere. With MODES, one test
# <test>_<word> per word, given to the script after the program's path.
# Relative paths are taken from the folder of the calling list file.
function(kurvo_oracle test)
  cmake_parse_arguments(KO "" "SCRIPT;DRIVER;TIMEOUT" "SOURCES;LIBS;MODES" ${ARGN})
  if(NOT KO_DRIVER)
    set(KO_DRIVER ${test})
  endif()
  kurvo_timeout(KO_TIMEOUT "${KO_TIMEOUT}")
  get_filename_component(script ${KO_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
  if(KO_SOURCES)
    set(sources "")
    foreach(s ${KO_SOURCES})
      get_filename_component(s ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
      list(APPEND sources ${s})
    endforeach()
    add_executable(${KO_DRIVER} ${sources})
    target_link_libraries(${KO_DRIVER} PRIVATE ${KO_LIBS})
  endif()
  if(KO_MODES)
    foreach(mode ${KO_MODES})
      add_test(NAME ${test}_${mode} COMMAND ${KURVO_PYTHON} ${script} $<TARGET_FILE:${KO_DRIVER}> ${mode})
      set_tests_properties(${test}_${mode} PROPERTIES TIMEOUT ${KO_TIMEOUT})
    endforeach()
  else()
    add_test(NAME ${test} COMMAND ${KURVO_PYTHON} ${script} $<TARGET_FILE:${KO_DRIVER}>)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${KO_TIMEOUT})
  endif()
endfunction()
