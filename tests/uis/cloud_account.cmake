# The sign-in binds the fixed OAuth redirect port 127.0.0.1:3000, and the account tests write
# the tokens into the session's secure store: one such test at a time.
set_tests_properties(tst_cloud_account PROPERTIES RESOURCE_LOCK "oauth_port_3000;secure_store")
