# Runs itself inside a namespace lab (scripts/netns-lab) with the camera simulator joined to the
# multicast group; a machine that cannot make namespaces reports the test as skipped, with the
# reason.
add_dependencies(tst_netns_multicast orvane-camera-sim)
set_tests_properties(tst_netns_multicast PROPERTIES
  TIMEOUT 180
  SKIP_REGULAR_EXPRESSION "SKIP   : TestNetnsMulticast::initTestCase")
