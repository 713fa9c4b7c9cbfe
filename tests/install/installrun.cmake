# Install run, 7-Zip tool and progress, target layout, auxiliary steps, elevation and launch.
mirova_add_qt_test(NAME test_sevenzip SOURCES test_sevenzip.cpp TIMEOUT 120)
target_compile_definitions(test_sevenzip PRIVATE
  SEVENZIP_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/7zz-bsp1-extract.out")
