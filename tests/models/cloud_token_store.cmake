# No D-Bus session at all: the secure store is missing.
set_property(TEST tst_cloud_token_store_unavailable APPEND PROPERTY ENVIRONMENT
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-bus")
# The tests that write the tokens into the session's secure store run one at a time.
set_tests_properties(tst_cloud_token_store PROPERTIES RESOURCE_LOCK secure_store)
