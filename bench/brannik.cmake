# brannik: 3D-face vertex merging and whole conversion of large face drawings.
add_executable(bench_brannik ${CMAKE_CURRENT_LIST_DIR}/bench_brannik.cpp)
target_link_libraries(bench_brannik PRIVATE brannik_core benchmark::benchmark)

# Whole-process run against the anchor, ezdxf's readfile plus one pass, on
# generated R12 drawings of 3DFACEs on 8 layers; prints the ratio:
#   cmake --build build-release --target bench_brannik_vs_ezdxf
if(NOT KURVO_PYTHON)
  set(KURVO_PYTHON /usr/bin/python3)
endif()
add_custom_target(bench_brannik_vs_ezdxf
  COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/brannik_vs_ezdxf.py $<TARGET_FILE:brannik>
  DEPENDS brannik USES_TERMINAL)
