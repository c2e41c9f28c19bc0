# Real browser sign-in: the loopback redirect port 127.0.0.1:3000 is shared with the model
# tests, and opening an address needs a real platform (xcb on the Xvfb display of
# scripts/test-session) instead of offscreen.
set_tests_properties(tst_cloud_sign_in_browser PROPERTIES
  RESOURCE_LOCK oauth_port_3000
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
