# lumaro_test_support: the one library of helpers shared by the tests, benchmarks and fuzz targets, all in
# tests/support (included as "support/<file>.h") and in namespace lumaro::test: test doubles (Fakes.h),
# rigs of the main window, the player and the session (AppTestSupport.h, PlayerRig.h,
# SessionTestSupport.h), catalogue records (Records.h), a settings folder (TestFolders.h), guide fixtures
# (GuideTestSupport.h), the language-file folder (LanguageFolder.h),
# a loopback HTTP server (HttpTestServer.h), a UDP sender (UdpSender.h), waits for the n-th signal
# (SignalWait.h), widget lookups and waitFor (GuiTestHelpers.h),
# readable Qt values in failure messages (QtPrinters.h), system probes (SystemProbes.h) and, when the web
# service is built, the service started on a free port (ServiceProcess, ServiceCluster).
if(NOT TARGET lumaro_test_support)
    if(TARGET lumaro-webservice)
        add_library(lumaro_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/ServiceProcess.cpp
                                               ${CMAKE_CURRENT_LIST_DIR}/ServiceCluster.cpp)
        set(lumaro_test_support_scope PUBLIC)
        target_compile_definitions(lumaro_test_support PRIVATE
            LUMARO_WEBSERVICE_BINARY="$<TARGET_FILE:lumaro-webservice>"
            LUMARO_DEPLOY_DIR="${CMAKE_SOURCE_DIR}/deploy")
        add_dependencies(lumaro_test_support lumaro-webservice)
    else()
        add_library(lumaro_test_support INTERFACE)
        set(lumaro_test_support_scope INTERFACE)
    endif()
    target_include_directories(lumaro_test_support ${lumaro_test_support_scope} ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(lumaro_test_support ${lumaro_test_support_scope} lumaro_core Qt6::Core)
    # The former names, for branches made before the helpers became one library.
    add_library(lumaro_test_fakes ALIAS lumaro_test_support)
    add_library(lumaro_test_service ALIAS lumaro_test_support)
endif()
