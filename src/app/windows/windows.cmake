# The Windows properties of the installer executable, included by src/app/CMakeLists.txt for
# Windows builds (docs/building-on-windows.md): icon, manifest and version resource, the linker
# options of the library-loading hardening, and the Qt plugins a static Qt needs.
target_sources(InstallWizard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/installwizard.rc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/installwizard.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_CURRENT_LIST_DIR}/installwizard.manifest;${CMAKE_CURRENT_LIST_DIR}/installwizard.ico")

if(MSVC)
  # /MANIFEST:NO: the manifest comes from installwizard.rc; a second, linker-made one would clash.
  # /DEPENDENTLOADFLAG:0x800 (LOAD_LIBRARY_SEARCH_SYSTEM32): the libraries of the import table are
  # taken from System32 only (Windows 10 1607 and later), before main() can call
  # platform::hardenDllSearch() for everything loaded later.
  target_link_options(InstallWizard PRIVATE /MANIFEST:NO /DEPENDENTLOADFLAG:0x800)
elseif(MINGW)
  # No compiler run-time libraries beside the installer.
  target_link_options(InstallWizard PRIVATE -static -static-libgcc -static-libstdc++)
  # The static libraries are built with a section per function: only what the installer uses
  # goes into the file users download (the load configuration is kept although nothing names it).
  target_link_options(InstallWizard PRIVATE -Wl,--gc-sections -Wl,--require-defined=_load_config_used)
  # DependentLoadFlags: a load configuration of our own, which GNU ld does not point the image
  # at; the post-link step does.
  target_sources(InstallWizard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/loadconfig.cpp)
  find_program(MIROVA_PYTHON3 python3 REQUIRED)
  add_custom_command(TARGET InstallWizard POST_BUILD
    COMMAND ${MIROVA_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/pe_load_config.py
            $<TARGET_FILE:InstallWizard> ${CMAKE_NM}
    # Symbols and debugging sections are no use to users; they go once the patch has read them.
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:InstallWizard>
    COMMENT "Pointing InstallWizard.exe at its load configuration" VERBATIM)
endif()

# A web installer is a single file: with a static Qt its platform plugin (and the native style of
# the system dialogs) are linked in and registered here.
get_target_property(_mirova_qt_core_type Qt5::Core TYPE)
if(_mirova_qt_core_type STREQUAL "STATIC_LIBRARY")
  set(_mirova_plugins_cpp ${CMAKE_CURRENT_BINARY_DIR}/windows_static_plugins.cpp)
  set(_mirova_plugins_text "#include <QtPlugin>\n")
  foreach(_plugin QWindowsIntegrationPlugin QWindowsVistaStylePlugin)
    if(TARGET Qt5::${_plugin})
      target_link_libraries(InstallWizard PRIVATE Qt5::${_plugin})
      string(APPEND _mirova_plugins_text "Q_IMPORT_PLUGIN(${_plugin})\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${_mirova_plugins_cpp} CONTENT "${_mirova_plugins_text}")
  target_sources(InstallWizard PRIVATE ${_mirova_plugins_cpp})
endif()
