# A person's sign-in from the home page with the real browser: the loopback redirect port
# 127.0.0.1:3000 and the session's secure store are shared with other tests, and opening an
# address needs a real platform (xcb on the Xvfb display of scripts/test-session).
set_tests_properties(tst_home_page_sign_in PROPERTIES
  RESOURCE_LOCK "oauth_port_3000;secure_store"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
