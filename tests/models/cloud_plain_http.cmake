# The plain-HTTP sign-in binds the fixed OAuth redirect port 127.0.0.1:3000: one at a time.
set_tests_properties(tst_cloud_plain_http PROPERTIES RESOURCE_LOCK oauth_port_3000)
