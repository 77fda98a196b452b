# Sourced by benchmarks that make their inputs or peers with Ghostscript: installs it when missing.
if ! command -v gs >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends ghostscript >/dev/null
fi
