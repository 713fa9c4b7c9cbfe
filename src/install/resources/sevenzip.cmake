# The unpacking tool the installer carries as the resources ":/image/7z.exe" and, on Windows,
# ":/image/7z.dll". Windows builds take both from a 7-Zip folder named by MIROVA_7ZIP_DIR. Linux
# builds embed Debian's 7-Zip console program `7zz` (package 7zip) under the name 7z.exe; it has
# its codecs built in, so there is no ":/image/7z.dll" there (the install run writes the library
# only when the resource exists).
set(_tool_dir ${CMAKE_CURRENT_BINARY_DIR}/tool)
if(WIN32)
  set(MIROVA_7ZIP_DIR "" CACHE PATH "Folder holding 7z.exe and 7z.dll of the 7-Zip console program")
  set(_tool_exe ${MIROVA_7ZIP_DIR}/7z.exe)
  if(NOT EXISTS ${_tool_exe} OR NOT EXISTS ${MIROVA_7ZIP_DIR}/7z.dll)
    message(FATAL_ERROR "MIROVA_7ZIP_DIR must name a folder with 7z.exe and 7z.dll")
  endif()
  configure_file(${MIROVA_7ZIP_DIR}/7z.dll ${_tool_dir}/7z.dll COPYONLY)
  set(MIROVA_TOOL_DLL_ENTRY "    <file alias=\"7z.dll\">7z.dll</file>")
else()
  find_program(MIROVA_7ZZ_PROGRAM 7zz REQUIRED)
  get_filename_component(_tool_exe ${MIROVA_7ZZ_PROGRAM} REALPATH)
  # A wrapper script would not run from the installer's private folder: insist on the program.
  file(READ ${_tool_exe} _tool_magic LIMIT 4 HEX)
  if(NOT _tool_magic STREQUAL "7f454c46")
    message(FATAL_ERROR "${_tool_exe} is not an ELF program (a wrapper script?); "
                        "the installer must embed the 7-Zip program itself")
  endif()
  set(MIROVA_TOOL_DLL_ENTRY "")
endif()
configure_file(${_tool_exe} ${_tool_dir}/7z.exe COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tool.qrc.in ${_tool_dir}/tool.qrc @ONLY)
# rcc stores a file compressed only when that saves 70 % by default; programs shrink by half, and
# the installer is one download: compress them at the highest level whatever they save.
set_source_files_properties(${_tool_dir}/tool.qrc PROPERTIES AUTORCC_OPTIONS "-threshold;0;-compress;9")
target_sources(mirova_install PRIVATE ${_tool_dir}/tool.qrc)
