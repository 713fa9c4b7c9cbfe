# mirova_add_qt_test(NAME name SOURCES a.cpp ... [LIBS extra] [LABELS l] [TIMEOUT s])
# A QtTest executable linked with the product library, registered with CTest, run offscreen
# in a throwaway HOME so that no test touches the developer's own configuration.
function(mirova_add_qt_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE installwizard_lib Qt5::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${CMAKE_COMMAND} -E env
           QT_QPA_PLATFORM=offscreen ${T_ENVIRONMENT}
           ${PROJECT_SOURCE_DIR}/tests/run-isolated.sh $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
