# Sourced by the scripts that read the window over the desktop's accessibility bus, inside a D-Bus
# session of their own (dbus-run-session). start_accessibility_bus LOG: starts the bus, waits for
# it, and says that accessibility is wanted, as a screen reader does when it starts; the program
# must be started after it. Sets bus to the launcher's pid.
start_accessibility_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1" 2>&1 &
  bus=$!
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.a11y.Bus 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
}
