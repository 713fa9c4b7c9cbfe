# Build settings of the product. The vendor's hosts default to the reserved ".invalid" domain so
# that no build talks to a reachable host unless it is told to; staging runs override them from
# the environment at start (docs/configuration.md).
set(MIROVA_INSTALLER_VERSION "2.6.1.0498" CACHE STRING "Installer version text")
set(MIROVA_REGION "CN" CACHE STRING "Region word of the build")
set(MIROVA_RELEASE_URL_TEMPLATE "https://%1.api.mirova-release.invalid/fusion-api"
    CACHE STRING "Release service base URL; %1 is the region word")
set(MIROVA_GA_ENDPOINT "https://analytics.mirova-measure.invalid/mp/collect"
    CACHE STRING "Measurement-protocol collect endpoint")
set(MIROVA_TRACKING_HOST "events.mirova-tracking.invalid" CACHE STRING "Event-tracking host")
set(MIROVA_TRACKING_PATH "/sa" CACHE STRING "Event-tracking collect path")
# Measurement-protocol ids and API secrets per region word; empty unless a build sets them.
foreach(region TEST PRE CN USA)
  set(MIROVA_GA_MEASUREMENT_ID_${region} "" CACHE STRING "Measurement id of region ${region}")
  set(MIROVA_GA_API_SECRET_${region} "" CACHE STRING "Measurement-protocol API secret of region ${region}")
endforeach()
set(MIROVA_WEB_CN "https://www.mirova-render-cn.invalid" CACHE STRING "Chinese web site")
set(MIROVA_WEB_INTL "https://www.mirova-render.invalid" CACHE STRING "International web site")

# Staging builds (tests, the main job, benchmarks) read the service overrides from the
# environment; shipped builds never do.
option(MIROVA_STAGING "Compile in the environment overrides of the service endpoints" OFF)

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/core/buildconfig.h.in
               ${CMAKE_BINARY_DIR}/generated/buildconfig.h @ONLY)
