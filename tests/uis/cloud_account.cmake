# The sign-in binds the fixed OAuth redirect port 127.0.0.1:3000, and the account tests write
# the tokens into the session's secure store: one such test at a time.
set_tests_properties(tst_cloud_account PROPERTIES RESOURCE_LOCK "oauth_port_3000;secure_store")
# No D-Bus session at all: the secure store is missing.
set_tests_properties(tst_cloud_account_no_store PROPERTIES RESOURCE_LOCK oauth_port_3000)
set_property(TEST tst_cloud_account_no_store APPEND PROPERTY ENVIRONMENT
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-bus")
