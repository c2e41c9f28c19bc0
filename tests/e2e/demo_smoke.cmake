# The `make run` demo, headless (tests/e2e/demo-smoke.sh runs scripts/run-with-sim). Its
# simulated cameras listen on the camera services' fixed ports on loopback aliases, and the
# program reads the session's secure store at start.
add_test(NAME tst_demo_smoke
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/demo-smoke.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(tst_demo_smoke PROPERTIES
  LABELS e2e
  TIMEOUT 120
  RESOURCE_LOCK "port_60013;port_80;secure_store"
  ENVIRONMENT "ORVANE_SETTINGS=${CMAKE_SOURCE_DIR}/config/orvane-assistant.dev.ini")
