# Sourced by ./run and ./test: installs the Debian packages a step needs,
# only those that are missing, quietly.

# What building the program takes (Qt only for the window, which draws its
# pictures and the desktop icon with Qt's SVG module; a font so that the
# window has text to show).
BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-svg-dev fonts-dejavu-core)
# What making the Debian package takes on top (its dependencies are read from
# the programs by dpkg-shlibdeps).
PACKAGE_PACKAGES=(dpkg-dev)
# What the tests and benchmarks take on top (OpenSSL serves only as an
# independent oracle and rival, libgcrypt and nettle as rivals; the program
# never links them; acl sets the ACLs
# that must be kept; an X server, a window manager, xdotool and xprop give the
# window tests a real desktop; the rest checks what is installed and packaged
# as a desktop would read it; clang and its runtime build the fuzz targets;
# MinGW-w64 and GoogleTest's sources cross-build the Windows program and its
# tests, which run under Wine; NSIS makes its installer).
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libssl-dev libgcrypt20-dev nettle-dev pkg-config
  acl xvfb openbox xdotool x11-utils
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl man-db bash-completion
  libgdk-pixbuf2.0-bin librsvg2-common
  lintian dpkg-dev
  clang libclang-rt-dev
  g++-mingw-w64-x86-64-posix googletest wine64 nsis)

ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" != "installed" ]; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages: ${missing[*]} (run as root or install sudo)" >&2; return 1; }
    sudo=(sudo)
  fi
  echo "Installing ${missing[*]} ..." >&2
  apt_waiting_for_lock "${sudo[@]}" apt-get update -qq &&
    apt_waiting_for_lock "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Runs an apt-get command; while another program (a software centre, an
# unattended upgrade) holds the package manager's lock, says so once and
# tries again every APT_LOCK_POLL seconds (5), for up to APT_LOCK_WAIT
# seconds (300).
apt_waiting_for_lock() {
  local start=$SECONDS limit=${APT_LOCK_WAIT:-300} said=0 output status
  while :; do
    output=$("$@" 2>&1 >/dev/null) && return 0
    status=$?
    if ! grep -q "Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock" <<<"$output" ||
      [ $((SECONDS - start)) -ge "$limit" ]; then
      printf '%s\n' "$output" >&2
      return "$status"
    fi
    [ "$said" -eq 1 ] || echo "Waiting for the package manager, which another program is using (up to ${limit} s) ..." >&2
    said=1
    sleep "${APT_LOCK_POLL:-5}"
  done
}
