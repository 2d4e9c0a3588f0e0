# The Windows installer: cmake --build --preset windows --target installer
# writes build/windows/kestrale-VERSION-win64-setup.exe with NSIS (Debian's
# nsis, makensis) from data/windows/kestrale.nsi. It installs the files the
# zip holds, taken from an install of the build into installer-files/, the
# programs stripped as in the zip.
find_program(KESTRALE_MAKENSIS makensis)
if(NOT KESTRALE_MAKENSIS)
  message(STATUS "makensis not found (package nsis): no target installer")
  return()
endif()

set(KESTRALE_INSTALLER ${CMAKE_BINARY_DIR}/kestrale-${PROJECT_VERSION}-win64-setup.exe)
set(files ${CMAKE_BINARY_DIR}/installer-files)
add_custom_command(OUTPUT ${KESTRALE_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${files}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${files} --strip
  COMMAND ${KESTRALE_MAKENSIS} -V2 -NOCD
          -DVERSION=${PROJECT_VERSION}
          -DOUTFILE=${KESTRALE_INSTALLER}
          -DCOMMAND=${files}/kestrale.exe
          -DWINDOW=${files}/kestrale-window.exe
          -DGUIDE=${files}/guide.html
          -DLICENSE=${files}/LICENSE.txt
          -DNOTICES=${files}/THIRD-PARTY.txt
          -DICON=${KESTRALE_ICON}
          -DWIZARD=${KESTRALE_WIZARD_PICTURE}
          ${PROJECT_SOURCE_DIR}/data/windows/kestrale.nsi
  DEPENDS kestrale kestrale-window ${PROJECT_SOURCE_DIR}/data/windows/kestrale.nsi
          ${PROJECT_SOURCE_DIR}/data/guide.html ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt
          ${KESTRALE_ICON} ${KESTRALE_WIZARD_PICTURE}
  COMMENT "Making the installer"
  VERBATIM)
# Built with the programs: the tests install it under Wine.
add_custom_target(installer ALL DEPENDS ${KESTRALE_INSTALLER})
