# The Debian package: cmake --build --preset release --target package writes
# build/release/kestrale_VERSION_amd64.deb. Its dependencies come from the
# programs themselves (dpkg-shlibdeps), not from a list kept by hand. The
# release preset installs under /usr, where the package puts everything, so
# that the paths written into the desktop entry and the manual page agree.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrale developers")
set(CPACK_PACKAGE_CONTACT "Kestrale developers <developers@kestrale.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt files with a pass phrase")
# The synopsis is the summary above; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrale turns each file into an encrypted .zxb file beside it and deletes
the plain file; running the .zxb file through it again restores it. It reads
and writes the .zxb format of the legacy Windows tool byte for byte, from a
window or from the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrale.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window opens the guide and files with the desktop's handlers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
