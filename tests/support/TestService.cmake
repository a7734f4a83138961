# lumaro_test_service: starts lumaro-webservice on a free port for tests and benchmarks.
if(TARGET lumaro-webservice AND NOT TARGET lumaro_test_service)
    add_library(lumaro_test_service STATIC ${CMAKE_CURRENT_LIST_DIR}/ServiceProcess.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/ServiceCluster.cpp)
    target_include_directories(lumaro_test_service PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(lumaro_test_service PUBLIC lumaro_core Qt6::Core)
    target_compile_definitions(lumaro_test_service PRIVATE
        LUMARO_WEBSERVICE_BINARY="$<TARGET_FILE:lumaro-webservice>"
        LUMARO_DEPLOY_DIR="${CMAKE_SOURCE_DIR}/deploy")
    add_dependencies(lumaro_test_service lumaro-webservice)
endif()
