# The resources of the Windows programs (winui/kestrale.rc) and the small
# Win32 library that loads their pictures (kestrale_winui).
#
# The pictures are drawn by the Qt window's own code, so a host program,
# tools/render_pictures.cpp, is built for the build machine with its own
# compiler and Qt 6 (the project tools/pictures) and renders them into
# build/windows/pictures/ at every scale below:
#   NAME-PERCENT.png   for each NAME of KESTRALE_PICTURES and PERCENT of the scales
#   kestrale.ico       the program's icon, 16 to 256 pixels
#   wizard.bmp         the picture of the installer's first and last pages
#
# kestrale_add_windows_resources(TARGET FILE_NAME DESCRIPTION [PICTURES])
# links them into a program, with its own file name and description in the
# version; the pictures only where PICTURES is given.
include(ExternalProject)

# The scales of winui/Resources.h (KESTRALE_PICTURE_SCALES), in its order.
set(KESTRALE_PICTURE_SCALES 100 125 150 175 200 250 300)
# Each picture's file name, and its number in winui/Resources.h.
set(KESTRALE_PICTURES
  banner IDP_BANNER
  banner-column IDP_BANNER_COLUMN
  strip-41 IDP_STRIP_41
  strip-37 IDP_STRIP_37
  logo IDP_LOGO
  tool-add-file IDP_TOOL_ADD_FILE
  tool-add-file-disabled IDP_TOOL_ADD_FILE_DISABLED
  tool-remove-file IDP_TOOL_REMOVE_FILE
  tool-remove-file-disabled IDP_TOOL_REMOVE_FILE_DISABLED
  tool-open-file IDP_TOOL_OPEN_FILE
  tool-open-file-disabled IDP_TOOL_OPEN_FILE_DISABLED
  list-add-file IDP_LIST_ADD_FILE
  list-padlock IDP_LIST_PADLOCK
  list-open-file IDP_LIST_OPEN_FILE
  list-remove-file IDP_LIST_REMOVE_FILE
  state-done IDP_STATE_DONE
  state-failed IDP_STATE_FAILED
  state-cancelled IDP_STATE_CANCELLED
)

# The renderer, for the build machine: the cross build's toolchain is not
# passed on, so the project finds the system's compiler and Qt.
set(KESTRALE_RENDERER_DIR ${CMAKE_BINARY_DIR}/render-pictures)
set(KESTRALE_RENDERER ${KESTRALE_RENDERER_DIR}/kestrale_render_pictures)
ExternalProject_Add(kestrale_render_pictures
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/pictures
  BINARY_DIR ${KESTRALE_RENDERER_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKESTRALE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  # Its own build decides whether anything changed (ui/Pictures.cpp, the SVG
  # files); one job at a time, as it runs beside this build's own jobs.
  BUILD_ALWAYS ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 1
  BUILD_BYPRODUCTS ${KESTRALE_RENDERER}
  INSTALL_COMMAND ""
)

set(KESTRALE_PICTURE_DIR ${CMAKE_BINARY_DIR}/pictures)
set(pictures_rc "// Written by cmake/WindowsResources.cmake.\n")
set(pictures)
set(render)
set(scale_index 0)
foreach(scale IN LISTS KESTRALE_PICTURE_SCALES)
  set(names ${KESTRALE_PICTURES})
  while(names)
    list(POP_FRONT names name id)
    set(file ${KESTRALE_PICTURE_DIR}/${name}-${scale}.png)
    list(APPEND pictures ${file})
    string(APPEND pictures_rc "KESTRALE_PICTURE_RESOURCE(${id}, ${scale_index}) RCDATA \"${file}\"\n")
  endwhile()
  list(APPEND render COMMAND ${KESTRALE_RENDERER} ${KESTRALE_PICTURE_DIR} ${scale})
  math(EXPR scale_index "${scale_index} + 1")
endforeach()
set(KESTRALE_ICON ${KESTRALE_PICTURE_DIR}/kestrale.ico)
set(KESTRALE_WIZARD_PICTURE ${KESTRALE_PICTURE_DIR}/wizard.bmp) # the installer's
file(GLOB svgs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/pictures/*.svg)
add_custom_command(OUTPUT ${pictures} ${KESTRALE_ICON} ${KESTRALE_WIZARD_PICTURE}
  ${render}
  COMMAND ${KESTRALE_RENDERER} ${KESTRALE_PICTURE_DIR} --icon
  DEPENDS ${KESTRALE_RENDERER} kestrale_render_pictures ${svgs} ${PROJECT_SOURCE_DIR}/ui/Pictures.cpp
          ${PROJECT_SOURCE_DIR}/tools/render_pictures.cpp
  COMMENT "Rendering the window's pictures"
  VERBATIM)
add_custom_target(kestrale_pictures DEPENDS ${pictures} ${KESTRALE_ICON} ${KESTRALE_WIZARD_PICTURE})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/KestralePictures.rc CONTENT "${pictures_rc}")

set(KESTRALE_MANIFEST ${CMAKE_BINARY_DIR}/generated/kestrale.manifest)
configure_file(${PROJECT_SOURCE_DIR}/winui/kestrale.manifest.in ${KESTRALE_MANIFEST} @ONLY)

# Adds the resources to a program: FILE_NAME and DESCRIPTION go into its
# version, the rest is the same for every program. With PICTURES, the
# window's pictures too.
function(kestrale_add_windows_resources target file_name description)
  cmake_parse_arguments(PARSE_ARGV 3 add "PICTURES" "" "")
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  set(with_pictures "")
  if(add_PICTURES)
    set(with_pictures "#define KESTRALE_PICTURES_FILE \"${CMAKE_BINARY_DIR}/generated/KestralePictures.rc\"\n")
  endif()
  file(CONFIGURE OUTPUT ${rc} CONTENT "// Written by cmake/WindowsResources.cmake.
#define KESTRALE_FILE_NAME \"${file_name}\"
#define KESTRALE_FILE_DESCRIPTION \"${description}\"
#define KESTRALE_ICON_FILE \"${KESTRALE_ICON}\"
#define KESTRALE_MANIFEST_FILE \"${KESTRALE_MANIFEST}\"
${with_pictures}#include \"${PROJECT_SOURCE_DIR}/winui/kestrale.rc\"
")
  target_sources(${target} PRIVATE ${rc})
  # The resource compiler reads these files, which its dependency scan does not see.
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
    "${pictures};${KESTRALE_ICON};${KESTRALE_MANIFEST};${CMAKE_BINARY_DIR}/generated/KestralePictures.rc;${PROJECT_SOURCE_DIR}/winui/kestrale.rc;${PROJECT_SOURCE_DIR}/winui/Resources.h;${CMAKE_BINARY_DIR}/generated/Version.h")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  add_dependencies(${target} kestrale_pictures)
endfunction()

# The pictures' loader and image list for the Win32 window: system libraries
# only (WIC decodes the PNG files, COM starts it, the common controls hold
# the image lists).
add_library(kestrale_winui STATIC ${PROJECT_SOURCE_DIR}/winui/Pictures.cpp)
target_include_directories(kestrale_winui PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(kestrale_winui PUBLIC cxx_std_20)
target_compile_definitions(kestrale_winui PUBLIC _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
target_link_libraries(kestrale_winui PUBLIC windowscodecs ole32 uuid comctl32)
