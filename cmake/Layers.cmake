# The product is layered: app -> window -> install -> download, analytics -> core -> platform.
# Every source folder is one library, and a library sees the headers of exactly the libraries it
# links: each folder publishes its headers through an include root of its own (a folder in the
# build tree holding one link named like the source folder), never through the shared src/ root.
# An include of a higher or unrelated layer therefore does not compile.

# Options every product library is built with: warnings, and no silent conversions between
# 8-bit strings and QString (each such text says how it is encoded).
add_library(mirova_build_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(mirova_build_options INTERFACE -Wall -Wextra)
endif()
target_compile_definitions(mirova_build_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING)

# Publishes the headers of the current source folder as "<folder>/..." to whatever links target.
function(mirova_publish_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
