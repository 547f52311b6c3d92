# Sourced by the scripts that run the Windows host: a fresh, private 32-bit
# wine prefix inside folder $1 with no desktop, so wine asks for nothing and
# leaves nothing behind once the folder goes.
wine_private_prefix() {
  export WINEPREFIX="$1/prefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
}
