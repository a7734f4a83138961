# cmake --install: the programs, the language file and the manuals side by side in lib/lumaro (the
# program finds them beside itself; the web service's data in share/lumaro/webservice is found from there),
# links on the PATH, and the desktop integration (entry, icons, MIME type of import files, AppStream
# metainfo).
include(GNUInstallDirs)
set(LUMARO_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/lumaro)

# lumaro-webservice and its data are installed by webservice/CMakeLists.txt (same folders).
set(_lumaro_programs "")
foreach(_target LumaroMac lumaro-webservice lumaro-catalogue)
    if(TARGET ${_target})
        if(NOT _target STREQUAL "lumaro-webservice")
            install(TARGETS ${_target} RUNTIME DESTINATION ${LUMARO_INSTALL_PROGRAM_DIR})
        endif()
        list(APPEND _lumaro_programs ${_target})
    endif()
endforeach()
foreach(_program IN LISTS _lumaro_programs)
    install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(CREATE_LINK \"../${LUMARO_INSTALL_PROGRAM_DIR}/${_program}\"
             \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\" SYMBOLIC)
    ")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/lang/english.lng DESTINATION ${LUMARO_INSTALL_PROGRAM_DIR})
if(TARGET lumaro_manual)
    install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/LumaroMac.pdf ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/LumaroMac-en.pdf
            DESTINATION ${LUMARO_INSTALL_PROGRAM_DIR})
endif()

if(TARGET LumaroMac)
    set(_app ${CMAKE_SOURCE_DIR}/src/app)
    install(FILES ${_app}/lumaromac.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${_app}/lumaromac-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME lumaromac.xml)
    install(FILES ${_app}/localhost.lumaro.LumaroMac.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(_size 16 22 24 32 48 64 128 256)
        install(FILES ${_app}/resources/icons/lumaromac-${_size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME lumaromac.png)
    endforeach()
    install(FILES ${_app}/resources/icons/lumaromac.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
