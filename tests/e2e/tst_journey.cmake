# A person's day on the real program: the sign-in through the real browser on the loopback
# redirect port 127.0.0.1:3000, the session's secure store, and simulated cameras with the
# cloud-client service on its fixed port 60013 (loopback aliases) are shared with other tests;
# opening an address needs a real platform (xcb on the Xvfb display of scripts/test-session).
# Without Chromium and its helpers the test reports itself skipped, with the reason.
set_tests_properties(tst_journey PROPERTIES
  RESOURCE_LOCK "oauth_port_3000;secure_store;port_60013"
  TIMEOUT 600
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb"
  SKIP_REGULAR_EXPRESSION "SKIP   : TestJourney::initTestCase")
