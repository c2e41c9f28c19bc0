# The fake cameras listen on the cloud-client service's fixed port on loopback aliases.
set_tests_properties(tst_device_restorer_dialog PROPERTIES RESOURCE_LOCK port_60013)
