# Install run, 7-Zip tool and progress, target layout, auxiliary steps, elevation and launch.
mirova_add_qt_test(NAME test_sevenzip SOURCES test_sevenzip.cpp TIMEOUT 120)
target_compile_definitions(test_sevenzip PRIVATE
  SEVENZIP_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/7zz-bsp1-extract.out")
# The download's unpack folder beside what the user keeps in Downloads.
mirova_add_qt_test(NAME test_unpackfolder SOURCES test_unpackfolder.cpp TIMEOUT 60)

# The install run on real parts: the sample package, 7zz, nginx on loopback, the real window and
# platform layer; paths that end the process run in child copies of the test program.
mirova_add_qt_test(NAME test_installrun
  SOURCES test_installrun.cpp installrunscenarios.cpp installrunsupport.h fullvolume.h
  LIBS mirova_platform_fake TIMEOUT 600)
target_compile_definitions(test_installrun PRIVATE
  SAMPLE_SCRIPT="${PROJECT_SOURCE_DIR}/tools/samplepackage/make_sample_package.sh"
  RELEASE_SERVICE_SCRIPT="${PROJECT_SOURCE_DIR}/tools/release-service/release-service.sh"
  LAUNCHER_PATH="$<TARGET_FILE:mirova_sample_launcher>"
  PROVIDER_PATH="$<TARGET_FILE:mra_thumbnail_provider>")
add_dependencies(test_installrun mirova_sample_launcher mra_thumbnail_provider)
# It starts the sample launcher and real installers: it takes turns with the other such tests.
set_tests_properties(test_installrun PROPERTIES RESOURCE_LOCK mirova_launcher)
set_target_properties(test_installrun PROPERTIES AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/src/window)
