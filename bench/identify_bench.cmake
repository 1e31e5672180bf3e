# The identification engine's throughput bench (run bench/identify_bench.sh).
add_executable(identify_bench ${CMAKE_CURRENT_LIST_DIR}/identify_bench.cpp)
target_link_libraries(identify_bench PRIVATE sorrelby_identify)
