# Runs itself inside a namespace lab (scripts/netns-lab) with the camera simulator and the real
# program; a machine that cannot make namespaces reports the test as skipped, with the reason.
add_dependencies(tst_netns_local_tab orvane-camera-sim orvane-regfile)
set_tests_properties(tst_netns_local_tab PROPERTIES
  TIMEOUT 180
  SKIP_REGULAR_EXPRESSION "SKIP   : TestNetnsLocalTab::initTestCase")
