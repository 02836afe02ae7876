# Helpers shared by the test folders.
find_package(GTest REQUIRED)
include(GoogleTest)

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
