# The built-in stream player page and the browser libraries it uses, as resources under :/player/.
set(player_dir ${CMAKE_CURRENT_LIST_DIR})
set(player_libs
    ${CMAKE_SOURCE_DIR}/third_party/hls.js/hls.min.js
    ${CMAKE_SOURCE_DIR}/third_party/mpegts.js/mpegts.js
    ${CMAKE_SOURCE_DIR}/third_party/dash.js/dash.all.min.js)
foreach(f IN LISTS player_libs)
    get_filename_component(n ${f} NAME)
    set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${n})
endforeach()
qt_add_resources(lumaro_ui lumaro_player
    PREFIX /player
    BASE ${player_dir}
    FILES ${player_dir}/player.html ${player_dir}/player.js ${player_dir}/player.css ${player_libs})
