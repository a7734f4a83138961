# Installs the build into PREFIX and checks what a user's machine gets. Run by CTest as install_layout.
if(NOT BUILD_DIR OR NOT PREFIX OR NOT LIBDIR)
    message(FATAL_ERROR "usage: cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=lib -P InstallTest.cmake")
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

set(failures "")
set(lib ${PREFIX}/${LIBDIR}/lumaro)
set(share ${PREFIX}/share)
set(expected
    ${lib}/LumaroMac ${lib}/lumaro-webservice ${lib}/lumaro-catalogue ${lib}/english.lng
    ${lib}/LumaroMac.pdf ${lib}/LumaroMac-en.pdf
    ${PREFIX}/bin/LumaroMac ${PREFIX}/bin/lumaro-webservice ${PREFIX}/bin/lumaro-catalogue
    ${share}/lumaro/webservice/catalogue.json
    ${share}/applications/lumaromac.desktop
    ${share}/mime/packages/lumaromac.xml
    ${share}/metainfo/localhost.lumaro.LumaroMac.metainfo.xml
    ${share}/icons/hicolor/scalable/apps/lumaromac.svg)
foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND expected ${share}/icons/hicolor/${size}x${size}/apps/lumaromac.png)
endforeach()
foreach(f IN LISTS expected)
    if(NOT EXISTS ${f})
        list(APPEND failures "missing: ${f}")
    endif()
endforeach()
foreach(program LumaroMac lumaro-webservice lumaro-catalogue)
    if(NOT IS_SYMLINK ${PREFIX}/bin/${program})
        list(APPEND failures "bin/${program} is no link into lib/lumaro")
    endif()
endforeach()

# An icon of each size has that size.
find_program(IDENTIFY identify)
if(IDENTIFY)
    foreach(size 16 48 256)
        execute_process(COMMAND ${IDENTIFY} -format "%wx%h" ${share}/icons/hicolor/${size}x${size}/apps/lumaromac.png
                        OUTPUT_VARIABLE dims ERROR_QUIET)
        if(NOT dims STREQUAL "${size}x${size}")
            list(APPEND failures "icon ${size}x${size} is ${dims}")
        endif()
    endforeach()
endif()

# The desktop entry opens import files.
file(READ ${share}/applications/lumaromac.desktop desktop)
if(NOT desktop MATCHES "MimeType=application/x-lumaro-datafile;" OR NOT desktop MATCHES "Exec=LumaroMac %F")
    list(APPEND failures "the desktop entry does not take import files")
endif()
# ... and M3U playlists; untranslated keys are English, with German translations.
foreach(type audio/x-mpegurl application/vnd.apple.mpegurl audio/mpegurl)
    if(NOT desktop MATCHES "MimeType=[^\n]*${type};")
        list(APPEND failures "the desktop entry does not offer the program for ${type}")
    endif()
endforeach()
if(NOT desktop MATCHES "\nGenericName=Online TV" OR NOT desktop MATCHES "\nGenericName\\[de\\]=Fernsehen")
    list(APPEND failures "the desktop entry's untranslated keys are not English with German translations")
endif()
file(READ ${share}/mime/packages/lumaromac.xml mime)
if(NOT mime MATCHES "application/x-lumaro-datafile" OR NOT mime MATCHES "\\*\\.lmrdatafile")
    list(APPEND failures "the MIME type does not name *.lmrdatafile")
endif()

# Validators, when the machine has them; their silence is required (no hints either).
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${share}/applications/lumaromac.desktop
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
        list(APPEND failures "desktop-file-validate: ${out}${err}")
    endif()
else()
    message(STATUS "SKIPPED: desktop-file-validate is not installed (package desktop-file-utils)")
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${share}/metainfo/localhost.lumaro.LumaroMac.metainfo.xml
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        list(APPEND failures "appstreamcli validate: ${out}${err}")
    endif()
else()
    message(STATUS "SKIPPED: appstreamcli is not installed (package appstream)")
endif()
find_program(UPDATE_MIME update-mime-database)
if(UPDATE_MIME)
    execute_process(COMMAND ${UPDATE_MIME} ${share}/mime RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${share}/mime/application/x-lumaro-datafile.xml)
        list(APPEND failures "update-mime-database: ${out}${err}")
    endif()
endif()

# The installed program answers --version and --help without a display, through its link on the PATH.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                        ${PREFIX}/bin/LumaroMac --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^LumaroMac 11\\.16\\.11\\.26\n")
    list(APPEND failures "LumaroMac --version: exit ${rc}, '${out}${err}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${PREFIX}/bin/LumaroMac --no-such-option
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "unknown option '--no-such-option'")
    list(APPEND failures "an unknown option must fail with a message: exit ${rc}, '${err}'")
endif()

# The media library is loaded when the first stream plays, not linked: the program does not need it to start.
find_program(OBJDUMP objdump)
if(OBJDUMP)
    execute_process(COMMAND ${OBJDUMP} -p ${lib}/LumaroMac OUTPUT_VARIABLE headers ERROR_QUIET)
    if(NOT headers MATCHES "NEEDED +libQt6Core")
        list(APPEND failures "objdump -p LumaroMac lists no needed libraries")
    elseif(headers MATCHES "NEEDED +libmpv")
        list(APPEND failures "LumaroMac is linked to libmpv; it must load it on first use")
    endif()
endif()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "install layout:\n${text}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "install layout: all checks passed")
