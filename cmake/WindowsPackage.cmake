# The Windows zip: cmake --build --preset windows --target package writes
# build/windows/kestrale-VERSION-win64.zip with kestrale.exe, the window
# program kestrale-window.exe, the user's guide, the licence and the notices of
# the runtime parts in the programs at its top level.
install(FILES data/guide.html DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)

# The compiler links parts of the MinGW-w64 runtime into the programs (the C
# runtime's start-up code, winpthreads); their notices go with it, taken from
# the Debian package the build used.
set(KESTRALE_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-common/copyright)
if(NOT EXISTS ${KESTRALE_MINGW_COPYRIGHT})
  message(FATAL_ERROR "${KESTRALE_MINGW_COPYRIGHT} is missing (package mingw-w64-common)")
endif()
file(READ ${KESTRALE_MINGW_COPYRIGHT} KESTRALE_MINGW_NOTICES)
file(WRITE ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt
"kestrale.exe and kestrale-window.exe are Kestrale's own work under the MIT
licence (LICENSE.txt), with
parts of these runtime libraries, which the compiler links into every program
it builds:

- the MinGW-w64 runtime (its C runtime start-up code and winpthreads), whose
  copyright and licence notices follow, as Debian ships them;
- GCC's runtime libraries (libgcc, libstdc++), under the GNU General Public
  License version 3 with the GCC Runtime Library Exception, which places no
  condition on programs compiled with them.

------------------------------------------------------------------------------
MinGW-w64

${KESTRALE_MINGW_NOTICES}")
install(FILES ${CMAKE_BINARY_DIR}/THIRD-PARTY.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestrale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrale developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
