# Binds the camera service's fixed port on a loopback alias.
set_tests_properties(tst_vesk_api_caller PROPERTIES RESOURCE_LOCK port_60013)
