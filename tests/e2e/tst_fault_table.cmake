# The fault table: every peer hung or broken, met through its screen. Its hung cases wait for the
# real time limits, all at once (about two minutes in all). The sign-in cases bind the OAuth
# redirect port 127.0.0.1:3000 and use the session's secure store.
set_tests_properties(tst_fault_table PROPERTIES TIMEOUT 600 RESOURCE_LOCK "oauth_port_3000;secure_store")
# The same program once more, without a D-Bus session: the secure store is missing.
add_test(NAME tst_fault_table_no_store COMMAND tst_fault_table)
set_tests_properties(tst_fault_table_no_store PROPERTIES
  LABELS e2e
  TIMEOUT 300
  RESOURCE_LOCK oauth_port_3000
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANE_SETTINGS=${CMAKE_SOURCE_DIR}/config/orvane-assistant.dev.ini;ORVANE_FAULT_TABLE=no-store;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-bus")
