# shellcheck shell=bash
# Setting up a machine and building the parts: the Debian and npm packages, the page, the native
# programs. Sourced by ./tarvela, which sets ROOT and OUT.

# Debian packages the project builds and tests with: one list per part under setup/apt/.
mapfile -t APT_PACKAGES < <(cat setup/apt/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)

log() { printf '\033[1m==>\033[0m %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local pkg
  for pkg in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

setup() {
  local missing
  mapfile -t missing < <(missing_packages)
  # Node may come from elsewhere than Debian; only install it when it is not there at all.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | grep -vxE 'nodejs|npm' || true)
  fi
  if [ "${#missing[@]}" -gt 0 ] && [ -n "${missing[0]}" ]; then
    log "installing Debian packages: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    log "installing npm packages"
    npm ci --no-audit --no-fund
  fi
}

build_page() {
  log "building the page"
  npx vite build --logLevel warn
}

# build_web_page OUT URL KEY: the page tarvela-server serves, built against that server's address
# and key, with its manifest, icons and service worker, into OUT.
build_web_page() {
  log "building the web page for $2"
  VITE_SUPABASE_URL="$2" VITE_SUPABASE_ANON_KEY="$3" VITE_CONFIG_NATIVE_IGNORE_WARNING=true \
    npx vite build --mode web --bypass-lock --logLevel warn --outDir "$1" --emptyOutDir
}

build_native() {
  log "building the native programs"
  cmake -S . -B "$OUT/cpp" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$OUT/cpp" -j"$(nproc)"
}

# The server program alone: the cluster needs neither the page nor the desktop host.
build_server() {
  log "building the server"
  cmake -S . -B "$OUT/cpp" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$OUT/cpp" -j"$(nproc)" --target tarvela-server
}
