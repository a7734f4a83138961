# The settings of the build: fixed when the program is built, each one overridable at run time by the
# environment variable LUMARO_<NAME>. Lists are separated by ";" in the cache and by "|" in the
# environment. Host names may carry no port: the port of the application host is added where a marker
# forms an address.

set(LUMARO_SCRIPTS_URL "http://127.0.0.1:47811/" CACHE STRING "Default base URL of the scripts server (ends with /)")
set(LUMARO_APP_HOST "127.0.0.1:47811" CACHE STRING "Application host (host[:port]) serving welcome.php, wait.php, closeextern.php")
set(LUMARO_VERSION_SCRIPT "versioncheck.php" CACHE STRING "Path of the version-check script on the scripts server")
set(LUMARO_GUEST_USER "lumaroguest" CACHE STRING "Name of the built-in guest account")
set(LUMARO_MAKER_URL "http://www.lumaro.localhost" CACHE STRING "The maker's web address inside the user agents")
set(LUMARO_COPYRIGHT "Copyright (c) 2013-2026 Lumaro Media. All rights reserved." CACHE STRING "Copyright line of the start page and the about box")
set(LUMARO_SCRAMBLE_KEY "23" CACHE STRING "Scramble key of catalogue addresses (1..31)")

set(LUMARO_TV_STREAM_HOSTS
    "tvrelay.localhost;livecast.localhost;streamhub.localhost;onair.localhost;castnet.localhost;stream1.lumaro.localhost;stream2.lumaro.localhost"
    CACHE STRING "The seven host-name markers of TV streams")
set(LUMARO_VIVA_HOST "viva.localhost" CACHE STRING "Host of the VIVA music-video site")
set(LUMARO_MTV_SITES
    "mtv-de.localhost;mtv-int.localhost;mtv-uk.localhost;mtv-au.localhost;mtv-tr.localhost;mtv-cz.localhost"
    CACHE STRING "The six national MTV site hosts: Germany, international, UK, Australia, Turkey, Czech Republic")
set(LUMARO_MTVN_MEDIA_HOST "media.mtvn.localhost" CACHE STRING "Media host of MTV Networks")
set(LUMARO_MTVN_API_HOST "api.mtvn.localhost" CACHE STRING "API host of MTV Networks")

set(LUMARO_RELAY_HOST "tvrelay.localhost" CACHE STRING "Host of the known stream relay (ad and API markers)")
set(LUMARO_RELAY_SITE "relaysite.localhost" CACHE STRING "Second stream site treated like the relay")
set(LUMARO_LIVE_PORTAL "liveportal" CACHE STRING "Name of the live-TV portal (no scheme, no dots)")
set(LUMARO_TV_PORTAL "tvportal" CACHE STRING "First label of the TV portal's host name")
set(LUMARO_AD_HOST "adserver.localhost" CACHE STRING "Host of the known advertising server")
set(LUMARO_FLASH_HOST "getflash.localhost" CACHE STRING "Host of the Flash Player download site")
set(LUMARO_FLASH_MAKER_HOST "www.flashmaker.localhost" CACHE STRING "Main site of the Flash Player maker")
set(LUMARO_OWNER_MARKERS
    "lumaro;lumarosrv;lumaronet;lumaromac;lumaromedia;radiolumaro;lumarotv;lumaroradio;lumarophoto;lumarobox;lumaroplayer;lumarorecorder;lumarocloud;lumaroshop"
    CACHE STRING "The fourteen owner marker words")

set(LUMARO_BUILD_SETTING_NAMES
    SCRIPTS_URL APP_HOST VERSION_SCRIPT GUEST_USER MAKER_URL COPYRIGHT SCRAMBLE_KEY TV_STREAM_HOSTS VIVA_HOST
    MTV_SITES MTVN_MEDIA_HOST MTVN_API_HOST RELAY_HOST RELAY_SITE LIVE_PORTAL TV_PORTAL AD_HOST FLASH_HOST
    FLASH_MAKER_HOST OWNER_MARKERS)

set(_lumaro_entries "")
foreach(_name IN LISTS LUMARO_BUILD_SETTING_NAMES)
    set(_value "${LUMARO_${_name}}")
    string(REPLACE ";" "|" _value "${_value}")
    string(REPLACE "\\" "\\\\" _value "${_value}")
    string(REPLACE "\"" "\\\"" _value "${_value}")
    string(APPEND _lumaro_entries "    {\"${_name}\", u8\"${_value}\"},\n")
endforeach()
set(LUMARO_BUILD_SETTING_ENTRIES "${_lumaro_entries}")
set(LUMARO_PROGRAM_VERSION "${PROJECT_VERSION}")
configure_file(${CMAKE_SOURCE_DIR}/src/settings/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
