# Shared helpers of the set-up scripts. Sourced, never run.

# Installs, with apt-get, those of the given Debian packages that are missing.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
      return 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

# Packages needed to build and test everything.
# (nats-server only runs in the tests of the NATS component.)
QAX_BUILD_PACKAGES=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libasio-dev
  libcli11-dev qt6-base-dev fonts-dejavu-core pkg-config libssl-dev openssl libnats-dev
  nats-server libre2-dev)

# Packages the source checks need: the formatter that ./scripts/format runs.
QAX_CHECK_PACKAGES=(clang-format)

# Packages the fuzz targets need: clang and its runtime libraries (libFuzzer and
# the sanitizers).
QAX_FUZZ_PACKAGES=(clang libclang-rt-dev)

qax_jobs() {
  nproc 2>/dev/null || echo 2
}
