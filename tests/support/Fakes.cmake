# lumaro_test_fakes: the shared test doubles (support/Fakes.h, header-only) for tests and benchmarks.
if(NOT TARGET lumaro_test_fakes)
    add_library(lumaro_test_fakes INTERFACE)
    target_include_directories(lumaro_test_fakes INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(lumaro_test_fakes INTERFACE lumaro_core)
endif()
