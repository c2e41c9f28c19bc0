# No D-Bus session at all: the secure store is missing.
set_property(TEST tst_cloud_token_store_unavailable APPEND PROPERTY ENVIRONMENT
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-bus")
